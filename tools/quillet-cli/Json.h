#pragma once
// One JSON object per line, built field by field. Numbers are written without the C library's
// locale; strings are valid UTF-8 whatever bytes they were given, with the characters JSON
// requires escaped.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// The string as a JSON string literal (quotes included), made valid UTF-8 first (utf8::Valid:
// each ill-formed sequence replaced by U+FFFD).
std::string JsonString(std::string_view text);
// A number with `decimals` digits after the point, never locale-dependent ("12.345").
std::string FixedNumber(double value, int decimals);

class JsonObject {
 public:
  JsonObject& Str(std::string_view key, std::string_view utf8);
  JsonObject& Int(std::string_view key, int64_t value);
  JsonObject& Num(std::string_view key, double value, int decimals);
  JsonObject& Bool(std::string_view key, bool value);
  JsonObject& Null(std::string_view key);
  JsonObject& Strs(std::string_view key, const std::vector<std::string>& values);
  JsonObject& Ints(std::string_view key, std::span<const uint8_t> values);
  // A value already in JSON.
  JsonObject& Raw(std::string_view key, std::string_view json);
  // The fields of another object, after these.
  JsonObject& Fields(const JsonObject& other);
  std::string Text() const { return text_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string text_ = "{";
};

}  // namespace cli

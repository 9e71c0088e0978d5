// JSON lines (see Json.h).

#include "tools/quillet-cli/Json.h"

#include "base/Utf8.h"

#include <charconv>
#include <cmath>

namespace cli {

// Builds JSON text by appending to a string, with no tree behind it. A JsonObject holds its text
// without the closing brace, which Text() adds to a copy, so fields can still be added after it
// was called. Each adder calls Key, which sets the comma and the name, and then appends the value.
// Keys and strings go through JsonString, which leaves no raw line break, and decimals through
// FixedNumber.
std::string JsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string valid = utf8::Valid(text);
  std::string out = "\"";
  for (const char ch : valid) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0x0F];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string FixedNumber(double value, int decimals) {
  // JSON has no infinity or NaN, so these become a plain 0, without decimals.
  if (!std::isfinite(value)) return "0";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

// A text of one character is just the opening brace, an object without fields, and adds nothing,
// not even a comma. Otherwise the other's brace is left out: {"a":1 and {"b":2 give {"a":1,"b":2.
JsonObject& JsonObject::Fields(const JsonObject& other) {
  if (other.text_.size() <= 1) return *this;
  if (text_.size() > 1) text_ += ',';
  text_.append(other.text_, 1);
  return *this;
}

// Must be followed at once by exactly one value. Repeated keys are not noticed; both are written.
void JsonObject::Key(std::string_view key) {
  if (text_.size() > 1) text_ += ',';
  text_ += JsonString(key);
  text_ += ':';
}

JsonObject& JsonObject::Str(std::string_view key, std::string_view utf8) {
  Key(key);
  text_ += JsonString(utf8);
  return *this;
}

JsonObject& JsonObject::Int(std::string_view key, int64_t value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::Num(std::string_view key, double value, int decimals) {
  Key(key);
  text_ += FixedNumber(value, decimals);
  return *this;
}

JsonObject& JsonObject::Bool(std::string_view key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::Null(std::string_view key) {
  Key(key);
  text_ += "null";
  return *this;
}

JsonObject& JsonObject::Strs(std::string_view key, const std::vector<std::string>& values) {
  Key(key);
  text_ += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text_ += ',';
    text_ += JsonString(values[i]);
  }
  text_ += ']';
  return *this;
}

JsonObject& JsonObject::Ints(std::string_view key, std::span<const uint8_t> values) {
  Key(key);
  text_ += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text_ += ',';
    // to_string takes the byte as an int, so 65 is written as 65 and not as the letter A.
    text_ += std::to_string(values[i]);
  }
  text_ += ']';
  return *this;
}

// The text goes in unescaped: it must be one complete JSON value, without line breaks if the
// object is to stay on one line.
JsonObject& JsonObject::Raw(std::string_view key, std::string_view json) {
  Key(key);
  text_ += json;
  return *this;
}

}  // namespace cli

// libFuzzer target for quillet-cli's JSON writer: objects of every kind of field, with keys and
// strings of any bytes, read back by a real JSON parser (nlohmann::json, which refuses text that
// is not well-formed UTF-8).
//
// Input: a sequence of fields, each a kind byte and its value: a string (a piece of any bytes),
// an integer, a number with 0..6 decimals, true or false, null, a list of strings, a list of
// bytes, a string written through JsonString and given raw, or bytes taken as Latin-1.
//
// Checked: the line is one JSON object, valid UTF-8, with every field in order under its key;
// a string of valid UTF-8 reads back as itself, any other as valid UTF-8 with U+FFFD in place of
// what was not UTF-8 and every ASCII byte kept in order; numbers read back as written; Latin-1
// bytes become the characters with their codes. The parser's verdict on raw bytes in a string
// agrees with the UTF-8 check the other targets use.

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzSupport.h"
#include "terminal/WeightDecode.h"
#include "tools/quillet-cli/Json.h"

using fuzzsupport::Require;
using Json = nlohmann::ordered_json;

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// What a string of these bytes must read back as.
void CheckString(const std::string& written, const std::string& read) {
  Require(fuzzsupport::IsUtf8(read), "a string reads back as valid UTF-8");
  if (fuzzsupport::IsUtf8(written)) {
    Require(read == written, "valid UTF-8 reads back as itself");
  } else {
    Require(read.find(kReplacement) != std::string::npos, "what is not UTF-8 shows as U+FFFD");
    Require(fuzzsupport::AsciiOf(read) == fuzzsupport::AsciiOf(written),
            "no ASCII byte is lost or added");
  }
}

// The bytes in quotes, with only what JSON requires escaped: the parser alone judges the UTF-8.
std::string RawLiteral(const std::string& bytes) {
  std::string s = "\"";
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      s += '\\';
      s += c;
    } else if (u < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      s += "\\u00";
      s += kHex[u >> 4];
      s += kHex[u & 15];
    } else {
      s += c;
    }
  }
  return s + "\"";
}

struct Field {
  enum class Kind { Str, Int, Num, Bool, Null, Strs, Ints, Raw, Latin1 } kind = Kind::Null;
  std::string key;
  std::string text;
  std::vector<std::string> texts;
  int64_t integer = 0;
  double number = 0;
  int decimals = 0;
  bool flag = false;
};

void CheckField(const Field& f, const Json& v) {
  switch (f.kind) {
    case Field::Kind::Str:
    case Field::Kind::Raw:
      Require(v.is_string(), "a string");
      CheckString(f.text, v.get<std::string>());
      break;
    case Field::Kind::Latin1: {
      Require(v.is_string(), "a string");
      const std::string s = v.get<std::string>();
      size_t at = 0;
      for (const char c : f.text) {
        const size_t n = fuzzsupport::Utf8SequenceAt(s, at);
        Require(n > 0 && fuzzsupport::Utf8CodePoint(s, at, n) == static_cast<unsigned char>(c),
                "a Latin-1 byte is the character of its code");
        at += n;
      }
      Require(at == s.size(), "one character per Latin-1 byte");
      break;
    }
    case Field::Kind::Int:
      Require(v.is_number_integer() && v.get<int64_t>() == f.integer, "an integer as written");
      break;
    case Field::Kind::Num: {
      Require(v.is_number(), "a number");
      const double want = std::isfinite(f.number) ? f.number : 0;
      const double tolerance = 0.5 * std::pow(10.0, -f.decimals) + std::fabs(want) * 1e-15;
      Require(std::fabs(v.get<double>() - want) <= tolerance, "a number as written, rounded");
      break;
    }
    case Field::Kind::Bool:
      Require(v.is_boolean() && v.get<bool>() == f.flag, "a boolean");
      break;
    case Field::Kind::Null:
      Require(v.is_null(), "null");
      break;
    case Field::Kind::Strs:
      Require(v.is_array() && v.size() == f.texts.size(), "a list of strings");
      for (size_t i = 0; i < f.texts.size(); ++i) {
        Require(v[i].is_string(), "a list of strings");
        CheckString(f.texts[i], v[i].get<std::string>());
      }
      break;
    case Field::Kind::Ints:
      Require(v.is_array() && v.size() == f.text.size(), "a list of bytes");
      for (size_t i = 0; i < f.text.size(); ++i) {
        Require(v[i].is_number_unsigned() &&
                    v[i].get<uint64_t>() == static_cast<unsigned char>(f.text[i]),
                "a byte as written");
      }
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Input in(data, size);
  std::vector<Field> fields;
  cli::JsonObject object;
  while (!in.Empty() && fields.size() < 32) {
    Field f;
    f.kind = static_cast<Field::Kind>(in.Byte() % 9);
    f.key = "k" + std::to_string(fields.size()) + ":" + in.Piece();
    switch (f.kind) {
      case Field::Kind::Str:
        f.text = in.Piece();
        object.Str(f.key, f.text);
        break;
      case Field::Kind::Int:
        f.integer = static_cast<int64_t>(in.U64());
        object.Int(f.key, f.integer);
        break;
      case Field::Kind::Num: {
        // The program's numbers: seconds, milliseconds, rates; and what is not finite.
        const uint8_t choice = in.Byte();
        f.decimals = choice % 7;
        const double magnitude =
            static_cast<double>(in.U64() >> 14) / std::pow(10.0, in.Byte() % 12);
        f.number = (choice & 0x80) ? -magnitude : magnitude;
        if ((choice & 0x70) == 0x70) f.number = std::numeric_limits<double>::quiet_NaN();
        if ((choice & 0x70) == 0x60) f.number = -std::numeric_limits<double>::infinity();
        object.Num(f.key, f.number, f.decimals);
        break;
      }
      case Field::Kind::Bool:
        f.flag = in.Bit();
        object.Bool(f.key, f.flag);
        break;
      case Field::Kind::Null:
        object.Null(f.key);
        break;
      case Field::Kind::Strs: {
        const size_t n = in.Byte() % 8;
        for (size_t i = 0; i < n; ++i) f.texts.push_back(in.Piece());
        object.Strs(f.key, f.texts);
        break;
      }
      case Field::Kind::Ints: {
        f.text = in.Piece();
        const std::vector<uint8_t> bytes(f.text.begin(), f.text.end());
        object.Ints(f.key, bytes);
        break;
      }
      case Field::Kind::Raw:
        f.text = in.Piece();
        object.Raw(f.key, cli::JsonString(f.text));
        break;
      case Field::Kind::Latin1:
        f.text = in.Piece();
        object.Str(f.key, weight::Latin1ToUtf8(f.text));
        break;
    }
    fields.push_back(std::move(f));
  }

  const std::string line = object.Text();
  Require(fuzzsupport::IsUtf8(line), "the line is valid UTF-8");
  Require(line.find('\n') == std::string::npos, "the object is one line");
  const Json parsed = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  Require(!parsed.is_discarded(), "the line is JSON");
  Require(parsed.is_object() && parsed.size() == fields.size(), "one object, every field in it");
  size_t i = 0;
  for (const auto& [key, value] : parsed.items()) {
    CheckString(fields[i].key, key);
    CheckField(fields[i], value);
    ++i;
  }

  // The parser and the UTF-8 check agree on raw bytes.
  for (const Field& f : fields) {
    const Json raw = Json::parse(RawLiteral(f.key), nullptr, false);
    Require(raw.is_discarded() != fuzzsupport::IsUtf8(f.key),
            "the parser takes exactly the well-formed UTF-8");
  }
  return 0;
}

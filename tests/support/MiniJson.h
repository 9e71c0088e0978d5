/*
 * Recursive descent over one string: the static entry point builds a reader, and Value looks at
 * the next character to choose a branch, calling itself for nested items. The helpers share one
 * cursor that only moves forward, and a false from any of them passes straight up, so the caller
 * gets a whole tree or nothing. The tree owns copies of its text, so the input need only live
 * through the parse.
 */
#pragma once
// A small JSON reader for tests: one value (object, array, string, number, true, false, null)
// from text, strictly (trailing garbage, bad escapes and bare control characters fail).

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct Json {
  enum class Type { Null, Bool, Number, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  double number = 0;
  std::string text;  // String (UTF-8); Number: as written
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  bool Has(const std::string& key) const { return fields.count(key) != 0; }
  // A missing key gives one shared Null value, so lookups by key can be chained through absent
  // objects; asking a non-object does the same, as its fields are empty.
  const Json& operator[](const std::string& key) const {
    static const Json kNull;
    const auto it = fields.find(key);
    return it == fields.end() ? kNull : it->second;
  }
  // Unlike a missing key, an index past the end throws std::out_of_range.
  const Json& operator[](size_t i) const { return items.at(i); }
  // Takes text without checking types: ["a", 1.50, true] gives "a", "1.50" and an empty string.
  std::vector<std::string> Strings() const {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.text);
    return out;
  }
};

class JsonReader {
 public:
  static std::optional<Json> Parse(std::string_view text) {
    JsonReader r(text);
    Json v;
    if (!r.Value(&v)) return std::nullopt;
    r.Space();
    if (r.pos_ != text.size()) return std::nullopt;
    return v;
  }

 private:
  explicit JsonReader(std::string_view t) : t_(t) {}

  void Space() {
    while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\n' || t_[pos_] == '\r')) ++pos_;
  }
  // Skips whitespace even when the character then doesn't match, which is harmless between tokens.
  bool Eat(char c) {
    Space();
    if (pos_ < t_.size() && t_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Skips no whitespace, so the second half of a surrogate pair must follow the first directly. A
  // mismatch leaves the cursor in place for the next attempt.
  bool Word(std::string_view w) {
    if (t_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
  }
  // Sends the high bits first, six per continuation byte: 0xE9 becomes C3 A9.
  static void Utf8(std::string* out, uint32_t c) {
    if (c < 0x80) {
      *out += static_cast<char>(c);
    } else if (c < 0x800) {
      *out += static_cast<char>(0xC0 | (c >> 6));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out += static_cast<char>(0xE0 | (c >> 12));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (c >> 18));
      *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  bool Hex4(uint32_t* v) {
    if (pos_ + 4 > t_.size()) return false;
    *v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = t_[pos_++];
      *v <<= 4;
      if (c >= '0' && c <= '9') *v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') *v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') *v |= static_cast<uint32_t>(c - 'A' + 10);
      else return false;
    }
    return true;
  }
  // On failure, out may already hold part of the string.
  bool String(std::string* out) {
    if (!Eat('"')) return false;
    while (pos_ < t_.size()) {
      const char c = t_[pos_++];
      if (c == '"') return true;
      // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and be
      // refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (pos_ >= t_.size()) return false;
      const char e = t_[pos_++];
      switch (e) {
        case '"': *out += '"'; break;
        case '\\': *out += '\\'; break;
        case '/': *out += '/'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          uint32_t v = 0;
          if (!Hex4(&v)) return false;
          if (v >= 0xD800 && v <= 0xDBFF) {
            uint32_t lo = 0;
            if (!Word("\\u") || !Hex4(&lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            v = 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00);
          }
          Utf8(out, v);
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  // Expects a freshly made Json, since false and null rely on its default members.
  bool Value(Json* v) {
    Space();
    if (pos_ >= t_.size()) return false;
    const char c = t_[pos_];
    if (c == '{') {
      ++pos_;
      v->type = Json::Type::Object;
      if (Eat('}')) return true;
      do {
        std::string key;
        if (!String(&key) || !Eat(':')) return false;
        Json item;
        if (!Value(&item)) return false;
        if (v->fields.count(key)) return false;  // a key twice
        v->fields.emplace(std::move(key), std::move(item));
      } while (Eat(','));
      return Eat('}');
    }
    if (c == '[') {
      ++pos_;
      v->type = Json::Type::Array;
      if (Eat(']')) return true;
      do {
        Json item;
        // After a comma a value is required, so [1,] fails here.
        if (!Value(&item)) return false;
        v->items.push_back(std::move(item));
      } while (Eat(','));
      return Eat(']');
    }
    if (c == '"') {
      v->type = Json::Type::String;
      return String(&v->text);
    }
    if (Word("true")) {
      v->type = Json::Type::Bool;
      v->boolean = true;
      return true;
    }
    if (Word("false")) {
      v->type = Json::Type::Bool;
      return true;
    }
    if (Word("null")) return true;
    const size_t start = pos_;
    if (pos_ < t_.size() && t_[pos_] == '-') ++pos_;
    // Gathers a loose run of number characters; strtod below decides whether it is a number.
    while (pos_ < t_.size() && ((t_[pos_] >= '0' && t_[pos_] <= '9') || t_[pos_] == '.' ||
                                t_[pos_] == 'e' || t_[pos_] == 'E' || t_[pos_] == '+' || t_[pos_] == '-')) {
      ++pos_;
    }
    if (pos_ == start) return false;
    v->type = Json::Type::Number;
    v->text = std::string(t_.substr(start, pos_ - start));
    char* end = nullptr;
    v->number = std::strtod(v->text.c_str(), &end);
    // strtod must use the whole run: "1-2" stops after "1" and fails, as does a lone "-".
    return end == v->text.c_str() + v->text.size();
  }

  std::string_view t_;
  size_t pos_ = 0;
};

}  // namespace testsupport

// Text for a person's terminal (see Printable.h).

#include "tools/quillet-cli/Printable.h"

#include <cstdint>

#include "base/Utf8.h"

namespace cli {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void Byte(std::string& out, uint8_t b) {
  out += "\\x";
  out += kHex[b >> 4];
  out += kHex[b & 0x0F];
}

void Unit(std::string& out, char32_t cp) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0x0F];
}

// C1 controls, and the characters that end a line or reorder what follows without being seen.
bool Hidden(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x20 || b == 0x7F) {
      Byte(out, b);
      ++i;
      continue;
    }
    const size_t len = utf8::SequenceAt(text, i);
    if (len == 0) {
      Byte(out, b);
      ++i;
      continue;
    }
    if (len > 1) {
      if (const char32_t cp = utf8::CodePointAt(text, i, len); Hidden(cp)) {
        Unit(out, cp);
        i += len;
        continue;
      }
    }
    out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

}  // namespace cli

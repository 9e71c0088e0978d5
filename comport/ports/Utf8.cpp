#include "comport/ports/Utf8.h"

#include <cstdint>

namespace utf8 {

std::string Valid(std::string_view bytes, bool cutAtEnd) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (b < 0x80) {
      out += bytes[i++];
      continue;
    }
    // Length of the sequence this byte begins, and the range its second byte must be in (no
    // overlong forms, no surrogates, nothing beyond U+10FFFF).
    size_t len = 0;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    size_t good = 1;
    while (good < len && i + good < bytes.size()) {
      const auto c = static_cast<uint8_t>(bytes[i + good]);
      if (c < (good == 1 ? lo : 0x80) || c > (good == 1 ? hi : 0xBF)) break;
      ++good;
    }
    if (good == len) {
      out.append(bytes.substr(i, len));
    } else if (!(cutAtEnd && i + good == bytes.size())) {
      out += kReplacement;
    }
    i += good;
  }
  return out;
}

}  // namespace utf8

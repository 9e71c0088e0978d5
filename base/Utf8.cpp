/*
 * Checks and decodes UTF-8 byte by byte. The lead byte gives a sequence's length and the range of
 * its second byte, and both the repairing copy and the length query judge the following bytes by
 * that one rule. Decoding checks nothing itself, so a caller first gets a non-zero length from the
 * query and passes it on.
 */
#include "base/Utf8.h"

#include <cstdint>

namespace utf8 {

namespace {

// What a byte of 0x80 or more that begins a sequence says: the sequence's length (0: it begins
// none), and the range its second byte must be in (no overlong forms, no surrogates, nothing
// beyond U+10FFFF); the later ones are 0x80..0xBF.
struct TLead {
  size_t length = 0;
  uint8_t lo = 0x80;
  uint8_t hi = 0xBF;
  bool Continues(size_t k, uint8_t c) const {
    return c >= (k == 1 ? lo : 0x80) && c <= (k == 1 ? hi : 0xBF);
  }
};

TLead LeadOf(uint8_t b) {
  TLead lead;
  // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and a stray 0x80..0xBF begins nothing,
  // so these keep length 0.
  if (b >= 0xC2 && b <= 0xDF) {
    lead.length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    lead.length = 3;
    // E0 A0 80 is U+0800, the first code point that needs three bytes; ED 9F BF is U+D7FF, the
    // last before the surrogates.
    if (b == 0xE0) lead.lo = 0xA0;
    if (b == 0xED) lead.hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    lead.length = 4;
    if (b == 0xF0) lead.lo = 0x90;
    if (b == 0xF4) lead.hi = 0x8F;
  }
  return lead;
}

}  // namespace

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
    const TLead lead = LeadOf(b);
    if (lead.length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    size_t good = 1;
    while (good < lead.length && i + good < bytes.size() &&
           lead.Continues(good, static_cast<uint8_t>(bytes[i + good]))) {
      ++good;
    }
    const size_t len = lead.length;
    if (good == len) {
      out.append(bytes.substr(i, len));
    } else if (!(cutAtEnd && i + good == bytes.size())) {
      out += kReplacement;
    }
    // Only the bytes that fitted are skipped: E2 82 41 gives one U+FFFD for the first two, then 41
    // is read afresh as "A". good is at least 1, so the loop always advances.
    i += good;
  }
  return out;
}

size_t SequenceAt(std::string_view bytes, size_t at) {
  if (at >= bytes.size()) return 0;
  const auto b = static_cast<uint8_t>(bytes[at]);
  if (b < 0x80) return 1;
  const TLead lead = LeadOf(b);
  if (lead.length == 0 || at + lead.length > bytes.size()) return 0;
  for (size_t k = 1; k < lead.length; ++k) {
    if (!lead.Continues(k, static_cast<uint8_t>(bytes[at + k]))) return 0;
  }
  return lead.length;
}

char32_t CodePointAt(std::string_view bytes, size_t at, size_t length) {
  // Indexed by length, the mask strips the lead byte's marker bits. For E2 82 AC: 0x02, then 0x82,
  // then 0x20AC.
  static constexpr uint8_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t cp = static_cast<uint8_t>(bytes[at]) & kLeadMask[length];
  for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<uint8_t>(bytes[at + k]) & 0x3F);
  return cp;
}

}  // namespace utf8

// The Qt-free core of the request text (see RequestTokens.h).

#include "terminal/RequestTokens.h"

namespace request::core {
namespace {

constexpr char16_t kSpace = u' ';
constexpr Token kBlankToken = {kSpace, kSpace};

// Only a to z change, so "c3" reads as "C3". A Cyrillic letter that merely looks Latin passes
// through as it is and is then refused by HexDigit.
char16_t FoldLatin(char16_t u) {
  return (u >= u'a' && u <= u'z') ? static_cast<char16_t>(u - u'a' + u'A') : u;
}

std::optional<int> HexDigit(char16_t u) {
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return std::nullopt;
}

bool IsDecimalDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The two characters as a decimal integer with an optional sign, nothing else around them.
std::optional<int> DecimalValue(const Token& t) {
  // "05" gives 0 * 10 + 5 = 5, and the largest value this form can give is 99.
  if (IsDecimalDigit(t[0]) && IsDecimalDigit(t[1])) return (t[0] - u'0') * 10 + (t[1] - u'0');
  // A sign leaves room for one digit, so signed values run from -9 to 9. TokenValue later narrows
  // the negative ones to a byte.
  if ((t[0] == u'-' || t[0] == u'+') && IsDecimalDigit(t[1])) {
    const int v = t[1] - u'0';
    return t[0] == u'-' ? -v : v;
  }
  return std::nullopt;
}

// Expects a code point that is not a surrogate; ToUtf8 replaces lone halves before calling.
// U+0411, for example, takes the two-byte branch and becomes D0 91.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::optional<Token> WalkTokens(std::u16string_view command,
                                const std::function<bool(const Token&)>& take) {
  Token token = kBlankToken;
  int k = 0;  // characters in the token so far
  // The command with one space appended: the last token ends there.
  for (size_t i = 0; i <= command.size(); ++i) {
    const char16_t c = i < command.size() ? command[i] : kSpace;
    if (c == kSpace) {
      // A space with no characters collected does nothing, so leading, trailing and repeated
      // spaces give no empty tokens.
      if (k > 0) {
        k = 0;
        if (!take(token)) return token;
        // Without this reset a one-character token would keep the second character of the one
        // before: "C3 0" would end in "03" instead of "0 ".
        token = kBlankToken;
      }
    } else if (k < 2) {
      token[static_cast<size_t>(k)] = c;
      ++k;
    } else {
      // A third character in a row: the two before it make a token.
      k = 0;
      if (!take(token)) return token;
      // The character that forced the cut already belongs to the next token, so one character is
      // counted at once.
      token = {c, kSpace};
      k = 1;
    }
  }
  return std::nullopt;
}

std::optional<uint8_t> TokenValue(const Token& token, Notation notation) {
  const Token t = {FoldLatin(token[0]), FoldLatin(token[1])};
  if (notation == Notation::Hex) {
    const auto hi = HexDigit(t[0]);
    const auto lo = HexDigit(t[1]);
    if (!hi || !lo) return std::nullopt;
    return static_cast<uint8_t>(*hi * 16 + *lo);
  }
  const auto v = DecimalValue(t);
  if (!v) return std::nullopt;
  // Going through unsigned makes the wrap well defined: -5 & 0xFF is 251, that is 0xFB. Values
  // from 0 to 99 are unchanged.
  return static_cast<uint8_t>(static_cast<unsigned>(*v) & 0xFFu);
}

Parsed ParseRequest(uint8_t net, std::u16string_view command, Notation notation) {
  Parsed r;
  r.payload.reserve(kMaxPayload);
  r.payload.push_back(net);
  const auto refused = WalkTokens(command, [&r, notation](const Token& token) {
    const auto v = TokenValue(token, notation);
    if (!v) {
      r.status = Parsed::Status::BadToken;
      return false;
    }
    r.payload.push_back(*v);
    // Tested after the push, with the network number counted: 254 command bytes fill the payload
    // to 255, and the next one makes 256 and is refused. The resize below drops the excess.
    if (r.payload.size() > kMaxPayload) {
      r.status = Parsed::Status::TooLong;
      return false;
    }
    return true;
  });
  if (refused) {
    // WalkTokens also returns the token that overflowed the payload, but that one converted well,
    // so it is not reported as a bad one.
    if (r.status == Parsed::Status::BadToken) r.token = *refused;
    r.payload.resize(1);
  }
  return r;
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    char32_t c = 0;
    size_t len = 0;
    if (b < 0x80) {
      c = b;
      len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      len = 4;
    }
    // Checking the length first keeps every text[i + k] below inside the text. A stray
    // continuation byte leaves len at 0 and fails here too.
    bool ok = len > 0 && i + len <= text.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const auto cb = static_cast<unsigned char>(text[i + k]);
      if ((cb & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (cb & 0x3F);
    }
    // The least code point each length may carry: a longer form than needed is overlong.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || c < kLeast[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += u'\uFFFD';
      // Only one byte is passed over, so a good character after a broken lead survives: C3 41
      // gives U+FFFD and then "A".
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600 here, whose upper and lower ten bits give the pair D83D DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += len;
  }
  return out;
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::string ByteLine(std::span<const uint8_t> bytes, Notation notation) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string line;
  line.reserve(bytes.size() * 4);
  for (const uint8_t b : bytes) {
    if (!line.empty()) line += ' ';
    if (notation == Notation::Hex) {
      line += kHex[b >> 4];
      line += kHex[b & 0x0F];
    } else {
      // Decimal bytes have at least two digits, 5 becoming "05", because TokenValue refuses a lone
      // digit.
      if (b >= 100) line += static_cast<char>('0' + b / 100);
      line += static_cast<char>('0' + b / 10 % 10);
      line += static_cast<char>('0' + b % 10);
    }
  }
  return line;
}

}  // namespace request::core

// libFuzzer target for the request window's text without Qt (and quillet-cli's send): UTF-8 to
// UTF-16 and back, cutting the command into tokens, and the request bytes they stand for.
//
// Input: the first byte chooses the notation (bit 0: decimal) and the second is the network
// number; the rest is the command text as UTF-8 bytes (any bytes).
//
// Checked: the text is decoded as the table of well-formed UTF-8 sequences says, an invalid
// sequence as one U+FFFD per byte, and well-formed text comes back byte for byte; the tokens are
// the runs between spaces cut after every second character; a request is the network number and
// one byte per token, each the value of its token in the notation, or the first token refused,
// or "too long" past 254 command bytes; the hex line of the bytes parses back to the same bytes.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "terminal/RequestTokens.h"
#include "tests/fuzz/FuzzSupport.h"

using fuzzsupport::Require;
namespace core = request::core;

namespace {

// UTF-16 of the text as the well-formed sequences say, U+FFFD for every byte outside them.
std::u16string ExpectedUtf16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const size_t n = fuzzsupport::Utf8SequenceAt(text, i);
    if (n == 0) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    char32_t c = fuzzsupport::Utf8CodePoint(text, i, n);
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += n;
  }
  return out;
}

// The tokens, found another way: the runs of non-spaces, each cut into pairs from its start.
std::vector<core::Token> ExpectedTokens(const std::u16string& text) {
  std::vector<core::Token> tokens;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == u' ') {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && text[end] != u' ') ++end;
    for (size_t k = i; k < end; k += 2) {
      tokens.push_back({text[k], k + 1 < end ? text[k + 1] : u' '});
    }
    i = end;
  }
  return tokens;
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

bool Digit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// The byte of a token, read from its characters directly; -1 when it is none.
int ExpectedValue(const core::Token& t, request::Notation notation) {
  if (notation == request::Notation::Hex) {
    const int hi = HexValue(t[0]);
    const int lo = HexValue(t[1]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
  }
  if (Digit(t[0]) && Digit(t[1])) return (t[0] - u'0') * 10 + (t[1] - u'0');
  if (t[0] == u'+' && Digit(t[1])) return t[1] - u'0';
  if (t[0] == u'-' && Digit(t[1])) return (256 - (t[1] - u'0')) & 0xFF;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Input in(data, size);
  const auto notation = in.Bit() ? request::Notation::Dec : request::Notation::Hex;
  const uint8_t net = in.Byte();
  const std::string utf8 = in.Rest();

  // Text in and out.
  const std::u16string text = core::FromUtf8(utf8);
  Require(text == ExpectedUtf16(utf8), "UTF-8 decodes as the well-formed sequences say");
  const std::string back = core::ToUtf8(text);
  Require(fuzzsupport::IsUtf8(back), "UTF-16 encodes to valid UTF-8");
  Require((back == utf8) == fuzzsupport::IsUtf8(utf8), "valid UTF-8 comes back byte for byte");
  // Any code units (lone surrogates too) encode to valid UTF-8.
  std::u16string units;
  for (size_t i = 0; i + 1 < utf8.size(); i += 2) {
    units += static_cast<char16_t>(static_cast<uint8_t>(utf8[i]) | static_cast<uint8_t>(utf8[i + 1])
                                                                       << 8);
  }
  Require(fuzzsupport::IsUtf8(core::ToUtf8(units)), "any UTF-16 encodes to valid UTF-8");

  // Tokens.
  const std::vector<core::Token> expected = ExpectedTokens(text);
  std::vector<core::Token> walked;
  const auto stop = core::WalkTokens(text, [&](const core::Token& t) {
    walked.push_back(t);
    return true;
  });
  Require(!stop, "a walk that takes every token ends without a refused one");
  Require(walked == expected, "tokens are the runs between spaces cut after every two characters");

  // The request.
  const core::Parsed parsed = core::ParseRequest(net, text, notation);
  Require(!parsed.payload.empty() && parsed.payload[0] == net, "the network number comes first");
  size_t firstBad = expected.size();
  for (size_t i = 0; i < expected.size(); ++i) {
    const int v = ExpectedValue(expected[i], notation);
    const auto got = core::TokenValue(expected[i], notation);
    Require(got.has_value() == (v >= 0) && (!got || *got == v), "a token's value");
    if (v < 0 && firstBad == expected.size()) firstBad = i;
  }
  const size_t good = std::min(firstBad, expected.size());
  if (firstBad <= request::kMaxCommandBytes && firstBad < expected.size()) {
    Require(parsed.status == core::Parsed::Status::BadToken, "a bad token within the bound");
    Require(parsed.token == expected[firstBad], "the first bad token is named");
    Require(parsed.payload.size() == 1, "a refused request is the network number alone");
  } else if (good > request::kMaxCommandBytes) {
    Require(parsed.status == core::Parsed::Status::TooLong, "more than 254 command bytes");
    Require(parsed.payload.size() == 1, "a refused request is the network number alone");
  } else {
    Require(parsed.status == core::Parsed::Status::Ok, "every token converts");
    Require(parsed.payload.size() == expected.size() + 1, "one byte per token");
    for (size_t i = 0; i < expected.size(); ++i) {
      Require(parsed.payload[i + 1] == ExpectedValue(expected[i], notation), "each token's byte");
    }
  }

  // The hex line of the bytes reads back as the same bytes.
  if (parsed.status == core::Parsed::Status::Ok) {
    const std::span<const uint8_t> command = std::span(parsed.payload).subspan(1);
    const std::string line = core::ByteLine(command, request::Notation::Hex);
    Require(line.size() == (command.empty() ? 0 : command.size() * 3 - 1), "two digits a byte");
    const core::Parsed again =
        core::ParseRequest(net, core::FromUtf8(line), request::Notation::Hex);
    Require(again.status == core::Parsed::Status::Ok && again.payload == parsed.payload,
            "the hex line parses back to the same request");
    const std::string dec = core::ByteLine(command, request::Notation::Dec);
    Require(fuzzsupport::AsciiOf(dec) == dec, "the decimal line is plain ASCII");
  }
  return 0;
}

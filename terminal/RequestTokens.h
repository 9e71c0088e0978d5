#pragma once
// The Qt-free core of the free-form request text: cutting a command into two-character tokens,
// turning tokens into request bytes, and the one-line hex or decimal text of bytes. The request
// window's RequestText wraps these for Qt strings; quillet-cli calls them directly. Characters
// are UTF-16 code units, as a Qt string holds them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace request {

// The notation of the command text and of both boxes: "Hex (16)" or "Dec (10)".
enum class Notation { Hex, Dec };

// A request payload: the network number and the command bytes after it.
inline constexpr size_t kMaxPayload = 255;
inline constexpr size_t kMaxCommandBytes = kMaxPayload - 1;

namespace core {

// One token: two characters; a token of one character carries a space in its second position.
using Token = std::array<char16_t, 2>;

// Walks the command with one space appended and hands every token to `take`, in order. The text
// is cut at spaces and after every second character of a run: "C3 05" and "C305" both give C3
// and 05, "C30" gives C3 and the one-character token "0 ". The walk stops at the first token
// that `take` refuses, which is returned; nullopt when every token was taken.
std::optional<Token> WalkTokens(std::u16string_view command,
                                const std::function<bool(const Token&)>& take);

// The byte a token stands for, or nullopt when it does not convert.
// Hex: lower-case Latin letters are folded to upper case, then both characters must be 0-9 or
// A-F. Dec: the two characters as a decimal integer with an optional sign, low 8 bits kept; a
// one-character token fails because of its trailing space ("05" is 5, "-5" is 0xFB).
std::optional<uint8_t> TokenValue(const Token& token, Notation notation);

struct Parsed {
  enum class Status { Ok, BadToken, TooLong };
  Status status = Status::Ok;
  std::vector<uint8_t> payload;  // network number first; the network number alone on failure
  Token token{};                 // the refused token (BadToken)
};

// The whole request: network number first, then the command bytes. The first problem in the
// text, in reading order, ends the parse. An empty command gives the network number alone.
Parsed ParseRequest(uint8_t net, std::u16string_view command, Notation notation);

// Text (UTF-8) to UTF-16 code units; an invalid sequence (cut short, overlong, a surrogate,
// above U+10FFFF) gives U+FFFD per byte.
std::u16string FromUtf8(std::string_view text);
// UTF-16 code units to UTF-8 (for messages); a lone surrogate gives U+FFFD.
std::string ToUtf8(std::u16string_view text);

// The bytes as a box line shows them, separated by single spaces, without a trailing space:
// hex "FF 05 C3", decimal "255 05 195". Never locale-dependent.
std::string ByteLine(std::span<const uint8_t> bytes, Notation notation = Notation::Hex);

}  // namespace core
}  // namespace request

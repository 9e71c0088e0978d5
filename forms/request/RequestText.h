#pragma once
// The text side of the free-form request window: cutting the typed command into tokens, turning
// tokens into request bytes, and the one-line text of a frame or an answer in the request and
// answer boxes. Pure functions: the window and the tests call them alike.

#include <QChar>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "terminal/RequestTokens.h"

namespace request {

// Notation, kMaxPayload and kMaxCommandBytes come from the Qt-free core (RequestTokens.h), which
// does the cutting and converting below for Qt strings as for the command line.

// One token of the command text: two characters; a token of one character carries a space in
// its second position.
using Token = std::array<QChar, 2>;

// The token's characters as the error message shows them ("5 " for the one-character token 5).
QString TokenText(const Token& token);

// Walks the command text with one space appended and hands every token to `take`, in order.
// The text is cut at spaces and after every second character of a run: "C3 05" and "C305" both
// give C3 and 05, "C30" gives C3 and the one-character token "0 ". The walk stops at the first
// token that `take` refuses, which is returned; nullopt when every token was taken.
std::optional<Token> WalkTokens(const QString& command, const std::function<bool(const Token&)>& take);

// The byte a token stands for, or nullopt when it does not convert.
// Hex: lower-case Latin letters are folded to upper case, then both characters must be 0-9 or
// A-F. Dec: the two characters as a decimal integer with an optional sign, low 8 bits kept; a
// one-character token fails because of its trailing space ("05" is 5, "-5" is 0xFB).
std::optional<uint8_t> TokenValue(const Token& token, Notation notation);

// Converts one token and appends its byte to the payload; false when the token does not convert.
bool ParseToken(const Token& token, Notation notation, std::vector<uint8_t>& payload);

struct ParsedRequest {
  enum class Status {
    Ok,        // payload holds the network number and every command byte
    BadToken,  // a token did not convert: token holds its characters
    TooLong,   // more command bytes than a payload holds
  };
  Status status = Status::Ok;
  std::vector<uint8_t> payload;
  QString token;
};

// The whole request of one "Передать": network number first, then the command bytes. The
// first problem in the text, in reading order, ends the parse. An empty command gives the
// network number alone (the window sends nothing then).
ParsedRequest ParseRequest(uint8_t net, const QString& command, Notation notation);

// The messages of a refused command.
QString BadTokenMessage(const QString& token);  // "Ошибка:" and the token's characters
QString TooLongMessage();

// One byte as a box shows it: hex "0F", "C4"; decimal "05", "10", "255".
QString ByteItem(uint8_t value, Notation notation);
// One line of a box: every byte's item followed by one space ("FF 05 C3 EF FF FF ").
QString MemoLine(std::span<const uint8_t> bytes, Notation notation);
// The answer box's line for an answer of which only the first bytes were kept: their items,
// then "… (+N байт)" for the N bytes that came after them (nothing when N is 0).
QString MemoLineWithRest(std::span<const uint8_t> bytes, uint64_t rest, Notation notation);

}  // namespace request

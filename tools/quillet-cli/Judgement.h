#pragma once
// quillet-cli's judgement of an answer. Test stations act on it, so an answer counts
// only when it is the one asked for, in full: the network number asked, the command code asked,
// the length its decoder reads, one byte per I/O module the terminal can have, and weight digits
// that are packed BCD. (The windows decode more trustingly, as designed.)

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "tools/quillet-cli/Link.h"

namespace cli {

struct Judgement {
  Failure failure = Failure::None;
  std::string detail;  // what was wrong, when known: "network number 1, asked 2"
  bool ok() const { return failure == Failure::None; }
  // "unexpected answer: network number 1, asked 2", or FailureText alone.
  std::string Text() const;
};

// The exchange's own failure (no answer, bad checksum, ...), or None.
Judgement OfExchange(const Reply& reply);

// An answer's payload (checksum removed) to the request `command` sent to `net`:
// the network number and command code only (send: the request's own bytes).
Judgement JudgeHeader(std::span<const uint8_t> payload, uint8_t net, uint8_t command);

// Weight (C3): net, code, three packed-BCD bytes whose halves are digits 0-9, status byte.
Judgement JudgeWeight(const Reply& reply, uint8_t net);
// Indicator (C6): net, code, the characters, the lamp byte.
Judgement JudgeIndicator(const Reply& reply, uint8_t net);
// Inputs (C4) and outputs read back (C5): net, code, one byte per module: 1 to 4 for an RX-47,
// 1 for an RX-12/19.
Judgement JudgeModules(const Reply& reply, uint8_t net, uint8_t command, bool rx1219);
// Output write (D0): net (the terminal's, though the write is addressed to 1) and code.
Judgement JudgeWrite(const Reply& reply, uint8_t net);

}  // namespace cli

// quillet-cli's judgement of an answer (see Judgement.h).

#include "tools/quillet-cli/Judgement.h"

#include "terminal/DInOutBits.h"
#include "terminal/RequestTokens.h"
#include "terminal/WeightDecode.h"

namespace cli {

namespace {

// Turns a reply into a Judgement: a failure kind and a detail for the user. Each public Judge
// function for a kind of request runs its Alone counterpart, which asks Answered about the
// exchange and the header first and only then looks at the length and content of the payload. The
// first fault found decides. The result goes through Hinted last, so that a fault from any of
// these stages can get the echo hint.
constexpr size_t kWeightBytes = 6;     // net, code, three BCD bytes, status byte
constexpr size_t kIndicatorBytes = 3;  // net, code, lamp byte; the characters between
constexpr size_t kWriteBytes = 2;      // net, code

std::string Hex2(uint8_t b) {
  return request::core::ByteLine(std::span<const uint8_t>(&b, 1));
}

std::string Bytes(size_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

Judgement Malformed(std::string detail) {
  return {Failure::Malformed, std::move(detail)};
}

// An answer that is the request's own bytes, on a line whose echo is not yet learnt, is most
// likely the echo of a request the terminal left unanswered: the judgement says so.
Judgement Hinted(const Reply& reply, Judgement v) {
  // Only faults that an echo could explain get the hint; a good judgement or another failure stays
  // as it is. The test for empty raw bytes is needed because two empty sequences would compare
  // equal.
  if ((v.failure == Failure::Malformed || v.failure == Failure::Unexpected) && !reply.raw.empty() &&
      reply.raw == reply.frame) {
    v.detail +=
        " (the request's own bytes came back: on a line that echoes, the terminal was "
        "silent; --echo on takes the echo off)";
  }
  return v;
}

// The exchange's failure, else the header's.
Judgement Answered(const Reply& reply, uint8_t net, uint8_t command) {
  // The header is looked at only after a good exchange. When this returns ok the payload has at
  // least two bytes, and the callers rely on that when they index or subtract.
  Judgement v = OfExchange(reply);
  if (!v.ok()) return v;
  return JudgeHeader(reply.payload, net, command);
}

}  // namespace

std::string Judgement::Text() const {
  const std::string text = FailureText(failure);
  return detail.empty() ? text : text + ": " + detail;
}

Judgement OfExchange(const Reply& reply) {
  if (reply.failure == Failure::Unreadable) return {Failure::Unreadable, "network number 255"};
  return {reply.failure, {}};
}

// The values are compared before the length is, so a short answer from the wrong number is told as
// such: asked 2, a payload of the single byte 3 gives "network number 3, asked 2", while the
// single byte 2 gives "1 byte, no command code". When both values differ, only the network number
// is told.
Judgement JudgeHeader(std::span<const uint8_t> payload, uint8_t net, uint8_t command) {
  if (!payload.empty() && payload[0] != net) {
    return {Failure::Unexpected,
            "network number " + std::to_string(payload[0]) + ", asked " + std::to_string(net)};
  }
  if (payload.size() >= 2 && payload[1] != command) {
    return {Failure::Unexpected, "command " + Hex2(payload[1]) + ", asked " + Hex2(command)};
  }
  if (payload.size() < 2) return Malformed(Bytes(payload.size()) + ", no command code");
  return {};
}

namespace {

Judgement JudgeWeightAlone(const Reply& reply, uint8_t net) {
  Judgement v = Answered(reply, net, weight::kWeightCommand);
  if (!v.ok()) return v;
  const auto& p = reply.payload;
  if (p.size() != kWeightBytes) {
    return Malformed(Bytes(p.size()) + ", a weight answer has " + std::to_string(kWeightBytes));
  }
  // Bytes 2 to 4, after the net and the code. The length test above must come first, as subspan
  // does not check its range.
  const auto digits = std::span<const uint8_t>(p).subspan(2, 3);
  for (const uint8_t b : digits) {
    // Each half of a byte is one decimal digit: 0x45 passes as 4 and 5, 0x1A fails on its low
    // half, 10. The status byte is not judged here.
    if ((b >> 4) > 9 || (b & 0x0F) > 9) {
      return Malformed("weight digits " + request::core::ByteLine(digits) +
                       " are not packed BCD (0-9)");
    }
  }
  return {};
}

Judgement JudgeIndicatorAlone(const Reply& reply, uint8_t net) {
  Judgement v = Answered(reply, net, weight::kIndicatorCommand);
  if (!v.ok()) return v;
  // A minimum only, since the number of characters between the code and the lamp byte may vary.
  if (reply.payload.size() < kIndicatorBytes) {
    return Malformed(Bytes(reply.payload.size()) + ", an indicator answer has at least " +
                     std::to_string(kIndicatorBytes));
  }
  return {};
}

Judgement JudgeModulesAlone(const Reply& reply, uint8_t net, uint8_t command, bool rx1219) {
  Judgement v = Answered(reply, net, command);
  if (!v.ok()) return v;
  // Cannot wrap below zero, because Answered has already refused payloads shorter than two bytes.
  const size_t modules = reply.payload.size() - 2;
  const size_t most = rx1219 ? 1 : dinout::kModules;
  // A payload of four bytes carries two modules: good for an RX-47, but for an RX-12/19 it is
  // malformed, with "2 module bytes, an RX-12/19 has 1".
  if (modules >= 1 && modules <= most) return {};
  const std::string got =
      modules == 0 ? "no module bytes" : std::to_string(modules) + " module bytes";
  return Malformed(got + (rx1219 ? ", an RX-12/19 has 1" : ", an RX-47 has 1 to 4"));
}

Judgement JudgeWriteAlone(const Reply& reply, uint8_t net) {
  Judgement v = Answered(reply, net, dinout::kCmdWrite);
  if (!v.ok()) return v;
  // A write is confirmed by the header alone, so any byte after it makes the answer malformed.
  if (reply.payload.size() != kWriteBytes) {
    return Malformed(Bytes(reply.payload.size()) + ", a write answer has " +
                     std::to_string(kWriteBytes));
  }
  return {};
}

}  // namespace

Judgement JudgeWeight(const Reply& reply, uint8_t net) {
  return Hinted(reply, JudgeWeightAlone(reply, net));
}

Judgement JudgeIndicator(const Reply& reply, uint8_t net) {
  return Hinted(reply, JudgeIndicatorAlone(reply, net));
}

Judgement JudgeModules(const Reply& reply, uint8_t net, uint8_t command, bool rx1219) {
  return Hinted(reply, JudgeModulesAlone(reply, net, command, rx1219));
}

Judgement JudgeWrite(const Reply& reply, uint8_t net) {
  return Hinted(reply, JudgeWriteAlone(reply, net));
}

}  // namespace cli

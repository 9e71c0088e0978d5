// How each fault spoils an answer: which requests are faulted, and the bytes written in place of
// the valid answer frame (or the pty closed, for a hang-up).

#include <sys/ioctl.h>

#include <algorithm>

#include "protocol/Frames.h"
#include "tools/kalmir-sim/SimEngine.h"

namespace kalmir {

// Chooses a fault for a request and sends the reply, whole or spoilt. PickFault counts requests,
// WriteReply turns the chosen fault into bytes on the pty, and HangUp handles the fault that drops
// the line. The counters last from one request to the next, so the pattern depends on request
// order. What was really written gathers in reply, while WriteReply's result tells whether the
// valid frame went out in full.
SimFault KalmirSim::Impl::PickFault(const SimFaults& f, uint8_t command) {
  SimFault fault = SimFault::None;
  // A command outside the filter returns before the count: with every at 3, the third matching
  // request is faulted, however many others come between.
  if (!f.commands.empty() &&
      std::find(f.commands.begin(), f.commands.end(), command) == f.commands.end())
    return fault;
  ++fault_count;
  if (f.every > 0 && fault_count % f.every == 0) {
    fault = f.cycle.empty() ? f.kind : f.cycle[cycle_pos++ % f.cycle.size()];
  }
  return fault;
}

bool KalmirSim::Impl::WriteReply(SimFault fault, const SimFaults& f,
                                 const std::vector<uint8_t>& answer, std::vector<uint8_t>* reply) {
  const std::vector<uint8_t> valid = BuildStuffedFrame(answer);
  bool answered = false;
  switch (fault) {
    case SimFault::None:
      answered = WriteAll(valid, reply);
      break;
    case SimFault::NoAnswer:
      break;
    case SimFault::BadChecksum:
      WriteAll(BuildBadChecksumFrame(answer), reply);
      break;
    case SimFault::Truncated: {
      const size_t keep = std::max<size_t>(1, valid.size() / 2);
      WriteAll(std::span(valid).first(keep), reply);
      break;
    }
    case SimFault::GarbageBefore: {
      std::vector<uint8_t> garbage(f.garbage_bytes);
      for (size_t i = 0; i < garbage.size(); ++i) {
        garbage[i] = static_cast<uint8_t>((0x11 + 37 * i) % 0xFF);  // never 0xFF
      }
      answered = WriteAll(garbage, reply) && WriteAll(valid, reply);
      break;
    }
    case SimFault::Delay:
      answered = Pause(f.delay) && WriteAll(valid, reply);
      break;
    case SimFault::Split: {
      // No more pieces than bytes, so none is empty: 10 bytes in 3 pieces end at 3, 6 and 10.
      const size_t pieces = std::clamp<size_t>(f.split_pieces, 2, valid.size());
      answered = true;
      size_t off = 0;
      for (size_t p = 0; p < pieces && answered; ++p) {
        const size_t end = valid.size() * (p + 1) / pieces;
        if (p > 0) answered = Pause(f.split_gap);
        if (answered) answered = WriteAll(std::span(valid).subspan(off, end - off), reply);
        off = end;
      }
      break;
    }
    case SimFault::Flood: {
      std::vector<uint8_t> flood(std::max<uint32_t>(1, f.flood_bytes));
      // One FF opens a frame and the rest run from 00 to FE and round again, so no end marker
      // follows.
      flood[0] = 0xFF;
      for (size_t i = 1; i < flood.size(); ++i) flood[i] = static_cast<uint8_t>((i - 1) % 0xFF);
      WriteAll(flood, reply);
      break;
    }
    case SimFault::Hangup:
      HangUp(valid, f, reply);
      break;
  }
  return answered;
}

void KalmirSim::Impl::HangUp(const std::vector<uint8_t>& valid, const SimFaults& f,
                             std::vector<uint8_t>* reply) {
  const size_t keep = std::max<size_t>(1, valid.size() / 2);
  WriteAll(std::span(valid).first(keep), reply);
  // Give the far end a moment to read the half answer before the line drops, as bytes
  // already on the wire would reach it.
  const auto until = Clock::now() + milliseconds(200);
  // FIONREAD on our own slave fd counts what the far end has not read yet.
  int waiting = 1;
  while (Pause(milliseconds(2)) && Clock::now() < until &&
         ::ioctl(slave, FIONREAD, &waiting) == 0 && waiting > 0) {
  }
  ClosePtyFds(true);
  // Run reopens the pty at this time; with a zero delay it stays closed until a reopen is
  // requested.
  if (f.reconnect_after.count() > 0) reconnect_at = Clock::now() + f.reconnect_after;
}

}  // namespace kalmir

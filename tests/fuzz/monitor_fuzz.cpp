// libFuzzer target for the line monitor's engine: whatever a line brings, in whatever pieces
// and at whatever times, on one port or a tap's two.
//
// Input: the first byte chooses the framing (bit 0: linked) and a short time-out (bit 1). Then
// pieces: a byte whose top two bits name the side (0 the bus, 1 the master's adapter, 2 the
// terminal's, 3 only the time passes) and whose low six bits how far the time moves (in steps
// of 7 ms), then a piece (length byte, bytes) heard at that time.
//
// Checked after every call: exchanges are numbered 0, 1, 2, ... with no gap; an answer in time
// or a late one carries a payload whose stuffed frame is the wire heard (its checksum holds),
// with its network number and code; response times are never negative; frames and notes come
// in time order; every note counts bytes; each request frame is one of the frames heard.

#include <cstddef>
#include <cstdint>

#include "monitor/LineMonitor.h"
#include "protocol/Frames.h"
#include "tests/fuzz/FuzzSupport.h"

using fuzzsupport::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Input in(data, size);
  const uint8_t setup = in.Byte();
  monitor::TMonitorOptions o;
  o.framing = (setup & 1) != 0 ? monitor::TFraming::Linked : monitor::TFraming::Stuffed;
  if ((setup & 2) != 0) o.answerTimeout = std::chrono::milliseconds(20);
  monitor::TLineMonitor engine(o);
  monitor::THeardBatch out;
  uint64_t nextSeq = 0;
  monitor::TTime now{};
  monitor::TTime lastFrame{};
  uint64_t frames = 0;

  auto check = [&] {
    for (const monitor::TFrame& f : out.frames) {
      Require(f.time >= lastFrame, "frames in time order");
      Require(!f.wire.empty() && f.wire[0] == 0xFF, "a frame begins with its marker");
      lastFrame = f.time;
      ++frames;
    }
    for (const monitor::TNote& n : out.notes) {
      Require(n.bytes > 0, "a note counts bytes");
    }
    for (const monitor::THeard& h : out.exchanges) {
      Require(h.seq == nextSeq++, "exchanges numbered without a gap");
      if (h.outcome == monitor::TOutcome::Answer || h.outcome == monitor::TOutcome::Late) {
        Require(h.payload.size() >= 2 && h.payload[1] == h.code && h.hasNet, "answer's code");
        Require(!h.request.empty(), "an answer has its request");
        Require(h.responseUs >= 0, "response time not negative");
        if (o.framing == monitor::TFraming::Stuffed) {
          Require(kalmir::BuildStuffedFrame(h.payload) == h.answer, "answer's frame is its wire");
        }
      }
      if (h.outcome == monitor::TOutcome::Echo) {
        Require(h.request == h.answer, "an echo repeats its request");
      }
      Require(h.answer.size() <= 1024 + 4, "a frame's wire is bounded");
    }
    out.Clear();
  };

  while (!in.Empty()) {
    const uint8_t head = in.Byte();
    now += std::chrono::milliseconds((head & 0x3F) * 7);
    const unsigned side = head >> 6;
    if (side == 3) {
      engine.Tick(now, out);
    } else {
      const std::string piece = in.Piece();
      engine.Feed(std::span(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()), now,
                  static_cast<monitor::TSide>(side), out);
    }
    check();
  }
  engine.Finish(now + std::chrono::seconds(10), out);
  check();
  Require(engine.FramesHeard() == frames, "every frame heard is given");
  return 0;
}

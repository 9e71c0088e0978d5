#pragma once
// TLineMonitor: the line monitor's engine. It is fed what a listener hears on a line it never
// writes to (bytes, the time they came, and from which side) and gives back the frames, the
// exchanges and the line's troubles it made of them. Pure: no port, no clock, no thread, so a
// table of recorded lines and a fuzzer drive it as the listener does.
//
// How a user drives it (the listener, LineListener.h, does exactly this):
//   monitor::TLineMonitor engine(options);
//   monitor::THeardBatch out;
//   engine.Feed(bytes, time, monitor::TSide::Line, out);  // each batch read from a port
//   engine.Tick(now, out);                                 // now and then: time-outs end
//   engine.Finish(now, out);                               // listening stops
//   for (const monitor::THeard& h : out.exchanges) ...     // one per exchange heard
// A batch's bytes are taken to have come together at its time (the time of its last byte).
//
// What it makes of the line: frames are cut at their markers as the protocol component cuts
// them (stuffed or linked framing, escapes undone, the checksum tested). A frame from the
// master's side, or on a bus one that asks (network number and a known command code, as long as
// that command's request is), is a request; the next valid frame with the same network number
// and command (the output write: the command alone) within the answer time-out is its answer.
// After the time-out the exchange ends without one (or with the reason of the last frame
// spoiled meanwhile); an answer that comes after it, before the next request, is late. A frame
// that repeats the request just heard, at once and before any answer, is its echo (a record of its
// own numbered as the others). A valid frame that is no request and answers none is unasked; a
// spoiled frame outside an exchange is a record of its own, without a request. Bytes outside frames
// are garbage, told once a frame begins; a line where only garbage and spoiled frames are heard
// for a while is at the wrong rate, told once until a valid frame is heard again.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "diagnostics/Exchange.h"

namespace monitor {

// A time in microseconds since a fixed epoch the caller keeps (the listener: the Unix epoch).
using TTime = std::chrono::microseconds;

// Where bytes were heard: one port on the bus hears both directions; an RS-232 tap hears the
// master's transmit line (requests) on one adapter and the terminal's (answers) on the other.
enum class TSide : uint8_t { Line, Master, Terminal };

// Which way a frame went; the values are those of the capture's direction byte.
enum class TDirection : uint8_t { ToTerminal = 0, ToMaster = 1 };

enum class TFraming : uint8_t { Stuffed, Linked };

enum class TOutcome : uint8_t {
  Answer,    // a valid answer within the time-out
  NoAnswer,  // the time-out passed with no frame begun
  Checksum,  // a frame came whose checksum failed, and no valid answer
  Broken,    // a frame begun and cut short, or one without its checksum byte
  Overflow,  // a frame longer than a receive buffer holds
  Late,      // the answer came after the time-out (before the next request)
  Echo,      // the request heard again before its answer (an adapter that hears itself)
  Unasked,   // a valid answer to no request heard (listening began in the middle)
};
inline constexpr size_t kOutcomeCount = 8;

// The outcome in the command line's words: "answer", "no-answer", "bad-checksum", "broken",
// "overflow", "late", "echo", "unasked".
const char* OutcomeWord(TOutcome outcome);
// Every outcome but an answer in time and an echo.
bool IsFailure(TOutcome outcome);

// One frame as it went over the wire (markers and escapes included): what a capture keeps.
struct TFrame {
  TTime time{};  // when its last byte came
  TDirection direction = TDirection::ToTerminal;
  bool valid = false;  // passed its checksum test
  std::vector<uint8_t> wire;
};

// One exchange heard.
struct THeard {
  uint64_t seq = 0;  // number of the exchange since listening began
  TOutcome outcome = TOutcome::NoAnswer;
  bool hasNet = false;  // net and code are known (from the request, else from the frame heard)
  uint8_t net = 0;
  uint8_t code = 0;
  TTime time{};             // when the request's last byte came (no request: the answer's)
  int64_t responseUs = -1;  // request's last byte -> answer's last byte; -1: none came
  double weight = std::numeric_limits<double>::quiet_NaN();  // a weight answer's, NaN for none
  std::vector<uint8_t> request;  // the request frame's wire bytes; empty when none was heard
  std::vector<uint8_t> answer;   // the answer's (or the spoiled frame's) wire bytes; empty: none
  std::vector<uint8_t> payload;  // a valid answer's payload: network number first, no checksum
  bool HasWeight() const { return weight == weight; }
};

// What is wrong with the line rather than with one exchange.
enum class TNoteKind : uint8_t {
  Garbage,    // bytes outside any frame (count in bytes)
  WrongRate,  // only garbage and spoiled frames for a while (count: bytes heard meanwhile)
  LineLost,   // the listener's device went away (told by the listener, not the engine)
};
struct TNote {
  TTime time{};
  TNoteKind kind = TNoteKind::Garbage;
  uint64_t bytes = 0;
};

// What one call gave; the caller empties it when it has taken what it wants.
struct THeardBatch {
  std::vector<TFrame> frames;
  std::vector<THeard> exchanges;
  std::vector<TNote> notes;
  bool Empty() const { return frames.empty() && exchanges.empty() && notes.empty(); }
  void Clear() {
    frames.clear();
    exchanges.clear();
    notes.clear();
  }
};

struct TMonitorOptions {
  TFraming framing = TFraming::Stuffed;
  // How long after a request's last byte its answer's last byte may come to be in time.
  std::chrono::microseconds answerTimeout = std::chrono::milliseconds(500);
  // How long after a request an answer is still taken as its late answer, unless the next
  // request comes first; until then a timed-out exchange is held back, so that each exchange
  // gives one record with its final outcome. (A frame begun and silent for the answer
  // time-out is broken.)
  std::chrono::microseconds lateBound = std::chrono::seconds(5);
  // A frame that repeats the request within this time after it is its echo; later, it is the
  // master asking again. (The listener widens it to 20 bytes' time at a slow line rate.)
  std::chrono::microseconds echoWindow = std::chrono::milliseconds(20);
  // On an RS-232 tap the two adapters deliver apart, in either order: an answer heard up to
  // this long before the request it answers is still paired with it (its response time then
  // unknown: 0); when the master's next request is heard before the answer to the one before
  // it (still in time and unanswered), an answer to that one heard up to this long after the
  // next request is still its answer, even when both asked the same.
  std::chrono::microseconds tapSkew = std::chrono::milliseconds(50);
  // Bytes heard without a valid frame among them (and with garbage or a spoiled frame) after
  // which the rate is said to be wrong.
  uint32_t wrongRateBytes = 512;
};

class TLineMonitor {
 public:
  explicit TLineMonitor(TMonitorOptions options = {});
  ~TLineMonitor();
  TLineMonitor(TLineMonitor&&) noexcept;
  TLineMonitor& operator=(TLineMonitor&&) noexcept;

  // Bytes heard on side, all at time (times never go back: a smaller one is taken as equal).
  void Feed(std::span<const uint8_t> bytes, TTime time, TSide side, THeardBatch& out);
  // The time is now: an exchange whose time-out has passed ends.
  void Tick(TTime now, THeardBatch& out);
  // Listening ends: the exchange under way ends as a time-out would end it, a frame begun is
  // broken, garbage not yet told is told.
  void Finish(TTime now, THeardBatch& out);

  // Frames heard (valid or not) and bytes heard since listening began.
  uint64_t FramesHeard() const;
  uint64_t BytesHeard() const;
  const TMonitorOptions& Options() const;

 private:
  struct TState;
  std::unique_ptr<TState> s_;
};

// The exchange as the log keeps it, under window: an echo is not an exchange of its own (none);
// an answer to no request heard is a late one with no request.
std::optional<diag::TExchange> ToLogRecord(const THeard& heard, diag::TWindow window);

}  // namespace monitor

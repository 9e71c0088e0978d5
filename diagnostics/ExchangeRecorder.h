#pragma once
// TExchangeRecorder: the observer that turns the traffic of the test windows into exchange
// records in a store. One recorder serves every window; each window's component (or the
// request window's port handling) gets its own TWindowTap, which names the window.
//
// An exchange begins when a request is written and ends with its answer, its time-out, or the
// next request (then it was cut off by closing the port). A time-out ends it with the reason of
// the last frame rejected; its answer coming after the time-out (before the next request, or
// during the next exchange, which it does not end) turns it into a late answer. An exchange
// that a window's next request ends after such a frame (the window took it for the answer) had
// no answer of its own in time: its own may come late. Main thread only, like the components
// it observes.
//
// What it costs the traffic: the clock is read once when a request is written and once per
// batch of bytes the port delivers (the bytes of one batch arrived together), never per byte;
// bytes are kept in a buffer allocated once; an answer's payload is kept as it is, and its
// meaning is decoded only when a row is shown or saved.

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "diagnostics/Exchange.h"

namespace diag {

class TExchangeRecorder {
 public:
  using TSteadyClock = std::chrono::steady_clock;

  explicit TExchangeRecorder(TExchangeStore& store);
  ~TExchangeRecorder();
  TExchangeRecorder(const TExchangeRecorder&) = delete;
  TExchangeRecorder& operator=(const TExchangeRecorder&) = delete;

  // The observer a window's traffic goes to (the three polling windows; the monitor's records
  // come whole, through Heard). For the request window (free-form requests), the time-out
  // delivery is the clear event that ends its answer: whatever came is the answer.
  TKalmirObserver& Tap(TWindow window) { return *taps_[static_cast<size_t>(window)]; }

  // An exchange heard on a monitored line, complete with its outcome: numbered as the log's
  // own and stored (or counted as not kept). first: the first of a listening session, whose
  // statistics start with it. The next request of a window starts a session of its own.
  void Heard(TExchange exchange, bool first);

  // Called with each failed exchange as it is stored (the weight window's tool tip).
  void SetOnFailure(std::function<void(const TExchange&)> onFailure) {
    onFailure_ = std::move(onFailure);
  }

  TExchangeStore& Store() { return store_; }

 private:
  class TWindowTap;
  void Written(TWindow window, std::span<const uint8_t> frame);
  void Received(TWindow window, std::span<const uint8_t> bytes);
  void Accepted(TWindow window, std::span<const uint8_t> payload);
  void Unpaired(TWindow window, std::span<const uint8_t> payload);
  // The exchange that timed out last takes payload as its late answer.
  void Late(std::span<const uint8_t> payload);
  void Rejected(TWindow window, TFrameReject reason);
  void TimedOut(TWindow window, bool inFrame);
  // The request came back (its echo taken off), or what came back differs from it.
  void Echo(bool matched, std::span<const uint8_t> came);
  void Finish(TOutcome outcome);
  // The time of the bytes just received: one clock reading per delivered batch.
  void StampBytes();
  int64_t ResponseUs() const;
  // The wall-clock time of a steady-clock time: the wall clock is read at most once a second.
  TWallClock::time_point WallTime(TSteadyClock::time_point t);

  TExchangeStore& store_;
  std::vector<std::unique_ptr<TKalmirObserver>> taps_;
  std::function<void(const TExchange&)> onFailure_;

  uint64_t nextSeq_ = 0;
  // The exchange under way (open), or the last one, ended.
  bool open_ = false;
  bool any_ = false;
  TExchange current_;
  TSteadyClock::time_point written_{};
  TSteadyClock::time_point lastByte_{};
  uint64_t lastByteBatch_ = 0;  // the port's delivery lastByte_ was stamped in
  bool gotBytes_ = false;
  TSteadyClock::time_point steadyAnchor_{};
  TWallClock::time_point wallAnchor_{};
  bool rejected_ = false;
  bool echoMismatch_ = false;  // the exchange under way fails with EchoMismatch
  TFrameReject lastReject_ = TFrameReject::Checksum;
  // After a time-out: the exchange may still turn into a late answer until the next request.
  bool timedOut_ = false;
  std::vector<uint8_t> trailing_;  // bytes received after the time-out
  // The exchange that timed out, until it takes its late answer or the next one ends: its
  // number and when its request was written.
  bool strayed_ = false;  // a valid frame not the exchange's answer came in the exchange
  bool heard_ = false;  // monitored exchanges were stored since the last request written
  bool lateDue_ = false;
  uint64_t lateSeq_ = 0;
  TSteadyClock::time_point lateWritten_{};
};

}  // namespace diag

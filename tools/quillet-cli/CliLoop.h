#pragma once
// quillet-cli's main loop: the program's own implementation of the MainThread seam. Receive
// threads hand their jobs over with RunAndWait and wait; jobs posted from any thread (the signal
// thread's interruption) and timers set on the main thread (the poll's pause) run in between.
// Run() runs all of them on the calling thread until Quit().

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "comport/MainThread.h"

namespace cli {

class CliLoop : public MainThread {
 public:
  using Clock = std::chrono::steady_clock;

  ~CliLoop() override { Shutdown(); }

  // From other threads: runs job on the loop's thread and waits for it.
  bool RunAndWait(const std::function<void()>& job) override;

  // From any thread: runs job on the loop's thread soon, without waiting.
  void Post(std::function<void()> job);
  // From the loop's thread: runs job once `delay` has passed (timers of equal time run in order).
  void After(std::chrono::milliseconds delay, std::function<void()> job);

  // Runs jobs until Quit; returns Quit's code. Jobs still queued after Quit stay queued.
  int Run();
  // From the loop's thread (or any thread): Run returns code after the job under way.
  void Quit(int code);

  // Drops queued and future hand-overs without running them (the loop has ended for good).
  void Shutdown();

 private:
  struct Handover {
    const std::function<void()>* job;
    bool done = false;
    bool ran = false;
  };
  struct Timer {
    Clock::time_point at;
    uint64_t seq;
    std::function<void()> job;
  };

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Handover*> handovers_;
  std::deque<std::function<void()>> posted_;
  std::vector<Timer> timers_;  // touched on the loop's thread only
  uint64_t timerSeq_ = 0;
  bool quit_ = false;
  int code_ = 0;
  bool closed_ = false;
};

}  // namespace cli

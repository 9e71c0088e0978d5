#pragma once
// A main-thread dispatcher for Qt-free tests: receive threads queue their jobs here and wait;
// the test's own thread runs them with Pump()/PumpUntil(), exactly as an event loop would.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "comport/MainThread.h"

namespace testsupport {

class TestMainThread : public MainThread {
 public:
  bool RunAndWait(const std::function<void()>& job) override {
    Item item{&job};
    std::unique_lock lock(mu_);
    if (closed_) return false;
    queue_.push_back(&item);
    cv_.notify_all();
    cv_.wait(lock, [&] { return item.done; });
    return item.ran;
  }

  // Runs the jobs queued now, waiting up to `wait` for the first one. Returns how many ran.
  int Pump(std::chrono::milliseconds wait = std::chrono::milliseconds(5)) {
    int ran = 0;
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, wait, [&] { return !queue_.empty(); });
    while (!queue_.empty()) {
      Item* item = queue_.front();
      queue_.pop_front();
      lock.unlock();
      (*item->job)();
      ++ran;
      lock.lock();
      item->ran = true;
      item->done = true;
      cv_.notify_all();
    }
    return ran;
  }

  // Pumps until pred() holds or the deadline passes; returns pred().
  bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!pred()) {
      if (std::chrono::steady_clock::now() >= until) return pred();
      Pump(std::chrono::milliseconds(2));
    }
    return true;
  }

  // Pumps for the whole period (to show that nothing happens in it).
  void PumpFor(std::chrono::milliseconds period) {
    const auto until = std::chrono::steady_clock::now() + period;
    while (std::chrono::steady_clock::now() < until) Pump(std::chrono::milliseconds(2));
  }

  // Drops queued and future jobs without running them (a main loop that has ended).
  void Shutdown() {
    std::lock_guard lock(mu_);
    closed_ = true;
    for (Item* item : queue_) item->done = true;
    queue_.clear();
    cv_.notify_all();
  }

  ~TestMainThread() override { Shutdown(); }

 private:
  struct Item {
    const std::function<void()>* job;
    bool done = false;
    bool ran = false;
  };
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Item*> queue_;
  bool closed_ = false;
};

}  // namespace testsupport

#pragma once
// A main-thread dispatcher for Qt-free tests: receive threads queue their jobs here and wait;
// the test's own thread runs them with Pump()/PumpUntil(), exactly as an event loop would.
// With QUILLET_TEST_WATCH_INPUT=1 in the environment it also watches ports' devices for input
// as the program's event loop does (their bytes are then read on the pumping thread).

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "comport/MainThread.h"

namespace testsupport {

class TestMainThread : public MainThread {
 public:
  TestMainThread() {
    const char* watch = std::getenv("QUILLET_TEST_WATCH_INPUT");
    if (watch != nullptr && std::strcmp(watch, "1") == 0) wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }

  bool RunAndWait(const std::function<void()>& job) override {
    Item item{&job};
    std::unique_lock lock(mu_);
    if (closed_) return false;
    queue_.push_back(&item);
    cv_.notify_all();
    if (wake_ >= 0) {
      const uint64_t one = 1;
      (void)!::write(wake_, &one, sizeof one);
    }
    cv_.wait(lock, [&] { return item.done; });
    return item.ran;
  }

  std::unique_ptr<InputWatch> WatchInput(int fd, std::function<void()> ready) override {
    if (wake_ < 0) return nullptr;
    auto w = std::make_shared<Watch>();
    w->fd = fd;
    w->ready = std::move(ready);
    watches_.push_back(w);
    return std::make_unique<WatchHandle>(w);
  }

  // Runs the jobs queued now (and, when watching, what the watched devices have ready), waiting
  // up to `wait` for the first one. Returns how many ran.
  int Pump(std::chrono::milliseconds wait = std::chrono::milliseconds(5)) {
    int ran = 0;
    // As in an event loop: jobs handed over first, then the devices found readable meanwhile.
    const std::vector<std::shared_ptr<Watch>> ready =
        wake_ >= 0 ? WaitForWork(wait) : std::vector<std::shared_ptr<Watch>>{};
    std::unique_lock lock(mu_);
    if (wake_ < 0) cv_.wait_for(lock, wait, [&] { return !queue_.empty(); });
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
    lock.unlock();
    if (wake_ >= 0) ran += ServeWatches(ready);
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

  ~TestMainThread() override {
    Shutdown();
    if (wake_ >= 0) ::close(wake_);
  }

 private:
  // Everything of a watch lives on the pumping thread.
  struct Watch {
    int fd = -1;
    bool enabled = true;
    bool poked = false;
    bool gone = false;
    std::function<void()> ready;
  };
  class WatchHandle : public InputWatch {
   public:
    explicit WatchHandle(std::shared_ptr<Watch> w) : w_(std::move(w)) {}
    ~WatchHandle() override { w_->gone = true; }
    void SetEnabled(bool enabled) override { w_->enabled = enabled; }
    void Poke() override { w_->poked = true; }

   private:
    std::shared_ptr<Watch> w_;
  };

  // Waits up to `wait` for a queued job, a poked watch or a watched device; returns the watches
  // whose device is readable.
  std::vector<std::shared_ptr<Watch>> WaitForWork(std::chrono::milliseconds wait) {
    std::erase_if(watches_, [](const std::shared_ptr<Watch>& w) { return w->gone; });
    std::vector<std::shared_ptr<Watch>> polled;
    std::vector<pollfd> fds{{wake_, POLLIN, 0}};
    bool poked = false;
    for (const auto& w : watches_) {
      poked = poked || w->poked;
      if (!w->enabled) continue;
      polled.push_back(w);
      fds.push_back({w->fd, POLLIN, 0});
    }
    bool queued = false;
    {
      std::lock_guard lock(mu_);
      queued = !queue_.empty();
    }
    const int timeout = poked || queued ? 0 : static_cast<int>(wait.count());
    std::vector<std::shared_ptr<Watch>> ready;
    if (::poll(fds.data(), fds.size(), timeout) < 0) return ready;
    uint64_t n = 0;
    (void)!::read(wake_, &n, sizeof n);
    for (size_t i = 0; i < polled.size(); ++i) {
      if (fds[i + 1].revents != 0) ready.push_back(polled[i]);
    }
    return ready;
  }

  // Runs the poked watches, then those found readable (each once).
  int ServeWatches(const std::vector<std::shared_ptr<Watch>>& ready) {
    int ran = 0;
    // A ready call may close ports (their watches go) or open new ones: work on a copy.
    const std::vector<std::shared_ptr<Watch>> all = watches_;
    for (const auto& w : all) {
      if (w->gone || !w->poked) continue;
      w->poked = false;
      w->ready();
      ++ran;
    }
    for (const auto& w : ready) {
      if (w->gone || !w->enabled) continue;
      w->ready();
      ++ran;
    }
    return ran;
  }

  int wake_ = -1;  // watching: wakes the poll when a job is queued
  std::vector<std::shared_ptr<Watch>> watches_;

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

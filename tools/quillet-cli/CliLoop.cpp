// quillet-cli's main loop (see CliLoop.h).

#include "tools/quillet-cli/CliLoop.h"

#include <algorithm>

namespace cli {

// item lives on this stack frame while the loop holds a pointer to it, so the wait may end only on
// done, which the loop or Shutdown sets under the lock. False means the job was not run. Called on
// the loop's own thread it would wait forever.
bool CliLoop::RunAndWait(const std::function<void()>& job) {
  Handover item{&job};
  std::unique_lock lock(mu_);
  if (closed_) return false;
  handovers_.push_back(&item);
  cv_.notify_all();
  cv_.wait(lock, [&] { return item.done; });
  return item.ran;
}

void CliLoop::Post(std::function<void()> job) {
  std::lock_guard lock(mu_);
  posted_.push_back(std::move(job));
  cv_.notify_all();
}

void CliLoop::After(std::chrono::milliseconds delay, std::function<void()> job) {
  timers_.push_back({Clock::now() + delay, timerSeq_++, std::move(job)});
}

void CliLoop::Quit(int code) {
  std::lock_guard lock(mu_);
  quit_ = true;
  code_ = code;
  cv_.notify_all();
}

void CliLoop::Shutdown() {
  std::lock_guard lock(mu_);
  closed_ = true;
  for (Handover* item : handovers_) item->done = true;
  handovers_.clear();
  cv_.notify_all();
}

int CliLoop::Run() {
  std::unique_lock lock(mu_);
  // A Quit that came before Run is forgotten here.
  quit_ = false;
  while (!quit_) {
    // A hand-over first: a receive thread waits for it.
    if (!handovers_.empty()) {
      Handover* item = handovers_.front();
      handovers_.pop_front();
      // Jobs run unlocked, since they may call Post or Quit, which take mu_ themselves.
      lock.unlock();
      (*item->job)();
      lock.lock();
      item->ran = true;
      item->done = true;
      cv_.notify_all();
      continue;
    }
    if (!posted_.empty()) {
      std::function<void()> job = std::move(posted_.front());
      posted_.pop_front();
      lock.unlock();
      job();
      lock.lock();
      continue;
    }
    // The earliest timer that is due.
    auto next = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
      return a.at != b.at ? a.at < b.at : a.seq < b.seq;
    });
    if (next != timers_.end() && next->at <= Clock::now()) {
      std::function<void()> job = std::move(next->job);
      // Erased before the job runs, because the job may call After and so move the vector's
      // elements.
      timers_.erase(next);
      lock.unlock();
      job();
      lock.lock();
      continue;
    }
    auto ready = [this] { return quit_ || !handovers_.empty() || !posted_.empty(); };
    // The wait ends at the earliest timer's time; the next round then finds it due.
    if (next != timers_.end()) {
      cv_.wait_until(lock, next->at, ready);
    } else {
      cv_.wait(lock, ready);
    }
  }
  return code_;
}

}  // namespace cli

#include "comport/ReadThread.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <span>
#include <thread>

#include "comport/ComPort.h"
#include "comport/MainThread.h"
#include "comport/platform/SerialDevice.h"

namespace {

std::atomic<int> g_running{0};
// Signalled whenever a thread ends, for WaitForAllEnded. Never destroyed: a detached thread
// may still end while the process runs its exit handlers.
struct Ended {
  std::mutex mu;
  std::condition_variable cv;
};
Ended& TheEnded() {
  static Ended* const ended = new Ended;
  return *ended;
}

void ThreadEnded() {
  Ended& e = TheEnded();
  {
    std::lock_guard lock(e.mu);
    g_running.fetch_sub(1);
  }
  e.cv.notify_all();
}

// poll takes an int; 0 would make an idle loop spin, so the shortest wait is 1 ms.
int WaitMs(uint32_t timeOutChar) {
  if (timeOutChar == 0) return 1;
  return timeOutChar > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(timeOutChar);
}

}  // namespace

std::shared_ptr<TReadThread> TReadThread::Create(TComPort* owner,
                                                 std::shared_ptr<SerialDevice> device,
                                                 std::shared_ptr<MainThread> mainThread,
                                                 uint32_t inBufSize) {
  std::shared_ptr<TReadThread> t(
      new TReadThread(owner, std::move(device), std::move(mainThread), inBufSize));
  // A main loop that watches the device itself reads it there; off until the first release.
  const int fd = t->device_->InputHandle();
  if (fd >= 0 && t->mainThread_ != nullptr) {
    t->watch_ = t->mainThread_->WatchInput(fd, [weak = std::weak_ptr<TReadThread>(t)] {
      if (const std::shared_ptr<TReadThread> self = weak.lock()) self->OnReadable();
    });
    if (t->watch_ != nullptr) {
      t->watch_->SetEnabled(false);
      t->direct_ = true;
    }
  }
  t->lastDone_ = t->lastRelease_ = Clock::now();
  g_running.fetch_add(1);
  try {
    // The running thread holds the object (and through it the device) until it ends.
    std::thread([self = t]() mutable {
      self->Execute();
      self.reset();
      ThreadEnded();
    }).detach();
  } catch (...) {
    ThreadEnded();
    throw;
  }
  return t;
}

TReadThread::TReadThread(TComPort* owner, std::shared_ptr<SerialDevice> device,
                         std::shared_ptr<MainThread> mainThread, uint32_t inBufSize)
    : FOwner(owner),
      FInBuffer(inBufSize, 0),
      device_(std::move(device)),
      mainThread_(std::move(mainThread)),
      deliverJob_([this] { DeliverBatch(); }),
      clearJob_([this] { DeliverClear(); }) {}

TReadThread::~TReadThread() = default;

int TReadThread::Running() { return g_running.load(); }

bool TReadThread::WaitForAllEnded(std::chrono::milliseconds bound) {
  Ended& e = TheEnded();
  std::unique_lock lock(e.mu);
  return e.cv.wait_for(lock, bound, [] { return g_running.load() == 0; });
}

// ---- main thread: control ----

void TReadThread::SetHeld(bool held) {
  {
    std::lock_guard lock(mu_);
    if (held && !held_) ++holds_;
    if (!held && held_) lastRelease_ = Clock::now();
    held_ = held;
  }
  cv_.notify_all();
  // The watch is turned off lazily, by the first input that comes during the hold.
  if (!held && watch_ != nullptr && !closed_.load()) {
    if (delivering_) {
      resumeWatch_ = true;  // the delivery under way goes on by itself
    } else {
      if (!device_->Lost()) SetWatch(true);
      if (batchPos_ < batchLen_) watch_->Poke();  // the rest of a read held back
    }
  }
}

void TReadThread::Stop() {
  {
    std::lock_guard lock(mu_);
    closed_.store(true);
  }
  cv_.notify_all();
  watch_.reset();  // before the descriptor can be closed
  device_->ReleaseExclusive();
  device_->Wake();
}

void TReadThread::Purge() {
  std::lock_guard lock(mu_);
  device_->Purge();
  ++gen_;
  flushPos_ = flushLen_ = 0;
  stepped_ = false;
}

// ---- receive thread ----

bool TReadThread::WaitWhileHeld(std::unique_lock<std::mutex>& lock) {
  cv_.wait(lock, [this] { return closed_.load() || !held_; });
  return !closed_.load();
}

bool TReadThread::HandOver(const std::function<void()>& job) {
  // Without a main thread to deliver to there is nothing left to do.
  return mainThread_ != nullptr && mainThread_->RunAndWait(job);
}

void TReadThread::Execute() {
  RaiseReceivePriority();
  if (direct_) {
    KeepQuietTime();
    return;
  }
  for (;;) {
    int waitMs = 0;
    uint64_t holdsBefore = 0;
    {
      std::unique_lock lock(mu_);
      if (!WaitWhileHeld(lock)) return;
      waitMs = WaitMs(FOwner->TimeOutChar.load());
      holdsBefore = holds_;
    }

    // Once the device is lost only the wake-up and the time-out end a wait.
    const SerialDevice::WaitResult r = device_->WaitInput(waitMs, !device_->Lost());

    std::unique_lock lock(mu_);
    if (closed_.load()) return;
    // Held while waiting (even if released again since): the wait starts afresh, so a release
    // is never followed at once by a time-out.
    if (held_ || holds_ != holdsBefore) continue;

    switch (r) {
      case SerialDevice::WaitResult::Woken:
        return;  // only the closing sequence wakes the thread
      case SerialDevice::WaitResult::Lost:
        continue;
      case SerialDevice::WaitResult::Timeout:
        if (!FOwner->OutClearMess.load()) continue;
        lock.unlock();
        if (!HandOver(clearJob_)) return;
        continue;
      case SerialDevice::WaitResult::Readable:
        break;
    }

    // Read what is waiting. Under the lock, so that a purge of the main thread falls wholly
    // before the read (the batch is stamped with the new generation) or after it (the batch
    // is dropped), and a closed device is never read.
    batchErr_ = device_->TakeErrors(nullptr);
    batchGen_ = gen_;
    const long n = device_->Read(batch_.data(), batch_.size());
    lock.unlock();
    if (n <= 0) continue;  // emptied meanwhile, or lost

    batchPos_ = 0;
    batchLen_ = static_cast<size_t>(n);
    for (;;) {
      if (!HandOver(deliverJob_)) return;
      if (batchPos_ >= batchLen_) break;
      // Stopped by a hold (or a close): the rest waits for the release.
      std::unique_lock held(mu_);
      if (!WaitWhileHeld(held)) return;
    }
  }
}

void TReadThread::KeepQuietTime() {
  const auto quiet = [this] { return std::chrono::milliseconds(WaitMs(FOwner->TimeOutChar.load())); };
  for (;;) {
    uint64_t holdsBefore = 0;
    uint64_t seen = 0;
    Clock::time_point deadline;
    {
      std::unique_lock lock(mu_);
      if (!WaitWhileHeld(lock)) return;
      holdsBefore = holds_;
      seen = activity_;
      deadline = Clock::now() + quiet();
    }
    bool timedOut = false;
    while (!timedOut) {
      // Sleeps until the deadline in whole milliseconds, rounded up, so it never wakes early.
      const auto left = deadline - Clock::now();
      if (left > Clock::duration::zero()) {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        const int waitMs = ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
        if (device_->WaitInput(waitMs, false) == SerialDevice::WaitResult::Woken) return;
      }
      std::unique_lock lock(mu_);
      if (closed_.load()) return;
      if (held_) break;  // the next wait starts at the release
      if (delivering_) {
        // A handler runs: the quiet time starts once it has returned, as it would had the
        // thread handed its bytes over itself.
        waitingForDone_ = true;
        cv_.wait(lock, [this] { return closed_.load() || !delivering_; });
        waitingForDone_ = false;
        if (closed_.load()) return;
        if (held_) break;
      }
      const Clock::time_point now = Clock::now();
      if (holds_ != holdsBefore || activity_ != seen) {
        // Input or a hold since the wait began: the quiet time runs from the later of the last
        // delivery and the last release, so a release is never followed at once by a time-out.
        holdsBefore = holds_;
        seen = activity_;
        deadline = std::max(lastDone_, lastRelease_) + quiet();
      }
      if (now < deadline) continue;
      timedOut = true;
      if (!FOwner->OutClearMess.load()) break;
      clearActivity_ = activity_;
      lock.unlock();
      if (!HandOver(clearJob_)) return;
    }
  }
}

// ---- main thread: deliveries ----

void TReadThread::SetWatch(bool on) {
  if (watch_ == nullptr || watchOn_ == on) return;
  watchOn_ = on;
  watch_->SetEnabled(on);
}

void TReadThread::OnReadable() {
  if (delivering_) {
    // From an event loop that a handler runs: the delivery under way finishes first.
    SetWatch(false);
    resumeWatch_ = true;
    return;
  }
  {
    std::lock_guard lock(mu_);
    if (closed_.load()) return;
    if (held_) {
      SetWatch(false);  // SetHeld(false) turns it on again
      return;
    }
    if (batchPos_ >= batchLen_) {
      batchErr_ = device_->TakeErrors(nullptr);
      batchGen_ = gen_;
      long n = device_->Read(batch_.data(), batch_.size());
      // Woken with nothing to read: a hang-up shows itself to a poll, and the read after it.
      if (n == 0 && device_->WaitInput(0, true) == SerialDevice::WaitResult::Readable) {
        n = device_->Read(batch_.data(), batch_.size());
      }
      if (n <= 0) {
        if (device_->Lost()) SetWatch(false);  // for good; the quiet time is still kept
        return;
      }
      batchPos_ = 0;
      batchLen_ = static_cast<size_t>(n);
    }
    BeginDelivery();
  }
  DeliverBatch();
  EndDelivery();
}

void TReadThread::BeginDelivery() {
  delivering_ = true;
  ++activity_;
}

void TReadThread::EndDelivery() {
  {
    std::lock_guard lock(mu_);
    delivering_ = false;
    ++activity_;
    lastDone_ = Clock::now();
    if (waitingForDone_) cv_.notify_all();
  }
  if (closed_.load()) return;  // the watch is gone with the closing
  if (resumeWatch_ && !held_) {
    resumeWatch_ = false;
    if (!device_->Lost()) SetWatch(true);
    if (batchPos_ < batchLen_) watch_->Poke();
  }
}

void TReadThread::DeliverBatch() {
  deliveries_.fetch_add(1, std::memory_order_relaxed);
  TLineEcho& echo = FOwner->FEcho;
  while (batchPos_ < batchLen_) {
    if (closed_.load() || held_) return;
    if (batchGen_ != gen_) {  // a WriteBuffer emptied the queues after this batch was read
      batchPos_ = batchLen_;
      flushPos_ = flushLen_ = 0;
      stepped_ = false;
      return;
    }
    FErrCode = batchErr_;
    if (flushPos_ < flushLen_) {
      const uint8_t b = echo.HeldBytes()[flushPos_++];
      if (flushPos_ == flushLen_) {
        echo.TakeHeld();
        flushPos_ = flushLen_ = 0;
      }
      DeliverByte(b);
      continue;
    }
    const uint8_t b = batch_[batchPos_];
    if (!stepped_) {
      const TLineEcho::TStep step = echo.Step(b);
      NoteEcho();
      if (step == TLineEcho::TStep::Swallow || step == TLineEcho::TStep::Drop) {
        ++batchPos_;
        continue;
      }
      if (step == TLineEcho::TStep::FlushFirst) {
        flushLen_ = echo.HeldBytes().size();
        stepped_ = true;
        continue;
      }
    }
    stepped_ = false;
    ++batchPos_;
    DeliverByte(b);
  }
}

void TReadThread::DeliverByte(uint8_t b) {
  FInBuffer[static_cast<size_t>(FCount)] = b;
  ++FCount;
  if (static_cast<size_t>(FCount) >= FInBuffer.size()) FCount = 0;
  DeliverPacket();
}

void TReadThread::NoteEcho() {
  if (!FOwner->FEcho.JustEnded() || !FOwner->FOnEcho) return;
  const TLineEcho& echo = FOwner->FEcho;
  FOwner->FOnEcho(echo.Seen(), echo.Came());
}

void TReadThread::DeliverClear() {
  if (closed_.load() || held_) return;
  if (!direct_) {
    if (!FOwner->OutClearMess.exchange(false)) return;  // disarmed meanwhile
    if (!QuietEcho()) return;
    FCount = 0;
    DeliverPacket();
    return;
  }
  {
    std::lock_guard lock(mu_);
    // Input delivered since the thread saw the line quiet, or come and not yet read, or the
    // rest of a read not yet delivered: the line was not quiet after all. The quiet time starts
    // again behind those bytes.
    if (delivering_ || activity_ != clearActivity_ || batchPos_ < batchLen_) return;
    if (device_->WaitInput(0, true) == SerialDevice::WaitResult::Readable) return;
    if (!FOwner->OutClearMess.exchange(false)) return;  // disarmed meanwhile
    // A delivery like any other: the port's input waits until its handler has returned.
    BeginDelivery();
  }
  if (QuietEcho()) {
    FCount = 0;
    DeliverPacket();
  }
  EndDelivery();
}

bool TReadThread::QuietEcho() {
  TLineEcho& echo = FOwner->FEcho;
  echo.Quiet();
  NoteEcho();
  // Bytes held back as a possible echo came before the quiet: they go first.
  const uint64_t gen = gen_;
  const size_t held = echo.HeldBytes().size();
  FErrCode = batchErr_;
  for (size_t i = 0; i < held; ++i) {
    if (closed_.load() || gen != gen_) return false;  // a write replaced them
    DeliverByte(echo.HeldBytes()[i]);
  }
  // A handler may have closed (even destroyed) the port: then nothing of it is touched.
  if (closed_.load() || gen != gen_) return false;
  echo.TakeHeld();
  return true;
}

void TReadThread::DeliverPacket() {
  // Held here until it returns: the handler may replace itself, or close and destroy the port.
  // From the call on, the port is not touched again; the callers look at closed_ first.
  const std::shared_ptr<const TReadPacketEvent> handler = FOwner->FOnReadPacket;
  if (!handler) return;
  try {
    (*handler)(std::span<const uint8_t>(FInBuffer), FCount, FErrCode);
  } catch (...) {
    // An error ends that handler's call, not the reception: the next byte is delivered as
    // usual. (The windows catch and report at their handlers' edge.)
  }
  FCount = 0;
}

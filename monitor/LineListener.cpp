// The listener: the devices opened for reading only, a thread per device reading into the
// engine, the batches handed to whoever takes them.

#include "monitor/LineListener.h"

#ifndef _WIN32
#include <pthread.h>
#include <sched.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <vector>

#include "comport/platform/SerialDevice.h"

namespace monitor {

namespace {

// How long a reading thread waits for input before it lets the time-outs run.
constexpr int kTickMs = 20;
constexpr size_t kReadCap = 4096;

// A reading thread asks for the lowest real-time priority, so that a busy machine's other work
// does not hold back its wake-up when bytes come (and with it their time). Without the right
// to it the thread stays as it was. It spends its time waiting in poll, so it takes no
// processor from anyone.
// (Windows: the port's own overlapped wait wakes the thread; its priority stays.)
void AskForPromptWakeUp() {
#ifndef _WIN32
  sched_param p{};
  p.sched_priority = sched_get_priority_min(SCHED_FIFO);
  (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
#endif
}

}  // namespace

struct TLineListener::TImpl {
  TLineListener& owner;
  std::vector<std::shared_ptr<SerialDevice>> devices;
  std::vector<TSide> sides;
  std::vector<std::thread> threads;

  std::mutex mu;  // the engine and the batch waiting
  std::condition_variable cv;
  TLineMonitor engine;
  THeardBatch waiting;
  bool stopping = false;
  bool lostTold = false;

  std::chrono::steady_clock::time_point steadyAnchor;
  TTime wallAnchor{};

  TImpl(TLineListener& o, TMonitorOptions options) : owner(o), engine(options) {}

  TTime Now() const {
    return wallAnchor +
           std::chrono::duration_cast<TTime>(std::chrono::steady_clock::now() - steadyAnchor);
  }

  // Under mu: tells the owner once that a batch waits.
  void Heard(bool wasEmpty) {
    if (!wasEmpty || waiting.Empty()) return;
    cv.notify_all();
    if (owner.onHeard_) owner.onHeard_();
  }

  void Run(size_t index) {
    SerialDevice& device = *devices[index];
    const TSide side = sides[index];
    std::vector<uint8_t> buf(kReadCap);
    bool lost = false;
    AskForPromptWakeUp();
    for (;;) {
      {
        std::lock_guard lock(mu);
        if (stopping) return;
      }
      const SerialDevice::WaitResult r = device.WaitInput(kTickMs, !lost);
      if (r == SerialDevice::WaitResult::Woken) return;
      // The bytes' time is the wake-up's, taken before the read: the nearest to their coming
      // that the thread knows.
      const TTime now = Now();
      long n = 0;
      if (!lost && r != SerialDevice::WaitResult::Timeout) {
        n = device.Read(buf.data(), buf.size());
        if (n < 0 || r == SerialDevice::WaitResult::Lost || device.Lost()) {
          lost = true;
          n = n < 0 ? 0 : n;
        }
      }
      std::lock_guard lock(mu);
      const bool wasEmpty = waiting.Empty();
      if (n > 0) {
        owner.bytes_ += static_cast<uint64_t>(n);
        engine.Feed(std::span(buf.data(), static_cast<size_t>(n)), now, side, waiting);
      } else {
        engine.Tick(now, waiting);
      }
      if (lost && !lostTold) {
        lostTold = true;
        owner.lost_ = true;
        waiting.notes.push_back(TNote{now, TNoteKind::LineLost, 0});
      }
      Heard(wasEmpty);
    }
  }
};

TLineListener::TLineListener(TListenOptions options) : options_(std::move(options)) {
  // An echo comes back while the request is still going out: at a slow rate, later.
  if (options_.line.BaudRate > 0) {
    const auto twentyBytes = std::chrono::microseconds(200LL * 1000000 / options_.line.BaudRate);
    options_.monitor.echoWindow = std::max(options_.monitor.echoWindow, twentyBytes);
  }
}

TLineListener::~TLineListener() {
  Stop();
}

bool TLineListener::Start() {
  if (running_) return true;
  reason_ = {};
  failed_.clear();
  auto impl = std::make_unique<TImpl>(*this, options_.monitor);
  std::vector<std::pair<std::string, TSide>> wanted;
  if (options_.device2.empty()) {
    wanted.emplace_back(options_.device, TSide::Line);
  } else {
    wanted.emplace_back(options_.device, TSide::Master);
    wanted.emplace_back(options_.device2, TSide::Terminal);
  }
  for (const auto& [path, side] : wanted) {
    std::unique_ptr<SerialDevice> device =
        options_.factory ? options_.factory() : MakeSystemSerialDevice();
    const int err = device ? device->Open(path) : ENODEV;
    if (err != 0) {
      reason_ = OpenReasonOf(err);
      if (device && !device->OpenFailureHolders().empty()) {
        reason_.code = TOpenReason::TCode::HeldBy;
        reason_.holders = device->OpenFailureHolders();
      }
      failed_ = path;
      for (auto& d : impl->devices) d->ReleaseExclusive();
      return false;
    }
    // Raw mode and the line settings only: the modem lines stay as the open left them, and
    // nothing is ever written. A setting the device refuses is ignored, as for every port.
    device->ApplyLineSettings(options_.line);
    impl->devices.emplace_back(std::move(device));
    impl->sides.push_back(side);
  }
  impl->steadyAnchor = std::chrono::steady_clock::now();
  impl->wallAnchor =
      std::chrono::duration_cast<TTime>(std::chrono::system_clock::now().time_since_epoch());
  bytes_ = 0;
  lost_ = false;
  impl_ = std::move(impl);
  for (size_t i = 0; i < impl_->devices.size(); ++i) {
    impl_->threads.emplace_back([this, i] { impl_->Run(i); });
  }
  running_ = true;
  return true;
}

void TLineListener::Stop() {
  if (!running_ || !impl_) return;
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  for (auto& d : impl_->devices) d->Wake();
  for (auto& t : impl_->threads) t.join();
  impl_->threads.clear();
  {
    std::lock_guard lock(impl_->mu);
    const bool wasEmpty = impl_->waiting.Empty();
    impl_->engine.Finish(impl_->Now(), impl_->waiting);
    if (!impl_->waiting.Empty() && wasEmpty) impl_->cv.notify_all();
  }
  for (auto& d : impl_->devices) d->ReleaseExclusive();
  impl_->devices.clear();
  running_ = false;
}

THeardBatch TLineListener::Take() {
  if (!impl_) return {};
  std::lock_guard lock(impl_->mu);
  THeardBatch out = std::move(impl_->waiting);
  impl_->waiting = THeardBatch();
  return out;
}

bool TLineListener::Wait(std::chrono::milliseconds timeout) {
  if (!impl_) return false;
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, timeout, [&] { return !impl_->waiting.Empty(); });
}

}  // namespace monitor

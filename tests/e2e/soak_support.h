#pragma once
// For the long-running end-to-end tests (the fault soak and the pulled cable): the main thread's
// event loop run as the program runs it, with a deadline; a count of what a window's protocol
// component reports to it; a watch on the main thread's responsiveness; the process's CPU time
// and memory.

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <span>
#include <string>

#include "protocol/ComKalmir.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUILLET_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLET_SOAK_ASAN 1
#endif
#endif
#ifdef QUILLET_SOAK_ASAN
// From the sanitizer runtime (its header does not come with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace soak {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Runs the main thread's event loop (deliveries, timers, the windows' handlers, exactly as in the
// program) until pred() holds or the deadline passes. pred is called from a timer every `check`,
// so always between two events, never inside a delivery; it may act on the windows.
inline bool RunUntil(const std::function<bool()>& pred, milliseconds deadline,
                     milliseconds check = milliseconds(2)) {
  if (pred()) return true;
  QEventLoop loop;
  bool met = false;
  QTimer poll;
  poll.setTimerType(Qt::PreciseTimer);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (!met && pred()) {
      met = true;
      loop.quit();
    }
  });
  QTimer end;
  end.setSingleShot(true);
  QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
  poll.start(static_cast<int>(check.count()));
  end.start(static_cast<int>(deadline.count()));
  loop.exec();
  return met;
}

// What a window's protocol component reported to it: answers (ColByte > 0) and time-out
// deliveries (ColByte 0).
struct Outcomes {
  uint64_t answers = 0;
  uint64_t timeouts = 0;
  Clock::time_point lastTimeout{};  // when the latest time-out delivery came
  uint64_t Total() const { return answers + timeouts; }
};

// Counts every report before the window's own handler sees it. `out` must outlive the window.
inline void CountOutcomes(TComKalmir& kalmir, Outcomes* out) {
  TOnNewPacketRead window = kalmir.OnNewPacketRead();
  kalmir.SetOnNewPacketRead(
      [out, window](std::span<const uint8_t> Value, uint8_t ColByte, bool FindMail) {
        if (ColByte == 0) {
          ++out->timeouts;
          out->lastTimeout = Clock::now();
        } else {
          ++out->answers;
        }
        window(Value, ColByte, FindMail);
      });
}

// A 10 ms timer on the main thread; the longest time between two of its ticks tells how long the
// main thread was kept from its event loop.
class MainThreadWatch {
 public:
  MainThreadWatch() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const auto now = Clock::now();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
  }
  void Start() {
    last_ = Clock::now();
    longest_ = {};
    timer_.start(10);
  }
  void Stop() { timer_.stop(); }
  milliseconds LongestGap() const {
    return std::chrono::duration_cast<milliseconds>(longest_);
  }

 private:
  QTimer timer_;
  Clock::time_point last_ = Clock::now();
  Clock::duration longest_{};
};

// CPU time used by the whole process (all its threads) so far.
inline std::chrono::nanoseconds ProcessCpuTime() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// Resident set size, from /proc/self/statm.
inline uint64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0;
  uint64_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Heap bytes the program holds: the allocator's own count of live allocations. Under
// AddressSanitizer the resident size grows with its quarantine of freed blocks (up to 256 MB)
// whatever the program does, so there only this count says whether memory is kept.
inline uint64_t HeapBytesInUse() {
#ifdef QUILLET_SOAK_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = ::mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

inline constexpr bool kUnderAsan =
#ifdef QUILLET_SOAK_ASAN
    true;
#else
    false;
#endif

// A whole number of seconds from the environment, or `fallback`.
inline std::chrono::seconds SecondsFromEnv(const char* name, std::chrono::seconds fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v <= 0) return fallback;
  return std::chrono::seconds(v);
}

}  // namespace soak

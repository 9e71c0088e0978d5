// The receive path of the serial port, end to end: bytes written into a pseudo-terminal's
// master reach an OnReadPacket handler on a pumped main thread, one byte per call.
//
// Measures
//   1. sustained throughput with the writer going as fast as it can, and that no byte is lost
//      or out of order;
//   2. per-byte latency from write() to the handler, one byte every 86.8 us (115200 8N1);
//   3. CPU time of an open, released port on a silent line, and on a lost device (the master
//      closed: the cable pulled) with its clear event armed;
//   4. heap allocations per byte in the steady state (global operator new is counted).
//
// Prints a table and one "METRIC <name> <value> <goal> <unit>" line per figure.
// Usage: bench_receive_path [seconds-of-throughput] (default 3)

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "comport/ComPort.h"
#include "comport/MainThread.h"
#include "tests/support/Pty.h"

// ---- counting every heap allocation of the process ----

namespace {
std::atomic<uint64_t> g_allocations{0};
}

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return ::operator new(n, t); }
void* operator new(std::size_t n, std::align_val_t a) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  void* p = nullptr;
  if (posix_memalign(&p, std::max<std::size_t>(static_cast<std::size_t>(a), sizeof(void*)),
                     n == 0 ? 1 : n) != 0)
    throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n, std::align_val_t a) { return ::operator new(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kLineRate = 11520.0;             // bytes/s of 115200 bit/s, 8N1
constexpr double kByteTimeUs = 1e6 / kLineRate;   // 86.8 us

// A main thread pumped by the benchmark, as an event loop would be; allocates nothing.
class PumpedMainThread : public MainThread {
 public:
  bool RunAndWait(const std::function<void()>& job) override {
    std::unique_lock lock(mu_);
    slotFree_.wait(lock, [&] { return job_ == nullptr || closed_; });
    if (closed_) return false;
    job_ = &job;
    const uint64_t ticket = ++posted_;
    posted_cv_.notify_one();
    done_.wait(lock, [&] { return finished_ >= ticket || closed_; });
    return finished_ >= ticket;
  }

  // Runs the jobs that come until `until`, or until stop() holds after one.
  template <class TimePoint, class Stop>
  void PumpUntil(TimePoint until, Stop stop) {
    std::unique_lock lock(mu_);
    while (!stop()) {
      if (!posted_cv_.wait_until(lock, until, [&] { return job_ != nullptr; })) return;
      const std::function<void()>* job = job_;
      lock.unlock();
      (*job)();
      lock.lock();
      job_ = nullptr;
      ++finished_;
      done_.notify_all();
      slotFree_.notify_all();
    }
  }

  void Shutdown() {
    std::lock_guard lock(mu_);
    closed_ = true;
    done_.notify_all();
    slotFree_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable posted_cv_, done_, slotFree_;
  const std::function<void()>* job_ = nullptr;
  uint64_t posted_ = 0;
  uint64_t finished_ = 0;
  bool closed_ = false;
};

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Writes count bytes (0, 1, 2, ...) one at a time, one every byte time of 115200 8N1,
// stamping each just before its write().
void Paced(testsupport::Pty& pty, std::vector<Clock::time_point>& sentAt) {
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (size_t i = 0; i < sentAt.size(); ++i) {
    next.tv_nsec += static_cast<long>(kByteTimeUs * 1000);
    while (next.tv_nsec >= 1000000000L) next.tv_nsec -= 1000000000L, ++next.tv_sec;
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    const uint8_t b = static_cast<uint8_t>(i);
    sentAt[i] = Clock::now();
    pty.Write(&b, 1);
  }
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
  return v[i];
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  prctl(PR_SET_TIMERSLACK, 1UL);

  const size_t kLatencyBytes = 20000;
  std::vector<Clock::time_point> sentAt(kLatencyBytes);

  // ---- 0. the pseudo-terminal alone: a thread reading the slave directly, same pacing ----
  std::vector<double> baseUs;
  {
    testsupport::Pty raw;
    const int slave = ::open(raw.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    std::vector<Clock::time_point> readAt(kLatencyBytes);
    std::thread reader([&] {
      uint8_t buf[256];
      size_t k = 0;
      while (k < kLatencyBytes) {
        pollfd p{slave, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) break;
        const ssize_t n = ::read(slave, buf, sizeof buf);
        const auto now = Clock::now();
        for (ssize_t i = 0; i < n && k < kLatencyBytes; ++i) readAt[k++] = now;
      }
    });
    Paced(raw, sentAt);
    reader.join();
    ::close(slave);
    for (size_t i = 0; i < kLatencyBytes; ++i) {
      baseUs.push_back(std::chrono::duration<double, std::micro>(readAt[i] - sentAt[i]).count());
    }
  }

  auto mainThread = std::make_shared<PumpedMainThread>();
  testsupport::Pty pty;
  setenv("QUILLET_COM1", pty.SlavePath().c_str(), 1);

  // What the handler sees.
  uint64_t received = 0;
  uint64_t outOfOrder = 0;
  uint64_t wrongSize = 0;
  bool stampLatency = false;
  bool deviceLost = false;  // from then on the handler gets the time-outs of a lost device
  std::vector<Clock::time_point> handled;

  TComPort port;
  port.SetMainThread(mainThread);
  port.SetComNumber(1);
  port.ComProp().SetBaudRate(TBaudRate::br115200);
  port.ComProp().SetByteSize(TByteSize::bs8);
  port.SetTimeReceiveByte(900);
  port.SetOnReadPacket([&](std::span<const uint8_t> buf, int32_t size, uint32_t) {
    if (deviceLost) return;  // a time-out (size 0), not a byte of the stream
    if (size != 1) ++wrongSize;
    if (buf[0] != static_cast<uint8_t>(received)) ++outOfOrder;
    if (stampLatency && received < handled.size()) handled[received] = Clock::now();
    ++received;
  });
  port.Open();
  if (!port.Connected()) {
    std::fprintf(stderr, "cannot open %s: %s\n", pty.SlavePath().c_str(),
                 std::strerror(port.LastOpenError()));
    return 1;
  }
  pty.ReleaseSlave();
  port.SetReadActive(true);

  // ---- 1. throughput, writer as fast as it can ----
  std::atomic<bool> writerDone{false};
  std::atomic<uint64_t> written{0};
  const auto tEnd = Clock::now() + std::chrono::duration<double>(seconds);
  std::thread writer([&] {
    uint8_t chunk[4096];
    uint64_t seq = 0;
    while (Clock::now() < tEnd) {
      for (uint8_t& b : chunk) b = static_cast<uint8_t>(seq++);
      pty.Write(chunk, sizeof chunk);
      written.store(seq, std::memory_order_release);
    }
    writerDone.store(true);
  });
  // Warm up (the first batches), then count allocations over the steady state.
  mainThread->PumpUntil(Clock::now() + std::chrono::seconds(5), [&] { return received >= 65536; });
  const uint64_t allocs0 = g_allocations.load();
  const uint64_t bytes0 = received;
  const auto t0 = Clock::now();
  mainThread->PumpUntil(Clock::now() + std::chrono::duration<double>(seconds + 10), [&] {
    return writerDone.load() && received >= written.load(std::memory_order_acquire);
  });
  const auto t1 = Clock::now();
  writer.join();
  const uint64_t steadyBytes = received - bytes0;
  const uint64_t steadyAllocs = g_allocations.load() - allocs0;
  const double throughput =
      static_cast<double>(steadyBytes) / std::chrono::duration<double>(t1 - t0).count();
  const uint64_t lost = written.load() - received;

  // ---- 2. latency at line rate ----
  handled.assign(kLatencyBytes, Clock::time_point{});
  const uint64_t base = received;
  stampLatency = true;
  // The handler indexes by the running count; shift so that this phase starts at 0.
  received = 0;
  std::atomic<bool> paced{false};
  std::thread pacer([&] {
    Paced(pty, sentAt);
    paced.store(true);
  });
  const uint64_t allocsLat0 = g_allocations.load();
  mainThread->PumpUntil(Clock::now() + std::chrono::seconds(30),
                        [&] { return paced.load() && received >= kLatencyBytes; });
  const uint64_t latencyAllocs = g_allocations.load() - allocsLat0;
  pacer.join();
  stampLatency = false;
  const uint64_t latencyReceived = received;
  received += base;
  std::vector<double> latUs;
  latUs.reserve(kLatencyBytes);
  for (size_t i = 0; i < std::min<size_t>(kLatencyBytes, latencyReceived); ++i) {
    latUs.push_back(std::chrono::duration<double, std::micro>(handled[i] - sentAt[i]).count());
  }
  const double p50 = Percentile(latUs, 0.50);
  const double p99 = Percentile(latUs, 0.99);
  const double pmax = Percentile(latUs, 1.0);
  const double b50 = Percentile(baseUs, 0.50);
  const double b99 = Percentile(baseUs, 0.99);

  // ---- 3. a silent open port ----
  const double idleSeconds = 3.0;
  const double cpu0 = CpuSeconds();
  const auto i0 = Clock::now();
  mainThread->PumpUntil(i0 + std::chrono::duration<double>(idleSeconds), [] { return false; });
  const double idleCpu = (CpuSeconds() - cpu0) /
                         std::chrono::duration<double>(Clock::now() - i0).count() * 100.0;

  // ---- 4. a port whose device was lost (the cable pulled), its time-outs kept ----
  deviceLost = true;
  port.SetPutClearEvents(true);
  pty.CloseMaster();
  const double cpuLost0 = CpuSeconds();
  const auto l0 = Clock::now();
  mainThread->PumpUntil(l0 + std::chrono::duration<double>(idleSeconds), [] { return false; });
  const double lostCpu =
      (CpuSeconds() - cpuLost0) / std::chrono::duration<double>(Clock::now() - l0).count() * 100.0;

  port.Close();
  mainThread->Shutdown();

  const double allocsPerByte =
      steadyBytes + latencyReceived == 0
          ? 0.0
          : static_cast<double>(steadyAllocs + latencyAllocs) /
                static_cast<double>(steadyBytes + latencyReceived);
  const bool ok = lost == 0 && outOfOrder == 0 && wrongSize == 0 &&
                  latencyReceived == kLatencyBytes;

  std::printf("\nReceive path: pty master -> receive thread -> main thread -> OnReadPacket\n");
  std::printf("%-44s %14s %14s\n", "measure", "value", "goal");
  std::printf("%-44s %14.0f %14s\n", "throughput, bytes/s (steady state)", throughput, ">= 115200");
  std::printf("%-44s %14.1f %14s\n", "  ratio to 115200 8N1 (11520 bytes/s)", throughput / kLineRate,
              ">= 10");
  std::printf("%-44s %14llu %14s\n", "  bytes delivered", static_cast<unsigned long long>(written.load()),
              "");
  std::printf("%-44s %14llu %14s\n", "  bytes lost", static_cast<unsigned long long>(lost), "0");
  std::printf("%-44s %14llu %14s\n", "  out of order / Size != 1",
              static_cast<unsigned long long>(outOfOrder + wrongSize), "0");
  std::printf("%-44s %14.1f %14s\n", "latency write->handler p50, us (paced)", p50, "< 86.8");
  std::printf("%-44s %14.1f %14s\n", "latency write->handler p99, us (paced)", p99, "< 86.8");
  std::printf("%-44s %14.1f %14s\n", "latency write->handler max, us (paced)", pmax, "");
  std::printf("%-44s %14.1f %14s\n", "  pty alone, write->read p50, us (paced)", b50, "");
  std::printf("%-44s %14.1f %14s\n", "  pty alone, write->read p99, us (paced)", b99, "");
  std::printf("%-44s %14.3f %14s\n", "silent open port, CPU % of one core", idleCpu, "~0");
  std::printf("%-44s %14.3f %14s\n", "lost device, open port, CPU % of one core", lostCpu, "~0");
  std::printf("%-44s %14.6f %14s\n", "heap allocations per byte (steady state)", allocsPerByte, "0");
  std::printf("%-44s %14llu %14s\n", "  allocations in the steady state",
              static_cast<unsigned long long>(steadyAllocs + latencyAllocs), "");
  std::printf("\n");
  std::printf("METRIC receive_throughput_bytes_per_s %.0f >=115200 bytes/s\n", throughput);
  std::printf("METRIC receive_throughput_line_rate_ratio %.2f >=10 x\n", throughput / kLineRate);
  std::printf("METRIC receive_bytes_lost %llu <=0 bytes\n", static_cast<unsigned long long>(lost));
  std::printf("METRIC receive_latency_p50_us %.1f <=86.8 us\n", p50);
  std::printf("METRIC receive_latency_p99_us %.1f <=86.8 us\n", p99);
  std::printf("METRIC pty_alone_latency_p50_us %.1f - us\n", b50);
  std::printf("METRIC pty_alone_latency_p99_us %.1f - us\n", b99);
  std::printf("METRIC silent_port_cpu_percent %.3f <=1 %%\n", idleCpu);
  std::printf("METRIC lost_port_cpu_percent %.3f <=1 %%\n", lostCpu);
  std::printf("METRIC receive_allocations_per_byte %.6f <=0 allocs/byte\n", allocsPerByte);
  return ok ? 0 : 1;
}

// The line monitor on a fully loaded 115200 bit/s line: a writer thread plays a master and a
// terminal on the far end of a pseudo-terminal, requests and weight answers back to back at the
// line's byte rate (8N1: 11520 bytes/s) for 10 s (or $QUILLET_MONITOR_SECONDS: an hour's soak
// of the listener and engine is QUILLET_MONITOR_SECONDS=3600); the listener hears the slave, and
// the main thread takes its batches as quillet-cli does and counts them per number.
//
// Figures: monitor_115200_cpu_pct, the CPU of the whole process less the writer thread's own
// (its thread CPU clock), in % of one core; monitor_115200_frames_lost, frames written and not
// heard as valid frames; monitor_115200_exchanges_lost, exchanges written and not heard as
// answers; monitor_115200_heap_growth_kb, the heap in use at the end of the load less at its
// second second (the listener and the taker keep nothing per exchange: it stays flat); the
// exchanges per second for information.
// Prints a table and one "METRIC <name> <value> <goal> <unit>" line per figure.

#include <malloc.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "monitor/LineListener.h"
#include "monitor/NetSummary.h"
#include "protocol/Frames.h"
#include "tests/support/Pty.h"

namespace {

constexpr double kLineBytesPerS = 11520.0;  // 115200 bit/s, 10 bits a byte

// How long the line is loaded: 10 s, or $QUILLET_MONITOR_SECONDS (an hour's soak: 3600).
double LoadSeconds() {
  const char* v = std::getenv("QUILLET_MONITOR_SECONDS");
  const double s = v != nullptr ? std::atof(v) : 0;
  return s >= 3 ? s : 10.0;
}

double ThreadCpu(pthread_t thread) {
  clockid_t id;
  if (pthread_getcpuclockid(thread, &id) != 0) return 0;
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main() {
  const double kSeconds = LoadSeconds();
  testsupport::Pty pty;
  monitor::TListenOptions o;
  o.device = pty.SlavePath();
  TComProp prop;
  prop.SetBaudRate(TBaudRate::br115200);
  prop.SetByteSize(TByteSize::bs8);
  o.line = prop.DCB();
  o.monitor.answerTimeout = std::chrono::milliseconds(100);
  monitor::TLineListener listener(o);
  if (!listener.Start()) {
    std::fprintf(stderr, "monitor: the pseudo-terminal will not open\n");
    return 1;
  }
  pty.ReleaseSlave();

  // One exchange: a weight request to one of four numbers and its answer.
  std::vector<uint8_t> line;
  uint64_t exchangesPerRound = 0;
  for (uint8_t net = 1; net <= 4; ++net) {
    const auto ask = kalmir::BuildStuffedFrame(std::vector<uint8_t>{net, 0xC3});
    const auto answer =
        kalmir::BuildStuffedFrame(std::vector<uint8_t>{net, 0xC3, 0x45, 0x23, 0x01, 0x02});
    line.insert(line.end(), ask.begin(), ask.end());
    line.insert(line.end(), answer.begin(), answer.end());
    ++exchangesPerRound;
  }

  std::atomic<uint64_t> written{0};
  std::atomic<double> writerCpu{0};
  const double cpu0 = benchsupport::ProcessCpu();
  const double t0 = benchsupport::Now();
  std::thread writer([&] {
    uint64_t sent = 0;
    const double start = benchsupport::Now();
    for (;;) {
      const double elapsed = benchsupport::Now() - start;
      if (elapsed >= kSeconds) break;
      const auto due = static_cast<uint64_t>(elapsed * kLineBytesPerS);
      // Whole rounds only, so that the line ends on an exchange's end.
      while (sent + line.size() <= due) {
        size_t off = 0;
        while (off < line.size()) {
          const ssize_t n = ::write(pty.Master(), line.data() + off, line.size() - off);
          if (n > 0) off += static_cast<size_t>(n);
        }
        sent += line.size();
      }
      timespec pause{0, 1000000};
      nanosleep(&pause, nullptr);
    }
    written = sent;
    writerCpu = ThreadCpu(pthread_self());
  });

  monitor::TNetSummary summary;
  uint64_t frames = 0;
  uint64_t exchanges = 0;
  uint64_t answers = 0;
  auto take = [&] {
    const monitor::THeardBatch b = listener.Take();
    for (const monitor::TFrame& f : b.frames) frames += f.valid ? 1 : 0;
    for (const monitor::THeard& h : b.exchanges) {
      summary.Add(h);
      ++exchanges;
      answers += h.outcome == monitor::TOutcome::Answer ? 1 : 0;
    }
  };
  size_t heapAt2s = 0;
  size_t heapAtEnd = 0;
  while (benchsupport::Now() - t0 < kSeconds + 0.5) {
    listener.Wait(std::chrono::milliseconds(100));
    take();
    const double t = benchsupport::Now() - t0;
    if (heapAt2s == 0 && t >= 2) heapAt2s = mallinfo2().uordblks;
    if (t < kSeconds) heapAtEnd = mallinfo2().uordblks;
  }
  writer.join();
  // Whatever the pty still holds is read before the listener stops.
  const double settle = benchsupport::Now();
  while (listener.BytesHeard() < written.load() && benchsupport::Now() - settle < 5) {
    listener.Wait(std::chrono::milliseconds(50));
    take();
  }
  const double cpu = benchsupport::ProcessCpu() - cpu0 - writerCpu.load();
  const double wall = benchsupport::Now() - t0;
  listener.Stop();
  take();

  const uint64_t rounds = written / line.size();
  const uint64_t framesWritten = rounds * exchangesPerRound * 2;
  const uint64_t exchangesWritten = rounds * exchangesPerRound;
  const double cpuPct = 100.0 * cpu / wall;
  const int64_t framesLost = static_cast<int64_t>(framesWritten) - static_cast<int64_t>(frames);
  const int64_t exchangesLost =
      static_cast<int64_t>(exchangesWritten) - static_cast<int64_t>(answers);
  std::printf("line 115200 8N1 fully loaded for %.1f s: %llu bytes, %llu frames, %llu exchanges\n",
              kSeconds, static_cast<unsigned long long>(written.load()),
              static_cast<unsigned long long>(framesWritten),
              static_cast<unsigned long long>(exchangesWritten));
  std::printf("heard: %llu bytes, %llu valid frames, %llu exchanges (%llu answers), %zu numbers\n",
              static_cast<unsigned long long>(listener.BytesHeard()),
              static_cast<unsigned long long>(frames), static_cast<unsigned long long>(exchanges),
              static_cast<unsigned long long>(answers), summary.Rows().size());
  std::printf("METRIC monitor_115200_cpu_pct %.2f <=5 %%\n", cpuPct);
  std::printf("METRIC monitor_115200_frames_lost %lld <=0 count\n",
              static_cast<long long>(framesLost));
  std::printf("METRIC monitor_115200_exchanges_lost %lld <=0 count\n",
              static_cast<long long>(exchangesLost));
  std::printf("METRIC monitor_115200_heap_growth_kb %.1f <=64 kB\n",
              (static_cast<double>(heapAtEnd) - static_cast<double>(heapAt2s)) / 1024.0);
  std::printf("METRIC monitor_115200_exchanges_per_s %.1f - exchanges/s\n",
              static_cast<double>(exchangesWritten) / kSeconds);
  return 0;
}

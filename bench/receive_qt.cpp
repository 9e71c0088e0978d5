// The receive path as the program runs it: pty -> receive thread -> the Qt event loop's
// hand-over (QtMainThread in a QCoreApplication) -> OnReadPacket, beside Qt's own QSerialPort
// (readyRead + readAll on the main thread) reading the same kind of pty in the same run.
//
// Measures, ours and the peer's:
//   1. CPU of the receive side under a paced stream: 115200 8N1 written one byte per byte time
//      (86.8 us), as a low-latency UART delivers it; the whole process's CPU less the writer
//      thread's own (its thread CPU clock);
//   2. idle one-byte latency, write() into the master -> the handler, one byte every 2 ms;
//   3. flood throughput, the writer going as fast as it can.
// Every phase checks that each byte arrives once and in order.
//
// Prints a table and one "METRIC <name> <value> <goal> <unit>" line per figure.
// Usage: bench_receive_qt [seconds-of-stream] (default 10)

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSerialPort>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "comport/ComPort.h"
#include "forms/qt/QtMainThread.h"
#include "tests/support/Pty.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kLineRate = 11520.0;  // bytes/s of 115200 bit/s, 8N1
constexpr long kByteTimeNs = 86806;    // one byte time of 115200 8N1
constexpr long kIdleGapNs = 2000000;   // between the bytes of the latency phase
constexpr size_t kLatencyBytes = 1500;

double ProcessCpu() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double ThreadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
  return v[i];
}

// What a reader under test sees: every byte once, in order.
struct Sink {
  uint64_t received = 0;
  uint64_t wrong = 0;
  bool stamp = false;
  std::vector<Clock::time_point> handledAt;

  void Take(uint8_t b) {
    if (b != static_cast<uint8_t>(received)) ++wrong;
    if (stamp && received < handledAt.size()) handledAt[received] = Clock::now();
    ++received;
  }
  void Reset() {
    received = 0;
    wrong = 0;
  }
};

// A reader of one pty: ours or the peer.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual const char* Name() const = 0;
  Sink sink;
};

class OurReader : public Reader {
 public:
  OurReader(const std::string& path, std::shared_ptr<QtMainThread> mainThread) {
    setenv("QUILLET_COM1", path.c_str(), 1);
    port_.SetMainThread(std::move(mainThread));
    port_.SetComNumber(1);
    port_.ComProp().SetBaudRate(TBaudRate::br115200);
    port_.ComProp().SetByteSize(TByteSize::bs8);
    port_.SetTimeReceiveByte(900);
    port_.SetOnReadPacket([this](std::span<const uint8_t> buf, int32_t size, uint32_t) {
      if (size == 1) sink.Take(buf[0]);
    });
    port_.Open();
    if (!port_.Connected()) {
      std::fprintf(stderr, "cannot open %s: %s\n", path.c_str(),
                   std::strerror(port_.LastOpenError()));
      std::exit(1);
    }
    port_.SetReadActive(true);
  }
  ~OurReader() override { port_.Close(); }
  const char* Name() const override { return "ours"; }

 private:
  TComPort port_;
};

class PeerReader : public Reader {
 public:
  explicit PeerReader(const std::string& path) {
    port_.setPortName(QString::fromStdString(path));
    if (!port_.open(QIODevice::ReadWrite)) {
      std::fprintf(stderr, "QSerialPort cannot open %s: %s\n", path.c_str(),
                   port_.errorString().toLocal8Bit().constData());
      std::exit(1);
    }
    port_.setBaudRate(QSerialPort::Baud115200);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    QObject::connect(&port_, &QSerialPort::readyRead, [this] {
      const QByteArray data = port_.readAll();
      for (const char c : data) sink.Take(static_cast<uint8_t>(c));
    });
  }
  const char* Name() const override { return "QSerialPort"; }

 private:
  QSerialPort port_;
};

// Runs the event loop until `done` holds (checked after every event batch through a zero timer
// would cost CPU, so the writer thread asks for the end instead) or `bound` has passed.
void RunUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  QEventLoop loop;
  QTimer check;
  check.setInterval(20);
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  QTimer::singleShot(bound, &loop, &QEventLoop::quit);
  check.start();
  loop.exec();
}

// Writes count bytes (0, 1, 2, ...) one at a time, one every gapNs, stamping each in sentAt
// (when given) just before its write().
void WritePaced(testsupport::Pty& pty, size_t count, long gapNs,
                std::vector<Clock::time_point>* sentAt) {
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (size_t i = 0; i < count; ++i) {
    next.tv_nsec += gapNs;
    while (next.tv_nsec >= 1000000000L) next.tv_nsec -= 1000000000L, ++next.tv_sec;
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    const uint8_t b = static_cast<uint8_t>(i);
    if (sentAt != nullptr) (*sentAt)[i] = Clock::now();
    pty.Write(&b, 1);
  }
}

struct StreamResult {
  double cpuPercent = 0;    // receive side, % of one core
  double writerPercent = 0;
  uint64_t bytes = 0;
  bool ok = false;
};

// 1. The paced stream: `count` bytes, one per byte time.
StreamResult PacedStream(Reader& r, testsupport::Pty& pty, size_t count) {
  r.sink.Reset();
  std::atomic<double> writerCpu{0};
  std::atomic<bool> written{false};
  const double cpu0 = ProcessCpu();
  const auto t0 = Clock::now();
  std::thread writer([&] {
    const double w0 = ThreadCpu();
    WritePaced(pty, count, kByteTimeNs, nullptr);
    writerCpu.store(ThreadCpu() - w0);
    written.store(true);
  });
  RunUntil([&] { return written.load() && r.sink.received >= count; },
           std::chrono::milliseconds(static_cast<long>(count / kLineRate * 1000) + 10000));
  writer.join();
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  StreamResult s;
  s.writerPercent = writerCpu.load() / wall * 100.0;
  s.cpuPercent = (ProcessCpu() - cpu0 - writerCpu.load()) / wall * 100.0;
  s.bytes = r.sink.received;
  s.ok = r.sink.received == count && r.sink.wrong == 0;
  return s;
}

struct Latency {
  double p50 = 0, p99 = 0;
  bool ok = false;
};

// 2. One byte at a time on an idle line.
Latency IdleLatency(Reader& r, testsupport::Pty& pty) {
  r.sink.Reset();
  r.sink.handledAt.assign(kLatencyBytes, Clock::time_point{});
  r.sink.stamp = true;
  std::vector<Clock::time_point> sentAt(kLatencyBytes);
  std::atomic<bool> written{false};
  std::thread writer([&] {
    WritePaced(pty, kLatencyBytes, kIdleGapNs, &sentAt);
    written.store(true);
  });
  RunUntil([&] { return written.load() && r.sink.received >= kLatencyBytes; },
           std::chrono::seconds(30));
  writer.join();
  r.sink.stamp = false;
  Latency l;
  std::vector<double> us;
  for (size_t i = 0; i < std::min<uint64_t>(kLatencyBytes, r.sink.received); ++i) {
    us.push_back(std::chrono::duration<double, std::micro>(r.sink.handledAt[i] - sentAt[i]).count());
  }
  l.p50 = Percentile(us, 0.5);
  l.p99 = Percentile(us, 0.99);
  l.ok = r.sink.received == kLatencyBytes && r.sink.wrong == 0;
  return l;
}

// 3. The writer as fast as it can for `seconds`.
double Flood(Reader& r, testsupport::Pty& pty, double seconds, bool& ok) {
  r.sink.Reset();
  std::atomic<uint64_t> written{0};
  std::atomic<bool> done{false};
  const auto t0 = Clock::now();
  const auto tEnd = t0 + std::chrono::duration<double>(seconds);
  std::thread writer([&] {
    uint8_t chunk[4096];
    uint64_t seq = 0;
    while (Clock::now() < tEnd) {
      for (uint8_t& b : chunk) b = static_cast<uint8_t>(seq++);
      pty.Write(chunk, sizeof chunk);
      written.store(seq);
    }
    done.store(true);
  });
  RunUntil([&] { return done.load() && r.sink.received >= written.load(); },
           std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::duration<double>(seconds + 20)));
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  writer.join();
  ok = r.sink.received == written.load() && r.sink.wrong == 0;
  return static_cast<double>(r.sink.received) / wall;
}

struct Figures {
  StreamResult stream;
  Latency latency;
  double flood = 0;
  bool floodOk = false;
};

Figures Measure(Reader& r, testsupport::Pty& pty, double seconds) {
  Figures f;
  f.stream = PacedStream(r, pty, static_cast<size_t>(seconds * kLineRate));
  f.latency = IdleLatency(r, pty);
  f.flood = Flood(r, pty, 3.0, f.floodOk);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  prctl(PR_SET_TIMERSLACK, 1UL);
  QCoreApplication app(argc, argv);
  auto mainThread = std::make_shared<QtMainThread>();

  Figures ours, peer;
  {
    testsupport::Pty pty;
    PeerReader reader(pty.SlavePath());
    pty.ReleaseSlave();
    peer = Measure(reader, pty, seconds);
  }
  {
    testsupport::Pty pty;
    OurReader reader(pty.SlavePath(), mainThread);
    pty.ReleaseSlave();
    ours = Measure(reader, pty, seconds);
  }
  mainThread->Shutdown();

  const double cpuRatio = ours.stream.cpuPercent / std::max(peer.stream.cpuPercent, 1e-9);
  const double latRatio = ours.latency.p50 / std::max(peer.latency.p50, 1e-9);
  const bool ok = ours.stream.ok && peer.stream.ok && ours.latency.ok && peer.latency.ok &&
                  ours.floodOk && peer.floodOk;

  std::printf("\nReceive path through the Qt event loop, beside QSerialPort on the same kind of pty\n");
  std::printf("%-52s %12s %12s\n", "measure", "ours", "QSerialPort");
  std::printf("%-52s %12.1f %12.1f\n", "paced 115200 stream, receive-side CPU % of a core",
              ours.stream.cpuPercent, peer.stream.cpuPercent);
  std::printf("%-52s %12.1f %12.1f\n", "  writer thread's own CPU % (subtracted)",
              ours.stream.writerPercent, peer.stream.writerPercent);
  std::printf("%-52s %12llu %12llu\n", "  bytes received",
              static_cast<unsigned long long>(ours.stream.bytes),
              static_cast<unsigned long long>(peer.stream.bytes));
  std::printf("%-52s %12.1f %12.1f\n", "idle one-byte latency p50, us", ours.latency.p50,
              peer.latency.p50);
  std::printf("%-52s %12.1f %12.1f\n", "idle one-byte latency p99, us", ours.latency.p99,
              peer.latency.p99);
  std::printf("%-52s %12.0f %12.0f\n", "flood throughput, bytes/s", ours.flood, peer.flood);
  std::printf("%-52s %12s %12s\n", "every byte once and in order", ok ? "yes" : "NO", "");
  std::printf("\n");
  std::printf("METRIC qt_stream_cpu_percent %.1f - %%\n", ours.stream.cpuPercent);
  std::printf("METRIC qt_stream_cpu_peer_percent %.1f - %%\n", peer.stream.cpuPercent);
  std::printf("METRIC qt_stream_cpu_of_peer %.2f <=1.5 x\n", cpuRatio);
  std::printf("METRIC qt_idle_latency_p50_us %.1f - us\n", ours.latency.p50);
  std::printf("METRIC qt_idle_latency_p50_peer_us %.1f - us\n", peer.latency.p50);
  std::printf("METRIC qt_idle_latency_p50_of_peer %.2f <=1.2 x\n", latRatio);
  std::printf("METRIC qt_idle_latency_p99_us %.1f - us\n", ours.latency.p99);
  std::printf("METRIC qt_idle_latency_p99_peer_us %.1f - us\n", peer.latency.p99);
  std::printf("METRIC qt_flood_bytes_per_s %.0f >=115200 bytes/s\n", ours.flood);
  std::printf("METRIC qt_flood_peer_bytes_per_s %.0f - bytes/s\n", peer.flood);
  return ok ? 0 : 1;
}

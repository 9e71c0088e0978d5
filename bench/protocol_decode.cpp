// Decoding cost of the protocol component per received byte: a stream of realistic answers
// (weight answers and indicator contents of several terminals, back to back, some with an
// escaped or linked 0xFF) fed to ReadPacket one byte per call, as
// the port delivers it, with the component bound to an open, released port so that every
// answer is reported to a handler that reads it as a window would.
//
// Prints Google Benchmark's table, then
//   METRIC readkalmir_ns_per_byte <value> - ns
//   METRIC readbbs_ns_per_byte <value> - ns
//   METRIC readkalmir_allocations_per_byte <value> <=0 count
// Usage: bench_protocol_decode [google benchmark flags]

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "comport/ComPort.h"
#include "protocol/ComKalmir.h"
#include "protocol/Frames.h"
#include "tests/support/Pty.h"
#include "tests/support/TestMainThread.h"

// ---- counting heap allocations ----

namespace {
std::atomic<uint64_t> g_allocations{0};
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using Bytes = std::vector<uint8_t>;

// An open port on a pseudo-terminal, released, whose thread never delivers anything.
struct Line {
  Line() {
    ::setenv("QUILLET_COM16", pty.SlavePath().c_str(), 1);
    port.SetComNumber(16);
    port.ComProp().SetByteSize(TByteSize::bs8);
    port.SetTimeReceiveByte(3600000);
    port.SetMainThread(main);
    port.Open();
    pty.ReleaseSlave();
    if (!port.Connected()) {
      std::fprintf(stderr, "cannot open a port on a pseudo-terminal\n");
      std::exit(1);
    }
    port.SetReadActive(true);
  }
  testsupport::Pty pty;
  std::shared_ptr<testsupport::TestMainThread> main =
      std::make_shared<testsupport::TestMainThread>();
  TComPort port;
};

Line& TheLine() {
  static Line line;
  return line;
}

// Answers of four terminals: weight (packed BCD, status) and indicator content (eight bytes).
Bytes AnswerStream(TProtocol protocol, size_t answers) {
  std::mt19937 rng(42);
  Bytes stream;
  for (size_t i = 0; i < answers; ++i) {
    const auto net = static_cast<uint8_t>(1 + i % 4);
    Bytes payload;
    if (i % 2 == 0) {
      const unsigned weight = rng() % 1000000;
      payload = {net, 0xC3,
                 static_cast<uint8_t>(((weight / 100000) % 10) << 4 | (weight / 10000) % 10),
                 static_cast<uint8_t>(((weight / 1000) % 10) << 4 | (weight / 100) % 10),
                 static_cast<uint8_t>(((weight / 10) % 10) << 4 | weight % 10),
                 static_cast<uint8_t>(rng() % 16)};
    } else {
      payload = {net, 0xC6};
      for (int d = 0; d < 8; ++d) payload.push_back(static_cast<uint8_t>(rng()));
      if (i % 10 == 1) payload[5] = 0xFF;  // segments all lit: an escaped or linked byte
    }
    const Bytes frame = protocol == TProtocol::KALMIR ? kalmir::BuildStuffedFrame(payload)
                                                      : kalmir::BuildLinkedFrame(payload);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  return stream;
}

struct Decoder {
  explicit Decoder(TProtocol protocol) {
    k.SetComPort(&TheLine().port);
    k.SetProtocol(protocol);
    k.SetOnNewPacketRead([this](std::span<const uint8_t> Value, uint8_t ColByte, bool Find) {
      // What a window reads: the command code and the first data bytes.
      if (Find && ColByte >= 2) checksum += Value[1] + Value[2] + Value[3];
      ++answers;
    });
  }
  void Feed(const Bytes& stream) {
    for (uint8_t b : stream) {
      buffer[0] = b;
      k.ReadPacket(buffer, 1, 0);
    }
  }
  TComKalmir k;
  std::array<uint8_t, 255> buffer{};
  uint64_t answers = 0;
  uint64_t checksum = 0;
};

constexpr size_t kAnswers = 1000;

void DecodeBench(benchmark::State& state, TProtocol protocol) {
  const Bytes stream = AnswerStream(protocol, kAnswers);
  Decoder d(protocol);
  for (auto _ : state) {
    d.Feed(stream);
    benchmark::DoNotOptimize(d.checksum);
  }
  if (d.answers != kAnswers * state.iterations()) {
    state.SkipWithError("answers lost");
  }
  state.SetBytesProcessed(static_cast<int64_t>(stream.size() * state.iterations()));
  state.counters["bytes_per_pass"] = static_cast<double>(stream.size());
}

void BM_ReadKalmir(benchmark::State& state) { DecodeBench(state, TProtocol::KALMIR); }
void BM_ReadBBS(benchmark::State& state) { DecodeBench(state, TProtocol::BBS); }
BENCHMARK(BM_ReadKalmir)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadBBS)->Unit(benchmark::kMicrosecond);

// Collects the CPU nanoseconds per byte of each benchmark while the console shows the table
// (CPU time: the machine may be shared, and the cost is what the main thread spends).
class MetricReporter : public benchmark::ConsoleReporter {
 public:
  // No colours: escape codes would run into the METRIC lines printed after the table.
  MetricReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto bytes = run.counters.find("bytes_per_pass");
      if (bytes == run.counters.end() || bytes->second.value <= 0) continue;
      const double ns = run.GetAdjustedCPUTime() *
                        (benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                         benchmark::GetTimeUnitMultiplier(run.time_unit));
      nsPerByte[run.run_name.function_name] = ns / bytes->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> nsPerByte;
};

double AllocationsPerByte() {
  const Bytes stream = AnswerStream(TProtocol::KALMIR, kAnswers);
  Decoder d(TProtocol::KALMIR);
  d.Feed(stream);  // warm up
  const uint64_t before = g_allocations.load();
  d.Feed(stream);
  return static_cast<double>(g_allocations.load() - before) / static_cast<double>(stream.size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MetricReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double allocations = AllocationsPerByte();
  std::fflush(stdout);
  if (auto it = reporter.nsPerByte.find("BM_ReadKalmir"); it != reporter.nsPerByte.end()) {
    std::printf("METRIC readkalmir_ns_per_byte %.2f - ns\n", it->second);
  }
  if (auto it = reporter.nsPerByte.find("BM_ReadBBS"); it != reporter.nsPerByte.end()) {
    std::printf("METRIC readbbs_ns_per_byte %.2f - ns\n", it->second);
  }
  std::printf("METRIC readkalmir_allocations_per_byte %.4f <=0 count\n", allocations);
  benchmark::Shutdown();
  return 0;
}

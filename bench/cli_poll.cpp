// quillet-cli poll against a simulated terminal that answers at once, beside the weight window's
// cycle bound: at most 1 / (answer time + 50 ms) exchanges per second, with the answer time
// measured by a minimal loop (write the request to the pty, read until the answer's end marker)
// against the same simulator, before and after, as bench_weight_cycle does. Weight only
// (RX-12/19) and weight and indicator in turn (RX-47). The rate is taken from the times the
// exchange lines arrive, first to last.
// Goal: at least 0.95 of the bound. Usage: bench_cli_poll [exchanges-per-mode] (default 200)
// Prints a table and one "METRIC <name> <value> <goal> <unit>" line per figure.

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "protocol/Frames.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FrameReader.h"

#ifndef QUILLET_CLI_PROGRAM
#error "QUILLET_CLI_PROGRAM must name the quillet-cli program"
#endif
#ifndef KALMIR_SIM_PROGRAM
#error "KALMIR_SIM_PROGRAM must name the simulator program"
#endif

namespace {

using benchsupport::Now;
constexpr uint8_t kNet = 5;
constexpr double kPauseS = 0.050;

// Mean answer time of `rounds` requests with this command code; failures counted.
double AnswerTime(const std::string& path, uint8_t command, int rounds, int* failures) {
  const int fd = testsupport::OpenRawLine(path);
  if (fd < 0) {
    *failures += rounds;
    return 0;
  }
  const std::vector<uint8_t> request = kalmir::BuildStuffedFrame(std::vector<uint8_t>{kNet, command});
  double sum = 0;
  int ok = 0;
  for (int i = 0; i < rounds; ++i) {
    const double start = Now();
    if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()) ||
        !testsupport::ReadFrameEnd(fd, std::chrono::seconds(1))) {
      ++*failures;
      tcflush(fd, TCIOFLUSH);
      continue;
    }
    sum += Now() - start;
    ++ok;
  }
  ::close(fd);
  return ok > 0 ? sum / ok : 0;
}

struct PollRun {
  int lines = 0;
  int failed = 0;
  double rate = 0;
  int code = -1;
};

PollRun RunPoll(const std::string& path, bool rx47, int count) {
  PollRun r;
  testsupport::ChildProcess child(
      {QUILLET_CLI_PROGRAM, "poll", "--port", path, "--net", std::to_string(kNet), "--type",
       rx47 ? "rx47" : "rx1219", "--count", std::to_string(count), "--json"},
      benchsupport::ProgramOptions());
  if (!child.Started()) return r;
  std::vector<testsupport::ChildProcess::Clock::time_point> times;
  std::string line;
  testsupport::ChildProcess::Clock::time_point arrived;
  while (child.ReadLine(&line, std::chrono::seconds(120), &arrived)) {
    if (line.find("\"summary\"") != std::string::npos) continue;
    ++r.lines;
    if (line.find("\"ok\":false") != std::string::npos) ++r.failed;
    times.push_back(arrived);
  }
  r.code = benchsupport::ExitCode(child.Wait(std::chrono::minutes(10)));
  // The first exchanges include the program's start; the rate is taken from the tenth line on.
  const size_t first = std::min<size_t>(10, times.size() > 1 ? times.size() - 2 : 0);
  if (times.size() > first + 1) {
    r.rate = static_cast<double>(times.size() - 1 - first) /
             benchsupport::Seconds(times.back() - times[first]);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(20, std::atoi(argv[1])) : 200;
  benchsupport::SimProgram sim;
  if (!sim.Start(KALMIR_SIM_PROGRAM, kNet)) {
    std::fprintf(stderr, "cannot start %s\n", KALMIR_SIM_PROGRAM);
    return 1;
  }
  constexpr int kRounds = 300;
  int failures = 0;
  const double wBefore = AnswerTime(sim.Path(), 0xC3, kRounds, &failures);
  const double iBefore = AnswerTime(sim.Path(), 0xC6, kRounds, &failures);
  const PollRun weightOnly = RunPoll(sim.Path(), false, count);
  const PollRun alternating = RunPoll(sim.Path(), true, count);
  const double wAfter = AnswerTime(sim.Path(), 0xC3, kRounds, &failures);
  const double iAfter = AnswerTime(sim.Path(), 0xC6, kRounds, &failures);
  const double tWeight = (wBefore + wAfter) / 2;
  const double tIndicator = (iBefore + iAfter) / 2;

  struct Row {
    const char* name;
    const char* metric;
    PollRun r;
    double answer_s;
  } rows[] = {
      {"RX-12/19 (weight only)", "cli_poll", weightOnly, tWeight},
      {"RX-47 (weight, indicator)", "cli_poll_rx47", alternating, (tWeight + tIndicator) / 2},
  };
  std::printf("quillet-cli poll against a simulated terminal that answers at once, %d exchanges a mode\n",
              count);
  std::printf("answer time, minimal loop of %d requests: weight %.3f ms, indicator %.3f ms; %d failed\n",
              kRounds, tWeight * 1e3, tIndicator * 1e3, failures);
  std::printf("%-26s %6s %7s %9s %9s %9s %5s\n", "mode", "lines", "failed", "rate/s", "bound/s",
              "of bound", "exit");
  bool ok = failures == 0;
  for (const Row& row : rows) {
    const double bound = 1.0 / (row.answer_s + kPauseS);
    std::printf("%-26s %6d %7d %9.3f %9.3f %8.2f%% %5d\n", row.name, row.r.lines, row.r.failed,
                row.r.rate, bound, 100.0 * row.r.rate / bound, row.r.code);
    ok = ok && row.r.code == 0 && row.r.lines == count;
  }
  for (const Row& row : rows) {
    const double bound = 1.0 / (row.answer_s + kPauseS);
    std::printf("METRIC %s_exchanges_per_s %.3f >=%.3f exchanges/s\n", row.metric, row.r.rate, 0.95 * bound);
    std::printf("METRIC %s_bound_per_s %.3f - exchanges/s\n", row.metric, bound);
    std::printf("METRIC %s_of_bound %.3f >=0.95 ratio\n", row.metric, row.r.rate / bound);
    std::printf("METRIC %s_failures %d <=0 count\n", row.metric, row.r.failed);
  }
  return ok ? 0 : 1;
}

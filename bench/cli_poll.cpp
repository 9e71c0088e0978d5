// quillet-cli poll against a simulated terminal that answers at once, beside the weight window's
// cycle bound: at most 1 / (answer time + 50 ms) exchanges per second, with the answer time
// measured by a minimal loop (write the request to the pty, read until the answer's end marker)
// against the same simulator, before and after, as bench_weight_cycle does. Weight only
// (RX-12/19) and weight and indicator in turn (RX-47). The rate is taken from the times the
// exchange lines arrive, first to last.
// Goal: at least 0.95 of the bound. Usage: bench_cli_poll [exchanges-per-mode] (default 200)
// Prints a table and one "METRIC <name> <value> <goal> <unit>" line per figure.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/cli_support.h"
#include "protocol/Frames.h"

#ifndef QUILLET_CLI_PROGRAM
#error "QUILLET_CLI_PROGRAM must name the quillet-cli program"
#endif
#ifndef KALMIR_SIM_PROGRAM
#error "KALMIR_SIM_PROGRAM must name the simulator program"
#endif

namespace {

using clibench::Now;
constexpr uint8_t kNet = 5;
constexpr double kPauseS = 0.050;

bool ReadAnswer(int fd, double deadline) {
  bool started = false;
  bool body = false;
  bool lastFF = false;
  uint8_t buf[256];
  for (;;) {
    const double left = deadline - Now();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) continue;
    for (ssize_t i = 0; i < n; ++i) {
      const uint8_t b = buf[i];
      if (!started) {
        started = b == 0xFF;
        continue;
      }
      if (b == 0xFF) {
        if (lastFF && body) return true;
        lastFF = true;
      } else {
        body = true;
        lastFF = false;
      }
    }
  }
}

// Mean answer time of `rounds` requests with this command code; failures counted.
double AnswerTime(const std::string& path, uint8_t command, int rounds, int* failures) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *failures += rounds;
    return 0;
  }
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
  tcflush(fd, TCIOFLUSH);
  const std::vector<uint8_t> request = kalmir::BuildStuffedFrame(std::vector<uint8_t>{kNet, command});
  double sum = 0;
  int ok = 0;
  for (int i = 0; i < rounds; ++i) {
    const double start = Now();
    if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()) ||
        !ReadAnswer(fd, start + 1.0)) {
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
  clibench::Child child({QUILLET_CLI_PROGRAM, "poll", "--port", path, "--net", std::to_string(kNet),
                         "--type", rx47 ? "rx47" : "rx1219", "--count", std::to_string(count),
                         "--json"});
  if (!child.Started()) return r;
  std::vector<double> times;
  clibench::Line line;
  while (child.ReadLine(&line, Now() + 120)) {
    if (line.text.find("\"summary\"") != std::string::npos) continue;
    ++r.lines;
    if (line.text.find("\"ok\":false") != std::string::npos) ++r.failed;
    times.push_back(line.time);
  }
  double ended = 0;
  r.code = child.Wait(&ended);
  // The first exchanges include the program's start; the rate is taken from the tenth line on.
  const size_t first = std::min<size_t>(10, times.size() > 1 ? times.size() - 2 : 0);
  if (times.size() > first + 1) {
    r.rate = static_cast<double>(times.size() - 1 - first) / (times.back() - times[first]);
  }
  return r;
}

// The simulator in a process of its own, as the weight window's benchmark runs it.
class SimProcess {
 public:
  bool Start() {
    child_ = std::make_unique<clibench::Child>(std::vector<std::string>{
        KALMIR_SIM_PROGRAM, "--net", std::to_string(kNet), "--type", "rx47", "--weight", "123.45",
        "--indicator", "123.45", "--quiet"});
    clibench::Line line;
    if (!child_->Started() || !child_->ReadLine(&line, Now() + 10)) return false;
    path_ = line.text;
    return !path_.empty();
  }
  const std::string& Path() const { return path_; }

 private:
  std::unique_ptr<clibench::Child> child_;
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(20, std::atoi(argv[1])) : 200;
  SimProcess sim;
  if (!sim.Start()) {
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

#pragma once
// Shared by the benchmarks: the monotonic clock and the process's CPU time in seconds, and the
// simulator program in a process of its own, answering on the device whose path it printed.

#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace benchsupport {

inline double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU time of the whole process (all its threads).
inline double ProcessCpu() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Seconds between two times of the child-process helper's clock.
inline double Seconds(testsupport::ChildProcess::Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// How the benchmarks run a program: its standard error stays the benchmark's, and one still
// running at the end is asked to stop (SIGTERM).
inline testsupport::ChildOptions ProgramOptions() {
  testsupport::ChildOptions options;
  options.read_stderr = false;
  options.stop_signal = SIGTERM;
  return options;
}

// The exit code of a program waited for, or -1 (killed by a signal, or still running).
inline int ExitCode(std::optional<int> status) {
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// The simulator program as a process of its own (so that its CPU time is not the benchmark's):
// an RX-47 at network number `net` answering at once, weight and indicator 123.45. Ended by
// SIGTERM when this object goes; its standard error stays the benchmark's.
class SimProgram {
 public:
  // False when the program could not start or printed no device path within 10 s.
  // extra: further options of the simulator ("--echo").
  bool Start(const char* program, uint8_t net, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {
        program,    "--net",  std::to_string(net), "--type", "rx47",
        "--weight", "123.45", "--indicator",       "123.45", "--quiet"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    child_ = std::make_unique<testsupport::ChildProcess>(std::move(argv), ProgramOptions());
    return child_->Started() && child_->ReadLine(&path_, std::chrono::seconds(10)) &&
           !path_.empty();
  }
  const std::string& Path() const { return path_; }

 private:
  std::unique_ptr<testsupport::ChildProcess> child_;
  std::string path_;
};

}  // namespace benchsupport

// quillet-cli scan of all 256 network numbers at one rate on a line where no terminal answers
// (a simulated terminal set to another rate): the whole run, program start to exit, against the
// goal of at most 1.1 times 256 time-outs. The time-out is the search's default, 100 ms, unless
// given: bench_cli_scan [time-out-ms].
// Prints a table and one "METRIC <name> <value> <goal> <unit>" line per figure.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "tests/support/ChildProcess.h"
#include "tools/kalmir-sim/KalmirSim.h"

#ifndef QUILLET_CLI_PROGRAM
#error "QUILLET_CLI_PROGRAM must name the quillet-cli program"
#endif

int main(int argc, char** argv) {
  const int timeoutMs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  kalmir::SimOptions o;
  o.net = 7;
  o.line_rate = 9600;  // the scan tries 19200 only: nobody answers
  kalmir::KalmirSim sim(o);
  std::string error;
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "cannot start the simulator: %s\n", error.c_str());
    return 1;
  }
  testsupport::ChildProcess child({QUILLET_CLI_PROGRAM, "scan", "--port", sim.SlavePath(), "--rate",
                                   "19200", "--timeout", std::to_string(timeoutMs), "--json"},
                                  benchsupport::ProgramOptions());
  if (!child.Started()) return 1;
  std::string line;
  std::string summary;
  while (child.ReadLine(&line, std::chrono::seconds(600))) summary = line;
  const int code = benchsupport::ExitCode(child.Wait(std::chrono::minutes(10)));
  const auto ended = testsupport::ChildProcess::Clock::now();
  const double seconds = benchsupport::Seconds(ended - child.StartTime());
  const double bound = 1.1 * 256 * timeoutMs / 1000.0;
  const double perTry = seconds / 256 * 1000;
  const uint64_t requests = sim.Counters().frames;
  std::printf("scan of 256 network numbers at 19200 bit/s, nobody answering, time-out %d ms\n", timeoutMs);
  std::printf("exit %d; %.3f s in all (%.2f ms a try, time-out %d ms); goal <= %.3f s; %llu requests "
              "seen by the terminal\nsummary: %s\n",
              code, seconds, perTry, timeoutMs, bound, static_cast<unsigned long long>(requests),
              summary.c_str());
  std::printf("METRIC cli_scan_256_seconds %.3f <=%.3f s\n", seconds, bound);
  std::printf("METRIC cli_scan_ms_per_try %.2f - ms\n", perTry);
  std::printf("METRIC cli_scan_of_timeouts %.3f <=1.1 x\n", seconds / (256 * timeoutMs / 1000.0));
  std::printf("METRIC cli_scan_requests %llu =256 count\n", static_cast<unsigned long long>(requests));
  // A scan that finds nobody ends with 1.
  return code == 1 && requests == 256 ? 0 : 1;
}

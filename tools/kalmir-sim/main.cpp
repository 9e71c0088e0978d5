// kalmir-sim: a simulated Kalmir terminal on a pseudo-terminal, until SIGINT or SIGTERM.

#include <signal.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "tools/kalmir-sim/KalmirSim.h"
#include "tools/kalmir-sim/SimCommandLine.h"

#ifndef KALMIR_SIM_VERSION
// Runs the simulator as a command-line program: it reads the options, blocks the stop signals,
// starts the simulator and prints the device path. The main thread then wakes every 200 ms to
// report a closed or reopened device, until a signal arrives. It stops the simulator before
// reading the counters for the closing summary. The exit status is 2 for a bad command line, 1
// when the start fails and 0 otherwise.
#define KALMIR_SIM_VERSION "unknown"
#endif

namespace {

std::string TypeName(kalmir::SimType type) {
  return type == kalmir::SimType::RX47 ? "RX-47" : "RX-12/19";
}

std::string WeightDescription(const kalmir::SimWeight& w) {
  // Raw bytes take precedence: when they are set, the value, decimals and ramp are not shown.
  if (w.raw) return "weight bytes " + kalmir::HexBytes(*w.raw);
  return "weight " + kalmir::WeightText(w.value, w.decimals) + (w.ramp ? " (ramp)" : "");
}

std::string Describe(const kalmir::SimOptions& o) {
  std::string s;
  if (o.others.empty()) {
    s = TypeName(o.type) + " terminal, network " + std::to_string(o.net);
    if (o.line_rate != 0) s += ", " + std::to_string(o.line_rate) + " bit/s";
    s += ", " + WeightDescription(o.weight);
  } else {
    // The options themselves describe the first terminal and others holds the rest, hence the one
    // added to the count.
    s = std::to_string(o.others.size() + 1) + " terminals on one line: network " +
        std::to_string(o.net) + " " + TypeName(o.type) + " " + WeightDescription(o.weight);
    for (const auto& t : o.others) {
      s += "; network " + std::to_string(t.net) + " " + TypeName(t.type) + " " +
           WeightDescription(t.weight);
    }
    if (o.line_rate != 0) s += "; " + std::to_string(o.line_rate) + " bit/s";
  }
  if (o.echo) s += ", line echo";
  // An RX1219 is described with one module, whatever io.modules says.
  const int modules = o.type == kalmir::SimType::RX1219 ? 1 : o.io.modules;
  s += ", " + std::to_string(modules) + (modules == 1 ? " I/O module" : " I/O modules");
  // A cycle hides the single kind here because PickFault ignores kind whenever the cycle has
  // entries.
  if (!o.faults.cycle.empty()) {
    s += ", faults in turn:";
    for (auto f : o.faults.cycle) s += std::string(" ") + kalmir::SimFaultName(f);
  } else if (o.faults.kind != kalmir::SimFault::None) {
    s += std::string(", fault ") + kalmir::SimFaultName(o.faults.kind);
  }
  if ((!o.faults.cycle.empty() || o.faults.kind != kalmir::SimFault::None) && o.faults.every > 1) {
    s += " on every " + std::to_string(o.faults.every) + "th answer";
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  kalmir::SimCommandLine cl;
  std::string error;
  const std::string program = "kalmir-sim";
  if (!kalmir::ParseSimCommandLine(argc, argv, &cl, &error)) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
    return 2;
  }
  if (cl.help) {
    std::fputs(kalmir::SimUsage(program).c_str(), stdout);
    return 0;
  }
  if (cl.version) {
    std::printf("%s %s\n", program.c_str(), KALMIR_SIM_VERSION);
    return 0;
  }

  // The signals that end the program are taken by sigwait below; the simulator's thread
  // inherits the mask and never sees them. A reader of --capture - going away is not fatal.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  // Must come before Start: a thread created earlier would keep these signals unblocked, and one
  // delivered there would end the process without cleanup or summary.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  kalmir::KalmirSim sim(cl.options);
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "%s: cannot start: %s\n", program.c_str(), error.c_str());
    return 1;
  }
  std::printf("%s\n", sim.DevicePath().c_str());
  // Stdout into a pipe is fully buffered, so without the flush a script waiting for the path would
  // see nothing yet.
  std::fflush(stdout);
  if (!cl.quiet) {
    std::string where = sim.SlavePath();
    if (!sim.LinkPath().empty()) where += " (link " + sim.LinkPath() + ")";
    std::fprintf(stderr, "%s: %s, on %s. Ctrl+C stops.\n", program.c_str(),
                 Describe(cl.options).c_str(), where.c_str());
  }

  std::string last_slave = sim.SlavePath();
  int sig = 0;
  const timespec tick{0, 200 * 1000 * 1000};
  for (;;) {
    // Returns -1 on a timeout or an interruption, so anything not above zero falls through to the
    // device check.
    sig = sigtimedwait(&stop_signals, nullptr, &tick);
    if (sig > 0) break;
    // Tell the user when a hang-up closed the device or a new one was opened.
    const std::string slave = sim.SlavePath();
    // Compares names between ticks, so a close and reopen within one tick shows only as a
    // reopening, and only if the new name differs.
    if (slave != last_slave && !cl.quiet) {
      if (slave.empty()) {
        std::fprintf(stderr, "%s: device closed (hang-up)\n", program.c_str());
      } else {
        std::fprintf(stderr, "%s: device reopened as %s\n", program.c_str(), slave.c_str());
      }
    }
    last_slave = slave;
  }

  sim.Stop();  // the exchange in progress ends first, so that the counts are final
  const kalmir::SimCounters c = sim.Counters();
  if (!cl.quiet) {
    uint64_t faulted = 0;
    // Starts at 1, so whatever is counted in slot 0 is not reported as spoilt.
    for (size_t k = 1; k < kalmir::kSimFaultCount; ++k) faulted += c.faulted[k];
    // The casts match %llu, as uint64_t may be unsigned long on 64-bit platforms.
    std::fprintf(stderr, "%s: stopped; %llu requests, %llu answers, %llu spoilt on purpose\n",
                 program.c_str(), static_cast<unsigned long long>(c.requests),
                 static_cast<unsigned long long>(c.answers),
                 static_cast<unsigned long long>(faulted));
    const kalmir::SimOptions& o = cl.options;
    // Printed even when the count is zero, since zero is what shows that a listener stayed silent.
    if (!o.tap_path.empty() || !o.tap_requests_path.empty() || !o.tap_answers_path.empty()) {
      std::fprintf(stderr, "%s: listening posts: %llu bytes written to them by a listener\n",
                   program.c_str(), static_cast<unsigned long long>(c.tap_written));
    }
  }
  return 0;
}

// quillet-cli's start: the command line read, the run set up, and the command it names run.
// quillet-cli is the terminal protocol from scripts and production lines, and the terminal
// search, built on the Qt-free layers only: the port, the protocol component, the windows'
// arithmetic (quillet_window_logic) and the search engine, with a main loop of its own (CliLoop).
// Its commands are in Requests.cpp, Poll.cpp, Check.cpp and PortCommands.cpp; all it writes goes through
// the reporter (Reporter.h).

#include <memory>
#include <string>

#include "tools/quillet-cli/Commands.h"
#include "tools/quillet-cli/ExitCodes.h"
#include "tools/quillet-cli/Platform.h"
#include "tools/quillet-cli/Reporter.h"
#include "tools/quillet-cli/Setup.h"

#ifndef QUILLET_VERSION
#define QUILLET_VERSION "unknown"
#endif

namespace {

// The run, kept for the stop watch once main has returned.
cli::Run* g_run = nullptr;

}  // namespace

int main(int argc, char** argv) {
  using namespace cli;
  StartProcess(&argc, &argv);
  cli::Options opt;
  std::string error;
  if (!cli::ParseOptions(argc, argv, &opt, &error)) {
    Err(error);
    return kExitUsage;
  }
  if (opt.help) {
    WriteOut(cli::Usage());
    return ExitStatus(0);
  }
  if (opt.version) {
    Out(std::string(kProgram) + " " + QUILLET_VERSION);
    return ExitStatus(0);
  }
  if (opt.command == cli::Command::Ports) return ExitStatus(Ports(opt));

  // Every thread started from here on leaves the stop requests to the stop watch.
  HoldStopRequests();

  auto run = std::make_unique<Run>();
  Run& r = *run;
  r.opt = opt;
  g_outLoop = &r.loop;
  if (!ResolveLine(opt, &r.line, &error)) {
    Err("settings: " + error);
    return kExitUsage;
  }
  const bool io = opt.command == cli::Command::Inputs || opt.command == cli::Command::Outputs ||
                  opt.command == cli::Command::Send;
  r.line.timeoutMs = opt.timeoutMs.value_or(io ? kIoTimeoutMs : kWeightTimeoutMs);
  if (opt.command == cli::Command::Send || (opt.command == cli::Command::Outputs && opt.setOutputs)) {
    const int bad = opt.command == cli::Command::Send ? PrepareSend(r) : PrepareOutputs(r);
    if (bad >= 0) return bad;
  }
  if (opt.junit) {
    // A JUnit file that cannot be made is known before the terminal is touched: a folder, a
    // missing or closed folder, a write-protected file (see files::CheckWritable), a FIFO
    // nobody reads.
    r.junit = std::make_unique<files::TAtomicFile>(*opt.junit);
    if (!r.junit->Open()) {
      Err("--junit: " + *opt.junit + ": " + r.junit->Error());
      return kExitOutput;
    }
  }
  StartStopWatch([&r](int status) {
    r.loop.Post([&r, status] {
      r.interruptCode = status;
      if (r.onInterrupt) {
        auto handler = r.onInterrupt;
        handler();
      } else {
        r.Finish(r.interruptCode);
      }
    });
  });

  int code = 0;
  if (opt.command == cli::Command::Scan) {
    code = Scan(r);
  } else if (opt.command == cli::Command::Monitor) {
    code = Monitor(r);  // opens its ports for listening only
  } else {
    r.link = std::make_unique<cli::Link>(r.loop, r.line);
    std::string reason;
    if (!r.link->Open(&reason)) {
      Err("the port will not open: " + reason);
      if (opt.json) {
        OutJson(JsonObject().Str("command", cli::CommandName(opt.command)).Bool("ok", false)
                .Int("net", r.Net()).Str("reason", "port").Str("error", reason).Text());
      }
      code = kExitPort;
    } else {
      switch (opt.command) {
        case cli::Command::Weight: Weight(r); break;
        case cli::Command::Indicator: Indicator(r); break;
        case cli::Command::Inputs: Inputs(r); break;
        case cli::Command::Outputs: Outputs(r); break;
        case cli::Command::Send: Send(r); break;
        case cli::Command::Poll: Poll(r); break;
        case cli::Command::Check: Check(r); break;
        default: break;
      }
      code = r.loop.Run();
      r.link.reset();  // closes the port while the loop still stands
    }
  }
  // A JUnit file not written whole leaves nothing behind (its temporary file removed).
  r.junit.reset();
  // Receive threads that are still handing over are released; the loop goes with the program.
  r.loop.Shutdown();
  g_outLoop = nullptr;
  g_run = run.release();  // the signal thread refers to it until the process ends
  return ExitStatus(code);
}

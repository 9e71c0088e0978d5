// quillet-cli on Linux: the stop signals taken by a thread of their own (see Platform.h).

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "tools/quillet-cli/Platform.h"

namespace cli {

namespace {

// The signals that end a command: Ctrl+C, SIGTERM, and SIGHUP (the terminal or session gone).
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void StartProcess(int* argc, char*** argv) {
  (void)argc;
  (void)argv;
  // A reader that has gone shows as EPIPE from write, handled where the output is written.
  signal(SIGPIPE, SIG_IGN);
}

void HoldStopRequests() {
  const sigset_t stop = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
}

void StartStopWatch(std::function<void(int status)> stop) {
  std::thread([stop = std::move(stop)] {
    const sigset_t set = StopSignals();
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      stop(128 + sig);
    }
  }).detach();
}

long WriteStdout(const char* data, size_t size) {
  return static_cast<long>(::write(STDOUT_FILENO, data, size));
}

void WaitStdoutWritable() {
  pollfd p{STDOUT_FILENO, POLLOUT, 0};
  ::poll(&p, 1, -1);
}

int EndByBrokenPipe() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
  signal(SIGPIPE, SIG_DFL);
  raise(SIGPIPE);
  return 128 + SIGPIPE;
}

bool ErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

std::string HostName() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

void SetEnvironment(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace cli

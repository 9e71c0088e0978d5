// quillet-cli's reporter: standard output written with write(2), standard error, the exit status.

#include "tools/quillet-cli/Reporter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "tools/quillet-cli/CliLoop.h"
#include "tools/quillet-cli/ExitCodes.h"
#include "tools/quillet-cli/Platform.h"
#include "tools/quillet-cli/Printable.h"

namespace cli {

// Standard output is written with write(2), so that a failed write is seen at once and its errno
// is the real one. The first failure ends the program (see ExitStatus): nothing more is written
// and the loop, when one runs, stops after the job under way.
namespace {
int g_outErrno = 0;
}  // namespace
CliLoop* g_outLoop = nullptr;

void WriteOut(std::string_view text) {
  if (g_outErrno != 0) return;
  while (!text.empty()) {
    const long n = WriteStdout(text.data(), text.size());
    if (n >= 0) {
      text.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {  // an output left non-blocking by whoever started us
      WaitStdoutWritable();
      continue;
    }
    g_outErrno = errno;
    if (g_outLoop != nullptr) g_outLoop->Quit(kExitOutput);
    return;
  }
}

void Out(const std::string& line) { WriteOut(Printable(line) + "\n"); }

void OutJson(const std::string& line) { WriteOut(line + "\n"); }

void Err(const std::string& line) {
  std::fputs((std::string(kProgram) + ": " + Printable(line) + "\n").c_str(), stderr);
  std::fflush(stderr);
}

void Progress(const std::string& line) {
  std::fputs(("\r" + std::string(kProgram) + ": " + Printable(line) + "\033[K").c_str(), stderr);
  std::fflush(stderr);
}

void ClearProgress() { std::fputs("\r\033[K", stderr); }

// The exit status: code, unless standard output could not be written. A reader that has gone
// (EPIPE) ends the program as it ends other tools, by SIGPIPE and without a word; any other
// error is told with its reason and ends it with a status of its own.
int ExitStatus(int code) {
  if (g_outErrno == EPIPE) {
    return EndByBrokenPipe();
  }
  if (g_outErrno != 0) {
    Err("standard output: " + std::string(std::strerror(g_outErrno)));
    return kExitOutput;
  }
  return code;
}

}  // namespace cli

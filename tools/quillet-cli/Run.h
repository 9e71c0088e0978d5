#pragma once
// One run of quillet-cli: the options, the line, the loop and the link a command works with, and
// how a command ends (a failed exchange told, the loop quit with the exit status).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/AtomicFile.h"
#include "tools/quillet-cli/AnswerText.h"
#include "tools/quillet-cli/CliLoop.h"
#include "tools/quillet-cli/CliOptions.h"
#include "tools/quillet-cli/ExitCodes.h"
#include "tools/quillet-cli/JUnit.h"
#include "tools/quillet-cli/Json.h"
#include "tools/quillet-cli/Link.h"
#include "tools/quillet-cli/Reporter.h"
#include "tools/quillet-cli/Judgement.h"

namespace cli {

struct Run {
  cli::Options opt;
  cli::LineConfig line;
  cli::CliLoop loop;
  std::unique_ptr<cli::Link> link;
  // What an interruption does for the command under way (default: end with 130).
  std::function<void()> onInterrupt;
  int interruptCode = kExitInterrupted;
  std::vector<uint8_t> payload;  // send, outputs --set: the request checked before opening
  std::vector<uint8_t> written;  // outputs --set: the module bytes written
  size_t given = 0;              // outputs --set: of which given on the command line
  std::unique_ptr<files::TAtomicFile> junit;  // check --junit: made before the port is opened

  uint8_t Net() const { return line.params.NetNum; }
  // "COM2 (/dev/ttyS1)", or the device alone when it was given by path.
  std::string PortText() const {
    return line.label == line.device ? line.device : line.label + " (" + line.device + ")";
  }
  std::string Where() const { return PortText() + ", net " + std::to_string(Net()); }

  // A failed exchange: the reason on stderr, and in JSON mode the object on stdout.
  int Fail(const char* request, const Judgement& v, const Reply* reply = nullptr) {
    Err(std::string(request) + ": " + v.Text() + " (" + Where() + ")");
    if (opt.json) {
      JsonObject j;
      j.Str("command", cli::CommandName(opt.command)).Bool("ok", false).Int("net", Net());
      j.Str("reason", cli::FailureCode(v.failure)).Str("error", v.Text());
      if (reply != nullptr && !reply->raw.empty()) j.Str("raw", Hex(reply->raw));
      OutJson(j.Text());
    }
    return kExitNoAnswer;
  }

  void Finish(int code) { loop.Quit(code); }
};

}  // namespace cli

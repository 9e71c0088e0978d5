// quillet-cli's commands about a port rather than one terminal: scan (the search engine on the
// port) and ports (the ports there now, with their COM numbers).

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "comport/ports/PortNames.h"
#include "search/TerminalSearch.h"
#include "tools/quillet-cli/Commands.h"
#include "tools/quillet-cli/Platform.h"
#include "tools/quillet-cli/ReasonText.h"

namespace cli {

// Searches a port for terminals, and lists the ports that are present. Scan turns the command's
// options into the search's, sets the engine's callbacks, posts the start to the loop and runs the
// loop; OnFinished chooses the exit status and hands it to Finish. Finds go to standard output,
// while progress and the text summary go to standard error, so the progress line must be cleared
// before anything else is told. Ports needs neither engine nor loop and returns its status
// directly.
int Scan(Run& r) {
  search::Options o;
  o.comNumber = r.line.comNumber;
  // Without this option the engine's own list of rates stays; with it the list is replaced by the
  // one rate. The parities below work alike, and there the wish for all of them wins over a single
  // one.
  if (r.opt.rate) o.rates = {*r.opt.rate};
  if (r.opt.allParities) {
    o.parities.assign(search::kParities.begin(), search::kParities.end());
  } else if (r.opt.parity) {
    o.parities = {*r.opt.parity};
  }
  o.stopBits = r.line.params.StopBits;
  // netLast is read without a test of its own, so whoever fills the options must set both ends of
  // the range together.
  if (r.opt.netFirst) {
    o.firstNet = *r.opt.netFirst;
    o.lastNet = *r.opt.netLast;
  }
  o.timeoutMs = r.opt.timeoutMs.value_or(search::kDefaultTimeoutMs);
  o.all = r.opt.all;
  o.rx1219Lines = r.opt.rx1219;
  o.echo = r.opt.echo;

  auto engine = std::make_shared<search::TerminalSearch>();
  // The loop belongs to r, so this pointer has a deleter that does nothing; the default one would
  // delete an object that is not the engine's to free.
  engine->SetMainThread(std::shared_ptr<MainThread>(&r.loop, [](MainThread*) {}));
  // Progress rewrites its line with control sequences, which would be clutter in a redirected
  // standard error.
  const bool progress = !r.opt.json && ErrorIsTerminal();
  const auto start = std::chrono::steady_clock::now();
  engine->OnProgress = [progress, &r](const search::Progress& p) {
    if (!progress) return;
    Progress(r.line.label + " " + std::to_string(search::RateValue(p.rate)) + " " +
             search::ParityName(p.parity) + " net " + std::to_string(unsigned{p.net}) + " (" +
             std::to_string(p.done) + "/" + std::to_string(p.total) + ")");
  };
  auto clearProgress = [progress] {
    if (progress) ClearProgress();
  };
  engine->OnFound = [&r, clearProgress](const search::Found& f) {
    clearProgress();
    const char* type = f.rx47 ? "RX-47" : "RX-12/19";
    if (r.opt.json) {
      JsonObject j;
      j.Str("command", "scan").Bool("ok", true).Str("port", r.line.label).Str("device", r.line.device);
      j.Int("rate", search::RateValue(f.rate)).Str("parity", search::ParityName(f.parity));
      j.Int("net", f.net).Str("type", f.rx47 ? "rx47" : "rx1219").Str("weight", f.weight);
      OutJson(j.Text());
    } else {
      Out("found: " + r.PortText() + " " +
          std::to_string(search::RateValue(f.rate)) + " " + search::ParityName(f.parity) +
          " net " + std::to_string(f.net) + " " + type + " weight " + f.weight);
    }
  };
  engine->OnFinished = [&r, clearProgress, start](const search::Result& res) {
    clearProgress();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A port that fails is told on standard error in both modes. With JSON an object with ok false
    // follows, and it takes the place of the summary.
    if (res.outcome == search::Outcome::PortFailed) {
      const std::string reason = r.PortText() + ": " + ReasonText(res.reason);
      Err("the port will not open: " + reason);
      if (r.opt.json) {
        // No network number was asked of anyone.
        OutJson(JsonObject()
                    .Str("command", "scan")
                    .Bool("ok", false)
                    .Null("net")
                    .Str("reason", "port")
                    .Str("error", reason)
                    .Text());
      }
      return r.Finish(kExitPort);
    }
    const char* outcome = res.outcome == search::Outcome::Cancelled ? "interrupted" : "finished";
    if (r.opt.json) {
      JsonObject j;
      j.Str("command", "scan").Bool("summary", true).Str("outcome", outcome);
      j.Int("found", static_cast<int64_t>(res.found.size())).Int("tries", static_cast<int64_t>(res.tries));
      j.Num("seconds", seconds, 3);
      OutJson(j.Text());
    } else {
      Err("scan " + std::string(outcome) + ": " + std::to_string(res.found.size()) +
          (res.found.size() == 1 ? " terminal" : " terminals") + " found, " +
          std::to_string(res.tries) + " tries in " + cli::FixedNumber(seconds, 1) + " s");
    }
    // Tested before the empty result, so an interrupted search that found nothing ends with
    // interruptCode and not as a line without terminals. Terminals already found do not change
    // that status either.
    if (res.outcome == search::Outcome::Cancelled) return r.Finish(r.interruptCode);
    if (res.found.empty()) {
      Err("scan: no terminal answered on " + r.PortText());
      return r.Finish(kExitNoAnswer);
    }
    r.Finish(kExitAnswered);
  };
  // An interruption only asks the engine to stop. The loop runs on until OnFinished reports the
  // outcome, so the summary still appears.
  r.onInterrupt = [engine] { engine->Cancel(); };
  // Posted so that the search starts as a job of the running loop, with its callbacks and the
  // interrupt handler already in place. The options are copied into the job.
  r.loop.Post([engine, o] { engine->Start(o); });
  const int code = r.loop.Run();
  // r.onInterrupt still holds the engine after this function returns. Dropping the callback keeps
  // a late finish from reaching r, and releases what it captured.
  engine->OnFinished = nullptr;
  return code;
}

// ---- ports ----

int Ports(const cli::Options& opt) {
  // The settings dialog's list and numbers; only the ports whose device is there now. A device
  // left without a number (3..19 all taken) is shown as COM0.
  for (const auto& p : portnames::ListComPorts()) {
    if (!p.present) continue;
    if (opt.json) {
      OutJson(JsonObject().Str("command", "ports").Str("port", "COM" + std::to_string(p.number))
              .Int("number", p.number)
              .Str("device", p.path).Str("description", p.description).Text());
    } else {
      char buf[64];
      // The number is padded to four places, so the paths line up: COM3 and COM12 both take seven
      // characters before the space.
      std::snprintf(buf, sizeof buf, "COM%-4d", p.number);
      Out(std::string(buf) + " " + p.path + (p.description.empty() ? "" : "  " + p.description));
    }
  }
  // Having no port present is not an error: nothing is printed and the status is the same.
  return kExitAnswered;
}

}  // namespace cli

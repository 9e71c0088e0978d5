// quillet-cli's check: a fixed sequence of steps on one terminal (the weight polled for a while,
// the indicator, the inputs, the outputs read back; with --outputs-walk each output set alone and
// read back, then the outputs restored), judged by the check's verdict (report/Verdict.h) and told
// as text or JSON lines, and as a JUnit file for test stations.


#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "diagnostics/Exchange.h"
#include "report/Verdict.h"
#include "terminal/DInOutBits.h"
#include "terminal/WeightDecode.h"
#include "tools/quillet-cli/Commands.h"
#include "tools/quillet-cli/JUnit.h"
#include "tools/quillet-cli/Platform.h"

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPollPause{50};  // the weight window's, as poll has it

// The record of one step: callbacks fill it while its exchanges run, and Report reads it once the
// check has ended. A skipped step has skipped set and no exchanges, and its state text then wins
// over all else.
struct Step {
  report::TStepFigures fig;
  std::array<uint64_t, kFailureKinds> failures{};  // by Failure
  std::string found;    // what the step found, for people ("123.45  [Б >0<]")
  JsonObject fields;    // the same as JSON fields, after the common ones
  std::string skipped;  // why the step was not run
  bool interrupted = false;
  // The default runs when Begin adds the step, so a step's time starts there. end copies start and
  // must stay declared after it, as members are initialised in the order of declaration.
  Clock::time_point start = Clock::now();
  Clock::time_point end = start;
};

// An exchange's verdict in the check's figures: a failed exchange by its outcome, an answer the
// strict judgement turns down as rejected.
void Record(Step& s, const Judgement& v) {
  switch (v.failure) {
    case Failure::None:
      s.fig.Add(diag::TOutcome::Answer);
      break;
    case Failure::NoAnswer:
      s.fig.Add(diag::TOutcome::NoAnswer);
      break;
    case Failure::Checksum:
      s.fig.Add(diag::TOutcome::Checksum);
      break;
    case Failure::Overlong:
      s.fig.Add(diag::TOutcome::Overflow);
      break;
    case Failure::Broken:
      s.fig.Add(diag::TOutcome::Broken);
      break;
    case Failure::EchoMismatch:
      s.fig.Add(diag::TOutcome::EchoMismatch);
      break;
    // In these four cases an answer did arrive but was turned down; the judgement's text goes
    // along to say what was wrong with it.
    case Failure::Unexpected:
    case Failure::Malformed:
    case Failure::Unreadable:
    case Failure::ReadBack:
      s.fig.Reject(v.Text());
      break;
  }
  if (!v.ok()) ++s.failures[static_cast<size_t>(v.failure)];
}

std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string LocalTimestamp(std::chrono::system_clock::time_point t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

// Runs the check as a chain of callbacks: each step sends its request, and the callback of the
// answer records the judgement and begins the next step, so one exchange is under way at a time.
// The order is weight, indicator (left out for rx1219), inputs, outputs and, with --outputs-walk,
// the walk. Each way out leads to Stop, which first has written outputs restored and then reports.
// The callbacks hold a shared pointer to the object, which keeps it alive after Check has
// returned.
class CheckRun : public std::enable_shared_from_this<CheckRun> {
 public:
  explicit CheckRun(Run& r) : r_(r) {}

  // shared_from_this needs an object already owned by a shared_ptr, so this can't be done in the
  // constructor. The interrupt handler is set before the first request, and holds the object too.
  void Start() {
    const auto self = shared_from_this();
    r_.onInterrupt = [self] { self->Interrupt(); };
    StartWeight();
  }

 private:
  // ---- the steps ----

  Step& Begin(const char* name) {
    // Adding a step may move the others in memory, so a reference from Begin or Current holds only
    // until the next Begin; the callbacks fetch theirs anew.
    steps_.emplace_back();
    // Report assigns findings to steps by this name, so no two steps may share one.
    steps_.back().fig.name = name;
    return steps_.back();
  }
  Step& Current() { return steps_.back(); }
  void End() { Current().end = Clock::now(); }

  // --timeout, when given, replaces the default of each kind of exchange; otherwise windowsMs
  // counts. Called again at each step because weight and I/O requests have different defaults.
  void SetTimeout(uint32_t windowsMs) { r_.link->SetTimeout(r_.opt.timeoutMs.value_or(windowsMs)); }

  void StartWeight() {
    Begin("weight");
    SetTimeout(kWeightTimeout);
    // The deadline is tested only after an exchange, so at least one request goes out and the step
    // may overrun. With --seconds 1 and a silent terminal, exchanges start at about 0 and 950 ms
    // (900 ms time-out, 50 ms pause) and the step ends near 1850 ms.
    weightUntil_ = Clock::now() + std::chrono::seconds(r_.opt.seconds.value_or(10));
    WeightOnce();
  }

  // One exchange, then itself again through a timer; each round starts from the main loop, so a
  // long poll doesn't deepen the call stack.
  void WeightOnce() {
    const auto self = shared_from_this();
    r_.link->Exchange({r_.Net(), weight::kWeightCommand}, [self](const Reply& a) {
      const Judgement v = cli::JudgeWeight(a, self->r_.Net());
      Record(self->Current(), v);
      if (v.ok()) self->Reading(a);
      if (self->stopping_ || Clock::now() >= self->weightUntil_) return self->EndWeight();
      self->r_.loop.After(kPollPause, [self] {
        // An interruption may come during the pause, when no exchange is under way to notice it;
        // without this test one more request would go out.
        if (self->stopping_) return self->EndWeight();
        self->WeightOnce();
      });
    });
  }

  // Takes accepted answers only. Weights are compared as numbers but kept as texts, since as text
  // "9" would sort after "10". Readings 12, 10, 15, 11 leave first 12, last 11, least 10 and
  // greatest 15.
  void Reading(const Reply& a) {
    const double value = diag::DecodeWeight(diag::TWindow::Weight, a.payload);
    const std::string text = weight::WeightText(weight::BCDToInt(a.value, 2), a.value[5]);
    if (!first_) first_ = text;
    last_ = text;
    // The first reading is both least and greatest, as the optionals are still empty. The comma
    // puts both assignments under the one if; text and value must change together.
    if (!least_ || value < leastValue_) least_ = text, leastValue_ = value;
    if (!greatest_ || value > greatestValue_) greatest_ = text, greatestValue_ = value;
  }

  void EndWeight() {
    Step& s = Current();
    End();
    // The first accepted reading sets all four texts, so first_ answers for the others; with no
    // accepted answer the step has no found text and no extra fields.
    if (first_) {
      s.found = "first " + *first_ + ", last " + *last_ + ", least " + *least_ + ", greatest " +
                *greatest_;
      s.fields.Str("first", *first_)
          .Str("last", *last_)
          .Str("least", *least_)
          .Str("greatest", *greatest_);
    }
    if (stopping_) return Stop();
    if (r_.opt.rx1219) return StartInputs();  // an RX-12/19 has no indicator
    StartIndicator();
  }

  void StartIndicator() {
    Begin("indicator");
    SetTimeout(kWeightTimeout);
    const auto self = shared_from_this();
    r_.link->Exchange({r_.Net(), weight::kIndicatorCommand}, [self](const Reply& a) {
      Step& s = self->Current();
      const Judgement v = cli::JudgeIndicator(a, self->r_.Net());
      Record(s, v);
      if (v.ok()) {
        TLamp lamp;
        weight::IndicatorLamps(lamp, weight::IndicatorLampByte(a.value, a.colByte));
        const auto lit = LitLamps(lamp);
        const std::string text = weight::Latin1ToUtf8(weight::IndicatorText(a.value, a.colByte));
        s.found = text + "  " + LampsText(lit);
        s.fields.Str("text", text).Strs("lamps", lit);
      }
      self->End();
      if (self->stopping_) return self->Stop();
      self->StartInputs();
    });
  }

  void StartInputs() {
    Begin("inputs");
    SetTimeout(kIoTimeout);
    const auto self = shared_from_this();
    r_.link->Exchange({r_.Net(), dinout::kCmdInputs}, [self](const Reply& a) {
      Step& s = self->Current();
      const Judgement v =
          cli::JudgeModules(a, self->r_.Net(), dinout::kCmdInputs, self->r_.opt.rx1219);
      Record(s, v);
      if (v.ok()) {
        const auto modules = ModuleBytes(a);
        const auto set = SetInputs(modules);
        s.found = Hex(modules) + "  set: " + Joined(set);
        s.fields.Ints("modules", modules).Strs("set", set);
      }
      self->End();
      if (self->stopping_) return self->Stop();
      self->StartOutputs();
    });
  }

  void StartOutputs() {
    Begin("outputs");
    SetTimeout(kIoTimeout);
    const auto self = shared_from_this();
    r_.link->Exchange({r_.Net(), dinout::kCmdOutputs}, [self](const Reply& a) {
      Step& s = self->Current();
      const Judgement v =
          cli::JudgeModules(a, self->r_.Net(), dinout::kCmdOutputs, self->r_.opt.rx1219);
      Record(s, v);
      if (v.ok()) {
        // Kept for the walk: it gives the number of modules to try and the bytes Restore writes
        // back. It stays empty when the answer was turned down.
        self->startOutputs_ = ModuleBytes(a);
        const auto set = SetOutputs(*self->startOutputs_);
        s.found = Hex(*self->startOutputs_) + "  set: " + Joined(set);
        s.fields.Ints("modules", *self->startOutputs_).Strs("set", set);
      }
      self->End();
      if (self->stopping_) return self->Stop();
      if (!self->r_.opt.outputsWalk) return self->Stop();
      self->StartWalk();
    });
  }

  // ---- the outputs walk ----

  void StartWalk() {
    Step& s = Begin("outputs-walk");
    if (!startOutputs_) {
      s.skipped = "the outputs could not be read first, so they could not be restored";
      End();
      return Stop();
    }
    // Each output of each module the terminal reported, alone: module 1 output 1 first.
    for (size_t m = 0; m < startOutputs_->size(); ++m) {
      for (int k = 1; k <= dinout::kRows; ++k) {
        std::vector<uint8_t> bytes(startOutputs_->size(), 0);
        // Output k is bit 8 - k: output 1 gives 80, output 2 gives 40. With two modules, module 2
        // output 2 makes the bytes 00 40, so every other output is off in that write.
        bytes[m] = static_cast<uint8_t>(1u << (8 - k));
        walk_.push_back(std::move(bytes));
      }
    }
    WalkWrite(0);
  }

  // Writes pattern i and goes on to i + 1 from the callback. The end of the walk, an interruption
  // and a failed exchange all lead to Restore, so each of them is followed by an attempt to undo
  // the test patterns.
  void WalkWrite(size_t i) {
    if (stopping_ || i >= walk_.size()) return Restore();
    ++writes_;
    // A read-back that differs still counts as exchanged: the walk goes on, and the difference
    // stays in the step's readBacks.
    WriteAndReadBack(walk_[i], [self = shared_from_this(), i](bool exchanged) {
      if (!exchanged) return self->Restore();  // a failure midway: the walk goes no further
      self->WalkWrite(i + 1);
    });
  }

  // Restores the outputs read at the start, then ends the check. Whether they were restored is
  // what reading them back shows (whatever became of the write's answer); a second try follows
  // one that did not show them restored.
  void Restore(int attempt = 1) {
    // Makes WriteAndReadBack read the outputs even after an unanswered write, and keeps Stop from
    // starting a second restoration.
    restoring_ = true;
    const auto self = shared_from_this();
    WriteAndReadBack(*startOutputs_, [self, attempt](bool) {
      // At most two tries: attempt 2 goes on to the report whatever the read-back showed.
      if (!self->lastReadBackMatched_ && attempt == 1) return self->Restore(2);
      Step& s = self->Current();
      self->restored_ = self->lastReadBackMatched_;
      const std::string outputs = Hex(*self->startOutputs_);
      s.found = std::to_string(self->writes_) + " of " + std::to_string(self->walk_.size()) +
                " outputs set alone; outputs " +
                (self->restored_ ? "restored to " + outputs : "NOT restored to " + outputs);
      s.fields.Int("outputs_set", static_cast<int64_t>(self->writes_))
          .Int("outputs", static_cast<int64_t>(self->walk_.size()))
          .Bool("restored", self->restored_)
          .Ints("restored_to", *self->startOutputs_);
      if (!self->restored_)
        Err("outputs: not restored to " + outputs + " (" + self->r_.Where() + ")");
      self->End();
      self->Stop();
    });
  }

  // Writes the module bytes, then reads them back; done(true) when both exchanges were answered
  // (whether the read-back matched is in the step's read-backs and lastReadBackMatched_). While
  // restoring, the outputs are read back also after a write that was not answered.
  void WriteAndReadBack(std::vector<uint8_t> bytes, std::function<void(bool)> done) {
    SetTimeout(kIoTimeout);
    // Modules the terminal did not report stay 0. bytes may hold at most dinout::kModules entries,
    // as std::copy checks no bounds.
    std::array<uint8_t, dinout::kModules> module{};
    std::copy(bytes.begin(), bytes.end(), module.begin());
    std::array<uint8_t, 6> payload{};
    const int length = dinout::BuildOutputWrite(module, !r_.opt.rx1219, payload);
    // Set before the request goes out: a write without an answer may still have changed the
    // outputs, and Stop has to restore them then too.
    written_ = true;
    // Cleared so that an early return below can't leave the match of an earlier write standing as
    // the result of this one.
    lastReadBackMatched_ = false;
    const auto self = shared_from_this();
    r_.link->Exchange({payload.begin(), payload.begin() + length}, [self, bytes,
                                                                    done](const Reply& w) {
      const Judgement wv = cli::JudgeWrite(w, self->r_.Net());
      Record(self->Current(), wv);
      if (!wv.ok() && !self->restoring_) return done(false);
      self->r_.link->Exchange({self->r_.Net(), dinout::kCmdOutputs}, [self, bytes, done,
                                                                      wrote =
                                                                          wv.ok()](const Reply& a) {
        Step& s = self->Current();
        Judgement v = cli::JudgeModules(a, self->r_.Net(), dinout::kCmdOutputs, self->r_.opt.rx1219);
        const auto read = v.ok() ? ModuleBytes(a) : std::vector<uint8_t>{};
        // Fewer bytes than were written can't be compared; the answer becomes a malformed one,
        // which also keeps read[m] below within range. Surplus bytes are ignored. With 4 written
        // and 2 read the text is "2 module bytes, 4 at the start".
        if (v.ok() && read.size() < bytes.size()) {
          v = {Failure::Malformed, Plural(read.size(), "module byte", "module bytes") + ", " +
                                       std::to_string(bytes.size()) + " at the start"};
        }
        Record(s, v);
        if (!v.ok()) return done(false);
        bool matched = true;
        for (size_t m = 0; m < bytes.size(); ++m) {
          // Pairs that match are recorded as well, those of the restoration included; module
          // numbers start at 1.
          s.fig.readBacks.push_back({static_cast<int>(m + 1), bytes[m], read[m]});
          matched = matched && bytes[m] == read[m];
        }
        self->lastReadBackMatched_ = matched;
        // While restoring, wrote may be false although the outputs matched, which is why Restore
        // goes by lastReadBackMatched_.
        done(wrote);
      });
    });
  }

  // ---- the end ----

  void Interrupt() {
    if (stopping_) return;  // already ending (restoring the outputs, when written)
    stopping_ = true;
    code_ = r_.interruptCode;
    if (!steps_.empty()) Current().interrupted = true;
    // The exchange under way ends by itself (within the time-out), and the step with it; the
    // outputs, once written, are restored before the program ends.
  }

  void Stop() {
    // Restore ends by calling Stop again, now with restoring_ set, so the report follows after one
    // restoration.
    if (written_ && !restoring_) return Restore();
    Report();
  }

  // One line or object per step, then the verdict; the JUnit file; the exit status.
  void Report() {
    std::vector<report::TStepFigures> figures;
    for (const Step& s : steps_) figures.push_back(s.fig);
    const auto findings = report::Findings(figures);
    std::vector<std::vector<std::string>> byStep(steps_.size());
    for (const auto& f : findings) {
      for (size_t i = 0; i < steps_.size(); ++i)
        if (steps_[i].fig.name == f.step) byStep[i].push_back(report::FindingTextEn(f));
    }
    size_t failedSteps = 0;
    for (size_t i = 0; i < steps_.size(); ++i) {
      if (!byStep[i].empty() || steps_[i].interrupted) ++failedSteps;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    const bool passed = findings.empty() && code_ == 0;

    for (size_t i = 0; i < steps_.size(); ++i) TellStep(steps_[i], byStep[i]);
    std::vector<std::string> lines;
    for (const auto& f : findings) lines.push_back(report::FindingTextEn(f));
    if (r_.opt.json) {
      JsonObject j;
      j.Str("command", "check").Bool("summary", true).Bool("ok", passed).Int("net", r_.Net());
      j.Int("steps", static_cast<int64_t>(steps_.size()))
          .Int("failed_steps", static_cast<int64_t>(failedSteps))
          .Strs("findings", lines)
          .Bool("interrupted", code_ != 0)
          .Num("seconds", seconds, 3);
      OutJson(j.Text());
    } else {
      for (const auto& line : lines) Out("finding: " + line);
      if (code_ != 0) {
        Out("check interrupted: " + Plural(steps_.size(), "step", "steps") + " begun, " +
            std::to_string(failedSteps) + " failed");
      } else if (passed) {
        Out("check passed: " + Plural(steps_.size(), "step", "steps") + ", no findings");
      } else {
        Out("check failed: " + std::to_string(failedSteps) + " of " +
            Plural(steps_.size(), "step", "steps") + ", " +
            Plural(findings.size(), "finding", "findings"));
      }
    }
    // An interruption's status comes before everything, then a JUnit file that could not be
    // written, then findings.
    int code = code_ != 0 ? code_ : (findings.empty() ? kExitAnswered : kExitNoAnswer);
    if (r_.junit) {
      if (!r_.junit->Write(Junit(byStep, seconds)) || !r_.junit->Commit()) {
        Err("--junit: " + *r_.opt.junit + ": " + r_.junit->Error());
        if (code_ == 0) code = kExitOutput;
      }
    }
    r_.Finish(code);
  }

  // The figures of a step in one line: "200 exchanges, 198 answers, 2 failed (no answer 2)".
  static std::string Figures(const Step& s) {
    // Rejected answers count as failures: 10 exchanges with 9 answers, 1 of them rejected, give 8
    // answers and 2 failed. The values are unsigned, so rejected may not exceed answers, nor
    // answers exchanges.
    const uint64_t failed = s.fig.exchanges - (s.fig.answers - s.fig.rejected);
    std::string reasons;
    for (size_t f = 0; f < kFailureKinds; ++f) {
      if (s.failures[f] == 0) continue;
      reasons += (reasons.empty() ? "" : ", ") + std::string(FailureText(static_cast<Failure>(f))) +
                 " " + std::to_string(s.failures[f]);
    }
    return Plural(s.fig.exchanges, "exchange", "exchanges") + ", " +
           Plural(s.fig.answers - s.fig.rejected, "answer", "answers") + ", " +
           std::to_string(failed) + " failed" + (reasons.empty() ? "" : " (" + reasons + ")");
  }

  // The order decides: a step that was interrupted and has findings too reads "interrupted".
  static const char* State(const Step& s, const std::vector<std::string>& findings) {
    if (!s.skipped.empty()) return "not run";
    if (s.interrupted) return "interrupted";
    return findings.empty() ? "passed" : "FAILED";
  }

  void TellStep(const Step& s, const std::vector<std::string>& findings) {
    const double seconds = std::chrono::duration<double>(s.end - s.start).count();
    if (r_.opt.json) {
      JsonObject j;
      j.Str("command", "check")
          .Str("step", s.fig.name)
          .Bool("ok", findings.empty() && !s.interrupted);
      j.Int("net", r_.Net());
      if (!s.skipped.empty()) j.Str("skipped", s.skipped);
      if (s.interrupted) j.Bool("interrupted", true);
      std::string byReason = "{";
      for (size_t f = 0; f < kFailureKinds; ++f) {
        if (s.failures[f] == 0) continue;
        // More than the opening brace means an entry is already there; with no failures the result
        // is {}.
        if (byReason.size() > 1) byReason += ",";
        byReason +=
            JsonString(FailureCode(static_cast<Failure>(f))) + ":" + std::to_string(s.failures[f]);
      }
      byReason += "}";
      j.Int("exchanges", static_cast<int64_t>(s.fig.exchanges))
          .Int("answers", static_cast<int64_t>(s.fig.answers - s.fig.rejected))
          .Raw("failures", byReason)
          .Strs("findings", findings)
          .Num("seconds", seconds, 3);
      j.Fields(s.fields);  // what the step read, after the common fields
      OutJson(j.Text());
      return;
    }
    std::string line = s.fig.name + ": " + State(s, findings);
    if (!s.skipped.empty()) {
      line += " (" + s.skipped + ")";
    } else {
      line += ", " + Figures(s);
      if (!s.found.empty()) line += "; " + s.found;
    }
    Out(line);
  }

  std::string Junit(const std::vector<std::vector<std::string>>& byStep, double seconds) const {
    JUnitSuite suite;
    suite.name = "quillet-cli check";
    suite.timestamp = LocalTimestamp(wallStart_);
    suite.hostname = HostName();
    suite.seconds = seconds;
    suite.properties = {{"port", r_.PortText()},
                        {"net", std::to_string(r_.Net())},
                        {"type", r_.opt.rx1219 ? "rx1219" : "rx47"},
                        {"seconds", std::to_string(r_.opt.seconds.value_or(10))},
                        {"outputs_walk", r_.opt.outputsWalk ? "yes" : "no"}};
    for (size_t i = 0; i < steps_.size(); ++i) {
      const Step& s = steps_[i];
      JUnitCase c;
      c.name = s.fig.name;
      c.seconds = std::chrono::duration<double>(s.end - s.start).count();
      if (!s.skipped.empty()) {
        c.skipped = s.skipped;
      } else {
        c.out = Figures(s) + (s.found.empty() ? "" : "\n" + s.found);
        if (!byStep[i].empty() || s.interrupted) {
          std::string message;
          for (const auto& f : byStep[i]) message += (message.empty() ? "" : "; ") + f;
          if (s.interrupted) message += std::string(message.empty() ? "" : "; ") + "interrupted";
          c.failure = message;
          c.failureType = "finding";
          // The type is the first failure reason in the order of Failure. Read-back differences
          // aren't counted in failures, so a step with nothing else keeps "finding".
          for (size_t f = 0; f < kFailureKinds; ++f) {
            if (s.failures[f] == 0) continue;
            c.failureType = FailureCode(static_cast<Failure>(f));
            break;
          }
          if (s.interrupted && byStep[i].empty()) c.failureType = "interrupted";
          c.failureText = Figures(s);
          for (const auto& rb : s.fig.readBacks) {
            if (rb.Matches()) continue;
            c.failureText += "\nmodule " + std::to_string(rb.module) + " written " +
                             Hex(std::span<const uint8_t>(&rb.written, 1)) + ", read back " +
                             Hex(std::span<const uint8_t>(&rb.read, 1));
          }
        }
      }
      suite.cases.push_back(std::move(c));
    }
    return JUnitXml(suite);
  }

  static constexpr uint32_t kWeightTimeout = 900;  // the weight window's
  static constexpr uint32_t kIoTimeout = 250;      // the I/O window's

  Run& r_;
  std::vector<Step> steps_;
  // Durations use the steady clock, which a change of the system time doesn't disturb; wallStart_
  // serves only the JUnit timestamp.
  Clock::time_point started_ = Clock::now();
  std::chrono::system_clock::time_point wallStart_ = std::chrono::system_clock::now();
  Clock::time_point weightUntil_;
  std::optional<std::string> first_, last_, least_, greatest_;
  double leastValue_ = 0;
  double greatestValue_ = 0;
  std::optional<std::vector<uint8_t>> startOutputs_;  // as read by the outputs step
  std::vector<std::vector<uint8_t>> walk_;            // the module bytes of each write
  size_t writes_ = 0;
  bool written_ = false;    // an output write has gone out
  bool restoring_ = false;  // the outputs are being restored (once)
  bool restored_ = false;
  bool lastReadBackMatched_ = false;
  bool stopping_ = false;  // interrupted: end after the exchange under way
  int code_ = 0;           // the interruption's exit status, 0 while none
};

}  // namespace

// Returns while the check is still under way; the run goes on in callbacks and ends with Finish,
// so r has to outlive it.
void Check(Run& r) {
  std::make_shared<CheckRun>(r)->Start();
}

}  // namespace cli

// quillet-cli: the terminal protocol from scripts and production lines, and the terminal search.
// Built on the Qt-free layers only: the port, the protocol component, the windows' arithmetic
// (quillet_window_logic) and the search engine, with a main loop of its own (CliLoop).

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "comport/ports/PortNames.h"
#include "terminal/DInOutBits.h"
#include "terminal/RequestTokens.h"
#include "terminal/ParamRecord.h"
#include "terminal/WeightDecode.h"
#include "search/TerminalSearch.h"
#include "tools/quillet-cli/CliLoop.h"
#include "tools/quillet-cli/CliOptions.h"
#include "tools/quillet-cli/Json.h"
#include "tools/quillet-cli/Link.h"
#include "tools/quillet-cli/Verdict.h"

#ifndef QUILLET_VERSION
#define QUILLET_VERSION "unknown"
#endif

namespace {

using cli::Failure;
using cli::JsonObject;
using cli::Reply;
using cli::Verdict;

constexpr int kExitAnswered = 0;
constexpr int kExitNoAnswer = 1;
constexpr int kExitUsage = 2;
constexpr int kExitPort = 3;
constexpr int kExitOutput = 4;
constexpr int kExitInterrupted = 130;

constexpr uint32_t kWeightTimeoutMs = 900;  // the weight window's TimeReceiveByte
constexpr uint32_t kIoTimeoutMs = 250;      // the I/O and request windows'
constexpr std::chrono::milliseconds kPollPause{50};

const char* const kProgram = "quillet-cli";

// ---- output ----

// Standard output is written with write(2), so that a failed write is seen at once and its errno
// is the real one. The first failure ends the program (see ExitStatus): nothing more is written
// and the loop, when one runs, stops after the job under way.
int g_outErrno = 0;
cli::CliLoop* g_outLoop = nullptr;

void WriteOut(std::string_view text) {
  if (g_outErrno != 0) return;
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n >= 0) {
      text.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {  // an output left non-blocking by whoever started us
      pollfd p{STDOUT_FILENO, POLLOUT, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    g_outErrno = errno;
    if (g_outLoop != nullptr) g_outLoop->Quit(kExitOutput);
    return;
  }
}

void Out(const std::string& line) { WriteOut(line + "\n"); }

void Err(const std::string& line) {
  std::fputs((std::string(kProgram) + ": " + line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// The exit status: code, unless standard output could not be written. A reader that has gone
// (EPIPE) ends the program as it ends other tools, by SIGPIPE and without a word; any other
// error is told with its reason and ends it with a status of its own.
int ExitStatus(int code) {
  if (g_outErrno == EPIPE) {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
    signal(SIGPIPE, SIG_DFL);
    raise(SIGPIPE);
    return 128 + SIGPIPE;
  }
  if (g_outErrno != 0) {
    Err("standard output: " + std::string(std::strerror(g_outErrno)));
    return kExitOutput;
  }
  return code;
}

std::string Hex(std::span<const uint8_t> bytes) { return request::core::ByteLine(bytes); }

// The lamps lit, in the order of the weight window: «Б», «Н», «С», «>0<».
std::vector<std::string> LitLamps(const TLamp& lamp) {
  std::vector<std::string> lit;
  if (lamp.L3) lit.emplace_back("Б");
  if (lamp.L2) lit.emplace_back("Н");
  if (lamp.L4) lit.emplace_back("С");
  if (lamp.L1) lit.emplace_back(">0<");
  return lit;
}

std::string LampsText(const std::vector<std::string>& lit) {
  std::string s = "[";
  for (size_t i = 0; i < lit.size(); ++i) s += (i ? " " : "") + lit[i];
  return s + "]";
}

// Inputs set, as "module.input" (both from 1): input k of a module byte is bit k - 1.
std::vector<std::string> SetInputs(std::span<const uint8_t> modules) {
  std::vector<std::string> set;
  for (size_t m = 0; m < modules.size(); ++m) {
    for (int k = 1; k <= dinout::kRows; ++k) {
      if (dinout::InputBit(modules[m], k)) set.push_back(std::to_string(m + 1) + "." + std::to_string(k));
    }
  }
  return set;
}

// Outputs set, as "module.output": output k of a module byte is bit 8 - k.
std::vector<std::string> SetOutputs(std::span<const uint8_t> modules) {
  std::vector<std::string> set;
  for (size_t m = 0; m < modules.size(); ++m) {
    for (int k = 1; k <= dinout::kRows; ++k) {
      if (dinout::OutputBit(modules[m], k)) set.push_back(std::to_string(m + 1) + "." + std::to_string(k));
    }
  }
  return set;
}

std::string Joined(const std::vector<std::string>& items) {
  if (items.empty()) return "none";
  std::string s;
  for (size_t i = 0; i < items.size(); ++i) s += (i ? " " : "") + items[i];
  return s;
}

// ---- the run ----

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

  uint8_t Net() const { return line.params.NetNum; }
  // "COM2 (/dev/ttyS1)", or the device alone when it was given by path.
  std::string PortText() const {
    return line.label == line.device ? line.device : line.label + " (" + line.device + ")";
  }
  std::string Where() const { return PortText() + ", net " + std::to_string(Net()); }

  // A failed exchange: the reason on stderr, and in JSON mode the object on stdout.
  int Fail(const char* request, const Verdict& v, const Reply* reply = nullptr) {
    Err(std::string(request) + ": " + v.Text() + " (" + Where() + ")");
    if (opt.json) {
      JsonObject j;
      j.Str("command", cli::CommandName(opt.command)).Bool("ok", false).Int("net", Net());
      j.Str("reason", cli::FailureCode(v.failure)).Str("error", v.Text());
      if (reply != nullptr && !reply->raw.empty()) j.Str("raw", Hex(reply->raw));
      Out(j.Text());
    }
    return kExitNoAnswer;
  }

  void Finish(int code) { loop.Quit(code); }
};

// ---- commands ----

void Weight(Run& r) {
  r.link->Exchange({r.Net(), weight::kWeightCommand}, [&r](const Reply& w) {
    const Verdict v = cli::JudgeWeight(w, r.Net());
    if (!v.ok()) return r.Finish(r.Fail("weight", v, &w));
    const uint8_t status = w.value[5];
    const std::string text = weight::WeightText(weight::BCDToInt(w.value, 2), status);
    auto report = [&r, text, status, answer = w.payload](const std::vector<std::string>* lamps,
                                                          const std::string* indicator) {
      if (r.opt.json) {
        JsonObject j;
        j.Str("command", "weight").Bool("ok", true).Int("net", r.Net()).Str("weight", text);
        j.Int("status", status);
        if (lamps) {
          j.Strs("lamps", *lamps);
        } else {
          j.Null("lamps");
        }
        if (indicator) j.Str("indicator", *indicator);
        j.Str("answer", Hex(answer));
        Out(j.Text());
      } else {
        Out("weight: " + text + (lamps ? "  " + LampsText(*lamps) : ""));
      }
      r.Finish(kExitAnswered);
    };
    if (r.opt.rx1219) {
      TLamp lamp;
      weight::StatusLamps(lamp, status);
      const auto lit = LitLamps(lamp);
      return report(&lit, nullptr);
    }
    // RX-47: the lamps are those of the indicator answer, as the window shows them.
    r.link->Exchange({r.Net(), weight::kIndicatorCommand}, [&r, report](const Reply& i) {
      const Verdict iv = cli::JudgeIndicator(i, r.Net());
      if (!iv.ok()) {
        Err("weight: the indicator request got " + iv.Text() + ": lamps unknown");
        return report(nullptr, nullptr);
      }
      TLamp lamp;
      weight::IndicatorLamps(lamp, weight::IndicatorLampByte(i.value, i.colByte));
      const auto lit = LitLamps(lamp);
      const std::string indicator = weight::Latin1ToUtf8(weight::IndicatorText(i.value, i.colByte));
      report(&lit, &indicator);
    });
  });
}

void Indicator(Run& r) {
  r.link->Exchange({r.Net(), weight::kIndicatorCommand}, [&r](const Reply& i) {
    const Verdict v = cli::JudgeIndicator(i, r.Net());
    if (!v.ok()) return r.Finish(r.Fail("indicator", v, &i));
    TLamp lamp;
    const uint8_t lampByte = weight::IndicatorLampByte(i.value, i.colByte);
    weight::IndicatorLamps(lamp, lampByte);
    const auto lit = LitLamps(lamp);
    const std::string text = weight::Latin1ToUtf8(weight::IndicatorText(i.value, i.colByte));
    if (r.opt.json) {
      JsonObject j;
      j.Str("command", "indicator").Bool("ok", true).Int("net", r.Net()).Str("text", text);
      j.Strs("lamps", lit).Int("lamp_byte", lampByte).Str("answer", Hex(i.payload));
      Out(j.Text());
    } else {
      Out("indicator: " + text + "  " + LampsText(lit));
    }
    r.Finish(kExitAnswered);
  });
}

// The module bytes of an I/O answer (at most four, as the window shows them).
std::vector<uint8_t> ModuleBytes(const Reply& a) {
  std::vector<uint8_t> bytes;
  const int n = dinout::ModulesToShow(a.colByte);
  for (int m = 1; m <= n; ++m) bytes.push_back(dinout::AnswerModuleByte(a.value, m));
  return bytes;
}

void PrintIo(Run& r, const char* what, const Reply& a, const std::vector<uint8_t>* written) {
  const std::vector<uint8_t> modules = ModuleBytes(a);
  const bool inputs = std::string(what) == "inputs";
  const auto set = inputs ? SetInputs(modules) : SetOutputs(modules);
  const bool looks1219 = inputs && !r.opt.rx1219 && dinout::LooksLikeRx1219(a.colByte);
  if (r.opt.json) {
    JsonObject j;
    j.Str("command", what).Bool("ok", true).Int("net", r.Net()).Ints("modules", modules);
    j.Strs("set", set);
    if (written) j.Ints("written", *written);
    if (inputs) j.Bool("looks_like_rx1219", looks1219);
    j.Str("answer", Hex(a.payload));
    Out(j.Text());
  } else {
    Out(std::string(what) + ": " + Hex(modules) + "  set: " + Joined(set) +
        (looks1219 ? "  (answer of an RX-12/19)" : "") + (written ? "  (written)" : ""));
  }
}

void Inputs(Run& r) {
  r.link->Exchange({r.Net(), dinout::kCmdInputs}, [&r](const Reply& a) {
    const Verdict v = cli::JudgeModules(a, r.Net(), dinout::kCmdInputs, r.opt.rx1219);
    if (!v.ok()) return r.Finish(r.Fail("inputs", v, &a));
    PrintIo(r, "inputs", a, nullptr);
    r.Finish(kExitAnswered);
  });
}

void ReadOutputs(Run& r, std::shared_ptr<std::vector<uint8_t>> written) {
  r.link->Exchange({r.Net(), dinout::kCmdOutputs}, [&r, written](const Reply& a) {
    const Verdict v = cli::JudgeModules(a, r.Net(), dinout::kCmdOutputs, r.opt.rx1219);
    if (!v.ok()) return r.Finish(r.Fail("outputs", v, &a));
    if (written) {
      // Every byte given must be read back; a module the terminal does not have was written
      // only as the 0 that fills the request.
      const std::vector<uint8_t> modules = ModuleBytes(a);
      const size_t n = std::min(modules.size(), written->size());
      if (modules.size() < r.given ||
          !std::equal(modules.begin(), modules.begin() + static_cast<std::ptrdiff_t>(n),
                      written->begin())) {
        const Verdict differ{Failure::ReadBack,
                             "written " + Hex(*written) + ", read back " + Hex(modules)};
        return r.Finish(r.Fail("outputs", differ, &a));
      }
    }
    PrintIo(r, "outputs", a, written.get());
    r.Finish(kExitAnswered);
  });
}

// The module bytes of outputs --set, checked before the port is opened.
int PrepareOutputs(Run& r) {
  std::string text;
  for (const auto& b : r.opt.bytes) text += (text.empty() ? "" : " ") + b;
  const auto parsed = request::core::ParseRequest(0, request::core::FromUtf8(text),
                                                  request::Notation::Hex);
  if (parsed.status == request::core::Parsed::Status::BadToken) {
    Err("outputs --set: bad byte '" +
        request::core::ToUtf8(std::u16string_view(parsed.token.data(), 2)) + "' (hex, e.g. 81)");
    return kExitUsage;
  }
  const size_t count = parsed.payload.size() - 1;
  const size_t modules = r.opt.rx1219 ? 1 : dinout::kModules;
  if (parsed.status != request::core::Parsed::Status::Ok || count == 0 || count > modules) {
    Err("outputs --set: " + std::string(r.opt.rx1219 ? "an RX-12/19 takes one module byte"
                                                      : "an RX-47 takes one to four module bytes"));
    return kExitUsage;
  }
  std::array<uint8_t, dinout::kModules> bytes{};
  std::copy(parsed.payload.begin() + 1, parsed.payload.end(), bytes.begin());
  r.given = count;
  r.written.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(modules));
  std::array<uint8_t, 6> payload{};
  const int length = dinout::BuildOutputWrite(bytes, !r.opt.rx1219, payload);
  r.payload.assign(payload.begin(), payload.begin() + length);
  return -1;
}

void Outputs(Run& r) {
  if (!r.opt.setOutputs) return ReadOutputs(r, nullptr);
  auto written = std::make_shared<std::vector<uint8_t>>(r.written);
  r.link->Exchange(r.payload, [&r, written](const Reply& a) {
    const Verdict v = cli::JudgeWrite(a, r.Net());
    if (!v.ok()) return r.Finish(r.Fail("outputs --set", v, &a));
    ReadOutputs(r, written);
  });
}

// The request of send, checked before the port is opened.
int PrepareSend(Run& r) {
  std::string text;
  for (const auto& b : r.opt.bytes) text += (text.empty() ? "" : " ") + b;
  const auto parsed = request::core::ParseRequest(r.Net(), request::core::FromUtf8(text),
                                                  r.opt.dec ? request::Notation::Dec
                                                            : request::Notation::Hex);
  switch (parsed.status) {
    case request::core::Parsed::Status::BadToken:
      Err("send: bad token '" + request::core::ToUtf8(std::u16string_view(parsed.token.data(), 2)) +
          "' (" + (r.opt.dec ? "decimal" : "hex") + " bytes, e.g. " + (r.opt.dec ? "05" : "C3") + ")");
      return kExitUsage;
    case request::core::Parsed::Status::TooLong:
      Err("send: too long: a request holds at most " + std::to_string(request::kMaxCommandBytes) +
          " bytes after the network number");
      return kExitUsage;
    case request::core::Parsed::Status::Ok:
      break;
  }
  r.payload = parsed.payload;
  return -1;
}

void Send(Run& r) {
  const auto notation = r.opt.dec ? request::Notation::Dec : request::Notation::Hex;
  r.link->Exchange(r.payload, [&r, notation](const Reply& a) {
    // The answer is judged from the bytes received, as the terminal framed them: the protocol
    // component takes FF FF at the head of a frame for one start marker, so it cannot read an
    // answer from network number 255, which begins FF FF FE. It must come from the network
    // number asked and carry the request's command code.
    bool badChecksum = false;
    const auto answer = cli::FindStuffedFrame(a.raw, &badChecksum);
    Verdict v;
    if (!answer) {
      v = badChecksum ? Verdict{Failure::Checksum, {}}
          : a.ok()    ? Verdict{Failure::NoAnswer, {}}
                      : cli::OfExchange(a);
    } else if (r.payload.size() >= 2) {
      v = cli::JudgeHeader(*answer, r.Net(), r.payload[1]);
    }
    if (!v.ok()) {
      if (!r.opt.json) {
        Out("request: " + request::core::ByteLine(a.frame, notation));
        Out("answer: " + request::core::ByteLine(a.raw, notation));
      }
      return r.Finish(r.Fail("send", v, &a));
    }
    if (r.opt.json) {
      JsonObject j;
      j.Str("command", "send").Bool("ok", true).Int("net", r.Net());
      j.Str("request", Hex(a.frame)).Str("raw", Hex(a.raw)).Str("answer", Hex(*answer));
      Out(j.Text());
    } else {
      Out("request: " + request::core::ByteLine(a.frame, notation));
      Out("answer: " + request::core::ByteLine(a.raw, notation));
    }
    r.Finish(kExitAnswered);
  });
}

// ---- poll ----

struct PollState {
  uint64_t exchanges = 0;
  uint64_t answers = 0;
  std::array<uint64_t, cli::kFailureKinds> failures{};  // by Failure
  uint8_t command = weight::kWeightCommand;
  TLamp lamp;
  bool lampsKnown = false;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

void PollSummary(Run& r, const PollState& s) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - s.start).count();
  const uint64_t failed = s.exchanges - s.answers;
  const Failure kinds[] = {Failure::NoAnswer,   Failure::Broken,     Failure::Checksum,
                           Failure::Overlong,   Failure::Unreadable, Failure::Unexpected,
                           Failure::Malformed};
  if (r.opt.json) {
    std::string byReason = "{";
    for (const Failure f : kinds) {
      if (byReason.size() > 1) byReason += ",";
      byReason += cli::JsonString(cli::FailureCode(f)) + ":" +
                  std::to_string(s.failures[static_cast<size_t>(f)]);
    }
    byReason += "}";
    JsonObject j;
    j.Str("command", "poll").Bool("summary", true).Int("net", r.Net());
    j.Int("exchanges", static_cast<int64_t>(s.exchanges)).Int("answers", static_cast<int64_t>(s.answers));
    j.Int("failed", static_cast<int64_t>(failed)).Raw("failures", byReason);
    j.Num("seconds", seconds, 3).Num("exchanges_per_s", seconds > 0 ? s.exchanges / seconds : 0, 3);
    Out(j.Text());
  } else {
    std::string reasons;
    for (const Failure f : kinds) {
      const uint64_t n = s.failures[static_cast<size_t>(f)];
      if (n == 0) continue;
      reasons += (reasons.empty() ? "" : ", ") + std::string(cli::FailureText(f)) + " " + std::to_string(n);
    }
    Out("poll: " + std::to_string(s.exchanges) + " exchanges, " + std::to_string(s.answers) +
        " answers, " + std::to_string(failed) + " failed" + (reasons.empty() ? "" : " (" + reasons + ")") +
        ", " + cli::FixedNumber(seconds > 0 ? s.exchanges / seconds : 0, 2) + " exchanges/s");
  }
}

void PollOnce(Run& r, std::shared_ptr<PollState> s) {
  const uint8_t command = s->command;
  r.link->Exchange({r.Net(), command}, [&r, s, command](const Reply& a) {
    ++s->exchanges;
    const char* what = command == weight::kWeightCommand ? "weight" : "indicator";
    JsonObject j;
    j.Str("command", "poll").Int("net", r.Net()).Int("seq", static_cast<int64_t>(s->exchanges));
    j.Str("request", what);
    std::string line = "#" + std::to_string(s->exchanges) + " " + what + ": ";
    const Verdict v = command == weight::kWeightCommand ? cli::JudgeWeight(a, r.Net())
                                                        : cli::JudgeIndicator(a, r.Net());
    // The cycle goes on as the window's does, by the code of whatever answer came.
    const uint8_t code = a.ok() ? weight::DecodableCommand(a.value, a.colByte) : 0;
    if (!v.ok()) {
      ++s->failures[static_cast<size_t>(v.failure)];
      j.Bool("ok", false).Str("reason", cli::FailureCode(v.failure)).Str("error", v.Text());
      line += v.Text();
    } else {
      ++s->answers;
      j.Bool("ok", true);
      if (command == weight::kWeightCommand) {
        const uint8_t status = a.value[5];
        const std::string text = weight::WeightText(weight::BCDToInt(a.value, 2), status);
        if (r.opt.rx1219) {
          weight::StatusLamps(s->lamp, status);
          s->lampsKnown = true;
        }
        j.Str("weight", text).Int("status", status);
        line += text;
      } else {
        const std::string text = weight::Latin1ToUtf8(weight::IndicatorText(a.value, a.colByte));
        weight::IndicatorLamps(s->lamp, weight::IndicatorLampByte(a.value, a.colByte));
        s->lampsKnown = true;
        j.Str("text", text);
        line += text;
      }
      if (s->lampsKnown) {
        j.Strs("lamps", LitLamps(s->lamp));
        line += "  " + LampsText(LitLamps(s->lamp));
      } else {
        j.Null("lamps");
      }
    }
    j.Num("ms", a.ms, 1);
    Out(r.opt.json ? j.Text() : line);
    // The window's next request: after a time-out the same again; after a weight answer of an
    // RX-47 the indicator; otherwise the weight.
    if (a.colByte != 0) {
      s->command = code == weight::kWeightCommand && !r.opt.rx1219 ? weight::kIndicatorCommand
                                                                   : weight::kWeightCommand;
    }
    if (r.opt.count && s->exchanges >= *r.opt.count) {
      PollSummary(r, *s);
      return r.Finish(s->answers == s->exchanges ? kExitAnswered : kExitNoAnswer);
    }
    r.loop.After(kPollPause, [&r, s] { PollOnce(r, s); });
  });
}

void Poll(Run& r) {
  auto s = std::make_shared<PollState>();
  r.onInterrupt = [&r, s] {
    r.link->Abandon();
    PollSummary(r, *s);
    r.Finish(r.interruptCode);
  };
  PollOnce(r, s);
}

// ---- scan ----

int Scan(Run& r) {
  search::Options o;
  o.comNumber = r.line.comNumber;
  if (r.opt.rate) o.rates = {*r.opt.rate};
  if (r.opt.allParities) {
    o.parities.assign(search::kParities.begin(), search::kParities.end());
  } else if (r.opt.parity) {
    o.parities = {*r.opt.parity};
  }
  o.stopBits = r.line.params.StopBits;
  if (r.opt.netFirst) {
    o.firstNet = *r.opt.netFirst;
    o.lastNet = *r.opt.netLast;
  }
  o.timeoutMs = r.opt.timeoutMs.value_or(search::kDefaultTimeoutMs);
  o.all = r.opt.all;
  o.rx1219Lines = r.opt.rx1219;

  auto engine = std::make_shared<search::TerminalSearch>();
  engine->SetMainThread(std::shared_ptr<MainThread>(&r.loop, [](MainThread*) {}));
  const bool progress = !r.opt.json && ::isatty(STDERR_FILENO) == 1;
  const auto start = std::chrono::steady_clock::now();
  engine->OnProgress = [progress, &r](const search::Progress& p) {
    if (!progress) return;
    std::fprintf(stderr, "\r%s: %s %u %s net %u (%llu/%llu)\033[K", kProgram, r.line.label.c_str(),
                 search::RateValue(p.rate), search::ParityName(p.parity), unsigned{p.net},
                 static_cast<unsigned long long>(p.done), static_cast<unsigned long long>(p.total));
    std::fflush(stderr);
  };
  auto clearProgress = [progress] {
    if (progress) std::fputs("\r\033[K", stderr);
  };
  engine->OnFound = [&r, clearProgress](const search::Found& f) {
    clearProgress();
    const char* type = f.rx47 ? "RX-47" : "RX-12/19";
    if (r.opt.json) {
      JsonObject j;
      j.Str("command", "scan").Bool("ok", true).Str("port", r.line.label).Str("device", r.line.device);
      j.Int("rate", search::RateValue(f.rate)).Str("parity", search::ParityName(f.parity));
      j.Int("net", f.net).Str("type", f.rx47 ? "rx47" : "rx1219").Str("weight", f.weight);
      Out(j.Text());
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
    if (res.outcome == search::Outcome::PortFailed) {
      const std::string reason = r.PortText() + ": " + res.error;
      Err("the port will not open: " + reason);
      if (r.opt.json) {
        // No network number was asked of anyone.
        Out(JsonObject().Str("command", "scan").Bool("ok", false).Null("net").Str("reason", "port")
                .Str("error", reason).Text());
      }
      return r.Finish(kExitPort);
    }
    const char* outcome = res.outcome == search::Outcome::Cancelled ? "interrupted" : "finished";
    if (r.opt.json) {
      JsonObject j;
      j.Str("command", "scan").Bool("summary", true).Str("outcome", outcome);
      j.Int("found", static_cast<int64_t>(res.found.size())).Int("tries", static_cast<int64_t>(res.tries));
      j.Num("seconds", seconds, 3);
      Out(j.Text());
    } else {
      Err("scan " + std::string(outcome) + ": " + std::to_string(res.found.size()) +
          (res.found.size() == 1 ? " terminal" : " terminals") + " found, " +
          std::to_string(res.tries) + " tries in " + cli::FixedNumber(seconds, 1) + " s");
    }
    if (res.outcome == search::Outcome::Cancelled) return r.Finish(r.interruptCode);
    if (res.found.empty()) {
      Err("scan: no terminal answered on " + r.PortText());
      return r.Finish(kExitNoAnswer);
    }
    r.Finish(kExitAnswered);
  };
  r.onInterrupt = [engine] { engine->Cancel(); };
  r.loop.Post([engine, o] { engine->Start(o); });
  const int code = r.loop.Run();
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
      Out(JsonObject().Str("command", "ports").Str("port", "COM" + std::to_string(p.number))
              .Int("number", p.number)
              .Str("device", p.path).Str("description", p.description).Text());
    } else {
      char buf[64];
      std::snprintf(buf, sizeof buf, "COM%-4d", p.number);
      Out(std::string(buf) + " " + p.path + (p.description.empty() ? "" : "  " + p.description));
    }
  }
  return kExitAnswered;
}

// ---- set-up ----

// The line settings: the settings file (given, or the working folder's when no line option is
// given), else the defaults; then the line options.
bool ResolveLine(const cli::Options& opt, cli::LineConfig* line, std::string* error) {
  TPortParametrs p = paramrecord::Defaults();
  if (opt.settingsDir) {
    const std::string path = *opt.settingsDir + "/" + paramrecord::kFileName;
    if (paramrecord::Read(path, &p, error) != paramrecord::ReadStatus::Ok) return false;
  } else if (!opt.LineOptionsGiven()) {
    const auto status = paramrecord::Read(paramrecord::kFileName, &p, error);
    if (status == paramrecord::ReadStatus::Failed) return false;
    if (status == paramrecord::ReadStatus::Missing) p = paramrecord::Defaults();
  }
  if (opt.rate) p.Speed = *opt.rate;
  if (opt.parity) p.Parity = *opt.parity;
  if (opt.stop) p.StopBits = *opt.stop;
  if (opt.netFirst) p.NetNum = *opt.netFirst;
  int com = static_cast<int>(p.Name) + 1;
  line->label = "COM" + std::to_string(com);
  if (opt.port) {
    const int n = cli::ParseComName(*opt.port);
    if (n > 0) {
      com = n;
      line->label = "COM" + std::to_string(n);
    } else {
      // A device path: the COM number it is known by, or one that no setting uses, pointed at it
      // for this process ($QUILLET_COM<n>, as the program maps its ports).
      line->label = *opt.port;
      com = 0;
      for (int k = 1; k <= 255 && com == 0; ++k) {
        if (portnames::ComDevicePath(k) == *opt.port) com = k;
      }
      for (int k = 1000; com == 0; ++k) {
        if (portnames::ComOverrides().count(k) == 0) {
          ::setenv(("QUILLET_COM" + std::to_string(k)).c_str(), opt.port->c_str(), 1);
          com = k;
        }
      }
    }
  }
  p.Name = static_cast<uint8_t>(std::clamp(com - 1, 0, 255));
  line->comNumber = com;
  line->device = portnames::ComDevicePath(com);
  line->params = p;
  line->rx1219 = opt.rx1219;
  return true;
}

// The run, kept for the signal thread once main has returned.
Run* g_run = nullptr;

// The signals that end a command: Ctrl+C, SIGTERM, and SIGHUP (the terminal or session gone).
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// The stop signals are taken by a thread of their own and handed to the loop.
void StartSignalThread(Run& r) {
  std::thread([&r] {
    const sigset_t set = StopSignals();
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      r.loop.Post([&r, sig] {
        r.interruptCode = 128 + sig;
        if (r.onInterrupt) {
          auto handler = r.onInterrupt;
          handler();
        } else {
          r.Finish(r.interruptCode);
        }
      });
    }
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  cli::Options opt;
  std::string error;
  if (!cli::ParseOptions(argc, argv, &opt, &error)) {
    Err(error);
    return kExitUsage;
  }
  // A reader that has gone shows as EPIPE from write, handled where the output is written.
  signal(SIGPIPE, SIG_IGN);
  if (opt.help) {
    WriteOut(cli::Usage());
    return ExitStatus(0);
  }
  if (opt.version) {
    Out(std::string(kProgram) + " " + QUILLET_VERSION);
    return ExitStatus(0);
  }
  if (opt.command == cli::Command::Ports) return ExitStatus(Ports(opt));

  // Every thread started from here on leaves the stop signals to the signal thread.
  const sigset_t stop = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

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
  StartSignalThread(r);

  int code = 0;
  if (opt.command == cli::Command::Scan) {
    code = Scan(r);
  } else {
    r.link = std::make_unique<cli::Link>(r.loop, r.line);
    std::string reason;
    if (!r.link->Open(&reason)) {
      Err("the port will not open: " + reason);
      if (opt.json) {
        Out(JsonObject().Str("command", cli::CommandName(opt.command)).Bool("ok", false)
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
        default: break;
      }
      code = r.loop.Run();
      r.link.reset();  // closes the port while the loop still stands
    }
  }
  // Receive threads that are still handing over are released; the loop goes with the program.
  r.loop.Shutdown();
  g_outLoop = nullptr;
  g_run = run.release();  // the signal thread refers to it until the process ends
  return ExitStatus(code);
}

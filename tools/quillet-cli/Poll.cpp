// quillet-cli's poll: the weight window's cycle of requests, one line per exchange, and the
// summary at the count or at an interruption.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "terminal/WeightDecode.h"
#include "tools/quillet-cli/Commands.h"

namespace cli {

namespace {

constexpr std::chrono::milliseconds kPollPause{50};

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
                           Failure::Malformed,  Failure::EchoMismatch};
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
    OutJson(j.Text());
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
    const Judgement v = command == weight::kWeightCommand ? cli::JudgeWeight(a, r.Net())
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
    if (r.opt.json) {
      OutJson(j.Text());
    } else {
      Out(line);
    }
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

}  // namespace

void Poll(Run& r) {
  auto s = std::make_shared<PollState>();
  r.onInterrupt = [&r, s] {
    r.link->Abandon();
    PollSummary(r, *s);
    r.Finish(r.interruptCode);
  };
  PollOnce(r, s);
}

}  // namespace cli

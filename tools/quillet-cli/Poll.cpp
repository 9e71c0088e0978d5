// quillet-cli's poll: the weight window's cycle of requests, one line per exchange, and the
// summary at the count or at an interruption. With several network numbers the terminals of the
// line are asked in turn, each keeping its own cycle, and the summary has a line for each.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "terminal/WeightDecode.h"
#include "tools/quillet-cli/Commands.h"

namespace cli {

namespace {

// Asks the terminals of a line for their weight or indicator in turn, tells every exchange and
// counts it. Poll builds the PollState and starts PollOnce, whose reply callback counts, prints,
// chooses that terminal's next request and schedules the next PollOnce after this pause, so the
// cycle is driven by the replies. The state is shared by the callbacks that capture it and lives
// as long as one of them does. The list of terminals must be complete before the first request,
// because the callbacks hold references into it. Reaching the count and being interrupted both
// print the summary and then finish the run.
constexpr std::chrono::milliseconds kPollPause{50};

struct Tally {
  uint64_t exchanges = 0;
  uint64_t answers = 0;
  std::array<uint64_t, cli::kFailureKinds> failures{};  // by Failure
};

// One terminal polled: its own cycle of requests and its own counts.
struct Polled {
  uint8_t net = 0;
  bool rx1219 = false;
  uint8_t command = weight::kWeightCommand;
  TLamp lamp;
  // Set by the first answer that carries lamps and never cleared, so a weight line of an RX-47
  // shows the lamps of its latest good indicator answer.
  bool lampsKnown = false;
  Tally tally;
};

// The totals in all are raised beside the tally of the terminal asked, so they stay the sum of the
// terminals' tallies. start is taken when Poll creates the state, before the first request.
struct PollState {
  std::vector<Polled> terminals;
  size_t next = 0;  // the terminal asked next
  Tally all;
  bool several = false;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// The order in which both summaries list the failures. A kind missing here would still be counted
// but not shown.
constexpr Failure kKinds[] = {Failure::NoAnswer,  Failure::Broken,     Failure::Checksum,
                              Failure::Overlong,  Failure::Unreadable, Failure::Unexpected,
                              Failure::Malformed, Failure::EchoMismatch};

// Every kind in kKinds gets a key, zeros included, so a reader finds the same keys in each
// summary. failed is an unsigned difference and needs answers never to exceed exchanges, which
// holds because an answer is counted only after its exchange.
JsonObject SummaryJson(const Tally& t, double seconds) {
  std::string byReason = "{";
  for (const Failure f : kKinds) {
    if (byReason.size() > 1) byReason += ",";
    byReason += cli::JsonString(cli::FailureCode(f)) + ":" +
                std::to_string(t.failures[static_cast<size_t>(f)]);
  }
  byReason += "}";
  JsonObject j;
  j.Int("exchanges", static_cast<int64_t>(t.exchanges))
      .Int("answers", static_cast<int64_t>(t.answers));
  j.Int("failed", static_cast<int64_t>(t.exchanges - t.answers)).Raw("failures", byReason);
  j.Num("seconds", seconds, 3).Num("exchanges_per_s", seconds > 0 ? t.exchanges / seconds : 0, 3);
  return j;
}

// Unlike the JSON, this names only the kinds that occurred. With 10 exchanges and 8 answers in 4
// seconds it tells 2 failed and a rate of 2.5; with no time elapsed the rate is given as 0 instead
// of dividing by zero.
std::string SummaryText(const std::string& head, const Tally& t, double seconds) {
  std::string reasons;
  for (const Failure f : kKinds) {
    const uint64_t n = t.failures[static_cast<size_t>(f)];
    if (n == 0) continue;
    reasons +=
        (reasons.empty() ? "" : ", ") + std::string(cli::FailureText(f)) + " " + std::to_string(n);
  }
  return head + ": " + std::to_string(t.exchanges) + " exchanges, " + std::to_string(t.answers) +
         " answers, " + std::to_string(t.exchanges - t.answers) + " failed" +
         (reasons.empty() ? "" : " (" + reasons + ")") + ", " +
         cli::FixedNumber(seconds > 0 ? t.exchanges / seconds : 0, 2) + " exchanges/s";
}

// The time is read once, so all the lines share it. A terminal's rate is therefore over the whole
// run: three terminals sharing 9 exchanges a second show about 3 each.
void PollSummary(Run& r, const PollState& s) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - s.start).count();
  if (s.several) {
    // A line per number, then the whole line's.
    for (const Polled& t : s.terminals) {
      if (r.opt.json) {
        JsonObject j;
        j.Str("command", "poll").Bool("summary", true).Int("net", t.net);
        OutJson(j.Fields(SummaryJson(t.tally, seconds)).Text());
      } else {
        Out(SummaryText("poll net " + std::to_string(t.net), t.tally, seconds));
      }
    }
  }
  if (r.opt.json) {
    JsonObject j;
    j.Str("command", "poll").Bool("summary", true);
    if (s.several) {
      j.Null("net").Ints("nets", r.opt.nets);
    } else {
      j.Int("net", r.Net());
    }
    OutJson(j.Fields(SummaryJson(s.all, seconds)).Text());
  } else {
    Out(SummaryText("poll", s.all, seconds));
  }
}

void PollOnce(Run& r, std::shared_ptr<PollState> s) {
  // The callback keeps this reference until the reply comes. It stays valid because s holds the
  // state and nothing is added to the vector after Poll.
  Polled& t = s->terminals[s->next];
  // Moved on before the reply, so a silent terminal does not hold up the others. Three terminals
  // go 0, 1, 2, 0; a single one stays at 0.
  s->next = (s->next + 1) % s->terminals.size();
  const uint8_t command = t.command;
  const uint8_t net = t.net;
  r.link->Exchange({net, command}, [&r, s, &t, command, net](const Reply& a) {
    ++s->all.exchanges;
    ++t.tally.exchanges;
    const char* what = command == weight::kWeightCommand ? "weight" : "indicator";
    JsonObject j;
    // seq counts over all the terminals, so with several network numbers one terminal's own
    // numbers have gaps.
    j.Str("command", "poll").Int("net", net).Int("seq", static_cast<int64_t>(s->all.exchanges));
    j.Str("request", what);
    std::string line = "#" + std::to_string(s->all.exchanges) + " " +
                       (s->several ? "net " + std::to_string(net) + " " : "") + what + ": ";
    const Judgement v =
        command == weight::kWeightCommand ? cli::JudgeWeight(a, net) : cli::JudgeIndicator(a, net);
    // The cycle goes on as the window's does, by the code of whatever answer came.
    const uint8_t code = a.ok() ? weight::DecodableCommand(a.value, a.colByte) : 0;
    if (!v.ok()) {
      ++s->all.failures[static_cast<size_t>(v.failure)];
      ++t.tally.failures[static_cast<size_t>(v.failure)];
      j.Bool("ok", false).Str("reason", cli::FailureCode(v.failure)).Str("error", v.Text());
      line += v.Text();
    } else {
      ++s->all.answers;
      ++t.tally.answers;
      j.Bool("ok", true);
      if (command == weight::kWeightCommand) {
        const uint8_t status = a.value[5];
        const std::string text = weight::WeightText(weight::BCDToInt(a.value, 2), status);
        // An RX-12/19 has its lamps in the status byte of the weight answer; for the other type
        // they wait for the indicator answer below.
        if (t.rx1219) {
          weight::StatusLamps(t.lamp, status);
          t.lampsKnown = true;
        }
        j.Str("weight", text).Int("status", status);
        line += text;
      } else {
        const std::string text = weight::Latin1ToUtf8(weight::IndicatorText(a.value, a.colByte));
        weight::IndicatorLamps(t.lamp, weight::IndicatorLampByte(a.value, a.colByte));
        t.lampsKnown = true;
        j.Str("text", text);
        line += text;
      }
      if (t.lampsKnown) {
        j.Strs("lamps", LitLamps(t.lamp));
        line += "  " + LampsText(LitLamps(t.lamp));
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
      // An RX-47 thus alternates weight and indicator. A reply that has a colByte but is not ok
      // left code at 0, which leads back to the weight. With colByte 0 the command is left as it
      // was.
      t.command = code == weight::kWeightCommand && !t.rx1219 ? weight::kIndicatorCommand
                                                              : weight::kWeightCommand;
    }
    // The count is of all exchanges together: 10 over three terminals makes 4, 3 and 3. Returning
    // here schedules no further request, which is what ends the cycle.
    if (r.opt.count && s->all.exchanges >= *r.opt.count) {
      PollSummary(r, *s);
      // One failed exchange is enough for the no-answer status, however many were answered.
      return r.Finish(s->all.answers == s->all.exchanges ? kExitAnswered : kExitNoAnswer);
    }
    r.loop.After(kPollPause, [&r, s] { PollOnce(r, s); });
  });
}

}  // namespace

void Poll(Run& r) {
  auto s = std::make_shared<PollState>();
  s->several = r.opt.nets.size() > 1;
  if (s->several) {
    for (const uint8_t net : r.opt.nets) {
      Polled& t = s->terminals.emplace_back();
      t.net = net;
      t.rx1219 = r.opt.rx1219;
      // A type given for this network number overrides the general one set above; if a number is
      // listed twice, the last entry holds.
      for (const auto& [typed, rx1219] : r.opt.netTypes) {
        if (typed == net) t.rx1219 = rx1219;
      }
    }
  } else {
    Polled& t = s->terminals.emplace_back();
    t.net = r.Net();
    t.rx1219 = r.opt.rx1219;
  }
  // Set before the first request, so that an interruption during it already gives a summary. The
  // status is interruptCode whatever the tallies say.
  r.onInterrupt = [&r, s] {
    r.link->Abandon();
    PollSummary(r, *s);
    r.Finish(r.interruptCode);
  };
  PollOnce(r, s);
}

}  // namespace cli

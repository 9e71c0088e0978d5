// quillet-cli's monitor: the line heard without a byte written, one line per exchange, the
// summary per network number at the end, and the capture file.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "comport/ports/PortNames.h"
#include "monitor/LineListener.h"
#include "monitor/NetSummary.h"
#include "monitor/Pcap.h"
#include "tools/quillet-cli/Commands.h"
#include "tools/quillet-cli/ReasonText.h"
#include "tools/quillet-cli/Setup.h"

namespace cli {

namespace {

// Turns what a line listener hears into printed lines, running totals and an optional capture,
// then into an exit code. The listener's callback only posts a job to the loop; that job takes the
// waiting batch, writes its frames to the capture, prints notes and exchanges, and adds the
// exchanges to the totals. The loop runs until a count, a time limit or a stop request finishes
// it. The listener is then stopped, the rest is taken directly, and the summary is printed from
// the same state that the jobs filled.
struct MonitorState {
  std::unique_ptr<monitor::TLineListener> listener;
  std::unique_ptr<monitor::TPcapWriter> pcap;
  monitor::TNetSummary summary;
  uint64_t exchanges = 0;  // echoes not counted
  uint64_t frames = 0;
  // Once set, no more frames are written to the capture, but the monitoring goes on; the exit code
  // tells of it at the end.
  bool pcapFailed = false;
  // Taken when the state is built, before the capture file and the line are opened, so the seconds
  // in the summary include the opening.
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// Two upper-case hex digits, high half first: 0xC3 gives 12 and 3, so "C3".
std::string Code(uint8_t code) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {kDigits[code >> 4], kDigits[code & 15]};
}

// In JSON, what is not known of an exchange is written as null, so that a reader finds the same
// keys each time; the weight alone is left out. The text line drops unknown parts instead.
void Exchange(Run& r, const monitor::THeard& h) {
  const bool weight = h.HasWeight();
  const std::string shown = weight ? monitor::WeightShown(h.payload) : std::string();
  if (r.opt.json) {
    JsonObject j;
    j.Str("command", "monitor").Int("seq", static_cast<int64_t>(h.seq));
    if (h.hasNet) {
      j.Int("net", h.net).Str("code", Code(h.code));
    } else {
      j.Null("net").Null("code");
    }
    j.Str("outcome", monitor::OutcomeWord(h.outcome));
    if (h.request.empty()) {
      j.Null("request");
    } else {
      j.Str("request", Hex(h.request));
    }
    if (h.answer.empty()) {
      j.Null("answer");
    } else {
      j.Str("answer", Hex(h.answer));
    }
    // A response time needs a request to be measured from, and a negative value means there is
    // none. Otherwise microseconds become milliseconds with one decimal: 12345 gives 12.3.
    if (h.responseUs < 0 || h.request.empty()) {
      j.Null("response_ms");
    } else {
      j.Num("response_ms", h.responseUs / 1000.0, 1);
    }
    if (!shown.empty()) j.Str("weight", shown);
    OutJson(j.Text());
    return;
  }
  std::string line = "#" + std::to_string(h.seq) + " ";
  line += h.hasNet ? "net " + std::to_string(h.net) + " " + Code(h.code) : std::string("frame");
  line += ": " + std::string(monitor::OutcomeWord(h.outcome));
  if (h.responseUs >= 0 && !h.request.empty()) {
    line += ", " + FixedNumber(h.responseUs / 1000.0, 1) + " ms";
  }
  if (!shown.empty()) line += ", weight " + shown;
  // With no request to pair it with, the answer's bytes are shown themselves.
  if (h.request.empty() && !h.answer.empty()) line += " [" + Hex(h.answer) + "]";
  Out(line);
}

void Note(Run& r, const monitor::TNote& n) {
  // The last branch takes every kind that is not one of the first two, so a new kind of note would
  // be called "line-lost" here until it is given a word.
  const char* what = n.kind == monitor::TNoteKind::Garbage     ? "garbage"
                     : n.kind == monitor::TNoteKind::WrongRate ? "wrong-rate"
                                                               : "line-lost";
  if (r.opt.json) {
    OutJson(JsonObject()
                .Str("command", "monitor")
                .Str("note", what)
                .Int("bytes", static_cast<int64_t>(n.bytes))
                .Text());
    return;
  }
  switch (n.kind) {
    case monitor::TNoteKind::Garbage:
      Out("line: " + std::to_string(n.bytes) + " bytes outside any frame");
      break;
    case monitor::TNoteKind::WrongRate:
      Out("line: " + std::to_string(n.bytes) +
          " bytes without a valid frame: is the line at another rate, parity or stop bits?");
      break;
    case monitor::TNoteKind::LineLost:
      Out("line: the device went away");
      break;
  }
}

void Summary(Run& r, const MonitorState& s) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - s.start).count();
  for (const auto& [net, row] : s.summary.Rows()) {
    std::string byReason = "{";
    std::string reasons;
    // Both forms are built in one pass: the JSON object names every failure outcome, zeros
    // included, while the text list holds only those that occurred.
    for (size_t i = 0; i < monitor::kOutcomeCount; ++i) {
      const auto o = static_cast<monitor::TOutcome>(i);
      if (!monitor::IsFailure(o)) continue;
      // The opening brace alone is size 1, so the first entry gets no comma.
      if (byReason.size() > 1) byReason += ",";
      byReason += JsonString(monitor::OutcomeWord(o)) + ":" + std::to_string(row.Count(o));
      if (row.Count(o) > 0) {
        reasons += (reasons.empty() ? "" : ", ") + std::string(monitor::OutcomeWord(o)) + " " +
                   std::to_string(row.Count(o));
      }
    }
    byReason += "}";
    if (r.opt.json) {
      JsonObject j;
      j.Str("command", "monitor").Bool("summary", true).Int("net", net);
      j.Int("requests", static_cast<int64_t>(row.requests));
      j.Int("answers", static_cast<int64_t>(row.answers));
      j.Int("failed", static_cast<int64_t>(row.failures)).Raw("failures", byReason);
      j.Int("echoes", static_cast<int64_t>(row.Count(monitor::TOutcome::Echo)));
      // Without answers there are no times to take a median or maximum of.
      if (row.answers > 0) {
        j.Num("median_ms", row.MedianUs() / 1000.0, 1).Num("max_ms", row.MaxUs() / 1000.0, 1);
      } else {
        j.Null("median_ms").Null("max_ms");
      }
      if (row.lastWeight.empty()) {
        j.Null("weight");
      } else {
        j.Str("weight", row.lastWeight);
      }
      OutJson(j.Text());
    } else {
      std::string line = "net " + std::to_string(net) + ": " + std::to_string(row.requests) +
                         " requests, " + std::to_string(row.answers) + " answers, " +
                         std::to_string(row.failures) + " failed";
      if (!reasons.empty()) line += " (" + reasons + ")";
      if (row.answers > 0) {
        line += ", response median " + FixedNumber(row.MedianUs() / 1000.0, 1) + " ms, max " +
                FixedNumber(row.MaxUs() / 1000.0, 1) + " ms";
      }
      if (!row.lastWeight.empty()) line += ", last weight " + row.lastWeight;
      Out(line);
    }
  }
  if (r.opt.json) {
    JsonObject j;
    // A null net tells the totals of the whole line from the rows per network number above.
    j.Str("command", "monitor").Bool("summary", true).Null("net");
    j.Int("exchanges", static_cast<int64_t>(s.exchanges))
        .Int("frames", static_cast<int64_t>(s.frames));
    j.Int("bytes", static_cast<int64_t>(s.listener ? s.listener->BytesHeard() : 0));
    j.Num("seconds", seconds, 3);
    OutJson(j.Text());
  } else {
    Out("monitor: " + std::to_string(s.exchanges) + " exchanges, " + std::to_string(s.frames) +
        " frames heard in " + FixedNumber(seconds, 1) + " s");
  }
}

// Takes what the listener heard: the capture first, then the lines.
void TakeHeard(Run& r, MonitorState& s) {
  const monitor::THeardBatch b = s.listener->Take();
  for (const monitor::TFrame& f : b.frames) {
    ++s.frames;
    // The test of pcapFailed comes before the write, so a full disk, say, is reported once and not
    // for each frame. Frames are counted either way.
    if (s.pcap && !s.pcapFailed && !s.pcap->Write(f)) {
      s.pcapFailed = true;
      Err("--pcap: " + *r.opt.pcap + ": " + s.pcap->Error());
    }
  }
  for (const monitor::TNote& n : b.notes) Note(r, n);
  for (const monitor::THeard& h : b.exchanges) {
    // Tested before each exchange too, because one batch can hold more than were asked for, and
    // the last take after the loop can bring others. With a count of 5 and a batch of 8 without
    // echoes, the last 3 are neither printed nor summed.
    if (r.opt.count && s.exchanges >= *r.opt.count) return;  // the count was reached
    s.summary.Add(h);
    // An echo is printed and summed but does not use up the count.
    if (h.outcome != monitor::TOutcome::Echo) ++s.exchanges;
    Exchange(r, h);
    if (r.opt.count && s.exchanges >= *r.opt.count) r.Finish(-1);
  }
}

std::string DevicePath(const std::string& port) {
  const int com = ParseComName(port);
  // What does not parse as a COM name is taken as a device path as it stands.
  return com > 0 ? portnames::ComDevicePath(com) : port;
}

}  // namespace

int Monitor(Run& r) {
  auto s = std::make_unique<MonitorState>();
  monitor::TListenOptions o;
  o.device = r.line.device;
  if (r.opt.port2) o.device2 = DevicePath(*r.opt.port2);
  TComProp prop;
  prop.SetBaudRate(r.line.params.Speed);
  prop.SetByteSize(TByteSize::bs8);
  prop.SetParity(r.line.params.Parity);
  prop.SetStopbits(r.line.params.StopBits);
  o.line = prop.DCB();
  o.monitor.answerTimeout = std::chrono::milliseconds(r.opt.timeoutMs.value_or(kWeightTimeoutMs));

  if (r.opt.pcap) {
    // Known before the line is touched: a folder, a closed folder, a FIFO nobody reads.
    s->pcap = std::make_unique<monitor::TPcapWriter>(*r.opt.pcap);
    if (!s->pcap->Open()) {
      Err("--pcap: " + *r.opt.pcap + ": " + s->pcap->Error());
      return kExitOutput;
    }
  }
  s->listener = std::make_unique<monitor::TLineListener>(o);
  // Jobs posted run only while the loop runs, within this call: s outlives them.
  MonitorState* state = s.get();
  // Set before Start, so that nothing heard early goes unannounced.
  s->listener->SetOnHeard([&r, state] { r.loop.Post([&r, state] { TakeHeard(r, *state); }); });
  if (!s->listener->Start()) {
    const std::string reason =
        s->listener->FailedDevice() + ": " + ReasonText(s->listener->OpenReason());
    Err("the port will not open: " + reason);
    if (r.opt.json) {
      OutJson(JsonObject()
                  .Str("command", "monitor")
                  .Bool("ok", false)
                  .Str("reason", "port")
                  .Str("error", reason)
                  .Text());
    }
    return kExitPort;
  }
  // On standard error in JSON mode too: a script may wait for it before the master starts.
  Err("listening on " + (o.device2.empty() ? r.PortText() : o.device + " and " + o.device2) +
      ", writing nothing; Ctrl+C ends");
  // Finish makes Run return, and the summary is still printed after a stop request.
  r.onInterrupt = [&r] { r.Finish(r.interruptCode); };
  if (r.opt.seconds) r.loop.After(std::chrono::seconds(*r.opt.seconds), [&r] { r.Finish(-1); });
  // -1 stands for an end by count or time, whose exit code is settled below.
  int code = r.loop.Run();
  // The exchange under way ends; what was heard since the last batch is told.
  s->listener->Stop();
  // Called directly, as the loop no longer runs posted jobs.
  TakeHeard(r, *s);
  Summary(r, *s);
  // Close stands first so that it is called even after a failed write; only a first failure is
  // reported.
  if (s->pcap && !s->pcap->Close() && !s->pcapFailed) {
    Err("--pcap: " + *r.opt.pcap + ": " + s->pcap->Error());
    s->pcapFailed = true;
  }
  // A stop request's status, such as 130 for Ctrl+C, wins over a failed capture; an end by count
  // or time does not.
  if (s->pcapFailed && code < 128) return kExitOutput;
  // Any frame heard is enough, even when no exchange succeeded.
  if (code < 0) code = s->frames > 0 ? kExitAnswered : kExitNoAnswer;
  return code;
}

}  // namespace cli

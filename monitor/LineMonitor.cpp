// The line monitor's engine: frames cut from what is heard on each side, paired into exchanges.

#include "monitor/LineMonitor.h"

#include <algorithm>
#include <array>

#include "protocol/Frames.h"
#include "terminal/DInOutBits.h"
#include "terminal/WeightDecode.h"

namespace monitor {

const char* OutcomeWord(TOutcome outcome) {
  switch (outcome) {
    case TOutcome::Answer:
      return "answer";
    case TOutcome::NoAnswer:
      return "no-answer";
    case TOutcome::Checksum:
      return "bad-checksum";
    case TOutcome::Broken:
      return "broken";
    case TOutcome::Overflow:
      return "overflow";
    case TOutcome::Late:
      return "late";
    case TOutcome::Echo:
      return "echo";
    case TOutcome::Unasked:
      return "unasked";
  }
  return "?";
}

bool IsFailure(TOutcome outcome) {
  return outcome != TOutcome::Answer && outcome != TOutcome::Echo;
}

namespace {

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kEscape = 0xFE;
// Positions of the protocol component's receive buffer: a frame longer than this overflows it.
constexpr size_t kReceivePositions = 255;
// The most wire bytes a spoiled frame keeps for its record and the capture.
constexpr size_t kKeptWire = 1024;

// What became of a frame.
enum class TCut : uint8_t { Valid, Checksum, Broken, Overflow };

struct TCutFrame {
  TCut cut = TCut::Valid;
  TTime time{};
  std::vector<uint8_t> wire;
  std::vector<uint8_t> payload;  // valid frames: network number first, no checksum
};

// Cuts the frames of one side out of its bytes, as the protocol component's receive routines
// find them, but made to find its feet again on a line heard from the middle: in stuffed
// framing a marker followed by anything but an escape or a marker ends the frame under way as
// broken and begins a new one.
class TCutter {
 public:
  explicit TCutter(TFraming framing) : framing_(framing) {}

  // Bytes outside frames not yet told.
  uint64_t garbage = 0;

  bool InFrame() const { return state_ != TState::Idle; }
  TTime LastByte() const { return last_; }

  template <typename Sink>
  void Byte(uint8_t b, TTime time, Sink&& sink) {
    last_ = time;
    // The receive buffer's positions, counted as the protocol component counts them: the start
    // marker, then every byte as it came but repeated start markers. A frame that needs more
    // overflows it.
    const bool starting = state_ == TState::Started || state_ == TState::StartMarker;
    if (state_ == TState::Collecting || state_ == TState::Marker || (starting && b != kMarker)) {
      if (++positions_ > kReceivePositions) {
        Keep(b);
        Spoil(TCut::Overflow, time, sink);
        return;
      }
    }
    switch (state_) {
      case TState::Idle:
        if (b == kMarker) {
          Begin();
        } else {
          ++garbage;
        }
        return;
      case TState::Started:
        if (b == kMarker) {
          if (framing_ == TFraming::Stuffed) state_ = TState::StartMarker;
          return;  // repeated start markers count as one
        }
        state_ = TState::Collecting;
        Take(b);
        return;
      case TState::StartMarker:  // stuffed framing: a marker after the start marker
        if (b == kMarker) return;
        if (b == kEscape) {  // the frame's first byte is a marker
          wire_.push_back(kMarker);
          Keep(b);
          state_ = TState::Collecting;
          Content(kMarker);
          return;
        }
        state_ = TState::Collecting;
        Take(b);
        return;
      case TState::Collecting:
        if (b == kMarker) {
          if (framing_ == TFraming::Linked) {
            Keep(b);
            EndLinked(time, sink);
            return;
          }
          state_ = TState::Marker;
          Keep(b);
          return;
        }
        Take(b);
        return;
      case TState::Marker:  // stuffed framing, after a marker inside a frame
        if (b == kEscape) {
          Keep(b);
          state_ = TState::Collecting;
          Content(kMarker);
          return;
        }
        if (b == kMarker) {
          Keep(b);
          EndStuffed(time, sink);
          return;
        }
        // The marker began another frame: the one under way was cut short.
        wire_.pop_back();
        Spoil(TCut::Broken, time, sink);
        Begin();
        positions_ = 2;
        state_ = TState::Collecting;
        Take(b);
        return;
    }
  }

  // The frame under way is given up as broken (the line fell silent, or listening ends).
  template <typename Sink>
  void Break(TTime time, Sink&& sink) {
    if (state_ == TState::Idle) return;
    if (state_ == TState::Started || state_ == TState::StartMarker) {  // markers, no frame yet
      Reset();
      return;
    }
    Spoil(TCut::Broken, time, sink);
  }

 private:
  enum class TState : uint8_t { Idle, Started, StartMarker, Collecting, Marker };

  void Reset() {
    state_ = TState::Idle;
    positions_ = 0;
    wire_.clear();
    content_.clear();
  }
  void Begin() {
    Reset();
    state_ = TState::Started;
    wire_.push_back(kMarker);
    positions_ = 1;
  }
  void Keep(uint8_t b) {
    if (wire_.size() < kKeptWire) wire_.push_back(b);
  }
  // A byte of the frame's body as it came.
  void Take(uint8_t b) {
    Keep(b);
    Content(b);
  }
  // A byte of the frame's content (stuffed: escapes undone; linked: the link byte first).
  void Content(uint8_t b) { content_.push_back(b); }
  template <typename Sink>
  void Spoil(TCut cut, TTime time, Sink& sink) {
    TCutFrame f;
    f.cut = cut;
    f.time = time;
    f.wire = std::move(wire_);
    Reset();
    sink(std::move(f));
  }
  template <typename Sink>
  void EndStuffed(TTime time, Sink& sink) {
    // content_: payload and checksum.
    TCutFrame f;
    f.time = time;
    if (content_.size() < 2) {
      f.cut = TCut::Broken;  // no room for a checksum behind a network number
    } else if (kalmir::Crc8ShiftIn(content_) != 0) {
      f.cut = TCut::Checksum;
    } else {
      f.cut = TCut::Valid;
      f.payload.assign(content_.begin(), content_.end() - 1);
    }
    f.wire = std::move(wire_);
    Reset();
    sink(std::move(f));
  }
  template <typename Sink>
  void EndLinked(TTime time, Sink& sink) {
    // content_: the link byte, then payload and checksum with markers replaced by links; the
    // end marker is not in it. Follow the links as the protocol component does.
    TCutFrame f;
    f.time = time;
    const size_t end = content_.size() + 2;  // positions: start marker 1, end marker last
    if (end < 4 + 1) {
      f.cut = TCut::Broken;  // no network number and checksum
    } else {
      std::vector<uint8_t> pos(end + 1);
      pos[1] = kMarker;
      std::copy(content_.begin(), content_.end(), pos.begin() + 2);
      pos[end] = kMarker;
      size_t q = 2;
      size_t v = 0;
      while (v < end - 2 && q <= end) {
        v = pos[q];
        pos[q] = kMarker;
        q += v;
        if (v == 0) break;  // a link to itself
      }
      const std::span<const uint8_t> checked(pos.data() + 3, end - 3);
      if (kalmir::Crc8ShiftIn(checked) != 0) {
        f.cut = TCut::Checksum;
      } else {
        f.cut = TCut::Valid;
        f.payload.assign(checked.begin(), checked.end() - 1);
      }
    }
    f.wire = std::move(wire_);
    Reset();
    sink(std::move(f));
  }

  TFraming framing_;
  TState state_ = TState::Idle;
  std::vector<uint8_t> wire_;
  std::vector<uint8_t> content_;
  size_t positions_ = 0;
  TTime last_{};
};

// Whether a payload is a request the windows send: one of the polls (network number and code
// alone) or the output write (a first byte, the code, the output bytes).
bool IsKnownRequest(std::span<const uint8_t> payload) {
  if (payload.size() < 2) return false;
  switch (payload[1]) {
    case weight::kWeightCommand:
    case weight::kIndicatorCommand:
    case dinout::kCmdInputs:
    case dinout::kCmdOutputs:
      return payload.size() == 2;
    case dinout::kCmdWrite:
      return payload.size() >= 3;
    default:
      return false;
  }
}

}  // namespace

struct TLineMonitor::TState {
  explicit TState(TMonitorOptions o)
      : options(o), cutters{TCutter(o.framing), TCutter(o.framing), TCutter(o.framing)} {}

  TMonitorOptions options;
  std::array<TCutter, 3> cutters;  // by TSide
  uint64_t frames = 0;
  uint64_t bytes = 0;
  uint64_t nextSeq = 0;
  TTime now{};
  TTime lastFrame{};  // the time of the last frame given

  // Bytes since the last valid frame, and whether the wrong rate was told for them.
  uint64_t sinceValid = 0;
  bool spoiledSinceValid = false;
  bool rateTold = false;

  // The exchange under way: its request heard, its answer not yet.
  bool open = false;
  // It has timed out, and is held back for a late answer until lateBound or the next request.
  bool timedOut = false;
  bool echoed = false;      // its echo was heard (one per exchange)
  bool otherSince = false;  // a frame other than its echo came since the request
  THeard current;
  TOutcome reason = TOutcome::NoAnswer;  // of the last spoiled frame meanwhile
  // A tap's answer heard before any request it answers, waiting for the skew.
  bool hasEarly = false;
  THeard early;
  // On a tap, the exchange that was under way when the next request was heard, answer not yet
  // heard: its answer may still come from the terminal's side until the skew has passed since
  // that request (the two adapters deliver apart). Its outcome stands as the request found it.
  bool hasPrevious = false;
  THeard previous;
  TTime previousUntil{};

  // Whether a valid payload answers the request of h (a request too short to name its number
  // and command is answered by nothing).
  static bool Answers(const THeard& h, std::span<const uint8_t> p) {
    return h.hasNet && p.size() >= 2 && p[1] == h.code &&
           (p[0] == h.net || h.code == dinout::kCmdWrite);
  }

  void Emit(THeard h, THeardBatch& out) {
    h.seq = nextSeq++;
    out.exchanges.push_back(std::move(h));
  }

  void ClosePrevious(THeardBatch& out) {
    if (!hasPrevious) return;
    hasPrevious = false;
    Emit(std::move(previous), out);
    previous = THeard();
  }

  void CloseCurrent(THeardBatch& out) {
    ClosePrevious(out);
    if (!open) return;
    open = false;
    Emit(std::move(current), out);
    current = THeard();
  }

  // The time is t: a frame silent for the time-out is broken, the exchange under way times
  // out, one held back past the late bound is told.
  void Expire(TTime t, THeardBatch& out) {
    if (t > now) now = t;
    for (size_t side = 0; side < cutters.size(); ++side) {
      TCutter& c = cutters[side];
      if (c.InFrame() && now - c.LastByte() >= options.answerTimeout) {
        c.Break(c.LastByte(),
                [&](TCutFrame f) { Frame(static_cast<TSide>(side), std::move(f), out); });
      }
    }
    if (hasEarly && now - early.time > options.tapSkew) TellEarly(out);
    if (hasPrevious && now > previousUntil) ClosePrevious(out);
    if (!open) return;
    const TTime since = now - current.time;
    if (!timedOut && since >= options.answerTimeout) {
      timedOut = true;
      bool inFrame = false;
      for (const TCutter& c : cutters) inFrame = inFrame || c.InFrame();
      current.outcome = inFrame ? TOutcome::Broken : reason;
    }
    if (timedOut && since >= options.lateBound) CloseCurrent(out);
  }

  TDirection DirectionOf(TSide side, bool answer) const {
    if (side == TSide::Master) return TDirection::ToTerminal;
    if (side == TSide::Terminal) return TDirection::ToMaster;
    return answer ? TDirection::ToMaster : TDirection::ToTerminal;
  }

  void Frame(TSide side, TCutFrame f, THeardBatch& out) {
    ++frames;
    // A frame found broken by the silence after it is told after frames that came meanwhile
    // on the other side: the frames keep their order in time.
    if (f.time < lastFrame) f.time = lastFrame;
    lastFrame = f.time;
    TFrame heard;
    heard.time = f.time;
    heard.valid = f.cut == TCut::Valid;
    if (f.cut != TCut::Valid) {
      spoiledSinceValid = true;
      // A spoiled frame while an answer is awaited is taken as a spoiled answer.
      const bool answer = side == TSide::Terminal || (side == TSide::Line && open && !timedOut);
      heard.direction = DirectionOf(side, answer);
      heard.wire = f.wire;
      out.frames.push_back(std::move(heard));
      const TOutcome why = f.cut == TCut::Checksum   ? TOutcome::Checksum
                           : f.cut == TCut::Overflow ? TOutcome::Overflow
                                                     : TOutcome::Broken;
      if (side == TSide::Terminal && hasPrevious) {
        previous.outcome = why;
        previous.answer = std::move(f.wire);
        previous.responseUs = (f.time - previous.time).count();
        return;
      }
      if (answer && open && !timedOut) {
        reason = why;
        current.answer = std::move(f.wire);
        current.responseUs = (f.time - current.time).count();
        otherSince = true;
        return;
      }
      THeard stray;
      stray.outcome = why;
      stray.time = f.time;
      stray.answer = std::move(f.wire);
      Emit(std::move(stray), out);
      return;
    }

    sinceValid = 0;
    spoiledSinceValid = false;
    rateTold = false;
    const std::span<const uint8_t> p = f.payload;
    const bool matches = open && Answers(current, p);
    // An echo follows its request at once; the same request later is the master asking again.
    const bool echo = open && !timedOut && !echoed && !otherSince && f.wire == current.request &&
                      side != TSide::Master && f.time - current.time <= options.echoWindow;
    // On the bus a request is known by its shape; an answer never has a poll's shape.
    const bool request =
        !echo && (side == TSide::Master || (side == TSide::Line && IsKnownRequest(p)));
    heard.direction = DirectionOf(side, !request);
    heard.wire = f.wire;
    out.frames.push_back(std::move(heard));

    if (echo) {
      echoed = true;
      THeard e;
      e.outcome = TOutcome::Echo;
      e.hasNet = true;
      e.net = current.net;
      e.code = current.code;
      e.time = f.time;
      e.request = current.request;
      e.answer = std::move(f.wire);
      e.responseUs = (f.time - current.time).count();
      Emit(std::move(e), out);
      return;
    }
    if (request) {
      // The master asks again before the time-out: the exchange under way ends as it stands,
      // but on a tap its answer may still be on its way through the other adapter.
      const bool hold = open && !timedOut && side == TSide::Master && options.tapSkew.count() > 0;
      if (open && !timedOut) current.outcome = reason;
      ClosePrevious(out);
      if (hold) {
        open = false;
        hasPrevious = true;
        previous = std::move(current);
        previousUntil = f.time + options.tapSkew;
      } else {
        CloseCurrent(out);
      }
      open = true;
      timedOut = false;
      echoed = false;
      otherSince = false;
      reason = TOutcome::NoAnswer;
      current = THeard();
      current.hasNet = p.size() >= 2;
      current.net = p.empty() ? 0 : p[0];
      current.code = p.size() >= 2 ? p[1] : 0;
      current.time = f.time;
      current.request = std::move(f.wire);
      PairEarly(out);
      return;
    }
    // An answer to the exchange before the request just heard, delivered after it.
    if (side == TSide::Terminal && hasPrevious && Answers(previous, p)) {
      previous.responseUs = (f.time - previous.time).count();
      previous.outcome =
          previous.responseUs <= options.answerTimeout.count() ? TOutcome::Answer : TOutcome::Late;
      previous.net = p[0];
      previous.answer = std::move(f.wire);
      previous.payload = f.payload;
      previous.weight = diag::DecodeWeight(diag::TWindow::Weight, p);
      ClosePrevious(out);
      return;
    }
    if (matches) {
      current.outcome = timedOut ? TOutcome::Late : TOutcome::Answer;
      current.net = p[0];
      current.answer = std::move(f.wire);
      current.payload = f.payload;
      current.responseUs = (f.time - current.time).count();
      current.weight = diag::DecodeWeight(diag::TWindow::Weight, p);
      CloseCurrent(out);
      return;
    }
    // A valid frame that answers nothing heard. On a tap the terminal's adapter may deliver an
    // answer before the master's adapter delivers its request: it waits for the skew.
    otherSince = true;
    THeard u;
    u.outcome = TOutcome::Unasked;
    u.hasNet = p.size() >= 2;
    u.net = p.empty() ? 0 : p[0];
    u.code = p.size() >= 2 ? p[1] : 0;
    u.time = f.time;
    u.answer = std::move(f.wire);
    u.payload = f.payload;
    u.weight = diag::DecodeWeight(diag::TWindow::Weight, p);
    if (side == TSide::Terminal) {
      TellEarly(out);
      early = std::move(u);
      hasEarly = true;
      return;
    }
    Emit(std::move(u), out);
  }

  // The answer heard early on a tap is told as unasked.
  void TellEarly(THeardBatch& out) {
    if (!hasEarly) return;
    hasEarly = false;
    Emit(std::move(early), out);
    early = THeard();
  }

  // A request just opened on a tap: the answer heard early is its answer when it fits and came
  // within the skew (its response time is then not known: 0).
  void PairEarly(THeardBatch& out) {
    if (!hasEarly) return;
    const bool fits = early.hasNet && current.hasNet && early.code == current.code &&
                      (early.net == current.net || current.code == dinout::kCmdWrite) &&
                      current.time - early.time <= options.tapSkew;
    if (!fits) return TellEarly(out);
    hasEarly = false;
    current.outcome = TOutcome::Answer;
    current.net = early.net;
    current.answer = std::move(early.answer);
    current.payload = std::move(early.payload);
    current.weight = early.weight;
    current.responseUs = 0;
    early = THeard();
    CloseCurrent(out);
  }

  void TellGarbage(TCutter& c, TTime t, THeardBatch& out) {
    if (c.garbage == 0) return;
    out.notes.push_back(TNote{t, TNoteKind::Garbage, c.garbage});
    c.garbage = 0;
  }
};

TLineMonitor::TLineMonitor(TMonitorOptions options) : s_(std::make_unique<TState>(options)) {}
TLineMonitor::~TLineMonitor() = default;
TLineMonitor::TLineMonitor(TLineMonitor&&) noexcept = default;
TLineMonitor& TLineMonitor::operator=(TLineMonitor&&) noexcept = default;

void TLineMonitor::Feed(std::span<const uint8_t> bytes, TTime time, TSide side, THeardBatch& out) {
  TState& s = *s_;
  s.Expire(time, out);
  time = s.now;
  s.bytes += bytes.size();
  TCutter& c = s.cutters[static_cast<size_t>(side)];
  for (const uint8_t b : bytes) {
    const bool wasIdle = !c.InFrame();
    ++s.sinceValid;
    c.Byte(b, time, [&](TCutFrame f) { s.Frame(side, std::move(f), out); });
    if (wasIdle && c.InFrame()) s.TellGarbage(c, time, out);
    if (!s.rateTold && s.sinceValid >= s.options.wrongRateBytes &&
        (s.spoiledSinceValid || c.garbage > 0)) {
      s.rateTold = true;
      out.notes.push_back(TNote{time, TNoteKind::WrongRate, s.sinceValid});
    }
  }
}

void TLineMonitor::Tick(TTime now, THeardBatch& out) {
  s_->Expire(now, out);
}

void TLineMonitor::Finish(TTime now, THeardBatch& out) {
  TState& s = *s_;
  s.Expire(now, out);
  for (size_t side = 0; side < s.cutters.size(); ++side) {
    TCutter& c = s.cutters[side];
    c.Break(s.now, [&](TCutFrame f) { s.Frame(static_cast<TSide>(side), std::move(f), out); });
    s.TellGarbage(c, s.now, out);
  }
  if (s.open && !s.timedOut) s.current.outcome = s.reason;
  s.CloseCurrent(out);
  s.TellEarly(out);
}

uint64_t TLineMonitor::FramesHeard() const {
  return s_->frames;
}
uint64_t TLineMonitor::BytesHeard() const {
  return s_->bytes;
}
const TMonitorOptions& TLineMonitor::Options() const {
  return s_->options;
}

std::optional<diag::TExchange> ToLogRecord(const THeard& heard, diag::TWindow window) {
  if (heard.outcome == TOutcome::Echo) return std::nullopt;
  diag::TExchange e;
  e.seq = heard.seq;
  e.time = diag::TWallClock::time_point(
      std::chrono::duration_cast<diag::TWallClock::duration>(heard.time));
  e.responseUs = heard.responseUs;
  e.weight = static_cast<float>(heard.weight);
  e.window = window;
  switch (heard.outcome) {
    case TOutcome::Answer:
      e.outcome = diag::TOutcome::Answer;
      break;
    case TOutcome::NoAnswer:
      e.outcome = diag::TOutcome::NoAnswer;
      break;
    case TOutcome::Checksum:
      e.outcome = diag::TOutcome::Checksum;
      break;
    case TOutcome::Broken:
      e.outcome = diag::TOutcome::Broken;
      break;
    case TOutcome::Overflow:
      e.outcome = diag::TOutcome::Overflow;
      break;
    case TOutcome::Late:
    case TOutcome::Unasked:
    case TOutcome::Echo:
      e.outcome = diag::TOutcome::Late;
      break;
  }
  const size_t kept = std::min(heard.answer.size(), diag::TExchange::kKeptBytes);
  e.requestLength = static_cast<uint16_t>(std::min<size_t>(heard.request.size(), UINT16_MAX));
  e.payloadLength = static_cast<uint16_t>(heard.payload.size());
  e.received = static_cast<uint32_t>(heard.answer.size());
  e.bytes.reserve(e.requestLength + kept + heard.payload.size());
  e.bytes.insert(e.bytes.end(), heard.request.begin(), heard.request.begin() + e.requestLength);
  e.bytes.insert(e.bytes.end(), heard.answer.begin(),
                 heard.answer.begin() + static_cast<std::ptrdiff_t>(kept));
  e.bytes.insert(e.bytes.end(), heard.payload.begin(), heard.payload.end());
  return e;
}

}  // namespace monitor

#include "comport/LineEcho.h"

const char* EchoModeName(TEchoMode mode) {
  switch (mode) {
    case TEchoMode::Auto:
      return "auto";
    case TEchoMode::Off:
      return "off";
    case TEchoMode::On:
      return "on";
  }
  return "auto";
}

std::optional<TEchoMode> EchoModeFromName(std::string_view name) {
  for (TEchoMode m : {TEchoMode::Auto, TEchoMode::Off, TEchoMode::On}) {
    if (name == EchoModeName(m)) return m;
  }
  return std::nullopt;
}

void TLineEcho::SetMode(TEchoMode mode) {
  mode_ = mode;
}

void TLineEcho::Restart() {
  known_ = TKnown::Unknown;
  phase_ = TPhase::Idle;
  pos_ = held_ = cameLen_ = 0;
  seen_ = TEchoSeen::None;
  justEnded_ = false;
}

bool TLineEcho::Echoes() const {
  return mode_ == TEchoMode::On || (mode_ == TEchoMode::Auto && known_ == TKnown::Echoes);
}

void TLineEcho::Written(std::span<const uint8_t> bytes) {
  sent_.assign(bytes.begin(), bytes.end());  // the capacity stays for the next request
  if (came_.size() < sent_.size()) came_.resize(sent_.size());
  pos_ = held_ = cameLen_ = 0;
  seen_ = TEchoSeen::None;
  justEnded_ = false;
  phase_ = mode_ == TEchoMode::Off || sent_.empty() ? TPhase::Idle : TPhase::Matching;
}

void TLineEcho::End(TEchoSeen seen) {
  seen_ = seen;
  justEnded_ = true;
}

TLineEcho::TStep TLineEcho::Step(uint8_t b) {
  justEnded_ = false;
  switch (phase_) {
    case TPhase::Idle:
    case TPhase::Whole:
      return TStep::Deliver;
    case TPhase::Mismatch:
      return TStep::Drop;
    case TPhase::Matching:
      break;
  }
  const bool taking = Echoes();
  if (pos_ == sent_.size()) {
    // The request came back whole and more follows: the line echoes. Held bytes were the echo.
    known_ = TKnown::Echoes;
    phase_ = TPhase::Idle;
    if (held_ > 0) {
      held_ = 0;
      phase_ = TPhase::Whole;
      End(TEchoSeen::Whole);
    }
    return TStep::Deliver;
  }
  if (b == sent_[pos_]) {
    came_[cameLen_++] = b;
    ++pos_;
    if (taking) {
      if (pos_ == sent_.size()) {
        phase_ = TPhase::Whole;
        End(TEchoSeen::Whole);
      }
      return TStep::Swallow;
    }
    if (known_ == TKnown::Unknown) {
      held_ = pos_;
      return TStep::Swallow;
    }
    return TStep::Deliver;  // a plain line: only looked at, in case it starts to echo
  }
  if (taking) {
    came_[cameLen_++] = b;
    phase_ = TPhase::Mismatch;
    End(TEchoSeen::Mismatch);
    return TStep::Drop;
  }
  phase_ = TPhase::Idle;
  if (known_ == TKnown::Unknown) {
    // The request did not come back: a line without echo. What was held goes first.
    known_ = TKnown::Plain;
    if (held_ > 0) return TStep::FlushFirst;
  }
  return TStep::Deliver;
}

void TLineEcho::Quiet() {
  justEnded_ = false;
  if (phase_ != TPhase::Matching) return;
  phase_ = TPhase::Idle;
  // An echo that stopped short is a failure; nothing at all came back is only silence.
  if (Echoes() && pos_ > 0) {
    phase_ = TPhase::Mismatch;
    End(TEchoSeen::Mismatch);
  }
  // Unknown line: a request come back whole and then silence may be an answer equal to the
  // request; the held bytes are delivered as they came.
}

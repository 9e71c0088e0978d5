// The line monitor's engine: frames cut from what is heard, paired into exchanges.

#include "monitor/LineMonitor.h"

namespace monitor {

const char* OutcomeWord(TOutcome outcome) {
  switch (outcome) {
    case TOutcome::Answer: return "answer";
    case TOutcome::NoAnswer: return "no-answer";
    case TOutcome::Checksum: return "bad-checksum";
    case TOutcome::Broken: return "broken";
    case TOutcome::Overflow: return "overflow";
    case TOutcome::Late: return "late";
    case TOutcome::Echo: return "echo";
    case TOutcome::Unasked: return "unasked";
  }
  return "?";
}

bool IsFailure(TOutcome outcome) {
  return outcome != TOutcome::Answer && outcome != TOutcome::Echo;
}

struct TLineMonitor::TState {
  TMonitorOptions options;
  uint64_t frames = 0;
  uint64_t bytes = 0;
};

TLineMonitor::TLineMonitor(TMonitorOptions options) : s_(std::make_unique<TState>()) {
  s_->options = options;
}
TLineMonitor::~TLineMonitor() = default;
TLineMonitor::TLineMonitor(TLineMonitor&&) noexcept = default;
TLineMonitor& TLineMonitor::operator=(TLineMonitor&&) noexcept = default;

void TLineMonitor::Feed(std::span<const uint8_t> bytes, TTime, TSide, THeardBatch&) {
  s_->bytes += bytes.size();
}
void TLineMonitor::Tick(TTime, THeardBatch&) {}
void TLineMonitor::Finish(TTime, THeardBatch&) {}
uint64_t TLineMonitor::FramesHeard() const { return s_->frames; }
uint64_t TLineMonitor::BytesHeard() const { return s_->bytes; }
const TMonitorOptions& TLineMonitor::Options() const { return s_->options; }

std::optional<diag::TExchange> ToLogRecord(const THeard&, diag::TWindow) { return std::nullopt; }

}  // namespace monitor

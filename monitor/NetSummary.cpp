// The exchanges heard counted per network number.

#include "monitor/NetSummary.h"

#include "terminal/WeightDecode.h"

namespace monitor {

std::string WeightShown(std::span<const uint8_t> payload) {
  if (payload.size() < 6 || payload[1] != weight::kWeightCommand) return {};
  return weight::WeightText(weight::BCDToInt(payload, 2), payload[5]);
}

void TNetSummary::Add(const THeard& heard) {
  if (!heard.hasNet) return;
  TNetRow& row = rows_[heard.net];
  row.net = heard.net;
  row.lastHeard = heard.time;
  ++row.byOutcome[static_cast<size_t>(heard.outcome)];
  if (heard.outcome == TOutcome::Echo) return;
  if (!heard.request.empty()) ++row.requests;
  if (IsFailure(heard.outcome)) {
    ++row.failures;
    return;
  }
  ++row.answers;
  row.times.Add(diag::TOutcome::Answer, heard.responseUs);
  // Only an answer in time is a reading (the log's chart takes no other): a late or unasked
  // answer may be any time old.
  if (const std::string shown = WeightShown(heard.payload); !shown.empty()) row.lastWeight = shown;
}

}  // namespace monitor

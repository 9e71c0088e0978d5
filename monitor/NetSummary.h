#pragma once
// TNetSummary: what the exchanges heard say per network number: requests, answers, failures by
// reason, the last weight answered in time as the weight window shows it, when the number was
// last heard, and the response times' median and greatest. The command line prints it at the
// end, the window shows it as its table. Qt-free.
//
//   monitor::TNetSummary summary;
//   for (const monitor::THeard& h : batch.exchanges) summary.Add(h);
//   for (const auto& [net, row] : summary.Rows()) ... row.requests, row.MedianUs() ...

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "diagnostics/Exchange.h"
#include "monitor/LineMonitor.h"

namespace monitor {

struct TNetRow {
  uint8_t net = 0;
  uint64_t requests = 0;  // requests heard (echoes not counted)
  uint64_t answers = 0;   // answers in time
  std::array<uint64_t, kOutcomeCount> byOutcome{};
  uint64_t failures = 0;
  std::string lastWeight;     // "7.5", "123.45" of the last answer in time; empty: none yet
  TTime lastHeard{};          // the last exchange's time
  diag::TRunningStats times;  // response times of the answers in time

  uint64_t Count(TOutcome o) const { return byOutcome[static_cast<size_t>(o)]; }
  int64_t MedianUs() const { return times.Get().medianUs; }
  int64_t MaxUs() const { return times.Get().maxUs; }
};

class TNetSummary {
 public:
  // Counts an exchange under its network number (one without a known number is not counted).
  void Add(const THeard& heard);
  void Clear() { rows_.clear(); }
  const std::map<uint8_t, TNetRow>& Rows() const { return rows_; }

 private:
  std::map<uint8_t, TNetRow> rows_;
};

// The weight of a weight answer's payload as the weight window shows it ("7.5", "-0.25"), empty
// when the payload is no weight answer.
std::string WeightShown(std::span<const uint8_t> payload);

}  // namespace monitor

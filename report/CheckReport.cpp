// The check report's content: one pass over the store's records.

#include "report/CheckReport.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include "terminal/DInOutBits.h"

namespace report {

namespace {

using diag::TExchange;
using diag::TOutcome;
using diag::TWindow;

using diag::kWindowCount;

// Turns the records of the exchange store into the report's figures, table rows, chart and
// findings. BuildCheckReport walks the store once and gathers per window and per module in local
// arrays; afterwards it assembles the window figures, thins the weight points for the chart and
// has Findings judge the steps. The walk depends on the order of the records: an output read-back
// is compared with the write that came before it. RequestPayload recovers from the stuffed request
// what that write carried.
int64_t EpochMs(diag::TWallClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// The least and greatest reading of a run, in their order.
struct TExtremes {
  // Both point into the caller's vector, which must not change before Put has copied the points.
  const TChartPoint* least = nullptr;
  const TChartPoint* greatest = nullptr;
  // Takes readings only: a NaN taken first would stay for good, since no later weight compares
  // less or greater than it. Strict comparisons keep the earliest of equal weights.
  void Add(const TChartPoint& p) {
    if (least == nullptr || p.weight < least->weight) least = &p;
    if (greatest == nullptr || p.weight > greatest->weight) greatest = &p;
  }
  void Put(std::vector<TChartPoint>& out) const {
    if (least == nullptr) return;
    const bool leastFirst = least->ms <= greatest->ms;
    out.push_back(leastFirst ? *least : *greatest);
    // One reading, or several equal ones, leave both pointers on the same point, which is put out
    // once.
    if (greatest != least) out.push_back(leastFirst ? *greatest : *least);
  }
};

// The readings as they came, thinned to at most `most` points: per slice of time the least and
// greatest reading before its first failure, a gap, and the least and greatest after its last
// (five points at most); the failures between read as one gap.
std::vector<TChartPoint> Thin(const std::vector<TChartPoint>& points, size_t most) {
  if (points.size() <= most) return points;
  // Five points per slice keep the result within most: 2000 points give 400 slices.
  const size_t slices = most / 5;
  const int64_t from = points.front().ms;
  // At least 1 ms, so that points all bearing the same time still give slice ends after from.
  const int64_t span = std::max<int64_t>(points.back().ms - from, 1);
  std::vector<TChartPoint> out;
  out.reserve(most);
  size_t i = 0;
  for (size_t s = 0; s < slices && i < points.size(); ++s) {
    // The slice's end, counted from the start so that rounding does not add up: over 400000 ms in
    // 400 slices, the first ends at from + 1000 and the second at from + 2000.
    const int64_t until =
        from + static_cast<int64_t>(static_cast<double>(span) * static_cast<double>(s + 1) /
                                    static_cast<double>(slices));
    TExtremes before, after;
    const TChartPoint* gap = nullptr;
    // The last slice takes whatever is left, so rounding of its end cannot lose a point.
    for (; i < points.size() && (points[i].ms <= until || s + 1 == slices); ++i) {
      const TChartPoint& p = points[i];
      if (std::isnan(p.weight)) {
        if (gap == nullptr) gap = &p;
        // Each failure starts the second run anew, so readings between two failures are dropped:
        // 5, 7, failure, 9, failure, 6 comes out as 5, 7, gap, 6.
        after = {};
      } else if (gap == nullptr) {
        before.Add(p);
      } else {
        after.Add(p);
      }
    }
    before.Put(out);
    // A slice that begins with a failure right after one that ended in a gap adds no second gap;
    // the line is broken there already.
    if (gap != nullptr && (out.empty() || !std::isnan(out.back().weight))) out.push_back(*gap);
    after.Put(out);
  }
  return out;
}

// What the report knows of one module's outputs while going over the records.
struct TOutputs {
  bool known = false;  // an acknowledged write set them, and no unacknowledged one since
  uint8_t written = 0;
};

}  // namespace

// Undoes the stuffing up to the first FF FF and ignores what follows it. FF 01 FF FE 10 FF FF
// gives 01 FF, with 10 taken off as the checksum, which is not verified here.
std::vector<uint8_t> RequestPayload(std::span<const uint8_t> frame) {
  std::vector<uint8_t> bytes;
  if (frame.size() < 4 || frame[0] != 0xFF) return {};
  for (size_t i = 1; i < frame.size(); ++i) {
    if (frame[i] != 0xFF) {
      bytes.push_back(frame[i]);
      continue;
    }
    if (i + 1 >= frame.size()) return {};
    if (frame[i + 1] == 0xFE) {
      bytes.push_back(0xFF);
      ++i;
      continue;
    }
    // A single FF must be followed by FE or by the second FF of the end marker. Fewer than two
    // bytes before the end cannot hold both a payload and a checksum.
    if (frame[i + 1] != 0xFF || bytes.size() < 2) return {};
    bytes.pop_back();  // the checksum
    return bytes;
  }
  return {};
}

namespace {

std::string ReceivedShown(const TExchange& e) {
  const std::span<const uint8_t> got = e.Received();
  const size_t shown = std::min(got.size(), kReceivedShown);
  std::string s = diag::HexBytes(got.first(shown));
  // Counts from e.received, not from the bytes at hand: 60 received and 48 shown end in "… +12".
  if (e.received > shown) s += " … +" + std::to_string(e.received - shown);
  return s;
}

}  // namespace

TReportRow ReportRow(const TExchange& e) {
  // Filled by position, so the order here must follow the members of TReportRow.
  return {e.seq,
          diag::IsoLocalTime(e.time),
          diag::WindowName(e.window),
          diag::HexBytes(e.Request()),
          ReceivedShown(e),
          diag::OutcomeName(e.outcome),
          diag::ResponseMs(e.responseUs),
          diag::Meaning(e),
          e.window,
          e.outcome};
}

// Gives at least one line, in Russian, since the texts come from FindingText.
std::vector<std::string> TCheckReport::VerdictLines() const {
  std::vector<std::string> lines;
  for (const TFinding& f : findings) lines.push_back(FindingText(f));
  if (lines.empty()) lines.emplace_back(kNoFindings);
  return lines;
}

TCheckReport BuildCheckReport(const diag::TExchangeStore& store, const TSessionInfo& info) {
  TCheckReport r;
  r.info = info;
  r.records = store.Size();
  r.dropped = store.Dropped();
  if (r.records > 0) {
    r.firstSeq = store.At(0).seq;
    r.lastSeq = store.At(store.Size() - 1).seq;
    // A default time point counts as unset; with no records in the store it stays so.
    if (info.start == diag::TWallClock::time_point{}) r.info.start = store.At(0).time;
    if (info.end == diag::TWallClock::time_point{}) r.info.end = store.At(store.Size() - 1).time;
  }

  std::array<TStepFigures, kWindowCount> steps;
  std::array<diag::TRunningStats, kWindowCount> times;
  // The braces zero the counters; plain integers in an array have no initial value of their own.
  std::array<uint64_t, kWindowCount> failures{};
  std::array<TModuleIo, dinout::kModules> modules;
  std::array<TOutputs, dinout::kModules> outputs;
  std::array<bool, dinout::kModules> moduleUsed{};
  for (int m = 1; m <= dinout::kModules; ++m) modules[m - 1].module = m;
  std::vector<TChartPoint> weights;
  std::deque<const TExchange*> requests;

  for (size_t i = 0; i < store.Size(); ++i) {
    const TExchange& e = store.At(i);
    const auto w = static_cast<size_t>(e.window);
    // Cut exchanges stay out of the figures and times, yet r.records counts them.
    if (e.outcome != TOutcome::Cut) {
      steps[w].Add(e.outcome);
      times[w].Add(e.outcome, e.responseUs);
    }
    if (diag::IsFailure(e.outcome)) {
      ++failures[w];
      // Keeps the first failures and only counts the rest, whereas the requests below keep the
      // latest.
      if (r.failures.size() < TCheckReport::kFailuresShown) {
        r.failures.push_back(ReportRow(e));
      } else {
        ++r.moreFailures;
      }
    }

    switch (e.window) {
      // A monitored line's weights are readings as the weight window's are.
      case TWindow::Monitor:
      case TWindow::Weight:
        if (e.IsReading()) {
          const double v = e.weight;
          // The first reading seeds the extremes; otherwise the initial 0 would remain the least
          // of all positive weights.
          if (r.weight.readings == 0) r.weight.first = r.weight.least = r.weight.greatest = v;
          r.weight.last = v;
          r.weight.least = std::min(r.weight.least, v);
          r.weight.greatest = std::max(r.weight.greatest, v);
          ++r.weight.readings;
          weights.push_back({EpochMs(e.time), v});
        } else if (diag::IsFailure(e.outcome)) {
          // A failure becomes a NaN point, which Thin treats as a gap.
          weights.push_back({EpochMs(e.time), std::numeric_limits<double>::quiet_NaN()});
        }
        break;

      case TWindow::DInOut: {
        const std::span<const uint8_t> payload = e.Payload();
        // Only a decoded answer has a command to go by; 0 stands for none.
        const uint8_t answered =
            e.outcome == TOutcome::Answer ? diag::DecodedCommand(e.window, payload) : 0;
        // One more than the payload, to count the checksum that the payload leaves out.
        const auto colByte = static_cast<uint8_t>(payload.size() + 1);
        const std::vector<uint8_t> request = RequestPayload(e.Request());
        const bool write = request.size() >= 3 && request[1] == dinout::kCmdWrite;
        if (write) {
          // A write not acknowledged may or may not have set the outputs: until the next
          // acknowledged one, a read-back proves nothing.
          const int n = std::min<int>(static_cast<int>(request.size()) - 2, dinout::kModules);
          for (int m = 1; m <= n; ++m) {
            TOutputs& o = outputs[m - 1];
            o.known = answered == dinout::kCmdWrite;
            if (!o.known) continue;
            o.written = request[static_cast<size_t>(m + 1)];
            ++modules[m - 1].writes;
            modules[m - 1].lastWritten = o.written;
            moduleUsed[m - 1] = true;
          }
        } else if (answered == dinout::kCmdInputs) {
          const int n = dinout::ModulesToShow(colByte);
          for (int m = 1; m <= n; ++m) {
            TModuleIo& io = modules[m - 1];
            io.inputsRead = moduleUsed[m - 1] = true;
            io.inputsSeen |= dinout::AnswerModuleByte(payload, m);
          }
        } else if (answered == dinout::kCmdOutputs) {
          const int n = dinout::ModulesToShow(colByte);
          for (int m = 1; m <= n; ++m) {
            // Nothing to compare with before an acknowledged write. That write has also marked the
            // module as used, so this branch need not.
            if (!outputs[m - 1].known) continue;
            TModuleIo& io = modules[m - 1];
            const TReadBack rb{m, outputs[m - 1].written, dinout::AnswerModuleByte(payload, m)};
            ++io.readBacks;
            if (!rb.Matches()) ++io.mismatches;
            // The latest until one differs; the first that differed stays.
            if (io.mismatches == 0 || (io.mismatches == 1 && !rb.Matches())) io.readBack = rb;
            io.hasReadBack = true;
          }
        }
        break;
      }

      case TWindow::Request:
        // The address is used after the loop, so the store's records must stay in place until the
        // rows are made.
        requests.push_back(&e);
        if (requests.size() > TCheckReport::kRequestsShown) requests.pop_front();
        break;
    }
  }

  for (size_t w = 0; w < kWindowCount; ++w) {
    if (steps[w].exchanges == 0) continue;
    TWindowFigures f;
    f.window = static_cast<TWindow>(w);
    f.step = std::move(steps[w]);
    // Set after the move, which would overwrite it.
    f.step.name = diag::WindowName(f.window);
    f.failures = failures[w];
    const diag::TStats s = times[w].Get();
    f.minUs = s.minUs;
    f.medianUs = s.medianUs;
    f.p95Us = s.p95Us;
    f.maxUs = s.maxUs;
    if (f.window == TWindow::DInOut) {
      // One read-back per module, so a module gives at most one finding however often it differed.
      for (const TModuleIo& io : modules)
        if (io.hasReadBack) f.step.readBacks.push_back(io.readBack);
    }
    r.windows.push_back(std::move(f));
  }
  for (int m = 0; m < dinout::kModules; ++m)
    if (moduleUsed[m]) r.modules.push_back(modules[m]);
  for (const TExchange* e : requests) r.requests.push_back(ReportRow(*e));
  r.chart = Thin(weights, TCheckReport::kChartPoints);

  std::vector<TStepFigures> figures;
  for (const TWindowFigures& f : r.windows) figures.push_back(f.step);
  r.findings = Findings(figures);
  // Findings sees only kept records, so this finding is added here; it keeps a session with
  // unlogged exchanges from reading as free of remarks.
  r.unlogged = store.Unkept();
  if (r.unlogged > 0) {
    uint64_t listed = 0;
    for (const diag::TExchangeStore::TSeqRun& run : store.UnkeptRuns()) {
      if (!r.unloggedSeqs.empty()) r.unloggedSeqs += ", ";
      r.unloggedSeqs += std::to_string(run.first);
      if (run.last != run.first) r.unloggedSeqs += "–" + std::to_string(run.last);
      listed += run.last - run.first + 1;
    }
    // The runs may cover fewer exchanges than were counted: runs 2–4 and 9 list 4, so with 6
    // unlogged the text is "2–4, 9, …".
    if (listed < r.unlogged) r.unloggedSeqs += ", …";
    r.findings.push_back(
        {TFindingKind::Unlogged, {}, TOutcome::Cut, r.unlogged, {}, r.unloggedSeqs});
  }
  return r;
}

}  // namespace report

// The check report's content from records made by hand: what one pass over the store makes of
// the I/O window's writes and read-backs, the weight readings, the free-form requests, the
// failures and the records the store dropped.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "protocol/Frames.h"
#include "report/CheckReport.h"

namespace {

using diag::TOutcome;
using diag::TWindow;

constexpr uint8_t kNet = 5;

// A record of the window: the request payload framed, and the answer payload when given.
diag::TExchange Record(TWindow window, std::vector<uint8_t> request, TOutcome outcome,
                       std::vector<uint8_t> answer = {}) {
  static uint64_t seq = 0;
  diag::TExchange e;
  e.seq = seq++;
  e.time = diag::TWallClock::time_point(std::chrono::seconds(1700000000 + e.seq));
  e.window = window;
  e.outcome = outcome;
  e.responseUs = diag::IsAnswerInTime(outcome) ? 10000 : -1;
  e.bytes = kalmir::BuildStuffedFrame(request);
  e.requestLength = static_cast<uint16_t>(e.bytes.size());
  if (!answer.empty()) {
    const std::vector<uint8_t> frame = kalmir::BuildStuffedFrame(answer);
    e.bytes.insert(e.bytes.end(), frame.begin(), frame.end());
    e.received = static_cast<uint32_t>(frame.size());
    if (outcome == TOutcome::Answer) {
      e.bytes.insert(e.bytes.end(), answer.begin(), answer.end());
      e.payloadLength = static_cast<uint16_t>(answer.size());
    }
  }
  e.weight = static_cast<float>(diag::DecodeWeight(window, e.Payload()));
  return e;
}

diag::TExchange Write(std::vector<uint8_t> bytes, TOutcome outcome) {
  std::vector<uint8_t> request = {0x01, 0xD0};
  request.insert(request.end(), bytes.begin(), bytes.end());
  return Record(TWindow::DInOut, request, outcome, {kNet, 0xD0});
}

diag::TExchange Read(uint8_t command, std::vector<uint8_t> modules) {
  std::vector<uint8_t> answer = {kNet, command};
  answer.insert(answer.end(), modules.begin(), modules.end());
  return Record(TWindow::DInOut, {kNet, command}, TOutcome::Answer, answer);
}

// A weight answer: 3 BCD bytes, low byte first, and the status (2 decimals).
diag::TExchange Weight(uint8_t lo, uint8_t mid, TOutcome outcome = TOutcome::Answer) {
  return Record(TWindow::Weight, {kNet, 0xC3}, outcome, {kNet, 0xC3, lo, mid, 0x00, 0x02});
}

TEST(ReportContent, OutputsWrittenAndReadBackPerModule) {
  diag::TExchangeStore store;
  // Module 1 written 0x05 and read back so, then read 0x04: the first that differs stays.
  // Module 2 written 0x80, but a later write of it went unanswered: its read-back proves
  // nothing. Module 3 and 4 only read.
  store.Add(Read(0xC4, {0x01, 0x10, 0x00, 0x00}));
  store.Add(Write({0x05, 0x80, 0x00, 0x00}, TOutcome::Answer));
  store.Add(Read(0xC5, {0x05, 0x80, 0x00, 0x00}));
  store.Add(Read(0xC4, {0x02, 0x10, 0x00, 0x00}));
  store.Add(Read(0xC5, {0x04, 0x80, 0x00, 0x00}));
  store.Add(Read(0xC5, {0x05, 0x80, 0x00, 0x00}));
  store.Add(Write({0x05, 0x40, 0x00, 0x00}, TOutcome::NoAnswer));
  store.Add(Read(0xC5, {0x05, 0x00, 0x00, 0x00}));
  const report::TCheckReport r = report::BuildCheckReport(store, {});

  ASSERT_EQ(r.modules.size(), 4u);
  const report::TModuleIo& m1 = r.modules[0];
  EXPECT_EQ(m1.inputsSeen, 0x03);
  EXPECT_EQ(m1.writes, 1u);
  EXPECT_EQ(m1.lastWritten, 0x05);
  EXPECT_EQ(m1.readBacks, 3u);
  EXPECT_EQ(m1.mismatches, 1u);
  EXPECT_EQ(m1.readBack.written, 0x05);
  EXPECT_EQ(m1.readBack.read, 0x04);
  const report::TModuleIo& m2 = r.modules[1];
  EXPECT_EQ(m2.inputsSeen, 0x10);
  EXPECT_EQ(m2.writes, 1u);
  EXPECT_EQ(m2.readBacks, 3u) << "the read after the unanswered write is not compared";
  EXPECT_EQ(m2.mismatches, 0u);
  EXPECT_TRUE(m2.readBack.Matches());

  ASSERT_EQ(r.windows.size(), 1u);
  EXPECT_EQ(r.windows[0].step.exchanges, 8u);
  EXPECT_EQ(r.windows[0].step.answers, 7u);
  EXPECT_EQ(r.VerdictLines(), (std::vector<std::string>{
                                  "Входы/выходы: нет ответа — 1",
                                  "Входы/выходы: модуль 0, выходы записаны 0x05, прочитаны 0x04"}));
}

TEST(ReportContent, WeightRequestsFailuresAndWhatTheStoreDropped) {
  diag::TExchangeStore store(200);
  store.Add(Weight(0x00, 0x10));  // 10.00, dropped below
  for (int i = 0; i < 119; ++i)
    store.Add(Record(TWindow::Request, {kNet, 0xC3}, TOutcome::NoAnswer));
  store.Add(Weight(0x50, 0x12));  // 12.50
  store.Add(Weight(0x25, 0x03));  // 3.25
  store.Add(Weight(0x00, 0x00, TOutcome::Checksum));
  store.Add(Weight(0x00, 0x99));  // 99.00
  store.Add(Weight(0x75, 0x07));  // 7.75
  for (int i = 0; i < 80; ++i)
    store.Add(Record(TWindow::Request, {kNet, 0xC6}, TOutcome::Answer, {kNet, 0xC6, 'A'}));
  ASSERT_EQ(store.Dropped(), 5u);
  const report::TCheckReport r = report::BuildCheckReport(store, {});

  EXPECT_EQ(r.records, 200u);
  EXPECT_EQ(r.dropped, 5u);
  EXPECT_EQ(r.firstSeq, store.At(0).seq);
  EXPECT_EQ(r.lastSeq, store.At(199).seq);
  EXPECT_EQ(r.info.start, store.At(0).time);

  EXPECT_EQ(r.weight.readings, 4u);
  EXPECT_DOUBLE_EQ(r.weight.first, 12.5);
  EXPECT_DOUBLE_EQ(r.weight.last, 7.75);
  EXPECT_DOUBLE_EQ(r.weight.least, 3.25);
  EXPECT_DOUBLE_EQ(r.weight.greatest, 99.0);
  ASSERT_EQ(r.chart.size(), 5u);
  EXPECT_TRUE(std::isnan(r.chart[2].weight)) << "the failure breaks the line";

  // The last 20 free-form requests, oldest first.
  ASSERT_EQ(r.requests.size(), 20u);
  EXPECT_EQ(r.requests.back().seq, store.At(199).seq);
  EXPECT_EQ(r.requests.front().seq, store.At(180).seq);
  EXPECT_EQ(r.requests.front().request, "FF 05 C6 " +
                                            diag::HexBytes(std::vector<uint8_t>{kalmir::PayloadCrc8(
                                                std::vector<uint8_t>{kNet, 0xC6})}) +
                                            " FF FF");

  // The first 50 failures in order, and the number of the rest: the 115 unanswered requests
  // kept and the checksum failure.
  ASSERT_EQ(r.failures.size(), 50u);
  EXPECT_EQ(r.failures[0].seq, store.At(0).seq);
  EXPECT_EQ(r.failures[0].outcome, "нет ответа");
  EXPECT_EQ(r.moreFailures, 116u - 50u);
  ASSERT_EQ(r.windows.size(), 2u);
  EXPECT_EQ(r.windows[0].step.name, "Чтение веса");
  EXPECT_EQ(r.windows[0].failures, 1u);
  EXPECT_EQ(r.windows[1].step.name, "Произвольные запросы");
  EXPECT_EQ(r.windows[1].step.exchanges, 195u);
  EXPECT_EQ(r.windows[1].step.answers, 80u);
}

// A monitored session: its exchanges are a window of their own in the report, under the
// monitor's name, and its weights readings as the weight window's are.
TEST(ReportContent, AMonitoredLineIsAWindowOfItsOwnWithItsReadings) {
  diag::TExchangeStore store;
  store.Add(Weight(0x50, 0x12));  // 12.50, polled by the weight window
  store.Add(Record(TWindow::Monitor, {kNet, 0xC3}, TOutcome::Answer,
                   {kNet, 0xC3, 0x25, 0x03, 0x00, 0x02}));  // 3.25, heard
  store.Add(Record(TWindow::Monitor, {kNet, 0xC3}, TOutcome::NoAnswer));
  store.Add(Record(TWindow::Monitor, {kNet, 0xC4}, TOutcome::Answer, {kNet, 0xC4, 0x01}));
  const report::TCheckReport r = report::BuildCheckReport(store, {});

  ASSERT_EQ(r.windows.size(), 2u);
  EXPECT_EQ(r.windows[1].window, TWindow::Monitor);
  EXPECT_EQ(r.windows[1].step.name, "Прослушивание линии");
  EXPECT_EQ(r.windows[1].step.exchanges, 3u);
  EXPECT_EQ(r.windows[1].step.answers, 2u);
  EXPECT_EQ(r.windows[1].failures, 1u);
  EXPECT_EQ(r.weight.readings, 2u);
  EXPECT_DOUBLE_EQ(r.weight.last, 3.25);
  ASSERT_EQ(r.chart.size(), 3u);
  EXPECT_TRUE(std::isnan(r.chart[2].weight)) << "the unanswered request breaks the line";
}

// What the report did not see is no pass: late answers are failures, not readings; exchanges
// made while the log kept no records are counted and named by their numbers.
TEST(ReportContent, LateAnswersAndExchangesNotLoggedAreNoPass) {
  diag::TExchangeStore store;
  diag::TExchange late = Weight(0x00, 0x99);  // 99.00, as the late answer said
  late.outcome = TOutcome::Late;
  store.Add(Weight(0x50, 0x12));  // 12.50
  store.Add(late);
  store.Add(Weight(0x25, 0x03));  // 3.25
  ASSERT_TRUE(store.At(1).HasWeight());
  const uint64_t next = store.At(2).seq + 1;
  store.NoteUnkept(next);
  store.NoteUnkept(next + 1);
  store.NoteUnkept(next + 2);
  store.NoteUnkept(next + 5);
  report::TCheckReport r = report::BuildCheckReport(store, {});

  EXPECT_EQ(r.weight.readings, 2u);
  EXPECT_DOUBLE_EQ(r.weight.greatest, 12.5);
  ASSERT_EQ(r.chart.size(), 3u);
  EXPECT_TRUE(std::isnan(r.chart[1].weight)) << "the late answer breaks the line";
  EXPECT_EQ(r.unlogged, 4u);
  const std::string seqs =
      std::to_string(next) + "–" + std::to_string(next + 2) + ", " + std::to_string(next + 5);
  EXPECT_EQ(r.VerdictLines(),
            (std::vector<std::string>{"Чтение веса: ответ после тайм-аута — 1",
                                      "Обменов без журнала: 4 (№ " + seqs + ")"}));

  // Only the exchanges not logged: still no pass.
  diag::TExchangeStore quiet;
  quiet.NoteUnkept(0);
  EXPECT_EQ(report::BuildCheckReport(quiet, {}).VerdictLines(),
            std::vector<std::string>{"Обменов без журнала: 1 (№ 0)"});
  quiet.Clear();
  EXPECT_EQ(report::BuildCheckReport(quiet, {}).VerdictLines(),
            std::vector<std::string>{report::kNoFindings});
}

// A full day of readings thins to the chart's bound, in time order, keeping the least and the
// greatest reading and a gap for the failures.
TEST(ReportContent, WeightChartThinsToItsBoundKeepingExtremesAndGaps) {
  diag::TExchangeStore store;
  for (int i = 0; i < 30000; ++i) {
    const uint8_t lo = i == 12345 ? 0x99 : i == 23456 ? 0x01 : static_cast<uint8_t>(0x50);
    store.Add(Weight(lo, 0x10, i % 1000 == 999 ? TOutcome::NoAnswer : TOutcome::Answer));
  }
  const report::TCheckReport r = report::BuildCheckReport(store, {});
  EXPECT_EQ(r.weight.readings, 29970u);
  ASSERT_LE(r.chart.size(), report::TCheckReport::kChartPoints);
  ASSERT_GE(r.chart.size(), report::TCheckReport::kChartPoints / 5) << "a point per slice of time";
  double least = 1e9, greatest = -1e9;
  size_t gaps = 0;
  for (size_t i = 0; i < r.chart.size(); ++i) {
    if (i > 0) {
      EXPECT_GE(r.chart[i].ms, r.chart[i - 1].ms) << i;
    }
    if (std::isnan(r.chart[i].weight)) {
      ++gaps;
      continue;
    }
    least = std::min(least, r.chart[i].weight);
    greatest = std::max(greatest, r.chart[i].weight);
  }
  EXPECT_DOUBLE_EQ(least, static_cast<double>(10.01f));
  EXPECT_DOUBLE_EQ(greatest, static_cast<double>(10.99f));
  EXPECT_EQ(gaps, 30u);
}

TEST(ReportContent, RequestPayloadUnstuffsTheFrame) {
  const std::vector<std::vector<uint8_t>> payloads = {
      {0x05, 0xC3}, {0xFF, 0xD0, 0xFF, 0x00}, {0x01, 0xD0, 0x05, 0xFF, 0xFE}};
  for (const auto& p : payloads) {
    EXPECT_EQ(report::RequestPayload(kalmir::BuildStuffedFrame(p)), p) << diag::HexBytes(p);
  }
  EXPECT_TRUE(report::RequestPayload(std::vector<uint8_t>{0xFF, 0x05, 0xC3}).empty());
  EXPECT_TRUE(report::RequestPayload(std::vector<uint8_t>{0x05, 0xC3, 0x00, 0xFF, 0xFF}).empty());
}

}  // namespace

// The check report of a session with the simulated terminal failing in turn: the weight window
// polls, then the I/O window writes its outputs and reads them back; the report's counts equal
// the terminal's own records of the same requests.

#include <QCheckBox>
#include <QTest>
#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/Exchange.h"
#include "forms/diagnostics/ExchangeLog.h"
#include "forms/dinout/UnitDInOut.h"
#include "forms/settings/Port_P.h"
#include "forms/shell/Main.h"
#include "forms/weight/UnitFirstWin.h"
#include "report/CheckReport.h"
#include "tests/e2e/soak_support.h"
#include "tests/support/AppWindowsFixture.h"
#include "tools/kalmir-sim/KalmirSim.h"

namespace {

using diag::TOutcome;
using diag::TWindow;
using kalmir::SimFault;
using namespace std::chrono_literals;

constexpr uint8_t kNet = 5;

// What the log says of an exchange the terminal gave this fault (a delay within the time-out is
// an answer in time).
TOutcome Expected(SimFault f) {
  switch (f) {
    case SimFault::NoAnswer:
      return TOutcome::NoAnswer;
    case SimFault::BadChecksum:
      return TOutcome::Checksum;
    case SimFault::Truncated:
      return TOutcome::Broken;
    case SimFault::Flood:
      return TOutcome::Overflow;
    default:
      return TOutcome::Answer;
  }
}

// The answer's payload in what the terminal wrote: the frame from its start marker on.
std::vector<uint8_t> ReplyPayload(const std::vector<uint8_t>& reply) {
  size_t start = 0;
  while (start < reply.size() && reply[start] != 0xFF) ++start;
  return report::RequestPayload(std::span(reply).subspan(start));
}

class ReportSessionTest : public testsupport::AppWindowsTest {
 protected:
  void SetUp() override {
    AppWindowsTest::SetUp();
    if (HasFatalFailure()) return;
    Form3->PortParametrs.NetNum = kNet;
    kalmir::SimOptions o;
    o.net = kNet;
    o.weight.value = 12345;
    o.weight.decimals = 2;
    o.io.modules = 4;
    o.io.pattern = kalmir::SimInputPattern::Count;
    auto& f = o.faults;
    f.cycle = {SimFault::NoAnswer,      SimFault::BadChecksum, SimFault::Truncated, SimFault::Flood,
               SimFault::GarbageBefore, SimFault::Delay,       SimFault::Split};
    f.every = 2;
    f.delay = 60ms;
    f.split_gap = 30ms;
    f.flood_bytes = 1024;
    sim_ = std::make_unique<kalmir::KalmirSim>(o);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    UsePort(7, sim_->SlavePath());
  }
  void TearDown() override {
    AppWindowsTest::TearDown();
    sim_.reset();
  }

  // Requests of a command the terminal answered completely so far.
  size_t Answered(uint8_t command) const {
    size_t n = 0;
    for (const kalmir::SimExchange& s : sim_->Exchanges())
      n += s.payload.size() >= 2 && s.payload[1] == command && s.answered ? 1 : 0;
    return n;
  }

  // The weight window polls through the terminal's fault cycle; then the I/O window writes
  // outputs (module 0: outputs 1 and 8, module 1: output 3) and reads them back.
  void RunSession() {
    Form1->SpeedButton1Click();
    ASSERT_TRUE(FirstWin->isVisible());
    QTest::mouseClick(FirstWin->Button1, Qt::LeftButton);
    ASSERT_TRUE(soak::RunUntil([&] { return sim_->Counters().requests >= 16; }, 60s));
    QTest::mouseClick(FirstWin->Button2, Qt::LeftButton);
    ASSERT_TRUE(sim_->WaitForRequests(sim_->Counters().requests, 10s));
    FirstWin->close();

    Form1->SpeedButton2Click();
    ASSERT_TRUE(DInOutTest->isVisible());
    DInOutTest->Out(1, 1)->setChecked(true);
    DInOutTest->Out(1, 8)->setChecked(true);
    DInOutTest->Out(2, 3)->setChecked(true);
    DInOutTest->CheckBox34->setChecked(true);
    QTest::mouseClick(DInOutTest->BitBtn1, Qt::LeftButton);
    ASSERT_TRUE(soak::RunUntil([&] { return Answered(0xD0) >= 4; }, 60s));
    DInOutTest->CheckBox34->setChecked(false);
    ASSERT_TRUE(soak::RunUntil([&] { return Answered(0xC5) >= 4; }, 60s));
    QTest::mouseClick(DInOutTest->BitBtn2, Qt::LeftButton);
    ASSERT_TRUE(sim_->WaitForRequests(sim_->Counters().requests, 10s));
    ExchangeLog->Refresh();
  }

  std::unique_ptr<kalmir::KalmirSim> sim_;
};

TEST_F(ReportSessionTest, CountsEqualTheTerminalsRecords) {
  RunSession();
  if (HasFatalFailure()) return;
  const diag::TExchangeStore& store = ExchangeLog->Store();
  const report::TCheckReport r = report::BuildCheckReport(store, {});

  // The terminal's record of each logged exchange: the same request frames in the same order;
  // the request outstanding when a window closed its port is either not in the log or there as
  // cut off.
  const std::vector<kalmir::SimExchange> sim = sim_->Exchanges();
  std::array<report::TStepFigures, 3> expected;
  uint64_t readings = 0;
  std::array<uint8_t, 4> inputsSeen{};
  std::array<uint64_t, 4> writes{};
  size_t j = 0, skipped = 0, cut = 0;
  for (const kalmir::SimExchange& s : sim) {
    if (j >= store.Size() || !std::ranges::equal(store.At(j).Request(), s.frame)) {
      ++skipped;
      continue;
    }
    const diag::TExchange& e = store.At(j++);
    if (e.outcome == TOutcome::Cut) {
      ++cut;  // a window closed its port before the answer's time was up: not counted
      continue;
    }
    const TOutcome o = Expected(s.fault);
    expected[static_cast<size_t>(e.window)].Add(o);
    if (o != TOutcome::Answer) continue;
    const uint8_t command = s.payload[1];
    readings += command == 0xC3 ? 1 : 0;
    const std::vector<uint8_t> answer = ReplyPayload(s.reply);
    for (size_t m = 0; m < 4; ++m) {
      if (command == 0xC4 && answer.size() > m + 2) inputsSeen[m] |= answer[m + 2];
      if (command == 0xD0 && s.payload.size() > m + 2) ++writes[m];
    }
  }
  EXPECT_EQ(j, store.Size());
  EXPECT_LE(skipped + cut, 2u);
  EXPECT_EQ(r.records, store.Size());
  EXPECT_EQ(r.dropped, 0u);

  ASSERT_EQ(r.windows.size(), 2u);
  for (const report::TWindowFigures& w : r.windows) {
    SCOPED_TRACE(w.step.name);
    const report::TStepFigures& want = expected[static_cast<size_t>(w.window)];
    EXPECT_EQ(w.step.exchanges, want.exchanges);
    EXPECT_EQ(w.step.answers, want.answers);
    EXPECT_EQ(w.step.byOutcome, want.byOutcome);
    for (TOutcome o :
         {TOutcome::NoAnswer, TOutcome::Checksum, TOutcome::Broken, TOutcome::Overflow}) {
      EXPECT_GT(w.step.Count(o), 0u) << diag::OutcomeName(o) << ": the cycle did not come round";
    }
    EXPECT_GT(w.minUs, 0);
    EXPECT_LE(w.minUs, w.medianUs);
    EXPECT_LE(w.medianUs, w.p95Us);
    EXPECT_LE(w.p95Us, w.maxUs);
  }
  EXPECT_EQ(r.weight.readings, readings);
  EXPECT_DOUBLE_EQ(r.weight.least, static_cast<double>(123.45f));
  EXPECT_DOUBLE_EQ(r.weight.greatest, static_cast<double>(123.45f));

  // The modules: the inputs the terminal reported, the outputs it was given and read back.
  ASSERT_EQ(r.modules.size(), 4u);
  const std::vector<uint8_t> outputs = sim_->Outputs();
  for (size_t m = 0; m < 4; ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(r.modules[m].inputsSeen, inputsSeen[m]);
    EXPECT_EQ(r.modules[m].writes, writes[m]);
    EXPECT_EQ(r.modules[m].lastWritten, outputs[m]);
    EXPECT_GT(r.modules[m].readBacks, 0u);
    EXPECT_EQ(r.modules[m].mismatches, 0u);
  }
  EXPECT_EQ(r.modules[0].lastWritten, 0x81);
  EXPECT_EQ(r.modules[1].lastWritten, 0x20);

  // The verdict: one line per failing reason of each window, with its count.
  std::vector<std::string> lines;
  for (const report::TWindowFigures& w : r.windows) {
    const report::TStepFigures& want = expected[static_cast<size_t>(w.window)];
    for (size_t o = 0; o < diag::kOutcomeCount; ++o) {
      if (diag::IsFailure(static_cast<TOutcome>(o)) && want.byOutcome[o] > 0)
        lines.push_back(w.step.name + ": " + diag::OutcomeName(static_cast<TOutcome>(o)) + " — " +
                        std::to_string(want.byOutcome[o]));
    }
  }
  EXPECT_EQ(r.VerdictLines(), lines);
  uint64_t failures = 0;
  for (const report::TWindowFigures& w : r.windows) failures += w.failures;
  EXPECT_EQ(r.failures.size() + r.moreFailures, failures);
}

}  // namespace

// Fault soak: the weight window and the I/O window each poll a simulated terminal that fails in
// every way it knows, in turn, between plain answers: no answer, a wrong checksum, a truncated
// frame, garbage before the frame, an answer in pieces with gaps, a flood of bytes without an end
// marker, and an answer later than the time-out. Each window runs for QUILLET_SOAK_SECONDS
// (default 30) and at least until every fault has come three times. Afterwards:
//   - every request the terminal received had exactly one outcome at the window (an answer
//     event or a time-out delivery), except the one outstanding when the port was closed;
//   - the time-outs are exactly the exchanges the terminal did not answer validly in time, and
//     the answers exactly the valid answer frames that arrived while a request waited;
// The main thread's longest gap and the memory's growth after the first round of faults are
// printed; they are figures of scripts/bench (diag_main_thread_gap_ms, diag_store_100k_mb) and of
// scripts/soak, not of this test.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "forms/diagnostics/ExchangeLog.h"
#include "forms/shell/Main.h"
#include "forms/settings/Port_P.h"
#include "forms/dinout/UnitDInOut.h"
#include "forms/weight/UnitFirstWin.h"
#include "tests/e2e/soak_support.h"
#include "tests/support/SimWindowsFixture.h"
#include "tools/kalmir-sim/KalmirSim.h"

namespace {

using namespace std::chrono_literals;
using kalmir::SimFault;
using std::chrono::milliseconds;

constexpr uint8_t kNet = 5;

// The faults, in the order the terminal takes them; between two of them come plain answers.
constexpr std::array kFaults = {SimFault::NoAnswer, SimFault::BadChecksum, SimFault::Truncated,
                                SimFault::GarbageBefore, SimFault::Split, SimFault::Flood,
                                SimFault::Delay};

// Faults after which no valid answer arrives before the window's time-out.
bool TimesOut(SimFault f) {
  switch (f) {
    case SimFault::NoAnswer:
    case SimFault::BadChecksum:
    case SimFault::Truncated:
    case SimFault::Flood:
    case SimFault::Delay:
      return true;
    default:
      return false;
  }
}

// Exchanges the log keeps: fewer than either window makes in its warm-up.
constexpr size_t kLogCapacity = 16;

struct WindowCase : testsupport::PollingWindowDriver {
  const char* name;
  int com;
  milliseconds timeout;  // the window's TimeReceiveByte
  milliseconds pause;    // between an answer and the next request
  uint32_t every;        // one fault per this many requests
  // What the user changes now and then while the window polls.
  std::function<void()> toggle;
  // The window's own counters against what its protocol component reported.
  std::function<void(const soak::Outcomes&)> expectCounters;
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

WindowCase WeightWindow() {
  return {testsupport::WeightWindowDriver(),
          "WeightWindow",
          2,
          900ms,
          50ms,
          4,
          [] {
            // RX-47 (weight and indicator in turn) and RX-12/19 (weight only).
            QRadioButton* other = FirstWin->RadioButton1->isChecked() ? FirstWin->RadioButton2
                                                                      : FirstWin->RadioButton1;
            QTest::mouseClick(other, Qt::LeftButton);
          },
          [](const soak::Outcomes& seen) {
            EXPECT_EQ(FirstWin->ColMessageCount(), seen.Total());
            EXPECT_EQ(FirstWin->ColErrorCount(), seen.timeouts);
            EXPECT_EQ(FirstWin->Label4->text(), QString::number(seen.Total()));
            EXPECT_EQ(FirstWin->Label5->text(), QString::number(seen.timeouts));
          }};
}

WindowCase DInOutWindow() {
  return {testsupport::DInOutWindowDriver(),
          "DInOutWindow",
          3,
          250ms,
          0ms,
          32,
          [] {
            // Output read-back and output write in turn.
            QTest::mouseClick(DInOutTest->CheckBox34, Qt::LeftButton);
          },
          [](const soak::Outcomes&) {}};  // the window keeps no counters
}

class SoakTest : public testsupport::SimWindowsTest,
                 public testing::WithParamInterface<WindowCase> {
 protected:
  void SetUp() override {
    SimWindowsTest::SetUp();
    if (HasFatalFailure()) return;
    // The exchange log records from the start: its store is small enough to be full after the
    // warm-up, so that the heap is measured with the store at its bound.
    ExchangeLog->Store().SetCapacity(kLogCapacity);
  }

  static kalmir::SimOptions Terminal(const WindowCase& c) {
    kalmir::SimOptions o;
    o.net = kNet;
    o.type = kalmir::SimType::RX47;
    o.weight.value = 123456;
    o.weight.decimals = 3;
    o.weight.ramp = true;  // the display keeps changing
    o.weight.ramp_period = 7s;
    o.io.modules = 4;
    o.io.pattern = kalmir::SimInputPattern::Count;  // every input byte, 0xFF (stuffed) included
    o.keep_exchanges = 16;  // the records must not grow with the soak
    kalmir::SimFaults& f = o.faults;
    f.cycle.assign(kFaults.begin(), kFaults.end());
    f.every = c.every;
    f.garbage_bytes = 16;
    f.split_pieces = 4;
    f.split_gap = c.timeout / 5;  // three gaps, each well inside the time-out
    f.flood_bytes = 4096;
    // The late answer comes after the time-out has sent the request again, and halfway before
    // that repeated request would time out in turn: the window takes it as the repeated
    // request's answer. Exactly in the middle, so that only a thread held up for a quarter
    // (I/O window) or half (weight window) of the time-out would change that.
    f.delay = c.timeout + (c.timeout + c.pause) / 2;
    return o;
  }

  // True when the terminal has given every fault at least n times.
  bool EveryFaultGiven(uint64_t n) const {
    const kalmir::SimCounters counters = sim_->Counters();
    return std::all_of(kFaults.begin(), kFaults.end(),
                       [&](SimFault f) { return counters.Faulted(f) >= n; });
  }

  soak::Outcomes outcomes_;
};

TEST_P(SoakTest, EveryRequestHasOneOutcomeAndNothingGrows) {
  const WindowCase& c = GetParam();
  const auto duration = soak::SecondsFromEnv("QUILLET_SOAK_SECONDS", 30s);
  // Time for one round of faults: the four time-outs, the late answer and the split answer
  // (plain exchanges are fast); generous for a loaded machine.
  const milliseconds round = 8 * (c.timeout + c.pause) + 10s;

  ASSERT_NO_FATAL_FAILURE(StartSim(Terminal(c)));
  UsePort(c.com, sim_->SlavePath());
  c.show();
  soak::CountOutcomes(c.kalmir(), &outcomes_);

  soak::MainThreadWatch watch;
  QTimer toggler;
  QObject::connect(&toggler, &QTimer::timeout, c.toggle);
  const auto started = soak::Clock::now();
  watch.Start();
  c.open();
  ASSERT_TRUE(c.kalmir().ComPort()->Connected()) << "boxes shown: " << boxes_.size();
  toggler.start(3000);

  // Warm-up: one round of every fault, so that every path has run once.
  ASSERT_TRUE(soak::RunUntil([&] { return EveryFaultGiven(1); }, round))
      << "outcomes so far: " << outcomes_.Total();
  ASSERT_EQ(ExchangeLog->Store().Size(), kLogCapacity);
  const uint64_t heapBefore = soak::HeapBytesInUse();
  const uint64_t residentBefore = soak::ResidentBytes();
  const uint64_t outcomesBefore = outcomes_.Total();

  ASSERT_TRUE(soak::RunUntil(
      [&] { return soak::Clock::now() - started >= duration && EveryFaultGiven(3); },
      duration + 3 * round))
      << "outcomes so far: " << outcomes_.Total();
  const uint64_t heapAfter = soak::HeapBytesInUse();
  const uint64_t residentAfter = soak::ResidentBytes();
  toggler.stop();

  // Stop at a moment when the terminal has received the request the window sent last and the
  // window has not yet had its outcome: from then on neither count moves.
  ASSERT_TRUE(soak::RunUntil(
      [&] {
        if (sim_->Counters().frames != outcomes_.Total() + 1) return false;
        c.close();
        return true;
      },
      round));
  watch.Stop();
  const milliseconds longestGap = watch.LongestGap();
  const auto elapsed = soak::Clock::now() - started;
  ASSERT_FALSE(c.kalmir().ComPort()->Connected());

  // Let the terminal finish with the last request, so that its counts are final.
  const uint64_t requests = sim_->Counters().requests;
  ASSERT_TRUE(sim_->WaitForRequests(requests, round));
  const kalmir::SimCounters sim = sim_->Counters();
  const std::vector<kalmir::SimExchange> records = sim_->Exchanges();
  ASSERT_FALSE(records.empty());
  const kalmir::SimExchange& last = records.back();
  ASSERT_EQ(last.seq + 1, sim.frames);

  std::printf(
      "[ soak     ] %s: %.1f s, %llu exchanges (%llu answers, %llu time-outs), longest main-thread "
      "gap %lld ms, heap %+lld bytes, resident %+lld bytes\n",
      c.name, std::chrono::duration<double>(elapsed).count(),
      static_cast<unsigned long long>(outcomes_.Total()),
      static_cast<unsigned long long>(outcomes_.answers),
      static_cast<unsigned long long>(outcomes_.timeouts),
      static_cast<long long>(longestGap.count()),
      static_cast<long long>(heapAfter) - static_cast<long long>(heapBefore),
      static_cast<long long>(residentAfter) - static_cast<long long>(residentBefore));

  // Every frame on the wire was a whole request for this terminal, and every request but the
  // last one had exactly one outcome.
  EXPECT_EQ(sim.bad_frames, 0u);
  EXPECT_EQ(sim.requests, sim.frames);
  EXPECT_EQ(sim.frames, outcomes_.Total() + 1);

  // The outcomes of the finished exchanges (all but the last), as the terminal accounts for
  // them. A late answer arrives after its time-out, while the repeated request waits, and is
  // taken as that request's answer; the repeated request's own answer is then discarded by the
  // next request (or, if it comes late too, taken by that one, and so on: between two faults
  // there are only plain answers, so the count stays the same).
  uint64_t timeouts = 0;
  for (SimFault f : kFaults) {
    if (TimesOut(f)) timeouts += sim.Faulted(f);
  }
  if (TimesOut(last.fault)) --timeouts;
  const uint64_t late = sim.Faulted(SimFault::Delay) - (last.fault == SimFault::Delay ? 1 : 0);
  const uint64_t validFrames = sim.answers - (last.answered ? 1 : 0);
  EXPECT_EQ(outcomes_.timeouts, timeouts);
  EXPECT_EQ(outcomes_.answers, validFrames - late);
  c.expectCounters(outcomes_);

  EXPECT_GT(outcomes_.Total(), outcomesBefore);
  EXPECT_TRUE(boxes_.empty());
}

INSTANTIATE_TEST_SUITE_P(Windows, SoakTest, testing::Values(WeightWindow(), DInOutWindow()),
                         [](const testing::TestParamInfo<WindowCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace

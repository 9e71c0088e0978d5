// Long soak: the three test windows in turn, the exchange log open and recording throughout,
// against a simulated terminal that fails in a random way in each phase, the cable pulled and
// plugged in again now and then. Runs QUILLET_LONG_SOAK_SECONDS (default 40; scripts/soak runs an
// hour). After each phase the log's records of that phase are held against the simulator's own
// accounting; at the end, descriptors and threads are held against what they were once the log's
// store was full (QUILLET_SOAK_LOG_CAPACITY records, default 2000), and memory is printed.

#include <dirent.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QPushButton>
#include <QTest>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "comport/ReadThread.h"
#include "diagnostics/Exchange.h"
#include "forms/diagnostics/ExchangeLog.h"
#include "forms/dinout/UnitDInOut.h"
#include "forms/request/UnitEdMes.h"
#include "forms/settings/Port_P.h"
#include "forms/shell/Main.h"
#include "forms/weight/UnitFirstWin.h"
#include "tests/e2e/soak_support.h"
#include "tests/support/SimWindowsFixture.h"
#include "tools/kalmir-sim/KalmirSim.h"

namespace {

using namespace std::chrono_literals;
using diag::TOutcome;
using kalmir::SimFault;
using std::chrono::milliseconds;

constexpr uint8_t kNet = 5;
constexpr milliseconds kDeadline = 20s;  // two busy cores, sanitizers

// The faults a phase may be given. A delay stays inside the time-out (a slow answer): a late
// one is the fault soak's subject.
constexpr std::array kFaults = {SimFault::None,      SimFault::NoAnswer,      SimFault::BadChecksum,
                                SimFault::Truncated, SimFault::GarbageBefore, SimFault::Delay,
                                SimFault::Split,     SimFault::Flood,         SimFault::Hangup};

size_t CountEntries(const char* dir) {
  size_t n = 0;
  if (DIR* d = ::opendir(dir)) {
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.') ++n;
    }
    ::closedir(d);
  }
  return n;
}

struct Window {
  const char* name;
  diag::TWindow log;
  int com;
  milliseconds timeout;  // the window's own
  std::function<void()> show;
  std::function<void()> open;
  std::function<void()> close;
  std::function<TComKalmir*()> kalmir;  // nullptr: the request window
};

Window WeightWindow() {
  return {"weight",
          diag::TWindow::Weight,
          2,
          900ms,
          [] { Form1->SpeedButton1Click(); },
          [] { QTest::mouseClick(FirstWin->Button1, Qt::LeftButton); },
          [] {
            QTest::mouseClick(FirstWin->Button2, Qt::LeftButton);
            FirstWin->close();
          },
          []() -> TComKalmir* { return &FirstWin->ComKalmir1; }};
}

Window DInOutWindow() {
  return {"I/O",
          diag::TWindow::DInOut,
          2,
          250ms,
          [] { Form1->SpeedButton2Click(); },
          [] { QTest::mouseClick(DInOutTest->BitBtn1, Qt::LeftButton); },
          [] {
            QTest::mouseClick(DInOutTest->BitBtn2, Qt::LeftButton);
            DInOutTest->close();
          },
          []() -> TComKalmir* { return &DInOutTest->ComKalmir1; }};
}

Window RequestWindow() {
  return {"request",
          diag::TWindow::Request,
          2,
          250ms,
          [] {
            Form1->SpeedButton3Click();
            MessEd->Edit1->setText(QString::number(kNet));
            MessEd->Edit2->setText(QStringLiteral("C3"));
          },
          [] {},
          [] { MessEd->close(); },
          []() -> TComKalmir* { return nullptr; }};
}

// What the log holds of one phase.
struct LogCounts {
  uint64_t records = 0;
  std::array<uint64_t, diag::kOutcomeCount> by{};
  uint64_t Count(TOutcome o) const { return by[static_cast<size_t>(o)]; }
};

class LongSoakTest : public testsupport::SimWindowsTest {
 protected:
  // Counts the records added since the last call that belong to the phase's window. Called
  // every few milliseconds, so that a small store cannot drop a record before it is counted. (An
  // exchange the closing of the port cut off is stored with the next request, in another
  // window's phase.)
  void Tally() {
    const diag::TExchangeStore& store = ExchangeLog->Store();
    if (tallied_ < store.FirstNumber()) {
      ADD_FAILURE() << store.FirstNumber() - tallied_
                    << " records dropped before they were counted";
      tallied_ = store.FirstNumber();
    }
    for (; tallied_ < store.Added(); ++tallied_) {
      const diag::TExchange* e = store.ByNumber(tallied_);
      if (e == nullptr || e->window != phaseWindow_) continue;
      ++phase_.records;
      ++phase_.by[static_cast<size_t>(e->outcome)];
    }
  }

  // One phase: the window polls (or sends) for `length` under `fault`, the cable pulled once
  // when `pull`, then a few plain answers and the window closed.
  void Phase(const Window& w, SimFault fault, uint32_t every, milliseconds length, bool pull) {
    sim_->ResetRecords();
    sim_->ClearFaults();
    Tally();
    phase_ = {};
    phaseWindow_ = w.log;
    soak::Outcomes outcomes;
    w.show();
    TOnNewPacketRead handler;
    if (TComKalmir* k = w.kalmir()) {
      handler = k->OnNewPacketRead();
      soak::CountOutcomes(*k, &outcomes);
    }
    w.open();

    kalmir::SimFaults f;
    f.kind = fault;
    f.every = every;
    f.delay = w.timeout / 3;
    f.garbage_bytes = 16;
    f.split_pieces = 3;
    f.split_gap = w.timeout / 8;
    f.flood_bytes = 2048;
    f.reconnect_after = 300ms;
    sim_->SetFaults(f);

    // The request window sends its next request once the last one's answer has ended.
    uint64_t sent = 0;
    const auto tick = [&] {
      Tally();
      if (w.kalmir() == nullptr && !MessEd->ComPort1.Connected()) {
        QTest::mouseClick(MessEd->BitBtn1, Qt::LeftButton);
        ++sent;
      }
    };
    const auto started = soak::Clock::now();
    const auto until = [&](milliseconds t) {
      return soak::RunUntil(
          [&] {
            tick();
            return soak::Clock::now() - started >= t;
          },
          t + 2s, 10ms);
    };
    ASSERT_TRUE(until(length / 2));
    if (pull) {
      // The cable comes out in the middle of an answer and goes back in a second later: the
      // terminal knows which request it was.
      kalmir::SimFaults out = f;
      out.kind = SimFault::Hangup;
      out.every = 1;
      out.reconnect_after = 1000ms;
      const uint64_t hangups = sim_->Counters().hangups;
      sim_->SetFaults(out);
      ASSERT_TRUE(soak::RunUntil(
          [&] {
            tick();
            return sim_->Counters().hangups > hangups;
          },
          kDeadline, 10ms));
      sim_->SetFaults(f);
    }
    ASSERT_TRUE(until(length));

    // A few plain answers, so that the phase ends on a working line.
    sim_->ClearFaults();
    const uint64_t plain = sim_->Counters().Faulted(SimFault::None);
    ASSERT_TRUE(soak::RunUntil(
        [&] {
          tick();
          return sim_->Counters().Faulted(SimFault::None) >= plain + 3;
        },
        kDeadline, 10ms))
        << w.name << ": no plain answers after the faults";
    if (w.kalmir() != nullptr) {
      // The port is closed while the terminal holds a request it will not answer: that exchange
      // is cut off, with nothing on the way that either side could count differently.
      sim_->SetFault(SimFault::NoAnswer);
      const uint64_t frames = sim_->Counters().frames;
      ASSERT_TRUE(soak::RunUntil(
          [&] {
            Tally();
            return sim_->Counters().frames > frames;
          },
          kDeadline));
    } else {
      ASSERT_TRUE(soak::RunUntil(
          [&] {
            Tally();
            return !MessEd->ComPort1.Connected();
          },
          kDeadline));
    }
    w.close();
    if (TComKalmir* k = w.kalmir()) k->SetOnNewPacketRead(handler);
    // The terminal finishes with the last request it got.
    ASSERT_TRUE(sim_->WaitForRequests(sim_->Counters().requests, kDeadline));
    ExchangeLog->Refresh();

    const kalmir::SimCounters sim = sim_->Counters();
    Tally();
    const LogCounts log = phase_;
    // The cut-off request is not in the log yet, and the terminal did not answer it.
    const uint64_t held = w.kalmir() != nullptr ? 1 : 0;
    // Requests written while the line was down never reached the terminal.
    const uint64_t unseen = log.records + held - sim.frames;
    uint64_t failing = 0;
    for (SimFault k : {SimFault::NoAnswer, SimFault::BadChecksum, SimFault::Truncated,
                       SimFault::Flood, SimFault::Hangup}) {
      failing += sim.Faulted(k);
    }
    failing -= held;

    totals_.records += log.records;
    for (size_t i = 0; i < diag::kOutcomeCount; ++i) totals_.by[i] += log.by[i];
    simFrames_ += sim.frames;
    simAnswers_ += sim.answers;

    SCOPED_TRACE(std::string(w.name) + " " + kalmir::SimFaultName(fault) + " every " +
                 std::to_string(every) + (pull ? " pulled" : ""));
    EXPECT_GE(log.records + held, sim.frames);
    EXPECT_EQ(sim.bad_frames, 0u);
    EXPECT_EQ(sim.requests, sim.frames);
    if (!pull && fault != SimFault::Hangup) {
      EXPECT_EQ(unseen, 0u) << "a request the terminal never got";
    }
    EXPECT_EQ(log.Count(TOutcome::Late), 0u);
    EXPECT_EQ(log.Count(TOutcome::Cut), 0u);
    if (w.kalmir() != nullptr) {
      // The window's component and the log saw the same exchanges.
      EXPECT_EQ(log.records, outcomes.Total());
      EXPECT_EQ(log.Count(TOutcome::Answer), outcomes.answers);
      // Every valid answer the terminal sent was taken; every failing request failed.
      EXPECT_EQ(log.Count(TOutcome::Answer), sim.answers);
      EXPECT_EQ(log.Count(TOutcome::Checksum), sim.Faulted(SimFault::BadChecksum));
      EXPECT_EQ(log.Count(TOutcome::NoAnswer) + log.Count(TOutcome::Broken) +
                    log.Count(TOutcome::Overflow) + log.Count(TOutcome::Checksum),
                failing + unseen);
    } else {
      // The request window: whatever came is the answer; only silence is no answer.
      EXPECT_EQ(log.records, sent);
      EXPECT_EQ(log.Count(TOutcome::NoAnswer), sim.Faulted(SimFault::NoAnswer) + unseen);
    }
  }

  // Every window is closed between two phases, so no receive thread is left once those of the
  // closed ports have ended. A closed port's thread does not end at once: it ends when it is next
  // scheduled after the closing woke it, or, when it was handing a read over, once the main
  // thread's loop has turned that hand-over down; until then it keeps the device's descriptor
  // and its wake-up descriptor. That takes milliseconds on an idle machine and longer under
  // load, never beyond the deadline here.
  bool ReceiveThreadsEnded() {
    const auto since = soak::Clock::now();
    const int running = TReadThread::Running();
    const bool ended = soak::RunUntil([] { return TReadThread::Running() == 0; }, kDeadline);
    const auto waited = std::chrono::duration_cast<milliseconds>(soak::Clock::now() - since);
    EXPECT_TRUE(ended) << TReadThread::Running() << " receive threads still running after "
                       << waited.count() << " ms";
    std::printf("[ soak     ] %d receive threads of closed ports, ended after %lld ms\n", running,
                static_cast<long long>(waited.count()));
    return ended;
  }

  LogCounts phase_;
  diag::TWindow phaseWindow_ = diag::TWindow::Weight;
  uint64_t tallied_ = 0;
  LogCounts totals_;
  uint64_t simFrames_ = 0;
  uint64_t simAnswers_ = 0;
};

TEST_F(LongSoakTest, TheLogAgreesWithTheTerminalAndNothingGrowsOnceItIsFull) {
  const auto duration = soak::SecondsFromEnv("QUILLET_LONG_SOAK_SECONDS", 40s);
  const auto seed = static_cast<uint32_t>(soak::SecondsFromEnv("QUILLET_SOAK_SEED", 1s).count());
  std::mt19937 random(seed);

  kalmir::SimOptions o;
  o.net = kNet;
  o.type = kalmir::SimType::RX47;
  o.weight.value = 123456;
  o.weight.decimals = 3;
  o.weight.ramp = true;
  o.io.modules = 4;
  o.io.pattern = kalmir::SimInputPattern::Count;
  o.keep_exchanges = 4;
  o.link_path = DevicePath();
  ASSERT_NO_FATAL_FAILURE(StartSim(o));
  UsePort(2, DevicePath());

  // A small store here, full within the first minute; scripts/soak keeps the program's own.
  const auto capacity = static_cast<size_t>(
      soak::SecondsFromEnv("QUILLET_SOAK_LOG_CAPACITY", std::chrono::seconds(2000)).count());
  ExchangeLog->Store().SetCapacity(capacity);
  Form1->SpeedButton6Click();  // the log, open throughout
  ASSERT_TRUE(ExchangeLog->Recording());
  const diag::TExchangeStore& store = ExchangeLog->Store();
  tallied_ = store.Added();

  soak::MainThreadWatch watch;
  watch.Start();
  const std::array windows = {WeightWindow(), DInOutWindow(), RequestWindow()};
  const auto started = soak::Clock::now();
  bool full = false;
  uint64_t heapFull = 0, residentFull = 0;
  size_t fdsFull = 0, threadsFull = 0;
  int phases = 0;
  const milliseconds longest = std::min<milliseconds>(20s, duration / 4);
  while (soak::Clock::now() - started < duration || phases < 3) {
    const Window& w = windows[phases % windows.size()];
    const SimFault fault = kFaults[random() % kFaults.size()];
    const uint32_t every = 1 + random() % 6;
    const milliseconds length = 2s + milliseconds(random() % longest.count());
    // The request window reports a port that has gone in a message box: no cable pulled there.
    const bool polling = w.log != diag::TWindow::Request;
    const bool pull = polling && random() % 4 == 0;
    Phase(w, polling || fault != SimFault::Hangup ? fault : SimFault::None, every, length, pull);
    ++phases;
    if (HasFatalFailure()) return;
    if (!full && store.Size() == store.Capacity()) {
      ASSERT_TRUE(ReceiveThreadsEnded());
      full = true;
      heapFull = soak::HeapBytesInUse();
      residentFull = soak::ResidentBytes();
      fdsFull = CountEntries("/proc/self/fd");
      threadsFull = CountEntries("/proc/self/task");
    }
  }
  watch.Stop();
  const double seconds = std::chrono::duration<double>(soak::Clock::now() - started).count();
  ASSERT_TRUE(ReceiveThreadsEnded());
  const uint64_t heap = soak::HeapBytesInUse();
  const uint64_t resident = soak::ResidentBytes();
  const size_t fds = CountEntries("/proc/self/fd");
  const size_t threads = CountEntries("/proc/self/task");

  std::printf(
      "[ soak     ] %.0f s, %d phases (seed %u), %llu exchanges logged (%llu answers, %llu no "
      "answer, %llu checksum, %llu broken, %llu overflow), terminal: %llu requests, "
      "%llu answers; store %zu of %zu, %llu dropped; longest main-thread gap %lld ms\n",
      seconds, phases, seed, static_cast<unsigned long long>(totals_.records),
      static_cast<unsigned long long>(totals_.Count(TOutcome::Answer)),
      static_cast<unsigned long long>(totals_.Count(TOutcome::NoAnswer)),
      static_cast<unsigned long long>(totals_.Count(TOutcome::Checksum)),
      static_cast<unsigned long long>(totals_.Count(TOutcome::Broken)),
      static_cast<unsigned long long>(totals_.Count(TOutcome::Overflow)),
      static_cast<unsigned long long>(simFrames_), static_cast<unsigned long long>(simAnswers_),
      store.Size(), store.Capacity(), static_cast<unsigned long long>(store.Dropped()),
      static_cast<long long>(watch.LongestGap().count()));
  if (full) {
    std::printf(
        "[ soak     ] since the store was full: heap %+lld bytes, resident %+lld bytes, "
        "descriptors %zu -> %zu, threads %zu -> %zu\n",
        static_cast<long long>(heap) - static_cast<long long>(heapFull),
        static_cast<long long>(resident) - static_cast<long long>(residentFull), fdsFull, fds,
        threadsFull, threads);
    // Memory and the main thread's longest gap are figures, printed above for scripts/soak and
    // measured by scripts/bench (diag_store_100k_mb, diag_main_thread_gap_ms); descriptors and
    // threads are exact.
    EXPECT_LE(fds, fdsFull) << "descriptors grew";
    EXPECT_LE(threads, threadsFull) << "threads grew";
  } else {
    ADD_FAILURE() << "the log's store never filled (" << store.Size() << " of " << store.Capacity()
                  << "): nothing was held against the full store";
  }
  EXPECT_TRUE(boxes_.empty()) << boxes_.size() << " message boxes";
}

}  // namespace

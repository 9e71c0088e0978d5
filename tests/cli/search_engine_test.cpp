// The terminal search engine in-process, its main thread pumped by the test: finding a terminal by
// rate and network number, RX-47 against RX-12/19, every terminal with `all`, cancelling from a
// handler, a port that will not open, and an engine destroyed by its own handler.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <optional>

#include "search/TerminalSearch.h"
#include "tests/support/TestMainThread.h"
#include "tools/kalmir-sim/KalmirSim.h"
#include "tools/kalmir-sim/SimCommandLine.h"

namespace {

using namespace std::chrono_literals;

// The engine calls its handlers from jobs that the test's main thread runs, so a search moves on
// only while a test pumps. An empty result_ means that no search has finished yet.
class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main_ = std::make_shared<testsupport::TestMainThread>();
  }
  void TearDown() override {
    // The engine goes first, while the main thread it was given still exists and has not been shut
    // down.
    engine_.reset();
    main_->Shutdown();
    ::unsetenv("QUILLET_COM9");
  }
  // The environment variable set at the end makes COM 9 the simulator's device, and Narrow
  // searches COM 9, so this has to run before the engine's Start.
  void StartSim(uint8_t net, uint32_t rate, kalmir::SimType type = kalmir::SimType::RX47) {
    kalmir::SimOptions o;
    o.net = net;
    o.line_rate = rate;
    o.type = type;
    sim_ = std::make_unique<kalmir::KalmirSim>(o);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    ::setenv("QUILLET_COM9", sim_->SlavePath().c_str(), 1);
  }
  // Both ends are included: Narrow(35, 39) covers five numbers. The short time-out keeps the many
  // silent tries quick.
  search::Options Narrow(uint8_t first, uint8_t last) const {
    search::Options o;
    o.comNumber = 9;
    o.firstNet = first;
    o.lastNet = last;
    o.timeoutMs = 30;
    return o;
  }
  // Replaces any earlier engine but does not clear result_; a second search in one test has to
  // reset it itself.
  search::TerminalSearch& Engine() {
    engine_ = std::make_unique<search::TerminalSearch>();
    engine_->SetMainThread(main_);
    engine_->OnFinished = [this](const search::Result& r) { result_ = r; };
    return *engine_;
  }
  // Returns at once when result_ already holds a value, and false when the deadline passes without
  // one.
  bool Wait(std::chrono::milliseconds deadline = 20s) {
    return main_->PumpUntil([this] { return result_.has_value(); }, deadline);
  }

  std::shared_ptr<testsupport::TestMainThread> main_;
  std::unique_ptr<kalmir::KalmirSim> sim_;
  std::unique_ptr<search::TerminalSearch> engine_;
  std::optional<search::Result> result_;
};

TEST_F(SearchTest, FindsTheTerminalAtItsRateAndNumber) {
  StartSim(37, 38400);
  auto& e = Engine();
  std::vector<search::Progress> progress;
  e.OnProgress = [&](const search::Progress& p) { progress.push_back(p); };
  ASSERT_TRUE(e.Start(Narrow(35, 39)));
  ASSERT_TRUE(Wait());
  EXPECT_EQ(result_->outcome, search::Outcome::Finished);
  ASSERT_EQ(result_->found.size(), 1u);
  const search::Found& f = result_->found[0];
  EXPECT_EQ(f.net, 37);
  EXPECT_EQ(search::RateValue(f.rate), 38400u);
  EXPECT_EQ(f.parity, TParity::ptNONE);
  EXPECT_TRUE(f.rx47);
  EXPECT_EQ(f.weight, "123.45");
  // 19200, 9600, 115200, 57600 in full, then 35, 36, 37 at 38400.
  EXPECT_EQ(result_->tries, 23u);
  ASSERT_FALSE(progress.empty());
  // The total is the whole plan, 7 rates by 5 numbers, although the search ends after 23 tries.
  EXPECT_EQ(progress.front().total, 35u);
  EXPECT_EQ(search::RateValue(progress.front().rate), 19200u);
  // Without `all` the search stops at the first terminal, so 38 and 39 are not tried.
  EXPECT_EQ(progress.back().net, 37);
  EXPECT_FALSE(e.Running());
}

TEST_F(SearchTest, TellsAnRx1219AndFindsAllWithAll) {
  StartSim(2, 9600, kalmir::SimType::RX1219);
  auto& e = Engine();
  int found = 0;
  e.OnFound = [&](const search::Found& f) {
    ++found;
    EXPECT_FALSE(f.rx47);
  };
  search::Options o = Narrow(0, 4);
  o.rates = {TBaudRate::br9600, TBaudRate::br19200};
  o.all = true;
  ASSERT_TRUE(e.Start(o));
  ASSERT_TRUE(Wait());
  EXPECT_EQ(result_->outcome, search::Outcome::Finished);
  EXPECT_EQ(found, 1);
  // Two rates by five numbers. The terminal answers at number 2 of the first rate, the third try,
  // and `all` carries the search through the other seven.
  EXPECT_EQ(result_->tries, 10u);
}

TEST_F(SearchTest, CancelFromAHandlerStopsAtOnceKeepingWhatWasFound) {
  StartSim(1, 19200);
  auto& e = Engine();
  int after = 0;
  bool cancelled = false;
  // Number 1 has been found by the time number 5 comes up, so the cancelled result must still hold
  // it. Progress reported after the Cancel is counted in `after`.
  e.OnProgress = [&](const search::Progress& p) {
    if (cancelled) ++after;
    if (p.net == 5 && !cancelled) {
      cancelled = true;
      engine_->Cancel();
    }
  };
  search::Options o = Narrow(0, 255);
  o.all = true;
  ASSERT_TRUE(e.Start(o));
  ASSERT_TRUE(Wait());
  EXPECT_EQ(result_->outcome, search::Outcome::Cancelled);
  ASSERT_EQ(result_->found.size(), 1u);
  EXPECT_EQ(result_->found[0].net, 1);
  // Gives a job still queued at the cancel the chance to run, so that a late progress call would
  // be seen.
  main_->PumpFor(100ms);
  EXPECT_EQ(after, 0);
  EXPECT_FALSE(e.Running());
  // The port is free again.
  EXPECT_TRUE(e.Start(Narrow(1, 1)));
  // Drops the cancelled search's result; otherwise Wait would return at once and the checks would
  // read the old one.
  result_.reset();
  ASSERT_TRUE(Wait());
  EXPECT_EQ(result_->found.size(), 1u);
}

TEST_F(SearchTest, APortThatWillNotOpenEndsTheSearch) {
  ::setenv("QUILLET_COM9", "/nonexistent/ttyQ9", 1);
  auto& e = Engine();
  ASSERT_TRUE(e.Start(Narrow(0, 3)));
  // Not pumped: the failure is reported through OnFinished before Start returns, and Start still
  // returns true.
  ASSERT_TRUE(result_.has_value());
  EXPECT_EQ(result_->outcome, search::Outcome::PortFailed);
  EXPECT_EQ(result_->reason.code, TOpenReason::TCode::NoDevice);
  EXPECT_FALSE(e.Running());
}

TEST_F(SearchTest, AHandlerMayDestroyTheEngine) {
  StartSim(0, 19200);
  auto& e = Engine();
  bool destroyed = false;
  e.OnFound = [&](const search::Found&) {
    engine_.reset();
    destroyed = true;
  };
  ASSERT_TRUE(e.Start(Narrow(0, 3)));
  // Wait would not do here, because an engine destroyed in its handler must not deliver a result.
  ASSERT_TRUE(main_->PumpUntil([&] { return destroyed; }, 10s));
  // Runs whatever the destroyed engine left queued; none of it may reach OnFinished.
  main_->PumpFor(100ms);
  EXPECT_FALSE(result_.has_value());
}

}  // namespace

namespace {

TEST(SimRate, CommandLineTakesTheRate) {
  kalmir::SimCommandLine cl;
  std::string error;
  const char* argv[] = {"kalmir-sim", "--rate", "38400", "--net", "37"};
  // The count includes the program's name, as in main.
  ASSERT_TRUE(kalmir::ParseSimCommandLine(5, argv, &cl, &error)) << error;
  EXPECT_EQ(cl.options.line_rate, 38400u);
  const char* bad[] = {"kalmir-sim", "--rate", "fast"};
  EXPECT_FALSE(kalmir::ParseSimCommandLine(3, bad, &cl, &error));
  EXPECT_NE(kalmir::SimUsage("kalmir-sim").find("--rate N"), std::string::npos);
}

TEST_F(SearchTest, TheSimulatorAnswersOnlyAtItsRate) {
  StartSim(4, 57600);
  auto& e = Engine();
  search::Options o = Narrow(4, 4);
  // The wrong rate comes first, so the one number is asked once at 19200, unanswered, before it is
  // found at 57600.
  o.rates = {TBaudRate::br19200, TBaudRate::br57600};
  ASSERT_TRUE(e.Start(o));
  ASSERT_TRUE(Wait());
  ASSERT_EQ(result_->found.size(), 1u);
  EXPECT_EQ(search::RateValue(result_->found[0].rate), 57600u);
  const kalmir::SimCounters c = sim_->Counters();
  EXPECT_EQ(c.wrong_line, 1u);  // the request at 19200
  bool seen = false;
  for (const auto& x : sim_->Exchanges()) {
    if (!x.line_ok) {
      seen = true;
      // A request at the wrong rate is not taken as addressed to this terminal, even though it was
      // sent to its number.
      EXPECT_FALSE(x.for_us);
    }
  }
  // Without this the loop would also pass if no wrong-rate exchange had been recorded.
  EXPECT_TRUE(seen);
}

}  // namespace

// The cable pulled while a window works, and plugged in again.
//
// The polling windows go on counting a failed exchange once per time-out (not faster: nothing
// spins on the dead line, the port waits on it a few times per exchange); after "Закрыть порт",
// a terminal back on the same device and "Открыть порт", answers are counted again. The request
// window shows an empty answer for the request that lost its terminal, reports the port that has
// gone when asked to send again, and gets its answer once the terminal is back.

#include <gtest/gtest.h>

#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "forms/dinout/UnitDInOut.h"
#include "forms/request/RequestText.h"
#include "forms/request/UnitEdMes.h"
#include "forms/settings/Port_P.h"
#include "forms/shell/Main.h"
#include "forms/weight/UnitFirstWin.h"
#include "protocol/Frames.h"
#include "tests/e2e/soak_support.h"
#include "tests/support/CountingDevice.h"
#include "tests/support/SimWindowsFixture.h"
#include "tools/kalmir-sim/KalmirSim.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

constexpr uint8_t kNet = 5;
constexpr milliseconds kDeadline = 10s;  // generous: two busy cores, sanitizers

class PulledCableTest : public testsupport::SimWindowsTest {
 protected:
  // Every port of the windows on the real device, its waits and reads counted: a port spinning
  // on a dead line makes thousands of them a second, one keeping its time-outs a few each.
  void SetUp() override {
    TComPort::SetDeviceFactory(testsupport::CountingFactory(calls_));
    SimWindowsTest::SetUp();
  }
  void TearDown() override {
    SimWindowsTest::TearDown();
    TComPort::SetDeviceFactory({});
  }
  // A terminal on DevicePath(), answering everything.
  void PlugIn() {
    kalmir::SimOptions o;
    o.net = kNet;
    o.weight.value = 12345;
    o.weight.decimals = 2;
    o.link_path = DevicePath();
    StartSim(o);
  }

  // The old terminal goes away with its line, and a new one comes on the same device.
  void Replug() { PlugIn(); }

  // The cable is pulled now, at whatever point the exchange under way has reached.
  void PullNow() { sim_->ClosePty(); }
  // The cable comes out while the terminal answers the next request: half the answer gets
  // through, then the line drops.
  void PullInTheNextAnswer() {
    kalmir::SimFaults f;
    f.kind = kalmir::SimFault::Hangup;
    f.reconnect_after = 0ms;  // stays out
    sim_->SetFaults(f);
  }
  bool Pulled() const { return sim_->Counters().hangups >= 1; }

  soak::Outcomes outcomes_;
  const std::shared_ptr<testsupport::DeviceCalls> calls_ =
      std::make_shared<testsupport::DeviceCalls>();
};

// ------------------------------------------------------------------ the polling windows

struct PollingCase : testsupport::PollingWindowDriver {
  const char* name;
  int com;
  milliseconds timeout;  // the window's TimeReceiveByte
  milliseconds pause;    // between an outcome and the next request
  int timed;             // time-outs over which the rate and the CPU time are taken (~2.5 s)
  // What the window shows after a failed exchange, and after answers since the last open.
  std::function<void(const soak::Outcomes& sinceOpen)> expectFailing;
  std::function<void(const soak::Outcomes& sinceOpen)> expectAnswering;
};

void PrintTo(const PollingCase& c, std::ostream* os) { *os << c.name; }

soak::Outcomes Since(const soak::Outcomes& now, const soak::Outcomes& then) {
  return {now.answers - then.answers, now.timeouts - then.timeouts};
}

PollingCase WeightWindow() {
  return {testsupport::WeightWindowDriver(), "WeightWindow", 2, 900ms, 50ms, 3,
          [](const soak::Outcomes& sinceOpen) {
            EXPECT_EQ(FirstWin->LCD991->ShownText(), QStringLiteral("------"));
            EXPECT_EQ(FirstWin->ColMessageCount(), sinceOpen.Total());
            EXPECT_EQ(FirstWin->ColErrorCount(), sinceOpen.timeouts);
            EXPECT_EQ(FirstWin->Label5->text(), QString::number(sinceOpen.timeouts));
          },
          [](const soak::Outcomes& sinceOpen) {
            EXPECT_EQ(FirstWin->LCD991->ShownText(), QStringLiteral("123.45"));
            EXPECT_EQ(FirstWin->ColMessageCount(), sinceOpen.Total());
            EXPECT_EQ(FirstWin->ColErrorCount(), 0u);
          }};
}

PollingCase DInOutWindow() {
  return {testsupport::DInOutWindowDriver(), "DInOutWindow", 3, 250ms, 0ms, 10,
          [](const soak::Outcomes&) {},  // a time-out changes nothing the window shows
          [](const soak::Outcomes&) {
            // The simulated terminal's inputs are all clear: every lamp of every module lit.
            for (int m = 1; m <= 4; ++m) {
              for (int k = 1; k <= 8; ++k) {
                EXPECT_EQ(DInOutTest->Lamp(m, k)->PictureName(), QStringLiteral("Red_on"))
                    << "module " << m - 1 << " input " << k;
              }
            }
          }};
}

enum class Pull { WhilePolling, MidAnswer };

class PulledCablePollingTest
    : public PulledCableTest,
      public testing::WithParamInterface<std::tuple<PollingCase, Pull>> {};

TEST_P(PulledCablePollingTest, FailsAtTheTimeOutRateWithoutSpinningAndPollsAgainOnANewTerminal) {
  const PollingCase& c = std::get<0>(GetParam());
  const Pull pull = std::get<1>(GetParam());
  PlugIn();
  UsePort(c.com, DevicePath());
  c.show();
  soak::CountOutcomes(c.kalmir(), &outcomes_);

  c.open();
  ASSERT_TRUE(c.kalmir().ComPort()->Connected()) << "boxes shown: " << boxes_.size();
  ASSERT_TRUE(soak::RunUntil([&] { return outcomes_.answers >= 3; }, kDeadline));
  EXPECT_EQ(outcomes_.timeouts, 0u);

  // The cable is pulled. The exchange under way ends with a time-out; from then on only the
  // time-outs end an exchange.
  if (pull == Pull::WhilePolling) {
    PullNow();
  } else {
    PullInTheNextAnswer();
  }
  ASSERT_TRUE(soak::RunUntil([&] { return Pulled() && outcomes_.timeouts >= 1; }, kDeadline));
  const soak::Outcomes pulled = outcomes_;
  const uint64_t callsBefore = calls_->Total();
  const uint64_t until = pulled.timeouts + static_cast<uint64_t>(c.timed);
  ASSERT_TRUE(soak::RunUntil([&] { return outcomes_.timeouts >= until; },
                             c.timed * (c.timeout + c.pause) * 3 + kDeadline, 20ms));
  const uint64_t calls = calls_->Total() - callsBefore;
  const auto spacing = outcomes_.lastTimeout - pulled.lastTimeout;
  std::printf("[ cable    ] %s: %d time-outs in %lld ms, %llu waits and reads\n", c.name, c.timed,
              static_cast<long long>(duration_cast<milliseconds>(spacing).count()),
              static_cast<unsigned long long>(calls));

  EXPECT_EQ(outcomes_.answers, pulled.answers) << "an answer from a pulled cable";
  // Each failed exchange waited for the whole time-out after its request: the time-outs do not
  // come faster than that (they come about as often, or the deadline above would have passed).
  EXPECT_GE(spacing, c.timed * (c.timeout + c.pause));
  // A few waits for each failed exchange (its request, its time-out), none spent on the line.
  EXPECT_LE(calls, 4 * static_cast<uint64_t>(c.timed + 1)) << "spinning on the dead line";
  EXPECT_TRUE(c.kalmir().ComPort()->Connected()) << "the window cannot know the cable is gone";
  c.expectFailing(outcomes_);

  // "Закрыть порт", a terminal back on the same device, "Открыть порт": answers again.
  c.close();
  EXPECT_FALSE(c.kalmir().ComPort()->Connected());
  Replug();
  const soak::Outcomes closed = outcomes_;
  c.open();
  ASSERT_TRUE(c.kalmir().ComPort()->Connected()) << "boxes shown: " << boxes_.size();
  ASSERT_TRUE(soak::RunUntil([&] { return outcomes_.answers >= closed.answers + 3; }, kDeadline));
  EXPECT_EQ(outcomes_.timeouts, closed.timeouts);
  c.expectAnswering(Since(outcomes_, closed));
  EXPECT_TRUE(boxes_.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Windows, PulledCablePollingTest,
    testing::Combine(testing::Values(WeightWindow(), DInOutWindow()),
                     testing::Values(Pull::WhilePolling, Pull::MidAnswer)),
    [](const testing::TestParamInfo<std::tuple<PollingCase, Pull>>& i) {
      return std::string(std::get<0>(i.param).name) +
             (std::get<1>(i.param) == Pull::WhilePolling ? "PulledWhilePolling"
                                                         : "PulledMidAnswer");
    });

// ------------------------------------------------------------------ the request window

enum class RequestPull { BeforeTheAnswer, MidAnswer };

class PulledCableRequestTest : public PulledCableTest,
                               public testing::WithParamInterface<RequestPull> {};

TEST_P(PulledCableRequestTest, ShowsWhatCameReportsTheLostPortAndAnswersAgain) {
  PlugIn();
  UsePort(1, DevicePath());
  Form1->SpeedButton3Click();
  MessEd->Edit1->setText(QStringLiteral("05"));
  MessEd->Edit2->setText(QStringLiteral("C3"));
  const auto send = [] { QTest::mouseClick(MessEd->BitBtn1, Qt::LeftButton); };
  const auto portClosed = [] { return !MessEd->ComPort1.Connected(); };
  const auto weight = kalmir::EncodeWeight(12345, 2, 0);
  const std::vector<uint8_t> answer = kalmir::BuildStuffedFrame(
      std::vector<uint8_t>{kNet, 0xC3, weight[0], weight[1], weight[2], weight[3]});
  const QString answerLine = request::MemoLine(answer, request::Notation::Hex);

  // Answered while the cable is in.
  send();
  ASSERT_TRUE(soak::RunUntil(portClosed, kDeadline));
  EXPECT_EQ(MessEd->Memo2->toPlainText(), answerLine);
  EXPECT_EQ(MessEd->Label3->text(), QString::number(answer.size()));

  // The cable comes out during the next request: before the terminal answers, or halfway
  // through its answer. Once the line has been quiet the window shows what did come (nothing,
  // or the first half), and closes its port.
  const uint64_t callsBefore = calls_->Total();
  const auto started = soak::Clock::now();
  if (GetParam() == RequestPull::BeforeTheAnswer) {
    sim_->SetFault(kalmir::SimFault::NoAnswer);
    send();
    ASSERT_TRUE(MessEd->ComPort1.Connected());
    ASSERT_TRUE(soak::RunUntil([&] { return sim_->Counters().handled >= 2; }, kDeadline));
    PullNow();
  } else {
    PullInTheNextAnswer();
    send();
    ASSERT_TRUE(MessEd->ComPort1.Connected());
  }
  ASSERT_TRUE(soak::RunUntil(portClosed, kDeadline, 5ms)) << "the request never ended";
  const auto elapsed = soak::Clock::now() - started;
  const uint64_t calls = calls_->Total() - callsBefore;
  std::printf("[ cable    ] RequestWindow: answer shown after %lld ms, %llu waits and reads\n",
              static_cast<long long>(duration_cast<milliseconds>(elapsed).count()),
              static_cast<unsigned long long>(calls));
  ASSERT_TRUE(Pulled());
  const std::vector<uint8_t> came = sim_->Exchanges().back().reply;
  if (GetParam() == RequestPull::MidAnswer) {
    EXPECT_GT(came.size(), 0u);
    EXPECT_LT(came.size(), answer.size());
  }
  EXPECT_EQ(MessEd->Memo2->toPlainText(), request::MemoLine(came, request::Notation::Hex));
  EXPECT_EQ(MessEd->Label3->text(), QString::number(came.size()));
  // The request lasted a time-out (250 ms) after the line fell silent: a handful of waits and
  // reads for the answer and the loss, where spinning on the dead line makes thousands.
  EXPECT_LE(calls, 40u) << "spinning on the dead line";

  // With the cable still out, the port cannot be opened: the box says so and why.
  send();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].kind, dialogs::Kind::Error);
  EXPECT_EQ(boxes_[0].text, QStringLiteral("Не могу открыть порт!"));
  EXPECT_FALSE(boxes_[0].detail.isEmpty());
  EXPECT_FALSE(MessEd->ComPort1.Connected());
  EXPECT_EQ(MessEd->Memo1->toPlainText(), QString());

  // A terminal back on the same device answers the next request.
  Replug();
  send();
  ASSERT_TRUE(MessEd->ComPort1.Connected());
  ASSERT_TRUE(soak::RunUntil(portClosed, kDeadline));
  EXPECT_EQ(MessEd->Memo2->toPlainText(), answerLine);
  EXPECT_EQ(MessEd->Label3->text(), QString::number(answer.size()));
  EXPECT_EQ(boxes_.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(RequestWindow, PulledCableRequestTest,
                         testing::Values(RequestPull::BeforeTheAnswer, RequestPull::MidAnswer),
                         [](const testing::TestParamInfo<RequestPull>& i) {
                           return i.param == RequestPull::BeforeTheAnswer ? "PulledBeforeTheAnswer"
                                                                          : "PulledMidAnswer";
                         });

}  // namespace

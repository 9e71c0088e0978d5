// Reconnection: the terminal's device goes away while a window works and the same device comes
// back. The polling windows count time-outs meanwhile and resume answering by themselves, their
// counters going on; the request window's next request reaches the device come back. The device
// is found either as an adapter through the COM number arbiter (a fake udev list whose identity
// moves to the new pty) or through $QUILLET_COM<n> and a link that a simulator moves.

#include <gtest/gtest.h>

#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "forms/dinout/UnitDInOut.h"
#include "forms/request/RequestText.h"
#include "forms/request/UnitEdMes.h"
#include "forms/settings/Port_P.h"
#include "forms/shell/Main.h"
#include "forms/weight/UnitFirstWin.h"
#include "protocol/Frames.h"
#include "tests/e2e/soak_support.h"
#include "tests/support/SimWindowsFixture.h"
#include "tests/support/FakeDeviceSource.h"
#include "tools/kalmir-sim/KalmirSim.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using testsupport::FakeDeviceSource;

constexpr uint8_t kNet = 5;
constexpr milliseconds kDeadline = 10s;
const std::string kIdentity = "usb-Kalmir_RX-47_0001-if00-port0";

enum class Route { Adapter, Link };

class ReconnectTest : public testsupport::SimWindowsTest {
 protected:
  // The terminal, and the way COM `com` reaches it.
  void PlugIn(Route route, int com) {
    route_ = route;
    kalmir::SimOptions o;
    o.net = kNet;
    o.weight.value = 12345;
    o.weight.decimals = 2;
    if (route == Route::Link) o.link_path = DevicePath();
    StartSim(o);
    if (HasFatalFailure()) return;
    if (route == Route::Link) {
      UsePort(com, sim_->DevicePath());
    } else {
      // The adapter is the only one: it gets COM 3.
      ASSERT_EQ(com, 3);
      ports_.source->Plug(Adapter());
      Form3->PortParametrs.Name = static_cast<uint8_t>(com - 1);
    }
  }
  comarbiter::PresentDevice Adapter() const {
    return FakeDeviceSource::Usb(sim_->SlavePath(), kIdentity, true, "", "RX-47 (Kalmir)");
  }
  // The cable is pulled: the line hangs up, and udev says the adapter is gone.
  void Pull() {
    const std::string node = sim_->SlavePath();
    sim_->ClosePty();
    if (route_ == Route::Adapter) ports_.source->Pull(node);
  }
  // Plugged in again: a new line (its link moved), and udev says the adapter is back there.
  void Return() {
    std::string error;
    ASSERT_TRUE(sim_->ReopenPty(&error)) << error;
    if (route_ == Route::Adapter) ports_.source->Plug(Adapter());
  }

  Route route_ = Route::Link;
  soak::Outcomes outcomes_;
};

struct PollingWindow : testsupport::PollingWindowDriver {
  const char* name;
  // What the window shows once it answers again, given the outcomes since it was opened.
  std::function<void(const soak::Outcomes&)> expectAnswering;
};

void PrintTo(const PollingWindow& w, std::ostream* os) { *os << w.name; }

PollingWindow Weight() {
  return {testsupport::WeightWindowDriver(), "Weight",
          [](const soak::Outcomes& all) {
            EXPECT_EQ(FirstWin->LCD991->ShownText(), QStringLiteral("123.45"));
            // The counters went on through the loss: nothing was reset.
            EXPECT_EQ(FirstWin->ColMessageCount(), all.Total());
            EXPECT_EQ(FirstWin->ColErrorCount(), all.timeouts);
            EXPECT_EQ(FirstWin->Label5->text(), QString::number(all.timeouts));
          }};
}

PollingWindow DInOut() {
  return {testsupport::DInOutWindowDriver(), "DInOut",
          [](const soak::Outcomes&) {
            // The terminal's inputs are all clear: every lamp of every module lit.
            for (int m = 1; m <= 4; ++m) {
              for (int k = 1; k <= 8; ++k) {
                EXPECT_EQ(DInOutTest->Lamp(m, k)->PictureName(), QStringLiteral("Red_on"));
              }
            }
          }};
}

class ReconnectPollingTest
    : public ReconnectTest,
      public testing::WithParamInterface<std::tuple<PollingWindow, Route>> {};

TEST_P(ReconnectPollingTest, ResumesByItselfWhenTheDeviceComesBackWithCountersContinuing) {
  const PollingWindow& w = std::get<0>(GetParam());
  PlugIn(std::get<1>(GetParam()), 3);
  w.show();
  soak::CountOutcomes(w.kalmir(), &outcomes_);
  w.open();
  ASSERT_TRUE(w.kalmir().ComPort()->Connected()) << "boxes shown: " << boxes_.size();
  ASSERT_TRUE(soak::RunUntil([&] { return outcomes_.answers >= 3; }, kDeadline));

  // Pulled: time-outs are counted, as always.
  Pull();
  ASSERT_TRUE(soak::RunUntil([&] { return outcomes_.timeouts >= 2; }, kDeadline));
  const soak::Outcomes pulled = outcomes_;
  EXPECT_TRUE(w.kalmir().ComPort()->DeviceLost());

  // Back: answered again without a click, on the new line.
  Return();
  ASSERT_TRUE(soak::RunUntil([&] { return outcomes_.answers >= pulled.answers + 3; }, kDeadline))
      << "time-outs " << outcomes_.timeouts;
  EXPECT_FALSE(w.kalmir().ComPort()->DeviceLost());
  EXPECT_GE(outcomes_.timeouts, pulled.timeouts);
  w.expectAnswering(outcomes_);
  EXPECT_TRUE(boxes_.empty());

  // "Закрыть порт" ends it: pulled and back again, the closed port stays closed.
  const milliseconds timeout(w.kalmir().ComPort()->TimeReceiveByte());
  w.close();
  Pull();
  Return();
  const soak::Outcomes closed = outcomes_;
  const uint64_t frames = sim_->Counters().frames;
  // A window still polling would try to reconnect at each time-out of its exchange: two of them
  // pass without the port opening or a request reaching the terminal.
  soak::RunUntil([&] { return w.kalmir().ComPort()->Connected(); }, 2 * timeout);
  EXPECT_FALSE(w.kalmir().ComPort()->Connected());
  EXPECT_EQ(outcomes_.Total(), closed.Total());
  EXPECT_EQ(sim_->Counters().frames, frames);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ReconnectPollingTest,
    testing::Combine(testing::Values(Weight(), DInOut()),
                     testing::Values(Route::Adapter, Route::Link)),
    [](const testing::TestParamInfo<std::tuple<PollingWindow, Route>>& i) {
      return std::string(std::get<0>(i.param).name) +
             (std::get<1>(i.param) == Route::Adapter ? "ThroughTheArbiter" : "ThroughALink");
    });

TEST_F(ReconnectTest, TheRequestWindowsNextRequestReachesTheAdapterComeBack) {
  PlugIn(Route::Adapter, 3);
  Form1->SpeedButton3Click();
  MessEd->Edit1->setText(QStringLiteral("05"));
  MessEd->Edit2->setText(QStringLiteral("C3"));
  const auto send = [] { QTest::mouseClick(MessEd->BitBtn1, Qt::LeftButton); };
  const auto portClosed = [] { return !MessEd->ComPort1.Connected(); };
  const auto weight = kalmir::EncodeWeight(12345, 2, 0);
  const QString answer = request::MemoLine(
      kalmir::BuildStuffedFrame(std::vector<uint8_t>{kNet, 0xC3, weight[0], weight[1], weight[2], weight[3]}),
      request::Notation::Hex);

  send();
  ASSERT_TRUE(soak::RunUntil(portClosed, kDeadline));
  EXPECT_EQ(MessEd->Memo2->toPlainText(), answer);

  // Pulled and plugged in again, under another node.
  Pull();
  Return();
  MessEd->Memo2->clear();
  send();
  ASSERT_TRUE(soak::RunUntil(portClosed, kDeadline));
  EXPECT_EQ(MessEd->Memo2->toPlainText(), answer);
  EXPECT_EQ(sim_->Counters().answers, 2u);
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace

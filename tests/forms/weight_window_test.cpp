// The weight window against a simulated terminal on a pseudo-terminal: the requests on the wire,
// the display, the lamps and the indicator text, the counters, closing, and a port that will not
// open.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLocale>
#include <QTest>
#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "forms/shell/Main.h"
#include "forms/settings/Port_P.h"
#include "forms/dinout/UnitDInOut.h"
#include "forms/weight/UnitFirstWin.h"
#include "protocol/Frames.h"
#include "tests/support/AppWindowsFixture.h"
#include "tests/support/FakeSerialDevice.h"
#include "tests/unit/weight_comma_locale.h"
#include "tools/kalmir-sim/KalmirSim.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

constexpr uint8_t kNet = 5;
constexpr int kComNumber = 2;
// Generous: the machine is shared and the tests also run under sanitizers.
constexpr int kDeadlineMs = 10000;

Bytes Request(uint8_t command) { return kalmir::BuildStuffedFrame(Bytes{kNet, command}); }
const Bytes kWeightRequest = {0xFF, 0x05, 0xC3, 0xEF, 0xFF, 0xFF};

class WeightWindowTest : public testsupport::AppWindowsTest {
 protected:
  void SetUp() override {
    AppWindowsTest::SetUp();
    Form3->PortParametrs.NetNum = kNet;
  }

  // Starts the terminal and points the window's port at it.
  void StartSim(kalmir::SimOptions o) {
    sim_ = std::make_unique<kalmir::KalmirSim>(std::move(o));
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    UsePort(kComNumber, sim_->SlavePath());
  }

  static kalmir::SimOptions Terminal(kalmir::SimType type) {
    kalmir::SimOptions o;
    o.net = kNet;
    o.type = type;
    o.weight.value = 12345;
    o.weight.decimals = 2;
    return o;
  }

  std::vector<Bytes> Frames() const {
    std::vector<Bytes> out;
    for (const auto& f : sim_->Captured()) out.push_back(f.bytes);
    return out;
  }

  // Waits (running the event loop) until the terminal has received n request frames.
  bool WaitForFrames(size_t n, int ms = kDeadlineMs) const {
    return QTest::qWaitFor([&] { return sim_->Counters().frames >= n; }, ms);
  }
  static bool WaitForExchanges(uint32_t n, int ms = kDeadlineMs) {
    return QTest::qWaitFor([&] { return FirstWin->ColMessageCount() >= n; }, ms);
  }

  // The four lamps, left to right, as the pictures show them; each lamp's accessible name and
  // the window's Lamp record must agree with its picture.
  static QString LampsShown() {
    const struct {
      TImage* image;
      bool field;
    } lamps[] = {{FirstWin->Image3, FirstWin->Lamps().L3},
                 {FirstWin->Image2, FirstWin->Lamps().L2},
                 {FirstWin->Image4, FirstWin->Lamps().L4},
                 {FirstWin->Image1, FirstWin->Lamps().L1}};
    const QLabel* captions[] = {FirstWin->Label7, FirstWin->Label8, FirstWin->Label9,
                                FirstWin->Label10};
    QStringList out;
    for (size_t i = 0; i < 4; ++i) {
      const bool on = lamps[i].image->PictureName() == QStringLiteral("lamp_on");
      const QString state = captions[i]->text() + (on ? QStringLiteral(": on") : QStringLiteral(": off"));
      EXPECT_EQ(lamps[i].field, on) << state.toStdString();
      EXPECT_EQ(lamps[i].image->accessibleName(), state);
      out << state;
    }
    return out.join(QStringLiteral(", "));
  }

  static quint64 PictureLoads() {
    return FirstWin->Image1->Loads() + FirstWin->Image2->Loads() + FirstWin->Image3->Loads() +
           FirstWin->Image4->Loads();
  }

  static void Open() { QTest::mouseClick(FirstWin->Button1, Qt::LeftButton); }
  static void Close() { QTest::mouseClick(FirstWin->Button2, Qt::LeftButton); }

  std::unique_ptr<kalmir::KalmirSim> sim_;
};

TEST_F(WeightWindowTest, StartsWithLampsOutAndRx47) {
  EXPECT_TRUE(FirstWin->RadioButton1->isChecked());
  EXPECT_FALSE(FirstWin->RadioButton2->isChecked());
  EXPECT_EQ(LampsShown(), QStringLiteral("Б: off, Н: off, С: off, >0<: off"));
  EXPECT_EQ(FirstWin->LCD991->ShownText(), QString());
  EXPECT_EQ(FirstWin->LCD991->accessibleName(), QString());
  EXPECT_EQ(FirstWin->Label4->text(), QStringLiteral("_"));
  EXPECT_EQ(FirstWin->Label5->text(), QStringLiteral("_"));
  EXPECT_EQ(FirstWin->windowTitle(), QString());
  for (QWidget* w : {static_cast<QWidget*>(FirstWin->Button1), static_cast<QWidget*>(FirstWin->Button2),
                     static_cast<QWidget*>(FirstWin->RadioButton1),
                     static_cast<QWidget*>(FirstWin->RadioButton2)}) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(iface, nullptr);
    EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty()) << w->objectName().toStdString();
  }
}

// RX-47: weight request, indicator request, and so on; the weight goes to the display, the
// indicator answer to the indicator text and the lamps.
TEST_F(WeightWindowTest, Rx47AlternatesWeightAndIndicatorRequests) {
  auto o = Terminal(kalmir::SimType::RX47);
  o.indicator.text = "123.4";
  o.indicator.lamps = 0x05;  // ">0<" and "Б"
  StartSim(o);

  Open();
  ASSERT_TRUE(WaitForFrames(6));
  ASSERT_TRUE(WaitForExchanges(4));
  const auto frames = Frames();
  EXPECT_EQ(frames[0], kWeightRequest);
  EXPECT_EQ(frames[1], Request(0xC6));
  for (size_t i = 2; i < 6; ++i) EXPECT_EQ(frames[i], frames[i % 2]) << "frame " << i;

  EXPECT_EQ(FirstWin->LCD991->ShownText(), QStringLiteral("123.45"));
  EXPECT_EQ(FirstWin->LCD991->accessibleName(), QStringLiteral("123.45"));
  EXPECT_EQ(FirstWin->StaticText2->text(), QStringLiteral("123.4"));
  EXPECT_EQ(LampsShown(), QStringLiteral("Б: on, Н: off, С: off, >0<: on"));
  EXPECT_EQ(FirstWin->ColErrorCount(), 0u);
  EXPECT_EQ(FirstWin->Label5->text(), QStringLiteral("0"));
  EXPECT_TRUE(QTest::qWaitFor(
      [] { return FirstWin->Label4->text() == QString::number(FirstWin->ColMessageCount()); },
      kDeadlineMs));

  // "Открыть порт" while polling: the counters start again from 0.
  Open();
  EXPECT_EQ(FirstWin->ColMessageCount(), 0u);
  EXPECT_EQ(FirstWin->ColErrorCount(), 0u);
  EXPECT_TRUE(FirstWin->ComPort1.Connected());
}

// An indicator answer with no characters empties the text; a weight answer changes no lamp.
TEST_F(WeightWindowTest, Rx47LampsFollowTheIndicatorAnswerOnly) {
  auto o = Terminal(kalmir::SimType::RX47);
  o.indicator.text = "";
  o.indicator.lamps = 0x0A;  // "Н" and "С"
  o.weight.flags = 0x00;     // would light "Б" and "С" on an RX-12/19
  StartSim(o);
  FirstWin->StaticText2->setText(QStringLiteral("old"));

  Open();
  ASSERT_TRUE(WaitForExchanges(2));  // a weight answer, then an indicator answer
  EXPECT_EQ(FirstWin->StaticText2->text(), QString());
  EXPECT_EQ(LampsShown(), QStringLiteral("Б: off, Н: on, С: on, >0<: off"));
}

// RX-12/19: weight requests only; the status byte drives the lamps, and an unchanged status
// byte loads no picture.
TEST_F(WeightWindowTest, Rx1219SendsWeightRequestsAndFollowsTheStatusByte) {
  auto o = Terminal(kalmir::SimType::RX1219);
  o.weight.flags = 0x20;  // "Н" lit, "С" lit (bit 4 clear)
  StartSim(o);
  QTest::mouseClick(FirstWin->RadioButton2, Qt::LeftButton);
  ASSERT_TRUE(FirstWin->RadioButton2->isChecked());

  Open();
  ASSERT_TRUE(WaitForExchanges(2));
  EXPECT_EQ(LampsShown(), QStringLiteral("Б: off, Н: on, С: on, >0<: off"));
  const quint64 loads = PictureLoads();
  const uint32_t seen = FirstWin->ColMessageCount();
  ASSERT_TRUE(WaitForExchanges(seen + 3));
  EXPECT_EQ(PictureLoads(), loads) << "the same status byte again loads no picture";

  sim_->SetWeight(12345, 2, 0x10);  // "Б" lit, "Н" and "С" out
  EXPECT_TRUE(QTest::qWaitFor(
      [] { return FirstWin->Lamps() == TLamp{false, false, true, false}; }, kDeadlineMs));
  EXPECT_EQ(LampsShown(), QStringLiteral("Б: on, Н: off, С: off, >0<: off"));

  ASSERT_TRUE(WaitForFrames(6));
  for (const Bytes& f : Frames()) EXPECT_EQ(f, kWeightRequest);
  EXPECT_EQ(FirstWin->ColErrorCount(), 0u);
}

// Choosing RX-12/19 while polling: lamps out and indicator text emptied at once; after the next
// weight answer only weight requests follow.
TEST_F(WeightWindowTest, ChoosingRx1219WhilePollingStopsIndicatorRequests) {
  auto o = Terminal(kalmir::SimType::RX47);
  o.indicator.text = "77";
  o.indicator.lamps = 0x0F;
  o.weight.flags = 0x10 | 0x20;  // on RX-12/19: "Н" lit, "Б" and "С" out
  StartSim(o);
  Open();
  ASSERT_TRUE(QTest::qWaitFor([] { return FirstWin->StaticText2->text() == QStringLiteral("77"); },
                              kDeadlineMs));

  QTest::mouseClick(FirstWin->RadioButton2, Qt::LeftButton);
  EXPECT_EQ(FirstWin->StaticText2->text(), QString());
  EXPECT_EQ(LampsShown(), QStringLiteral("Б: off, Н: off, С: off, >0<: off"));
  const size_t switchedAt = sim_->Counters().frames;

  ASSERT_TRUE(WaitForFrames(switchedAt + 4));
  const auto frames = Frames();
  size_t firstWeight = switchedAt;
  while (firstWeight < frames.size() && frames[firstWeight] != kWeightRequest) ++firstWeight;
  ASSERT_LT(firstWeight + 2, frames.size());
  for (size_t i = firstWeight; i < frames.size(); ++i) EXPECT_EQ(frames[i], kWeightRequest) << i;
  EXPECT_TRUE(QTest::qWaitFor([] { return FirstWin->Lamps() == TLamp{false, true, false, false}; },
                              kDeadlineMs));
  EXPECT_EQ(LampsShown(), QStringLiteral("Б: off, Н: on, С: off, >0<: off"));
}

// A terminal that does not answer: "------", both counters grow once per time-out (the line quiet
// for 900 ms after each request), and the same request goes out again; an unanswered indicator
// request stays an indicator request.
TEST_F(WeightWindowTest, MissingAnswersRepeatTheSameRequest) {
  const struct {
    const char* name;
    kalmir::SimType type;  // an RX-12/19 terminal answers the weight but never the indicator
    uint8_t net;           // another network number: nothing is answered
    Bytes repeated;
    uint32_t answered;  // exchanges that were answered before the silence
  } cases[] = {
      {"silent terminal", kalmir::SimType::RX47, 7, kWeightRequest, 0},
      {"indicator unanswered", kalmir::SimType::RX1219, kNet, Request(0xC6), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = Terminal(c.type);
    o.net = c.net;
    StartSim(o);
    Open();
    const size_t first = c.answered;  // index of the first unanswered request
    ASSERT_TRUE(WaitForFrames(first + 3));
    ASSERT_TRUE(WaitForExchanges(c.answered + 2));

    const auto captured = sim_->Captured();
    for (size_t i = first; i < first + 3; ++i) EXPECT_EQ(captured[i].bytes, c.repeated) << i;
    for (size_t i = first + 1; i < first + 3; ++i) {
      const auto gap = captured[i].time - captured[i - 1].time;
      EXPECT_GE(gap, 890ms) << "the line must stay quiet for 900 ms first";
    }
    EXPECT_EQ(FirstWin->LCD991->ShownText(), QStringLiteral("------"));
    const uint32_t messages = FirstWin->ColMessageCount();
    EXPECT_EQ(FirstWin->ColErrorCount() + c.answered, messages);
    EXPECT_EQ(FirstWin->Label4->text(), QString::number(messages));
    EXPECT_EQ(FirstWin->Label5->text(), QString::number(FirstWin->ColErrorCount()));

    Close();
    sim_.reset();
  }
}

// Answers too short for their decoder are not decoded: nothing shown, no lamp moved, no failure
// counted, and the next request is the weight request, as after an answer with another code.
// Answers of full length are decoded as before.
TEST_F(WeightWindowTest, AnswersTooShortForTheirDecoderAreNotShown) {
  const struct {
    const char* name;
    Bytes answer;  // payload and checksum, as the component delivers them
    QString shown;
    uint8_t next;
  } cases[] = {
      {"weight code only", {0x05, 0xC3, 0x40}, QString(), 0xC3},
      {"weight without status", {0x05, 0xC3, 0x45, 0x23, 0x01, 0x40}, QString(), 0xC3},
      {"indicator code only", {0x05, 0xC6, 0x40}, QString(), 0xC3},
      {"full weight", {0x05, 0xC3, 0x45, 0x23, 0x01, 0x02, 0x40}, QStringLiteral("123.45"), 0xC6},
  };
  FirstWin->show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FirstWin->LCD991->SetValue(QString());
    // RX-47: an indicator answer would move the lamps.
    FirstWin->RadioButton1->setChecked(true);
    const QString lampsBefore = LampsShown();
    std::array<uint8_t, 255> value{};
    std::copy(c.answer.begin(), c.answer.end(), value.begin());
    const uint32_t messages = FirstWin->ColMessageCount();
    FirstWin->ComKalmir1NewPacketRead(value, static_cast<uint8_t>(c.answer.size()), true);
    EXPECT_EQ(FirstWin->LCD991->ShownText(), c.shown);
    EXPECT_EQ(FirstWin->ColMessageCount(), messages + 1);
    EXPECT_EQ(FirstWin->ColErrorCount(), 0u);
    EXPECT_EQ(FirstWin->NextRequest()[1], c.next);
    EXPECT_EQ(LampsShown(), lampsBefore);
  }
}

// The reading and the counters are on the screen before the next request goes out: they are
// painted within the 50 ms pause, not after the request, where the answer would wait for them.
TEST_F(WeightWindowTest, TheReadingIsPaintedWithinThePause) {
  // What each paint of the display and of the sent counter showed.
  struct PaintLog : QObject {
    QStringList display;
    QStringList counter;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Paint) {
        if (o == FirstWin->LCD991) display << FirstWin->LCD991->ShownText();
        if (o == FirstWin->Label4) counter << FirstWin->Label4->text();
      }
      return false;
    }
  } paints;
  FirstWin->RadioButton2->setChecked(true);
  FirstWin->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(FirstWin));
  QCoreApplication::processEvents();  // the first paint of every control
  FirstWin->LCD991->installEventFilter(&paints);
  FirstWin->Label4->installEventFilter(&paints);

  std::array<uint8_t, 255> value{};
  const Bytes answer = {0x05, 0xC3, 0x45, 0x23, 0x01, 0x02, 0x40};
  std::copy(answer.begin(), answer.end(), value.begin());
  const auto start = std::chrono::steady_clock::now();
  FirstWin->ComKalmir1NewPacketRead(value, static_cast<uint8_t>(answer.size()), true);
  const auto took = std::chrono::steady_clock::now() - start;

  // No event loop ran since the answer: what was painted, the handler painted.
  EXPECT_EQ(paints.display.join(u'|').toStdString(), "123.45");
  EXPECT_EQ(paints.counter.join(u'|').toStdString(), "1");
  EXPECT_GE(took, 50ms);
  FirstWin->LCD991->removeEventFilter(&paints);
  FirstWin->Label4->removeEventFilter(&paints);
}

// "Закрыть порт": display dark, lamps out, and nothing more on the wire; the counters keep
// their texts. Closing an already closed port is no error.
TEST_F(WeightWindowTest, ClosingThePortStopsPollingAndBlanks) {
  auto o = Terminal(kalmir::SimType::RX47);
  o.indicator.lamps = 0x0F;
  StartSim(o);
  Open();
  ASSERT_TRUE(QTest::qWaitFor([] { return FirstWin->Lamps().L1; }, kDeadlineMs));
  ASSERT_TRUE(QTest::qWaitFor([] { return FirstWin->Label4->text() != QStringLiteral("_"); },
                              kDeadlineMs));

  Close();
  EXPECT_FALSE(FirstWin->ComPort1.Connected());
  EXPECT_EQ(FirstWin->LCD991->Value(), QString());
  EXPECT_EQ(FirstWin->LCD991->ShownText(), QString());
  EXPECT_EQ(LampsShown(), QStringLiteral("Б: off, Н: off, С: off, >0<: off"));
  const QString counted = FirstWin->Label4->text();

  // The request sent just before the click may still be on its way; after it, silence.
  const size_t atClose = sim_->Counters().frames;
  EXPECT_FALSE(WaitForFrames(atClose + 2, 1500));
  const size_t settled = sim_->Counters().frames;
  EXPECT_FALSE(WaitForFrames(settled + 1, 1200)) << "a request after the port was closed";
  EXPECT_EQ(FirstWin->Label4->text(), counted);

  Close();
  EXPECT_FALSE(FirstWin->ComPort1.Connected());
  EXPECT_TRUE(boxes_.empty());
}

// Closing the window closes the port and lets the tool bar open another test window; the window
// keeps what it showed.
TEST_F(WeightWindowTest, ClosingTheWindowClosesThePortAndKeepsItsState) {
  StartSim(Terminal(kalmir::SimType::RX47));
  Form1->SpeedButton1Click();
  ASSERT_TRUE(FirstWin->isVisible());
  ASSERT_TRUE(Form1->ShowWin);
  Open();
  ASSERT_TRUE(QTest::qWaitFor(
      [] { return FirstWin->LCD991->ShownText() == QStringLiteral("123.45"); }, kDeadlineMs));

  FirstWin->close();
  EXPECT_FALSE(FirstWin->isVisible());
  EXPECT_FALSE(FirstWin->ComPort1.Connected());
  EXPECT_FALSE(Form1->ShowWin);
  EXPECT_EQ(FirstWin->LCD991->ShownText(), QStringLiteral("123.45"));

  Form1->SpeedButton2Click();
  EXPECT_TRUE(DInOutTest->isVisible());
  EXPECT_TRUE(Form1->ShowWin);
}

// A port that cannot be opened: the error box with the reason, and counters, display and the
// next request as they were; nothing is sent.
TEST_F(WeightWindowTest, PortThatCannotBeOpenedChangesNothing) {
  StartSim(Terminal(kalmir::SimType::RX47));
  Form1->SpeedButton1Click();
  Open();
  ASSERT_TRUE(WaitForExchanges(3));
  FirstWin->close();  // closes the port, keeps the display
  ASSERT_FALSE(FirstWin->ComPort1.Connected());
  const uint32_t messages = FirstWin->ColMessageCount();
  const uint32_t errors = FirstWin->ColErrorCount();
  const QString shown = FirstWin->LCD991->Value();
  const QString label4 = FirstWin->Label4->text();
  const auto next = FirstWin->NextRequest();
  // Every answer and every time-out was followed by a request, the first came with opening: the
  // simulator reads the last of them a moment after it was written, before the close.
  ASSERT_TRUE(sim_->WaitForFrames(1 + messages + errors, std::chrono::milliseconds(kDeadlineMs)));
  const size_t frames = sim_->Counters().frames;

  UsePort(3, "/nonexistent/quillet-tty");
  Open();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].kind, dialogs::Kind::Error);
  EXPECT_EQ(boxes_[0].text, QStringLiteral("Не могу открыть порт!"));
  EXPECT_FALSE(boxes_[0].detail.isEmpty());
  EXPECT_FALSE(FirstWin->ComPort1.Connected());
  EXPECT_EQ(FirstWin->ColMessageCount(), messages);
  EXPECT_EQ(FirstWin->ColErrorCount(), errors);
  EXPECT_EQ(FirstWin->LCD991->Value(), shown);
  EXPECT_EQ(FirstWin->Label4->text(), label4);
  EXPECT_EQ(FirstWin->NextRequest(), next);
  EXPECT_EQ(sim_->Counters().frames, frames);
}

// With the C library and Qt set to a locale that writes 123,45, the display still gets 123.45.
TEST_F(WeightWindowTest, WeightUsesThePointInACommaLocale) {
  testsupport::CommaLocale comma;
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  StartSim(Terminal(kalmir::SimType::RX47));
  Open();
  const bool shown = QTest::qWaitFor(
      [] { return FirstWin->LCD991->ShownText() == QStringLiteral("123.45"); }, kDeadlineMs);
  QLocale::setDefault(previous);
  EXPECT_TRUE(shown) << "display shows \"" << FirstWin->LCD991->Value().toStdString() << "\"";
  if (!comma.Active()) GTEST_SKIP() << "no C library locale with a decimal comma; Qt's only";
}

// The modem lines, which a pseudo-terminal cannot show: RX-12/19 raises DTR and lowers RTS after
// opening; RX-47 leaves both off, also when RX-12/19 is chosen while polling.
TEST_F(WeightWindowTest, ModemLinesFollowTheTerminalType) {
  auto line = std::make_shared<testsupport::FakeLine>();
  TComPort::SetDeviceFactory(testsupport::FakeFactory(line));
  struct Restore {
    ~Restore() { TComPort::SetDeviceFactory({}); }
  } restore;

  Open();
  ASSERT_TRUE(FirstWin->ComPort1.Connected());
  {
    std::lock_guard lock(line->mu);
    EXPECT_FALSE(line->dtr);
    EXPECT_FALSE(line->rts);
    EXPECT_EQ(line->written, kWeightRequest);
  }
  QTest::mouseClick(FirstWin->RadioButton2, Qt::LeftButton);
  {
    std::lock_guard lock(line->mu);
    EXPECT_FALSE(line->dtr) << "the lines change only when the port is opened";
    EXPECT_FALSE(line->rts);
  }
  Close();

  Open();
  ASSERT_TRUE(FirstWin->ComPort1.Connected());
  {
    std::lock_guard lock(line->mu);
    EXPECT_TRUE(line->dtr);
    EXPECT_FALSE(line->rts);
  }
  Close();
}

}  // namespace

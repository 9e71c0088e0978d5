// The discrete I/O window offscreen, against the simulated terminal on a pty: what goes on the
// wire, what the lamps and boxes show, and how the cycle copes with odd answers and silence.

#include <QAccessible>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <array>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "forms/widgets/Lamp.h"
#include "forms/shell/Main.h"
#include "forms/settings/Port_P.h"
#include "forms/dinout/UnitDInOut.h"
#include "protocol/Frames.h"
#include "tests/support/AppWindowsFixture.h"
#include "tools/kalmir-sim/KalmirSim.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

constexpr int kCom = 7;
constexpr uint8_t kNet = 5;
constexpr int kWaitMs = 15000;  // generous: two busy cores, sanitizers

class DInOutWindowTest : public testsupport::AppWindowsTest {
 protected:
  void SetUp() override {
    AppWindowsTest::SetUp();
    if (HasFatalFailure()) return;
    Form3->PortParametrs.NetNum = kNet;
    w_ = DInOutTest;
    Form1->SpeedButton2Click();  // shown from the tool bar, as the user does
    ASSERT_TRUE(w_->isVisible());
  }

  void TearDown() override {
    AppWindowsTest::TearDown();  // the windows and their ports go first
    sim_.reset();
  }

  static kalmir::SimOptions Terminal(kalmir::SimType type, int modules, Bytes inputs = {},
                                     Bytes outputs = {}) {
    kalmir::SimOptions o;
    o.net = kNet;
    o.type = type;
    o.io.modules = modules;
    o.io.inputs = std::move(inputs);
    o.io.outputs = std::move(outputs);
    return o;
  }

  void StartSim(const kalmir::SimOptions& o) {
    sim_ = std::make_unique<kalmir::KalmirSim>(o);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    UsePort(kCom, sim_->SlavePath());
  }

  void Open() {
    QTest::mouseClick(w_->BitBtn1, Qt::LeftButton);
    ASSERT_TRUE(w_->ComPort1.Connected()) << "boxes shown: " << boxes_.size();
  }

  // The window sends request n + 1 only once it has handled the answer to request n (or its
  // time-out), so this also waits for the window to have dealt with the first n - 1 answers.
  bool WaitFrames(uint64_t n) {
    return QTest::qWaitFor([&] { return sim_->Counters().frames >= n; }, kWaitMs);
  }

  std::vector<kalmir::SimExchange> Exchanges() const { return sim_->Exchanges(); }

  TImage* Lamp(int m, int k) const { return w_->Lamp(m, k); }
  QCheckBox* Box(int m, int k) const { return w_->Out(m, k); }

  // Picture loads of all 32 lamps.
  std::vector<quint64> LoadCounts() const {
    std::vector<quint64> v;
    for (int m = 1; m <= 4; ++m) {
      for (int k = 1; k <= 8; ++k) v.push_back(Lamp(m, k)->Loads());
    }
    return v;
  }

  // The lamps show the input bytes of the first `modules` modules; the others show no reading.
  void ExpectLamps(const Bytes& inputs, int modules) const {
    for (int m = 1; m <= 4; ++m) {
      for (int k = 1; k <= 8; ++k) {
        SCOPED_TRACE(testing::Message() << "module " << m - 1 << " input " << k);
        const QString prefix = QStringLiteral("Модуль %1, вход %2: ").arg(m - 1).arg(k);
        if (m > modules) {
          EXPECT_EQ(Lamp(m, k)->PictureName(), QStringLiteral("Red_off"));
          EXPECT_EQ(Lamp(m, k)->accessibleName(), prefix + "-");
          continue;
        }
        const uint8_t b = static_cast<size_t>(m - 1) < inputs.size() ? inputs[size_t(m - 1)] : 0;
        const bool set = (b >> (k - 1)) & 1;
        EXPECT_EQ(Lamp(m, k)->PictureName(), set ? QStringLiteral("Red_off") : QStringLiteral("Red_on"));
        EXPECT_EQ(Lamp(m, k)->accessibleName(), prefix + (set ? "1" : "0"));
      }
    }
  }

  void ExpectBoxes(const Bytes& outputs) const {
    for (int m = 1; m <= 4; ++m) {
      for (int k = 1; k <= 8; ++k) {
        const uint8_t b = static_cast<size_t>(m - 1) < outputs.size() ? outputs[size_t(m - 1)] : 0;
        EXPECT_EQ(Box(m, k)->isChecked(), ((b >> (8 - k)) & 1) != 0)
            << "module " << m - 1 << " output " << k;
      }
    }
  }

  void ExpectReset() const {
    ExpectLamps({}, 0);
    ExpectBoxes({});
  }

  TDInOutTest* w_ = nullptr;
  std::unique_ptr<kalmir::KalmirSim> sim_;
};

// ------------------------------------------------------------------ the form

TEST_F(DInOutWindowTest, FormControlsAndComponentsAsStored) {
  EXPECT_EQ(w_->size(), QSize(526, 369));
  EXPECT_TRUE(w_->windowTitle().isEmpty());

  QGroupBox* groups[] = {w_->GroupBox2, w_->GroupBox3, w_->GroupBox4, w_->GroupBox5};
  for (int m = 1; m <= 4; ++m) {
    QGroupBox* g = groups[m - 1];
    EXPECT_EQ(g->title(), QStringLiteral("Модуль %1").arg(m - 1));
    if (m > 1) {
      EXPECT_GT(g->x(), groups[m - 2]->x()) << "modules side by side, left to right";
    }
    auto* out = w_->findChild<QLabel*>(QStringLiteral("Label%1").arg(2 * m - 1));
    auto* in = w_->findChild<QLabel*>(QStringLiteral("Label%1").arg(2 * m));
    ASSERT_TRUE(out && in);
    EXPECT_EQ(out->text(), QStringLiteral("Выход"));
    EXPECT_EQ(in->text(), QStringLiteral("Вход"));
    EXPECT_EQ(out->parentWidget(), g);
    EXPECT_EQ(in->parentWidget(), g);
    for (int k = 1; k <= 8; ++k) {
      SCOPED_TRACE(testing::Message() << "module " << m << " row " << k);
      const int n = 8 * (m - 1) + k;
      auto* box = w_->findChild<QCheckBox*>(QStringLiteral("CheckBox%1").arg(n));
      auto* lamp = dynamic_cast<TImage*>(w_->findChild<QLabel*>(QStringLiteral("Image%1").arg(n)));
      ASSERT_TRUE(box && lamp);
      EXPECT_EQ(Box(m, k), box);
      EXPECT_EQ(Lamp(m, k), lamp);
      EXPECT_EQ(box->text(), QString::number(k));
      EXPECT_EQ(box->parentWidget(), g);
      EXPECT_EQ(lamp->parentWidget(), g);
      EXPECT_EQ(lamp->size(), QSize(15, 15));
      // Row k: the box under "Выход", the lamp beside it under "Вход", rows top to bottom.
      EXPECT_LE(std::abs(lamp->geometry().center().y() - box->geometry().center().y()), 4);
      EXPECT_GT(lamp->x(), box->x());
      EXPECT_GE(lamp->x(), in->x() - 4);
      EXPECT_GT(box->y(), out->y());
      if (k > 1) {
        EXPECT_GT(box->y(), Box(m, k - 1)->y());
      }
      EXPECT_FALSE(box->isChecked());
      EXPECT_EQ(box->accessibleName(), QStringLiteral("Модуль %1, выход %2").arg(m - 1).arg(k));
      EXPECT_EQ(lamp->PictureName(), QStringLiteral("Red_off"));
      EXPECT_EQ(lamp->Loads(), 1u);
    }
  }
  EXPECT_EQ(w_->BitBtn1->text(), QStringLiteral("Открыть порт"));
  EXPECT_EQ(w_->BitBtn2->text(), QStringLiteral("Закрыть порт"));
  EXPECT_EQ(w_->GroupBox6->title(), QStringLiteral("Режим для входов"));
  EXPECT_EQ(w_->CheckBox34->text(), QStringLiteral("Запись/Чтение"));
  EXPECT_EQ(w_->CheckBox34->parentWidget(), w_->GroupBox6);
  EXPECT_FALSE(w_->CheckBox34->isChecked());
  EXPECT_EQ(w_->GroupBox7->title(), QStringLiteral("Тип терминала"));
  EXPECT_EQ(w_->RadioButton1->text(), QStringLiteral("RX-47"));
  EXPECT_EQ(w_->RadioButton2->text(), QStringLiteral("RX-12/19"));
  EXPECT_TRUE(w_->RadioButton1->isChecked());
  EXPECT_FALSE(w_->RadioButton2->isChecked());
  ExpectReset();

  // Every control tells accessibility tools what it is.
  for (QWidget* c : w_->findChildren<QWidget*>()) {
    if (qobject_cast<QAbstractButton*>(c) || qobject_cast<QGroupBox*>(c) ||
        dynamic_cast<TImage*>(c) != nullptr) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
      ASSERT_NE(a, nullptr) << c->objectName().toStdString();
      EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << c->objectName().toStdString();
    }
  }
  EXPECT_EQ(QAccessible::queryAccessibleInterface(w_->Image1)->text(QAccessible::Name),
            QStringLiteral("Модуль 0, вход 1: -"));

  const TComPort& port = w_->ComPort1;
  EXPECT_EQ(port.ComNumber(), 1);
  EXPECT_EQ(port.ComProp().BaudRate(), TBaudRate::br19200);
  EXPECT_EQ(port.ComProp().ByteSize(), TByteSize::bs8);
  EXPECT_EQ(port.ComProp().Parity(), TParity::ptNONE);
  EXPECT_EQ(port.ComProp().Stopbits(), TStopbits::sb1BITS);
  EXPECT_EQ(port.InBufSize(), 255u);
  EXPECT_FALSE(port.PutClearEvents());
  EXPECT_EQ(port.TimeReceiveByte(), 250u);
  EXPECT_FALSE(port.Connected());
  EXPECT_EQ(w_->ComKalmir1.ComPort(), &w_->ComPort1);
  EXPECT_EQ(w_->ComKalmir1.Protocol(), TProtocol::KALMIR);
  EXPECT_TRUE(static_cast<bool>(w_->ComKalmir1.OnNewPacketRead()));
  EXPECT_FALSE(static_cast<bool>(w_->ComKalmir1.OnError()));
  EXPECT_TRUE(static_cast<bool>(port.OnReadPacket()));
}

TEST_F(DInOutWindowTest, LampPicturesAreTwoDifferent15By15Bitmaps) {
  const QPixmap on(QStringLiteral(":/bitmaps/Red_on.png"));
  const QPixmap off(QStringLiteral(":/bitmaps/Red_off.png"));
  ASSERT_FALSE(on.isNull());
  ASSERT_FALSE(off.isNull());
  EXPECT_EQ(on.size(), QSize(15, 15));
  EXPECT_EQ(off.size(), QSize(15, 15));
  EXPECT_NE(on.toImage(), off.toImage());
  // The lit lamp is the brighter red one.
  const QColor a = on.toImage().pixelColor(7, 7);
  const QColor b = off.toImage().pixelColor(7, 7);
  EXPECT_GT(a.red(), b.red());
  EXPECT_GT(a.red(), a.green() + 60);
}

// ------------------------------------------------------------------ the cycle on the wire

TEST_F(DInOutWindowTest, OpenSendsTheInputPollForTheNetworkNumber) {
  StartSim(Terminal(kalmir::SimType::RX47, 4));
  Open();
  ASSERT_TRUE(WaitFrames(1));
  const auto ex = Exchanges();
  EXPECT_EQ(ex[0].frame, (Bytes{0xFF, 0x05, 0xC4, 0x99, 0xFF, 0xFF}));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(DInOutWindowTest, InputAnswerLightsTheLampsItNamesAndARepeatLoadsNoPicture) {
  const Bytes inputs = {0x01, 0x00, 0x00, 0x80};
  StartSim(Terminal(kalmir::SimType::RX47, 4, inputs));
  Open();
  ASSERT_TRUE(WaitFrames(2));
  auto ex = Exchanges();
  ASSERT_TRUE(ex[0].handled);
  EXPECT_EQ(ex[0].reply, (Bytes{0xFF, 0x05, 0xC4, 0x01, 0x00, 0x00, 0x80, 0x9F, 0xFF, 0xFF}));
  EXPECT_EQ(ex[1].payload, (Bytes{kNet, 0xC5})) << "read mode: the outputs are read next";
  ExpectLamps(inputs, 4);
  EXPECT_TRUE(w_->RadioButton1->isChecked()) << "four module bytes: still RX-47";
  // The first drawing loaded every lamp once (beside the load at creation).
  EXPECT_EQ(LoadCounts(), std::vector<quint64>(32, 2));

  // Many more identical input answers: not one picture loaded.
  ASSERT_TRUE(WaitFrames(ex.size() + 12));
  EXPECT_EQ(LoadCounts(), std::vector<quint64>(32, 2));
  ExpectLamps(inputs, 4);

  // A changed input reloads exactly the lamps whose bit changed.
  sim_->SetInputs({0x03, 0x00, 0x00, 0x00});
  ASSERT_TRUE(QTest::qWaitFor([&] { return Lamp(4, 8)->PictureName() == "Red_on"; }, kWaitMs));
  ASSERT_TRUE(WaitFrames(sim_->Counters().frames + 4));
  ExpectLamps({0x03, 0x00, 0x00, 0x00}, 4);
  std::vector<quint64> expected(32, 2);
  expected[1] = 3;   // module 0, input 2 became set
  expected[31] = 3;  // module 3, input 8 became clear
  EXPECT_EQ(LoadCounts(), expected);
}

TEST_F(DInOutWindowTest, OutputReadChecksTheBoxesItNamesAndOverridesTheUser) {
  const Bytes outputs = {0x01, 0x00, 0x00, 0x80};
  StartSim(Terminal(kalmir::SimType::RX47, 4, {}, outputs));
  Open();
  ASSERT_TRUE(WaitFrames(3));
  const auto ex = Exchanges();
  EXPECT_EQ(ex[1].payload, (Bytes{kNet, 0xC5}));
  const Bytes answer = {kNet, 0xC5, 0x01, 0x00, 0x00, 0x80};
  EXPECT_EQ(ex[1].reply, kalmir::BuildStuffedFrame(answer));
  EXPECT_EQ(ex[2].payload, (Bytes{kNet, 0xC4})) << "after the output read: the input poll";
  EXPECT_TRUE(w_->CheckBox8->isChecked()) << "box \"8\" of Модуль 0";
  EXPECT_TRUE(w_->CheckBox25->isChecked()) << "box \"1\" of Модуль 3";
  ExpectBoxes(outputs);

  // In read mode the boxes mirror the terminal: a box the user checks is cleared again.
  w_->CheckBox1->setChecked(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w_->CheckBox1->isChecked(); }, kWaitMs));
  ExpectBoxes(outputs);
  EXPECT_EQ(sim_->Outputs(), outputs) << "read mode writes nothing";
}

struct WriteCase {
  const char* name;
  kalmir::SimType sim;
  bool rx47;
  std::vector<int> checked;  // CheckBox numbers
  Bytes payload;
  Bytes frame;
  Bytes outputsAfter;
};

class DInOutWriteTest : public DInOutWindowTest, public testing::WithParamInterface<WriteCase> {};

TEST_P(DInOutWriteTest, WriteModeSendsTheBoxesAddressedToOne) {
  const WriteCase& c = GetParam();
  StartSim(Terminal(c.sim, 4));
  (c.rx47 ? w_->RadioButton1 : w_->RadioButton2)->setChecked(true);
  w_->CheckBox34->setChecked(true);
  for (int n : c.checked) w_->findChild<QCheckBox*>(QStringLiteral("CheckBox%1").arg(n))->setChecked(true);
  Open();
  ASSERT_TRUE(WaitFrames(5));
  const auto ex = Exchanges();
  EXPECT_EQ(ex[0].payload, (Bytes{kNet, 0xC4}));
  EXPECT_EQ(ex[1].payload, c.payload);
  EXPECT_EQ(ex[1].frame, c.frame);
  EXPECT_TRUE(ex[1].answered);
  EXPECT_EQ(ex[2].payload, (Bytes{kNet, 0xC4})) << "after the write's answer: the input poll";
  EXPECT_EQ(ex[3].payload, c.payload);
  EXPECT_EQ(sim_->Outputs(), c.outputsAfter);
  EXPECT_EQ(w_->RadioButton1->isChecked(), c.rx47);
  for (const auto& e : ex) EXPECT_NE(e.payload.at(1), 0xC5) << "write mode reads nothing back";
}

INSTANTIATE_TEST_SUITE_P(
    Types, DInOutWriteTest,
    testing::Values(
        // Boxes "1" and "8" of Модуль 2.
        WriteCase{"RX47", kalmir::SimType::RX47, true, {17, 24},
                  {0x01, 0xD0, 0x00, 0x00, 0x81, 0x00},
                  {0xFF, 0x01, 0xD0, 0x00, 0x00, 0x81, 0x00, 0xDA, 0xFF, 0xFF},
                  {0x00, 0x00, 0x81, 0x00}},
        // Box "2" of Модуль 0; the other modules' boxes are not sent.
        WriteCase{"RX1219", kalmir::SimType::RX1219, false, {2, 9, 32},
                  {0x01, 0xD0, 0x40},
                  {0xFF, 0x01, 0xD0, 0x40, 0x4C, 0xFF, 0xFF},
                  {0x40}}),
    [](const testing::TestParamInfo<WriteCase>& i) { return std::string(i.param.name); });

TEST_F(DInOutWindowTest, FewModuleBytesSwitchRx47ToRx1219AndDrawOnlyThoseModules) {
  const Bytes inputs = {0x0F, 0xF0, 0x3C, 0xC3};
  const struct {
    int modules;
    bool switches;
  } cases[] = {{1, true}, {2, true}, {3, false}, {4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.modules << " module bytes");
    StartSim(Terminal(kalmir::SimType::RX47, c.modules, inputs));
    w_->RadioButton1->setChecked(true);
    Open();
    ASSERT_TRUE(WaitFrames(4));
    EXPECT_EQ(w_->RadioButton2->isChecked(), c.switches);
    ExpectLamps(inputs, c.modules);
    w_->BitBtn2Click();
    ASSERT_FALSE(w_->ComPort1.Connected());
    sim_.reset();
  }
}

TEST_F(DInOutWindowTest, Rx1219NeverSwitchesBackByItself) {
  StartSim(Terminal(kalmir::SimType::RX1219, 1, {0x01}));
  Open();
  ASSERT_TRUE(WaitFrames(2));
  ASSERT_TRUE(w_->RadioButton2->isChecked());
  sim_->SetType(kalmir::SimType::RX47);
  sim_->SetModules(4);
  const uint64_t seen = sim_->Counters().frames;
  ASSERT_TRUE(WaitFrames(seen + 6));
  EXPECT_TRUE(w_->RadioButton2->isChecked());
  ExpectLamps({0x01, 0x00, 0x00, 0x00}, 4);
}

struct TimeoutCase {
  const char* name;
  bool writeMode;
  Bytes unanswered;  // the request that gets no answer
  Bytes next;        // what the window sends at the time-out
};

class DInOutTimeoutTest : public DInOutWindowTest,
                          public testing::WithParamInterface<TimeoutCase> {};

TEST_P(DInOutTimeoutTest, TimeOutSendsThePollHeldInBuf) {
  const TimeoutCase& c = GetParam();
  kalmir::SimOptions o = Terminal(kalmir::SimType::RX47, 4, {0x01}, {0x80});
  o.faults.kind = kalmir::SimFault::NoAnswer;
  o.faults.every = 2;  // the second request (output read or write) goes unanswered
  StartSim(o);
  w_->CheckBox34->setChecked(c.writeMode);
  Open();
  ASSERT_TRUE(WaitFrames(3));
  const auto ex = Exchanges();
  EXPECT_TRUE(ex[0].answered);
  EXPECT_EQ(ex[1].payload, c.unanswered);
  EXPECT_FALSE(ex[1].answered);
  EXPECT_EQ(ex[2].payload, c.next);
  // Nothing goes out before the line has been quiet for TimeReceiveByte (250 ms).
  EXPECT_GE(ex[2].time - ex[1].time, milliseconds(200));
  EXPECT_TRUE(w_->ComPort1.Connected());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DInOutTimeoutTest,
    testing::Values(TimeoutCase{"AfterOutputRead", false, {kNet, 0xC5}, {kNet, 0xC5}},
                    TimeoutCase{"AfterOutputWrite", true, {0x01, 0xD0, 0, 0, 0, 0}, {kNet, 0xC4}}),
    [](const testing::TestParamInfo<TimeoutCase>& i) { return std::string(i.param.name); });

TEST_F(DInOutWindowTest, CloseButtonResetsTheDisplayAndStopsTheCycle) {
  const Bytes inputs = {0x01, 0x00, 0x00, 0x80};
  const Bytes outputs = {0x01, 0x00, 0x00, 0x80};
  StartSim(Terminal(kalmir::SimType::RX47, 4, inputs, outputs));
  Open();
  ASSERT_TRUE(WaitFrames(4));
  ExpectBoxes(outputs);
  ExpectLamps(inputs, 4);

  QTest::mouseClick(w_->BitBtn2, Qt::LeftButton);
  EXPECT_FALSE(w_->ComPort1.Connected());
  ExpectReset();
  // At most the request written before the click is still on its way; after it, nothing,
  // not even once a time-out would have passed.
  const uint64_t atClose = sim_->Counters().frames;
  EXPECT_FALSE(QTest::qWaitFor([&] { return sim_->Counters().frames > atClose + 1; }, 1000));
  const auto ex = Exchanges();
  const Bytes lastWritten(w_->ComKalmir1.FTBuffTr.View().begin(),
                          w_->ComKalmir1.FTBuffTr.View().begin() + w_->ComKalmir1.FTBuffTrCol);
  EXPECT_EQ(ex.back().frame, lastWritten);
  ExpectReset();

  // Opening again starts over and draws every lamp in full.
  sim_->ResetRecords();
  Open();
  ASSERT_TRUE(WaitFrames(2));
  EXPECT_EQ(Exchanges()[0].payload, (Bytes{kNet, 0xC4}));
  ExpectLamps(inputs, 4);
  EXPECT_EQ(LoadCounts(), std::vector<quint64>(32, 4)) << "create, draw, reset, draw";
}

TEST_F(DInOutWindowTest, ClosingTheWindowClosesThePortAndFreesTheToolBar) {
  StartSim(Terminal(kalmir::SimType::RX47, 4, {0xFF}, {0xFF}));
  Open();
  ASSERT_TRUE(WaitFrames(4));
  ASSERT_TRUE(Form1->ShowWin);
  w_->CheckBox34->setChecked(true);
  w_->RadioButton2->setChecked(true);
  EXPECT_TRUE(w_->close());
  EXPECT_FALSE(w_->isVisible());
  EXPECT_FALSE(Form1->ShowWin);
  EXPECT_FALSE(w_->ComPort1.Connected());
  ExpectReset();
  // The mode and the terminal type are kept for the next showing.
  Form1->SpeedButton2Click();
  EXPECT_TRUE(w_->isVisible());
  EXPECT_TRUE(w_->CheckBox34->isChecked());
  EXPECT_TRUE(w_->RadioButton2->isChecked());
}

TEST_F(DInOutWindowTest, PortThatWillNotOpenIsReportedAndNothingChanges) {
  UsePort(kCom, "/nonexistent/quillet-tty");
  QTest::mouseClick(w_->BitBtn1, Qt::LeftButton);
  EXPECT_FALSE(w_->ComPort1.Connected());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].kind, dialogs::Kind::Error);
  EXPECT_EQ(boxes_[0].text, QStringLiteral("Не могу открыть порт!"));
  EXPECT_TRUE(boxes_[0].detail.contains(QStringLiteral("/nonexistent/quillet-tty")));
  ExpectReset();
  EXPECT_EQ(LoadCounts(), std::vector<quint64>(32, 1));
  // The user may try again once the device is there.
  StartSim(Terminal(kalmir::SimType::RX47, 4));
  Open();
  ASSERT_TRUE(WaitFrames(1));
}

// ------------------------------------------------------------------ answers out of range

TEST_F(DInOutWindowTest, AnswerWithoutModuleBytesChangesNothingAndKeepsTheFullDrawing) {
  StartSim(Terminal(kalmir::SimType::RX47, 0));
  Open();
  ASSERT_TRUE(WaitFrames(4));
  const auto ex = Exchanges();
  EXPECT_EQ(ex[1].payload, (Bytes{kNet, 0xC5})) << "the cycle goes on";
  EXPECT_TRUE(w_->RadioButton2->isChecked()) << "ColByte 3 still switches the type";
  ExpectReset();
  EXPECT_EQ(LoadCounts(), std::vector<quint64>(32, 1));

  // The first answer with module bytes is drawn in full.
  const Bytes inputs = {0x00, 0x00, 0x00, 0x00};
  sim_->SetModules(4);
  sim_->SetInputs(inputs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Lamp(4, 8)->PictureName() == "Red_on"; }, kWaitMs));
  ExpectLamps(inputs, 4);
  EXPECT_EQ(LoadCounts(), std::vector<quint64>(32, 2));
}

TEST_F(DInOutWindowTest, MoreThanFourModuleBytesDrawTheFirstFour) {
  const Bytes inputs = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40};
  const Bytes outputs = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02};
  StartSim(Terminal(kalmir::SimType::RX47, 7, inputs, outputs));
  Open();
  ASSERT_TRUE(WaitFrames(4));
  const auto ex = Exchanges();
  EXPECT_EQ(ex[0].reply.size(), 13u) << "seven module bytes on the wire";
  EXPECT_EQ(ex[1].payload, (Bytes{kNet, 0xC5}));
  EXPECT_EQ(ex[2].payload, (Bytes{kNet, 0xC4}));
  ExpectLamps(inputs, 4);
  ExpectBoxes(outputs);
  EXPECT_TRUE(w_->RadioButton1->isChecked());
}

TEST_F(DInOutWindowTest, AnswersTooShortForACommandCodeChangeNothing) {
  // Delivered straight to the handler: the protocol hands over such answers (a frame of one or
  // two bytes), but no terminal sends them on purpose. The port is closed, so nothing is sent.
  std::array<uint8_t, 255> value{};
  value.fill(0xFF);
  value[0] = kNet;
  for (uint8_t command : {uint8_t{0xC4}, uint8_t{0xC5}}) {
    for (uint8_t colByte : {uint8_t{1}, uint8_t{2}}) {
      SCOPED_TRACE(testing::Message() << std::hex << int(command) << " ColByte " << int(colByte));
      value[1] = command;
      w_->ComKalmir1NewPacketRead(value, colByte, true);
      ExpectReset();
      EXPECT_TRUE(w_->RadioButton1->isChecked());
    }
  }
  EXPECT_EQ(LoadCounts(), std::vector<quint64>(32, 1));

  // The largest ColByte there is: four modules drawn, nothing read beyond the answer.
  value[1] = 0xC4;
  w_->ComKalmir1NewPacketRead(value, 255, true);
  ExpectLamps({0xFF, 0xFF, 0xFF, 0xFF}, 4);
  value[1] = 0xC5;
  w_->ComKalmir1NewPacketRead(value, 255, true);
  ExpectBoxes({0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_FALSE(w_->ComPort1.Connected());
}

TEST_F(DInOutWindowTest, ModuleReportedAfterTheFirstDrawingIsDrawnInFull) {
  // The terminal reports one module first, four later: the three new modules' lamps show their
  // clear inputs instead of keeping the "no reading" picture.
  StartSim(Terminal(kalmir::SimType::RX47, 1, {0x00}));
  Open();
  ASSERT_TRUE(WaitFrames(2));
  ExpectLamps({0x00}, 1);
  sim_->SetModules(4);
  sim_->SetInputs({0x00, 0x00, 0x00, 0x00});
  ASSERT_TRUE(QTest::qWaitFor([&] { return Lamp(2, 1)->PictureName() == "Red_on"; }, kWaitMs));
  ExpectLamps({0x00, 0x00, 0x00, 0x00}, 4);
  EXPECT_EQ(LoadCounts(), std::vector<quint64>(32, 2));
}

}  // namespace

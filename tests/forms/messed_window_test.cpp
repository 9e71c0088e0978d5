// The request window offscreen, against the simulated terminal on a pseudo-terminal: what
// "Передать" puts on the wire and in the request box, how the answer is counted and shown, and
// every way a request is refused.

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStringList>
#include <QTest>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "comport/ComPort.h"
#include "forms/shell/Main.h"
#include "forms/settings/Port_P.h"
#include "forms/request/RequestText.h"
#include "forms/request/UnitEdMes.h"
#include "protocol/Frames.h"
#include "tests/support/AppWindowsFixture.h"
#include "tests/support/FakeSerialDevice.h"
#include "tools/kalmir-sim/KalmirSim.h"

namespace {

using Bytes = std::vector<uint8_t>;
using request::Notation;

// Upper limit for a wait in milliseconds. The waits return as soon as their condition holds, so a
// large value costs time only when a test is about to fail.
constexpr int kWaitMs = 10000;
// Start byte FF, network number 05, command C3, one check byte EF, then the closing FF FF. Typing
// 5 and C3 in hex must give exactly these six bytes.
const Bytes kWeightFrameNet5 = {0xFF, 0x05, 0xC3, 0xEF, 0xFF, 0xFF};

// Runs the request window against a simulated terminal with network number 5. A test clicks
// through Request(), which returns before the answer is shown. It then lets the event loop run in
// WaitPortClosed(), and compares the two boxes and the counter with what the simulator recorded.
// The port closes by itself once the line is quiet, so a closed port means the exchange is over
// and the answer box is final.
class MessEdTest : public testsupport::AppWindowsTest {
 protected:
  // The order matters: the simulator must be running before its device path exists to be mapped to
  // port 1, and the window is opened only after that.
  void SetUp() override {
    AppWindowsTest::SetUp();
    kalmir::SimOptions o;
    o.net = 5;
    sim_ = std::make_unique<kalmir::KalmirSim>(o);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    UsePort(1, sim_->DevicePath());
    Form1->SpeedButton3Click();
    ASSERT_TRUE(MessEd->isVisible());
    // Label3 as it reads after each delivery of the port.
    TReadPacketEvent shown = MessEd->ComPort1.OnReadPacket();
    // Wraps the window's own handler rather than replacing it, so the window behaves as usual
    // while the test records the counter after each delivery.
    MessEd->ComPort1.SetOnReadPacket(
        [this, shown](std::span<const uint8_t> buffer, int32_t size, uint32_t err) {
          // The window's handler goes first because it updates Label3. Reading the label before
          // this call would record the previous count.
          shown(buffer, size, err);
          counts_ << MessEd->Label3->text();
        });
  }

  // The simulator is destroyed last, so its end of the pseudo-terminal still exists while the base
  // fixture shuts down.
  void TearDown() override {
    AppWindowsTest::TearDown();
    sim_.reset();
  }

  // Fills in the fields, picks the notation and clicks the button. The click is handled before
  // mouseClick returns, so the request box and the port state can be checked straight away, while
  // the answer needs the event loop.
  void Request(const QString& net, const QString& command, Notation notation = Notation::Hex) {
    MessEd->Edit1->setText(net);
    MessEd->Edit2->setText(command);
    (notation == Notation::Hex ? MessEd->RadioButton1 : MessEd->RadioButton2)->setChecked(true);
    // Cleared before the click, so that counts_ holds only the deliveries of this request.
    counts_.clear();
    QTest::mouseClick(MessEd->BitBtn1, Qt::LeftButton);
  }

  // Polls while serving the event loop, which is also what lets the received bytes reach the
  // window. A false result means the port was still open at the time limit.
  static bool WaitPortClosed() {
    return QTest::qWaitFor([] { return !MessEd->ComPort1.Connected(); }, kWaitMs);
  }

  // Label3 after each byte of the weight answer (ten bytes) and after the clear event: the bytes
  // before the one delivered, then all of them once the line is quiet.
  static QStringList WeightAnswerCounts() {
    return {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
            QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"),
            QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("10")};
  }

  // Held by pointer because its options are set in SetUp and TearDown chooses when it goes.
  std::unique_ptr<kalmir::KalmirSim> sim_;
  // Label3's text after each delivery, in order: appended by the wrapped handler and emptied by
  // Request().
  QStringList counts_;
};

TEST_F(MessEdTest, ControlsPortSettingsAndAccessibleNames) {
  EXPECT_EQ(MessEd->size(), QSize(705, 401));
  EXPECT_TRUE(MessEd->windowTitle().isEmpty());
  EXPECT_EQ(MessEd->GroupBox2->title(), QStringLiteral("Запрос"));
  EXPECT_EQ(MessEd->Label1->text(), QStringLiteral("№ т-ла (Dec)"));
  EXPECT_EQ(MessEd->Edit1->text(), QStringLiteral("01"));
  EXPECT_EQ(MessEd->Label2->text(), QStringLiteral("Команда"));
  EXPECT_TRUE(MessEd->Edit2->text().isEmpty());
  EXPECT_EQ(MessEd->RadioButton1->text(), QStringLiteral("Hex (16)"));
  EXPECT_EQ(MessEd->RadioButton2->text(), QStringLiteral("Dec (10)"));
  EXPECT_TRUE(MessEd->RadioButton1->isChecked());
  EXPECT_TRUE(MessEd->GroupBox1->title().isEmpty());
  EXPECT_EQ(MessEd->RadioButton3->text(), QStringLiteral("RX-47"));
  EXPECT_EQ(MessEd->RadioButton4->text(), QStringLiteral("RX-12/19 (Kalmir)"));
  EXPECT_TRUE(MessEd->RadioButton3->isChecked());
  // The notation and the terminal type are two separate choices.
  MessEd->RadioButton2->setChecked(true);
  // Checking one radio button unchecks the others of its exclusive group. If all four shared one
  // group, choosing Dec would have cleared the terminal type here.
  EXPECT_TRUE(MessEd->RadioButton3->isChecked());
  MessEd->RadioButton4->setChecked(true);
  EXPECT_TRUE(MessEd->RadioButton2->isChecked());
  EXPECT_FALSE(MessEd->RadioButton1->isChecked());
  EXPECT_FALSE(MessEd->RadioButton3->isChecked());
  EXPECT_EQ(MessEd->BitBtn1->text(), QStringLiteral("Передать"));
  EXPECT_EQ(MessEd->Label4->text(), QStringLiteral("Кол-во байт принято:"));
  EXPECT_EQ(MessEd->Label3->text(), QStringLiteral("0"));
  EXPECT_EQ(MessEd->GroupBox3->title(), QStringLiteral("Запрос терминалу"));
  EXPECT_EQ(MessEd->GroupBox4->title(), QStringLiteral("Ответ терминала"));
  EXPECT_TRUE(MessEd->Memo1->isReadOnly());
  EXPECT_FALSE(MessEd->Memo2->isReadOnly());
  for (QPlainTextEdit* memo : {MessEd->Memo1, MessEd->Memo2}) {
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(memo->verticalScrollBar()->isVisible());
  }

  const TComPort& port = MessEd->ComPort1;
  EXPECT_EQ(port.ComNumber(), 1);
  EXPECT_EQ(port.ComProp().BaudRate(), TBaudRate::br19200);
  EXPECT_EQ(port.ComProp().ByteSize(), TByteSize::bs8);
  EXPECT_EQ(port.ComProp().Parity(), TParity::ptNONE);
  EXPECT_EQ(port.ComProp().Stopbits(), TStopbits::sb1BITS);
  // An answer may be longer than this buffer: the test with 700 bytes relies on the window
  // gathering them over many deliveries.
  EXPECT_EQ(port.InBufSize(), 255u);
  // With clear events on, the handler is called once more when the line falls quiet. That call
  // gives the last entry in counts_ and ends the exchange.
  EXPECT_TRUE(port.PutClearEvents());
  // Milliseconds of silence that end an answer. The split-answer test picks its 200 ms gap to stay
  // below this value.
  EXPECT_EQ(port.TimeReceiveByte(), 250u);
  EXPECT_FALSE(port.Connected());

  const QWidget* named[] = {MessEd->Edit1,        MessEd->Edit2,        MessEd->RadioButton1,
                            MessEd->RadioButton2, MessEd->RadioButton3, MessEd->RadioButton4,
                            MessEd->BitBtn1,      MessEd->Memo1,        MessEd->Memo2,
                            MessEd->Label3};
  QStringList names;
  for (const QWidget* w : named) {
    EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    names << w->accessibleName();
  }
  names.removeDuplicates();
  // Duplicates were removed above, so two controls sharing a name would leave fewer than the ten
  // listed.
  EXPECT_EQ(names.size(), std::size(named)) << "every control is told apart by its name";
  // The accessible name carries the number as well as the caption, so it has to change together
  // with the label's text.
  EXPECT_EQ(MessEd->Label3->accessibleName(), QStringLiteral("Кол-во байт принято: 0"));
}

TEST_F(MessEdTest, WeightRequestGoesOnTheWireAndTheAnswerIsShownOnceTheLineIsQuiet) {
  // Lower-case input on purpose: c3 must come out as C3, and the network number 5 as 05.
  Request(QStringLiteral("5"), QStringLiteral("c3"));
  EXPECT_EQ(MessEd->Memo1->toPlainText(), QStringLiteral("FF 05 C3 EF FF FF "));
  EXPECT_TRUE(MessEd->ComPort1.Connected());

  ASSERT_TRUE(sim_->WaitForRequests(1, std::chrono::milliseconds(kWaitMs)));
  ASSERT_TRUE(WaitPortClosed());
  const auto exchanges = sim_->Exchanges();
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].frame, kWeightFrameNet5);
  ASSERT_TRUE(exchanges[0].answered);
  const Bytes& reply = exchanges[0].reply;
  ASSERT_GE(reply.size(), 3u);
  // The answer opens like the request, with the start byte, the same network number and the same
  // command.
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 3), (Bytes{0xFF, 0x05, 0xC3}));

  EXPECT_EQ(MessEd->Memo2->toPlainText(), request::MemoLine(reply, Notation::Hex));
  EXPECT_EQ(reply.size(), 10u);
  // Ten bytes give eleven entries: 0 to 9 as the bytes arrive one by one, then 10 from the clear
  // event.
  EXPECT_EQ(counts_, WeightAnswerCounts());
  EXPECT_EQ(MessEd->Label3->text(), QString::number(reply.size()));
  EXPECT_EQ(MessEd->Label3->accessibleName(),
            QStringLiteral("Кол-во байт принято: ") + QString::number(reply.size()));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MessEdTest, AnswerTakesTheNotationSelectedWhenItIsShown) {
  Request(QStringLiteral("5"), QStringLiteral("C3"));
  EXPECT_EQ(MessEd->Memo1->toPlainText(), QStringLiteral("FF 05 C3 EF FF FF "));
  // Switched after the click but before the event loop has run, so the request line is already
  // written in hex and the answer is still to come. The answer must follow the new choice: FF is
  // shown as 255 and C3 as 195.
  MessEd->RadioButton2->setChecked(true);
  ASSERT_TRUE(WaitPortClosed());
  const auto exchanges = sim_->Exchanges();
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(MessEd->Memo2->toPlainText(), request::MemoLine(exchanges[0].reply, Notation::Dec));
  EXPECT_TRUE(MessEd->Memo2->toPlainText().startsWith(QStringLiteral("255 05 195 ")));
}

TEST_F(MessEdTest, DecimalRequestIsFramedAndShownInDecimal) {
  // In decimal, 16 is the byte 10 hex, and the check byte 3B is shown as 59. Values below ten keep
  // a leading zero, as in 01 and 05.
  Request(QStringLiteral("1"), QStringLiteral("05 16"), Notation::Dec);
  EXPECT_EQ(MessEd->Memo1->toPlainText(), QStringLiteral("255 01 05 16 59 255 255 "));
  // The frame is addressed to 1 while the simulator is number 5, so the test waits for a captured
  // frame and not for a request the terminal takes as its own.
  ASSERT_TRUE(sim_->WaitForFrames(1, std::chrono::milliseconds(kWaitMs)));
  const auto captured = sim_->Captured();
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0].bytes, (Bytes{0xFF, 0x01, 0x05, 0x10, 0x3B, 0xFF, 0xFF}));
  ASSERT_TRUE(WaitPortClosed());
}

TEST_F(MessEdTest, NoAnswerGivesAnEmptyLineAndZero) {
  sim_->SetFault(kalmir::SimFault::NoAnswer);
  // Old text is put in the box first, so that an empty box afterwards proves it was replaced and
  // not merely left alone.
  MessEd->Memo2->setPlainText(QStringLiteral("7E 7E 7E "));
  Request(QStringLiteral("5"), QStringLiteral("C3"));
  ASSERT_TRUE(WaitPortClosed());
  EXPECT_TRUE(MessEd->Memo2->toPlainText().isEmpty());
  // An empty document still has one block. A second one would mean that an empty line had been
  // added to the box.
  EXPECT_EQ(MessEd->Memo2->document()->blockCount(), 1);
  // No byte was delivered, so the single entry comes from the clear event.
  EXPECT_EQ(counts_, QStringList{QStringLiteral("0")});
  EXPECT_EQ(MessEd->Label3->text(), QStringLiteral("0"));
  // The frame did go out: the silence is the terminal's and not a request that was refused.
  EXPECT_EQ(sim_->Counters().frames, 1u);
}

TEST_F(MessEdTest, RefusedRequestsSendNothing) {
  QStringList tooMany;
  // One command byte more than the 254 that FullPayloadIsFramedAndSentWhole sends successfully.
  for (int i = 0; i < 255; ++i) tooMany << QStringLiteral("01");
  // Hex digits are read in pairs: C30 gives C3 and a lone 0, which is reported padded as "0 ". A
  // single decimal digit is refused in the same way. The case with 5x and no command shows that
  // the network number is checked before the empty command, which by itself is dropped without a
  // box.
  const struct {
    const char* what;
    QString net;
    QString command;
    Notation notation;
    int boxes;
    dialogs::Kind kind;
    QString text;  // empty: only the kind is checked
  } cases[] = {
      {"empty command", "5", "", Notation::Hex, 0, {}, {}},
      {"network number not a number", "abc", "C3", Notation::Hex, 1, dialogs::Kind::RunTimeError, {}},
      {"empty network number", "", "C3", Notation::Hex, 1, dialogs::Kind::RunTimeError, {}},
      {"bad network number, empty command", "5x", "", Notation::Hex, 1, dialogs::Kind::RunTimeError, {}},
      {"G1", "5", "G1", Notation::Hex, 1, dialogs::Kind::Message, QStringLiteral("Ошибка:G1")},
      {"/0", "5", "/0", Notation::Hex, 1, dialogs::Kind::Message, QStringLiteral("Ошибка:/0")},
      {"C30", "5", "C30", Notation::Hex, 1, dialogs::Kind::Message, QStringLiteral("Ошибка:0 ")},
      {"dec 5", "5", "5", Notation::Dec, 1, dialogs::Kind::Message, QStringLiteral("Ошибка:5 ")},
      {"bad after good", "5", "C3 05 G1", Notation::Hex, 1, dialogs::Kind::Message, QStringLiteral("Ошибка:G1")},
      {"too long", "5", tooMany.join(' '), Notation::Hex, 1, dialogs::Kind::Message, request::TooLongMessage()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Left-over text makes the clearing visible: the box must be empty after each refusal,
    // including the silent one.
    MessEd->Memo1->setPlainText(QStringLiteral("FF 01 C3 E3 FF FF "));
    // Boxes add up over the whole test, so each case has to start from none for the count and
    // boxes_[0] to be its own.
    boxes_.clear();
    Request(c.net, c.command, c.notation);
    EXPECT_TRUE(MessEd->Memo1->toPlainText().isEmpty()) << "the request box is cleared first";
    EXPECT_FALSE(MessEd->ComPort1.Connected()) << "the port was not even opened";
    ASSERT_EQ(static_cast<int>(boxes_.size()), c.boxes);
    // With no box expected there is no boxes_[0] to look at.
    if (c.boxes == 0) continue;
    EXPECT_EQ(boxes_[0].kind, c.kind);
    if (!c.text.isEmpty()) {
      EXPECT_EQ(boxes_[0].text, c.text);
    }
    if (c.kind == dialogs::Kind::RunTimeError) {
      EXPECT_TRUE(boxes_[0].text.contains(c.net)) << boxes_[0].text.toStdString();
    }
  }
  // Only the request that follows reaches the terminal.
  Request(QStringLiteral("5"), QStringLiteral("C3"));
  ASSERT_TRUE(sim_->WaitForFrames(1, std::chrono::milliseconds(kWaitMs)));
  ASSERT_TRUE(WaitPortClosed());
  const auto captured = sim_->Captured();
  // The simulator has captured frames since SetUp, so a single one here shows that none of the
  // refused cases put anything on the line.
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0].bytes, kWeightFrameNet5);
}

TEST_F(MessEdTest, PortThatWillNotOpenIsReportedWithItsReason) {
  const std::string missing = "/nonexistent/quillet-messed-tty";
  UsePort(1, missing);
  MessEd->Memo1->setPlainText(QStringLiteral("FF 01 C3 E3 FF FF "));
  Request(QStringLiteral("5"), QStringLiteral("C3"));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].kind, dialogs::Kind::Error);
  EXPECT_EQ(boxes_[0].text, QStringLiteral("Не могу открыть порт!"));
  // The box text is fixed; the detail has to name the device path that could not be opened.
  EXPECT_TRUE(boxes_[0].detail.contains(QString::fromStdString(missing))) << boxes_[0].detail.toStdString();
  EXPECT_TRUE(MessEd->Memo1->toPlainText().isEmpty());
  EXPECT_FALSE(MessEd->ComPort1.Connected());

  // The next click takes the settings in force then.
  UsePort(1, sim_->DevicePath());
  Request(QStringLiteral("5"), QStringLiteral("C3"));
  EXPECT_EQ(MessEd->Memo1->toPlainText(), QStringLiteral("FF 05 C3 EF FF FF "));
  ASSERT_TRUE(sim_->WaitForRequests(1, std::chrono::milliseconds(kWaitMs)));
  ASSERT_TRUE(WaitPortClosed());
  // Still the one box from the failed attempt: the second request added none.
  EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(MessEdTest, EachRequestReopensThePortAndShowsItsOwnAnswer) {
  Request(QStringLiteral("5"), QStringLiteral("C3"));
  ASSERT_TRUE(sim_->WaitForRequests(1, std::chrono::milliseconds(kWaitMs)));
  ASSERT_TRUE(WaitPortClosed());
  const QString first = MessEd->Memo2->toPlainText();

  // A different weight makes the second answer differ from the first, so an answer box left over
  // from the first request could not pass.
  sim_->SetWeight(-4321, 1);
  Request(QStringLiteral("5"), QStringLiteral("C3"));
  EXPECT_TRUE(MessEd->ComPort1.Connected());
  EXPECT_EQ(MessEd->Memo1->toPlainText(), QStringLiteral("FF 05 C3 EF FF FF ")) << "one line per request";
  ASSERT_TRUE(sim_->WaitForRequests(2, std::chrono::milliseconds(kWaitMs)));
  ASSERT_TRUE(WaitPortClosed());

  const auto exchanges = sim_->Exchanges();
  ASSERT_EQ(exchanges.size(), 2u);
  EXPECT_EQ(first, request::MemoLine(exchanges[0].reply, Notation::Hex));
  EXPECT_NE(exchanges[0].reply, exchanges[1].reply);
  EXPECT_EQ(MessEd->Memo2->toPlainText(), request::MemoLine(exchanges[1].reply, Notation::Hex));
  EXPECT_EQ(counts_, WeightAnswerCounts());
}

TEST_F(MessEdTest, AnswerLongerThan255BytesIsCountedAndShownWhole) {
  kalmir::SimFaults flood;
  flood.kind = kalmir::SimFault::Flood;
  // Well above the 255-byte input buffer, so the answer cannot fit into it at once.
  flood.flood_bytes = 700;
  sim_->SetFaults(flood);
  Request(QStringLiteral("5"), QStringLiteral("C3"));
  ASSERT_TRUE(sim_->WaitForRequests(1, std::chrono::milliseconds(kWaitMs)));
  ASSERT_TRUE(WaitPortClosed());
  const auto exchanges = sim_->Exchanges();
  ASSERT_EQ(exchanges.size(), 1u);
  ASSERT_EQ(exchanges[0].reply.size(), 700u);
  EXPECT_EQ(MessEd->Label3->text(), QStringLiteral("700"));
  // One count per byte and one for the clear event: 0, 1, ... 699, then all 700.
  ASSERT_EQ(counts_.size(), 701);
  EXPECT_EQ(counts_.mid(0, 3),
            (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));
  // Entries 698 to 700, the last three. Together with the size of 701 they pin both ends of the
  // count.
  EXPECT_EQ(counts_.mid(698),
            (QStringList{QStringLiteral("698"), QStringLiteral("699"), QStringLiteral("700")}));
  EXPECT_EQ(MessEd->Memo2->toPlainText(), request::MemoLine(exchanges[0].reply, Notation::Hex));
}

TEST_F(MessEdTest, AnswerCutOffByClosingTheWindowIsNotShownWithTheNextOne) {
  // The answer comes in two pieces, 200 ms apart (the line counts as quiet after 250 ms).
  kalmir::SimFaults split;
  split.kind = kalmir::SimFault::Split;
  split.split_pieces = 2;
  // Shorter than the 250 ms that end an answer, so the pause between the pieces does not close the
  // port by itself.
  split.split_gap = std::chrono::milliseconds(200);
  sim_->SetFaults(split);
  Request(QStringLiteral("5"), QStringLiteral("C3"));
  // Waits until something has been received, so that the window is closed in the middle of an
  // answer.
  ASSERT_TRUE(QTest::qWaitFor([] { return MessEd->temp >= 1; }, kWaitMs));
  MessEd->close();
  ASSERT_FALSE(MessEd->ComPort1.Connected());
  // The rest of the cut-off answer has gone out before the next request.
  ASSERT_TRUE(QTest::qWaitFor(
      [this] {
        const auto e = sim_->Exchanges();
        // Until the simulator is done with the first request, its second piece could still land in
        // the reopened port and be taken for part of the next answer.
        return !e.empty() && e[0].handled;
      },
      kWaitMs));

  sim_->SetFaults({});
  // Closing hid the window, so it is opened again through the tool bar before the next click.
  Form1->SpeedButton3Click();
  ASSERT_TRUE(MessEd->isVisible());
  Request(QStringLiteral("5"), QStringLiteral("C3"));
  // The simulator's count runs on from the cut-off request, hence two.
  ASSERT_TRUE(sim_->WaitForRequests(2, std::chrono::milliseconds(kWaitMs)));
  ASSERT_TRUE(WaitPortClosed());
  const auto exchanges = sim_->Exchanges();
  ASSERT_EQ(exchanges.size(), 2u);
  EXPECT_EQ(MessEd->Memo2->toPlainText(), request::MemoLine(exchanges[1].reply, Notation::Hex));
  EXPECT_EQ(MessEd->Label3->text(), QString::number(exchanges[1].reply.size()));
}

TEST_F(MessEdTest, FullPayloadIsFramedAndSentWhole) {
  // 254 command bytes after the network number, several of them FF (each sent as FF FE).
  Bytes payload = {0xFF};
  QStringList tokens;
  for (int i = 0; i < 254; ++i) {
    // The cast keeps the low eight bits: i = 0 gives F0, i = 5 gives FF, and i = 6 wraps round to
    // 02.
    const auto b = static_cast<uint8_t>(0xF0 + i * 3);
    payload.push_back(b);
    // Padded to two digits, since the tokens are joined without spaces: a bare 2 would shift every
    // pair after it.
    tokens << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
  }
  const Bytes frame = kalmir::BuildStuffedFrame(payload);
  // Without escaping the frame would be 1 start byte, 255 payload bytes, 1 check byte and 2
  // closing bytes, 259 in all. A longer frame proves that the payload really exercises the FF FE
  // escape.
  ASSERT_GT(frame.size(), 259u);
  Request(QStringLiteral("255"), tokens.join(QString()));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(MessEd->Memo1->toPlainText(), request::MemoLine(frame, Notation::Hex));
  ASSERT_TRUE(sim_->WaitForFrames(1, std::chrono::milliseconds(kWaitMs)));
  const auto captured = sim_->Captured();
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0].bytes, frame);
  ASSERT_TRUE(WaitPortClosed());
}

TEST_F(MessEdTest, ClosingTheWindowClosesThePortAndFreesTheToolBar) {
  Request(QStringLiteral("5"), QStringLiteral("C3"));
  ASSERT_TRUE(MessEd->ComPort1.Connected());
  EXPECT_TRUE(Form1->ShowWin);
  // Closed while the exchange is still going on, so the port has to be shut by the window and not
  // by the quiet line.
  MessEd->close();
  EXPECT_FALSE(MessEd->isVisible());
  EXPECT_FALSE(MessEd->ComPort1.Connected());
  EXPECT_FALSE(Form1->ShowWin);
}

// What a pseudo-terminal cannot show: the line settings taken from the settings dialog and the
// modem lines of the terminal type, on a device in memory.
class MessEdLineTest : public testsupport::AppWindowsTest {
 protected:
  void SetUp() override {
    AppWindowsTest::SetUp();
    // The factory is static and serves the ports of the whole program, which is why TearDown
    // resets it.
    TComPort::SetDeviceFactory(testsupport::FakeFactory(line_));
  }
  void TearDown() override {
    AppWindowsTest::TearDown();
    TComPort::SetDeviceFactory({});
  }
  // Shared between the test and the devices the factory makes, so the test can read what was
  // written and feed bytes in.
  std::shared_ptr<testsupport::FakeLine> line_ = std::make_shared<testsupport::FakeLine>();
};

TEST_F(MessEdLineTest, SettingsOfTheDialogAndModemLinesOfTheTerminalType) {
  Form3->PortParametrs.Speed = TBaudRate::br9600;
  Form3->PortParametrs.Parity = TParity::ptEVEN;
  Form3->PortParametrs.StopBits = TStopbits::sb2BITS;
  // The setting counts from zero: 3 is the fourth port, so ComNumber() must be 4 below.
  Form3->PortParametrs.Name = 3;
  const struct {
    QRadioButton* type;
    bool dtr;
    bool rts;
  } cases[] = {{MessEd->RadioButton3, false, false}, {MessEd->RadioButton4, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type->text().toStdString());
    c.type->setChecked(true);
    // The fields are filled in again for each case because this fixture has no Request() helper.
    MessEd->Edit1->setText(QStringLiteral("5"));
    MessEd->Edit2->setText(QStringLiteral("C3"));
    {
      std::lock_guard lock(line_->mu);
      // The same line serves both cases, so the first case's frame must go before the second is
      // compared. The lock is held for the clear alone, as the click makes the port write to this
      // line.
      line_->written.clear();
    }
    QTest::mouseClick(MessEd->BitBtn1, Qt::LeftButton);
    ASSERT_TRUE(MessEd->ComPort1.Connected());
    EXPECT_EQ(MessEd->ComPort1.ComNumber(), 4);
    {
      std::lock_guard lock(line_->mu);
      ASSERT_FALSE(line_->applied.empty());
      // The line keeps the settings of earlier openings too; the last entry belongs to this click.
      const DCB& dcb = line_->applied.back();
      EXPECT_EQ(dcb.BaudRate, 9600u);
      EXPECT_EQ(dcb.ByteSize, 8);
      // In a DCB, 2 stands for even parity, and 2 in StopBits for two stop bits.
      EXPECT_EQ(dcb.Parity, 2);
      EXPECT_EQ(dcb.StopBits, 2);
      EXPECT_EQ(line_->dtr, c.dtr);
      EXPECT_EQ(line_->rts, c.rts);
      EXPECT_EQ(line_->written, kWeightFrameNet5);
    }
    // Nothing comes back: the clear event ends the exchange and closes the port.
    ASSERT_TRUE(QTest::qWaitFor([] { return !MessEd->ComPort1.Connected(); }, kWaitMs));
    EXPECT_TRUE(MessEd->Memo2->toPlainText().isEmpty());
  }
  std::lock_guard lock(line_->mu);
  // One opening per case, so each click opened the port anew with the settings in force.
  EXPECT_EQ(line_->opens, 2);
}

// A line that floods the window: the answer box keeps the first 64 KiB and names the rest, the
// counter counts every byte.
TEST_F(MessEdLineTest, FloodKeepsTheFirstBytesNamesTheRestAndCountsEveryByte) {
  constexpr size_t kRest = 1000;
  std::vector<uint8_t> flood(TMessEd::kMaxAnswerBytes + kRest);
  // Steps of 7 modulo 256 run through all byte values before repeating, so a lost or shifted byte
  // shows up in the comparison.
  for (size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<uint8_t>(i * 7);
  MessEd->Edit1->setText(QStringLiteral("5"));
  MessEd->Edit2->setText(QStringLiteral("C3"));
  QTest::mouseClick(MessEd->BitBtn1, Qt::LeftButton);
  ASSERT_TRUE(MessEd->ComPort1.Connected());
  // Fed only once the port is open, and all at once: 65536 + 1000 = 66536 bytes.
  line_->Feed(flood);
  // A longer limit than kWaitMs, because the bytes are counted one by one and there are over 66
  // thousand of them.
  ASSERT_TRUE(QTest::qWaitFor([] { return !MessEd->ComPort1.Connected(); }, 60000));
  EXPECT_EQ(MessEd->Label3->text(), QString::number(flood.size())) << "the counter stays exact";
  const std::vector<uint8_t> kept(flood.begin(), flood.begin() + TMessEd::kMaxAnswerBytes);
  EXPECT_EQ(MessEd->Memo2->toPlainText(), request::MemoLineWithRest(kept, kRest, Notation::Hex));
  // Checks the ending word for word, since the comparison above takes its expected text from a
  // helper.
  EXPECT_TRUE(MessEd->Memo2->toPlainText().endsWith(QString::fromUtf8("… (+1000 байт)")));
}

}  // namespace

// The listening window «Прослушивание линии»: opened from the tool bar under the one-test-window
// rule, its controls as a screen reader names them, the table of the terminals heard, the
// exchanges in the exchange log under the window's name, saving the capture, a port that will
// not open; and the whole against a simulated line that another master polls.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/Exchange.h"
#include "forms/diagnostics/ExchangeLog.h"
#include "forms/diagnostics/ExchangeModel.h"
#include "forms/monitor/ListenModel.h"
#include "forms/monitor/UnitListen.h"
#include "forms/settings/Port_P.h"
#include "forms/shell/Main.h"
#include "forms/weight/UnitFirstWin.h"
#include "monitor/Pcap.h"
#include "protocol/Frames.h"
#include "tests/support/AppWindowsFixture.h"
#include "tests/support/SimTestClient.h"
#include "tests/support/WaitFor.h"
#include "tools/kalmir-sim/KalmirSim.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// A weight answer's payload: net, C3, three BCD bytes (low first), status (decimals in bits 0-2).
Bytes WeightPayload(uint8_t net, std::array<uint8_t, 3> bcd, uint8_t status) {
  return {net, 0xC3, bcd[0], bcd[1], bcd[2], status};
}

// One exchange heard: a weight request of net and the answer, or none.
monitor::THeard Heard(uint64_t seq, uint8_t net, monitor::TOutcome outcome, const Bytes& payload,
                      int64_t responseUs, int64_t timeUs) {
  monitor::THeard h;
  h.seq = seq;
  h.outcome = outcome;
  h.hasNet = true;
  h.net = net;
  h.code = 0xC3;
  h.time = monitor::TTime(timeUs);
  h.responseUs = responseUs;
  h.request = kalmir::BuildStuffedFrame(Bytes{net, 0xC3});
  if (!payload.empty()) {
    h.payload = payload;
    h.answer = kalmir::BuildStuffedFrame(payload);
    h.weight = diag::DecodeWeight(diag::TWindow::Monitor, payload);
  }
  return h;
}

class ListenWindowTest : public testsupport::AppWindowsTest {
 protected:
  static QString Cell(int row, int column) {
    return ListenWin->Model().data(ListenWin->Model().index(row, column)).toString();
  }
};

TEST_F(ListenWindowTest, ToolBarButtonOpensItAsATestWindow) {
  Form1->show();
  QToolButton* button = Form1->SpeedButton7;
  EXPECT_EQ(button->accessibleName(), QStringLiteral("Прослушивание линии"));
  EXPECT_EQ(button->toolTip(), QStringLiteral("Прослушивание линии"));
  EXPECT_FALSE(button->icon().isNull());
  EXPECT_EQ(button->size(), Form1->SpeedButton3->size()) << "as large as the other test windows'";
  EXPECT_GT(button->x(), Form1->SpeedButton3->x());

  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(ListenWin->isVisible());
  EXPECT_EQ(ListenWin->windowTitle(), QStringLiteral("Прослушивание линии"));
  EXPECT_TRUE(Form1->ShowWin);
  // No other test window, nor the settings, while it is open.
  QTest::mouseClick(Form1->SpeedButton1, Qt::LeftButton);
  EXPECT_FALSE(FirstWin->isVisible());

  ListenWin->close();
  EXPECT_FALSE(Form1->ShowWin);
  QTest::mouseClick(Form1->SpeedButton1, Qt::LeftButton);
  EXPECT_TRUE(FirstWin->isVisible());
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_FALSE(ListenWin->isVisible()) << "refused while the weight window is open";
  FirstWin->close();
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ListenWindowTest, ControlsAreNamedForAScreenReader) {
  Form1->SpeedButton7Click();
  const struct {
    QWidget* widget;
    const char* name;
  } named[] = {
      {ListenWin->StartButton, "Начать прослушивание"},
      {ListenWin->StopButton, "Остановить"},
      {ListenWin->SaveButton, "Сохранить запись…"},
      {ListenWin->Table, "Терминалы на линии"},
      {ListenWin->Port2Box, "Второй порт"},
      {ListenWin->PortLabel, "Порт"},
      {ListenWin->StateLabel, "Состояние"},
  };
  for (const auto& n : named) {
    EXPECT_EQ(n.widget->accessibleName(), QString::fromUtf8(n.name)) << n.name;
  }
  EXPECT_EQ(ListenWin->StartButton->text(), QStringLiteral("Начать прослушивание"));
  EXPECT_EQ(ListenWin->StopButton->text(), QStringLiteral("Остановить"));
  EXPECT_EQ(ListenWin->TableLabel->text(), QStringLiteral("Терминалы на линии"));
  // Nothing heard yet: only starting is offered.
  EXPECT_TRUE(ListenWin->StartButton->isEnabled());
  EXPECT_FALSE(ListenWin->StopButton->isEnabled());
  EXPECT_FALSE(ListenWin->SaveButton->isEnabled());
}

// The exchanges heard of two terminals: a row each, in the order of their numbers, counted by
// outcome, the weight as the weight window shows it, the cells read out with their column.
TEST_F(ListenWindowTest, RowsPerNumberWithTheirWeightsAndCounts) {
  Form1->SpeedButton7Click();
  monitor::THeardBatch batch;
  using monitor::TOutcome;
  batch.exchanges = {
      Heard(0, 7, TOutcome::Answer, WeightPayload(7, {0x45, 0x23, 0x01}, 2), 12000, 1000000),
      Heard(1, 3, TOutcome::Answer, WeightPayload(3, {0x75, 0x00, 0x00}, 1), 8000, 1100000),
      Heard(2, 7, TOutcome::NoAnswer, {}, -1, 1200000),
      Heard(3, 3, TOutcome::Checksum, {}, -1, 1300000),
      Heard(4, 3, TOutcome::Answer, WeightPayload(3, {0x75, 0x00, 0x00}, 1), 20000, 1400000),
  };
  ListenWin->TakeIn(batch);

  TListenModel& m = ListenWin->Model();
  ASSERT_EQ(m.rowCount(), 2);
  const struct {
    int column;
    const char* row0;
    const char* row1;
  } expected[] = {
      {TListenModel::ColNet, "3", "7"},         {TListenModel::ColRequests, "3", "2"},
      {TListenModel::ColAnswers, "2", "1"},     {TListenModel::ColNoAnswer, "0", "1"},
      {TListenModel::ColChecksum, "1", "0"},    {TListenModel::ColWeight, "7.5", "123.45"},
      {TListenModel::ColMax, "20.0", "12.0"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.column);
    EXPECT_EQ(Cell(0, e.column), QString::fromUtf8(e.row0));
    EXPECT_EQ(Cell(1, e.column), QString::fromUtf8(e.row1));
  }
  // A screen reader hears the column with the value, through the table's own interface.
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(ListenWin->Table);
  ASSERT_NE(table, nullptr);
  ASSERT_NE(table->tableInterface(), nullptr);
  QAccessibleInterface* cell = table->tableInterface()->cellAt(1, TListenModel::ColWeight);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("Последний вес: 123.45"));
  EXPECT_EQ(table->tableInterface()->cellAt(0, TListenModel::ColMedian)->text(QAccessible::Name),
            QStringLiteral("Медиана, мс: 8.0"))
      << "of 8 and 20 ms the lower middle, as the log's statistics take it";
}

// Every exchange heard is in the log under the window's name, so the log's filter, chart and
// statistics take a monitored session as they take a polled one.
TEST_F(ListenWindowTest, ExchangesGoToTheLogUnderTheWindowsName) {
  Form1->SpeedButton7Click();
  monitor::THeardBatch batch;
  batch.exchanges = {
      Heard(0, 7, monitor::TOutcome::Answer, WeightPayload(7, {0x45, 0x23, 0x01}, 2), 12000,
            1000000),
      Heard(1, 7, monitor::TOutcome::NoAnswer, {}, -1, 1200000),
  };
  ListenWin->TakeIn(batch);
  ExchangeLog->Refresh();
  TExchangeModel& log = ExchangeLog->Model();
  ASSERT_EQ(log.rowCount(), 2);
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(log.data(log.index(row, TExchangeModel::ColWindow)).toString(),
              QStringLiteral("Прослушивание линии"));
  }
  const diag::TExchange* first = log.Record(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->window, diag::TWindow::Monitor);
  EXPECT_FLOAT_EQ(first->weight, 123.45f);
  EXPECT_TRUE(diag::IsWeightReading(*first)) << "the log's weight chart takes it";
  EXPECT_EQ(ExchangeLog->Store().Stats().exchanges, 2u);
  EXPECT_EQ(ExchangeLog->Store().Stats().failures, 1u);
  log.SetOnlyFailures(true);
  ASSERT_EQ(log.rowCount(), 1);
  EXPECT_EQ(log.Record(0)->outcome, diag::TOutcome::NoAnswer);
}

// What is wrong with the line itself is said under the table: bytes outside frames, a line at
// another rate (until a valid answer is heard again), a port that went away.
TEST_F(ListenWindowTest, TheLinesTroublesAreSaid) {
  Form1->SpeedButton7Click();
  monitor::THeardBatch batch;
  batch.notes = {{monitor::TTime(1), monitor::TNoteKind::Garbage, 12},
                 {monitor::TTime(2), monitor::TNoteKind::Garbage, 5},
                 {monitor::TTime(3), monitor::TNoteKind::WrongRate, 64}};
  ListenWin->TakeIn(batch);
  const QString state = ListenWin->StateLabel->text();
  EXPECT_TRUE(state.contains(QStringLiteral("Байтов вне кадров: 17."))) << state.toStdString();
  EXPECT_TRUE(state.contains(QStringLiteral("другой скорости"))) << state.toStdString();

  monitor::THeardBatch answered;
  answered.exchanges = {Heard(0, 3, monitor::TOutcome::Answer,
                              WeightPayload(3, {0x75, 0x00, 0x00}, 1), 8000, 1000000)};
  answered.notes = {{monitor::TTime(4), monitor::TNoteKind::LineLost, 0}};
  ListenWin->TakeIn(answered);
  const QString after = ListenWin->StateLabel->text();
  EXPECT_FALSE(after.contains(QStringLiteral("другой скорости"))) << "a valid answer was heard";
  EXPECT_TRUE(after.contains(QStringLiteral("Порт пропал"))) << after.toStdString();
}

TEST_F(ListenWindowTest, APortThatWillNotOpenIsSaidWithItsReason) {
  const std::string missing = QDir::current().filePath("no-such-tty").toStdString();
  UsePort(4, missing);
  Form1->SpeedButton7Click();
  QTest::mouseClick(ListenWin->StartButton, Qt::LeftButton);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, QStringLiteral("Не могу открыть порт!"));
  EXPECT_TRUE(boxes_[0].detail.startsWith(QStringLiteral("COM4 (%1): ").arg(QString::fromStdString(missing))))
      << boxes_[0].detail.toStdString();
  EXPECT_GT(boxes_[0].detail.size(), QStringLiteral("COM4 (%1): ").arg(QString::fromStdString(missing)).size())
      << "the reason follows";
  EXPECT_FALSE(ListenWin->Listening());
  EXPECT_TRUE(ListenWin->StartButton->isEnabled());
}

TEST_F(ListenWindowTest, SavesTheCaptureAsPcapOrSaysWhyNot) {
  Form1->SpeedButton7Click();
  monitor::THeardBatch batch;
  monitor::TFrame request{monitor::TTime(1000000), monitor::TDirection::ToTerminal, true,
                          kalmir::BuildStuffedFrame(Bytes{7, 0xC3})};
  monitor::TFrame answer{monitor::TTime(1012000), monitor::TDirection::ToMaster, true,
                         kalmir::BuildStuffedFrame(WeightPayload(7, {0x45, 0x23, 0x01}, 2))};
  batch.frames = {request, answer};
  ListenWin->TakeIn(batch);
  EXPECT_TRUE(ListenWin->SaveButton->isEnabled());

  const QString path = QDir::current().filePath(QStringLiteral("линия.pcap"));
  ASSERT_TRUE(ListenWin->SaveTo(path));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  Bytes expected = monitor::PcapFileHeader();
  for (const monitor::TFrame& f : {request, answer}) {
    const Bytes packet = monitor::PcapPacket(f);
    expected.insert(expected.end(), packet.begin(), packet.end());
  }
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), expected);
  EXPECT_TRUE(boxes_.empty());

  // A folder under that name: the error box with the system's reason, nothing written.
  ASSERT_TRUE(QDir::current().mkdir(QStringLiteral("folder.pcap")));
  EXPECT_FALSE(ListenWin->SaveTo(QDir::current().filePath(QStringLiteral("folder.pcap"))));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, QStringLiteral("Не могу сохранить файл!"));
  EXPECT_TRUE(boxes_[0].detail.contains(QStringLiteral("folder.pcap: ")));
}

// The line: terminals 3 (7.5) and 7 (123.45), nobody at 9; a master, another process's stand-in
// on a thread of its own, polls the three numbers in turn on the terminals' own line.
class ListenLineTest : public ListenWindowTest {
 protected:
  static constexpr int kRounds = 4;
  static constexpr uint8_t kNets[] = {3, 7, 9};

  void TearDown() override {
    if (master_.joinable()) master_.join();
    ListenWindowTest::TearDown();  // the windows and their ports first, then the line
    sim_.reset();
  }

  void StartLine(bool rs232Tap) {
    kalmir::SimOptions o;
    o.net = 3;
    o.weight.value = 75;
    o.weight.decimals = 1;
    o.others = {kalmir::SimTerminal{7, kalmir::SimType::RX47, {}}};
    o.others[0].weight.value = 12345;
    o.others[0].weight.decimals = 2;
    // A terminal takes a while to answer, as a real one does.
    o.answer_delay = 20ms;
    const QDir here = QDir::current();
    if (rs232Tap) {
      o.tap_requests_path = here.filePath(QStringLiteral("tap-requests")).toStdString();
      o.tap_answers_path = here.filePath(QStringLiteral("tap-answers")).toStdString();
    } else {
      o.tap_path = here.filePath(QStringLiteral("tap")).toStdString();
    }
    sim_ = std::make_unique<kalmir::KalmirSim>(o);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    // The window listens on the settings dialog's port: the listening post(s).
    UsePort(5, rs232Tap ? o.tap_requests_path : o.tap_path);
    if (rs232Tap) UsePort(6, o.tap_answers_path);
    Form3->PortParametrs.Name = 4;  // COM5
  }

  // The master polls on its own thread: kRounds rounds of the three numbers.
  void Poll() {
    master_ = std::thread([this] {
      testsupport::SimTestClient master(sim_->SlavePath());
      if (!master.ok()) return;
      for (int round = 0; round < kRounds; ++round) {
        for (uint8_t net : kNets) {
          master.SendRequest(std::vector<uint8_t>{net, 0xC3});
          // An answer, or for the silent number a pause shorter than the monitor's time-out:
          // the next request ends that exchange. After an answer the next request follows at
          // once, so a tap's two ports may deliver it before that answer.
          master.ReadFrame(net == 9 ? 150ms : 2000ms);
        }
      }
      polled_ = true;
    });
  }

  static bool Pump(const std::function<bool()>& done) {
    return testsupport::WaitFor(done, 10000ms, [] { QTest::qWait(10); });
  }

  std::unique_ptr<kalmir::KalmirSim> sim_;
  std::thread master_;
  std::atomic<bool> polled_{false};
};

TEST_F(ListenLineTest, RowsForEveryNumberAskedWhileAnotherMasterPolls) {
  for (const bool rs232Tap : {false, true}) {
    SCOPED_TRACE(rs232Tap ? "RS-232 tap, two ports" : "one port on the bus");
    StartLine(rs232Tap);
    polled_ = false;
    Form1->SpeedButton7Click();
    ListenWin->Port2Box->setCurrentIndex(rs232Tap ? 6 : 0);
    QTest::mouseClick(ListenWin->StartButton, Qt::LeftButton);
    ASSERT_TRUE(ListenWin->Listening()) << (boxes_.empty() ? "" : boxes_[0].detail.toStdString());
    EXPECT_FALSE(ListenWin->StartButton->isEnabled());
    EXPECT_TRUE(ListenWin->StopButton->isEnabled());
    const uint64_t logged = ExchangeLog->Store().Added();

    Poll();
    ASSERT_TRUE(Pump([this] { return polled_.load(); }));
    master_.join();
    // Every frame heard (requests and answers); the last exchange, unanswered, ends when
    // listening stops.
    EXPECT_TRUE(Pump([] { return ListenWin->Capture().Frames() == 5u * kRounds; }));
    QTest::mouseClick(ListenWin->StopButton, Qt::LeftButton);
    EXPECT_FALSE(ListenWin->Listening());
    EXPECT_TRUE(ListenWin->StartButton->isEnabled());

    TListenModel& m = ListenWin->Model();
    ASSERT_EQ(m.rowCount(), 3);
    const struct {
      const char* net;
      const char* answers;
      const char* noAnswer;
      const char* weight;
    } rows[] = {{"3", "4", "0", "7.5"}, {"7", "4", "0", "123.45"}, {"9", "0", "4", ""}};
    for (int r = 0; r < 3; ++r) {
      SCOPED_TRACE(r);
      EXPECT_EQ(Cell(r, TListenModel::ColNet), QString::fromUtf8(rows[r].net));
      EXPECT_EQ(Cell(r, TListenModel::ColRequests), QString::number(kRounds));
      EXPECT_EQ(Cell(r, TListenModel::ColAnswers), QString::fromUtf8(rows[r].answers));
      EXPECT_EQ(Cell(r, TListenModel::ColNoAnswer), QString::fromUtf8(rows[r].noAnswer));
      EXPECT_EQ(Cell(r, TListenModel::ColWeight), QString::fromUtf8(rows[r].weight));
      EXPECT_EQ(Cell(r, TListenModel::ColMedian).isEmpty(), rows[r].answers[0] == '0');
    }
    // Every exchange is in the log under the window's name, the capture holds every frame.
    ExchangeLog->Refresh();
    EXPECT_EQ(ExchangeLog->Store().Added() - logged, 3u * kRounds);
    for (uint64_t n = logged; n < ExchangeLog->Store().Added(); ++n) {
      ASSERT_NE(ExchangeLog->Store().ByNumber(n), nullptr);
      EXPECT_EQ(ExchangeLog->Store().ByNumber(n)->window, diag::TWindow::Monitor);
    }
    EXPECT_EQ(sim_->Counters().tap_written, 0u) << "the window never writes to the line";
    EXPECT_TRUE(boxes_.empty());

    ListenWin->close();
    sim_.reset();
  }
}

}  // namespace

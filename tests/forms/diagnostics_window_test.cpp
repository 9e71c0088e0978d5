// The exchange log window offscreen: against the simulated terminal failing in turn, every
// exchange of the weight window and of the I/O window is logged once with the outcome the
// terminal's own records imply, the weight chart gets the readings, and the CSV files read back
// to the same rows; and the window's filter, clearing, copying and saving.

#include <errno.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "diagnostics/Exchange.h"
#include "forms/diagnostics/ExchangeLog.h"
#include "forms/dinout/UnitDInOut.h"
#include "forms/settings/Port_P.h"
#include "forms/shell/Main.h"
#include "forms/weight/UnitFirstWin.h"
#include "tests/e2e/soak_support.h"
#include "tests/support/AppWindowsFixture.h"
#include "tests/support/CsvReader.h"
#include "tools/kalmir-sim/KalmirSim.h"

namespace {

using diag::TOutcome;
using kalmir::SimFault;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

constexpr uint8_t kNet = 5;

// What the window's log must say of an exchange the terminal gave this fault. A delay shorter
// than the window's time-out is an answer in time.
TOutcome Expected(SimFault f) {
  switch (f) {
    case SimFault::NoAnswer: return TOutcome::NoAnswer;
    case SimFault::BadChecksum: return TOutcome::Checksum;
    case SimFault::Truncated: return TOutcome::Broken;
    case SimFault::Flood: return TOutcome::Overflow;
    default: return TOutcome::Answer;
  }
}

std::string ReadFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().toStdString();
}

class ExchangeLogTest : public testsupport::AppWindowsTest {
 protected:
  void SetUp() override {
    AppWindowsTest::SetUp();
    if (HasFatalFailure()) return;
    Form3->PortParametrs.NetNum = kNet;
    ASSERT_TRUE(files_.isValid());
  }
  void TearDown() override {
    AppWindowsTest::TearDown();
    sim_.reset();
  }

  void StartSim(milliseconds timeout) {
    kalmir::SimOptions o;
    o.net = kNet;
    o.weight.value = 12345;
    o.weight.decimals = 2;
    o.io.modules = 4;
    o.io.pattern = kalmir::SimInputPattern::Count;
    auto& f = o.faults;
    f.cycle = {SimFault::NoAnswer, SimFault::BadChecksum,  SimFault::Truncated, SimFault::Flood,
               SimFault::GarbageBefore, SimFault::Delay, SimFault::Split};
    f.every = 2;
    f.delay = timeout / 4;
    f.split_gap = timeout / 8;
    f.flood_bytes = 1024;
    sim_ = std::make_unique<kalmir::KalmirSim>(o);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    UsePort(7, sim_->SlavePath());
  }

  // Polls until the terminal has given every fault of its cycle, then closes the port; every
  // exchange the log holds for the window must match the terminal's record of the same request.
  void PollAndCompare(diag::TWindow window, const std::function<void()>& open,
                      const std::function<void()>& close) {
    open();
    ASSERT_TRUE(soak::RunUntil([&] { return sim_->Counters().requests >= 16; }, 60s))
        << sim_->Counters().requests;
    close();
    ASSERT_TRUE(sim_->WaitForRequests(sim_->Counters().requests, 10s));
    ExchangeLog->Refresh();

    const std::vector<kalmir::SimExchange> sim = sim_->Exchanges();
    diag::TExchangeStore& store = ExchangeLog->Store();
    ASSERT_GE(store.Size(), 14u);
    // The request outstanding at the close has no outcome yet, so it is not in the log.
    ASSERT_GE(sim.size(), store.Size());
    ASSERT_LE(sim.size(), store.Size() + 1);
    std::vector<bool> faultSeen(kalmir::kSimFaultCount);
    for (size_t i = 0; i < store.Size(); ++i) {
      SCOPED_TRACE(i);
      const diag::TExchange& e = store.At(i);
      const kalmir::SimExchange& s = sim[i];
      EXPECT_EQ(e.window, window);
      EXPECT_EQ(std::vector<uint8_t>(e.Request().begin(), e.Request().end()), s.frame);
      EXPECT_EQ(e.outcome, Expected(s.fault))
          << diag::OutcomeName(e.outcome) << " for " << kalmir::SimFaultName(s.fault);
      EXPECT_EQ(e.received, s.reply.size());
      if (e.outcome == TOutcome::Answer) {
        EXPECT_FALSE(diag::Meaning(e).empty());
      }
      faultSeen[static_cast<size_t>(s.fault)] = true;
    }
    for (SimFault f : sim_->Options().faults.cycle) {
      EXPECT_TRUE(faultSeen[static_cast<size_t>(f)]) << kalmir::SimFaultName(f);
    }
  }

  // Saves and reads the file back with an RFC 4180 reader.
  std::vector<testsupport::CsvRecord> SaveAndRead(bool weightOnly) {
    const QString path = files_.filePath(weightOnly ? "вес.csv" : "журнал.csv");
    EXPECT_TRUE(ExchangeLog->SaveTo(path, weightOnly));
    const auto rows = testsupport::ReadCsv(ReadFile(path));
    EXPECT_TRUE(rows.has_value());
    return rows.value_or(std::vector<testsupport::CsvRecord>{});
  }

  std::unique_ptr<kalmir::KalmirSim> sim_;
  QTemporaryDir files_;
};

TEST_F(ExchangeLogTest, WeightWindowExchangesChartAndCsv) {
  StartSim(900ms);
  Form1->SpeedButton6Click();
  ASSERT_TRUE(ExchangeLog->isVisible());
  Form1->SpeedButton1Click();
  ASSERT_TRUE(FirstWin->isVisible()) << "the log may be open beside a test window";
  PollAndCompare(
      diag::TWindow::Weight, [] { QTest::mouseClick(FirstWin->Button1, Qt::LeftButton); },
      [] { QTest::mouseClick(FirstWin->Button2, Qt::LeftButton); });
  const diag::TExchangeStore& store = ExchangeLog->Store();

  // The error count's tool tip names the last failure.
  const diag::TExchange* lastFailure = nullptr;
  size_t readings = 0, weights = 0;
  for (size_t i = 0; i < store.Size(); ++i) {
    if (diag::IsFailure(store.At(i).outcome)) lastFailure = &store.At(i);
    readings += diag::IsWeightReading(store.At(i)) ? 1 : 0;
    weights += store.At(i).HasWeight() ? 1 : 0;
  }
  ASSERT_NE(lastFailure, nullptr);
  EXPECT_TRUE(FirstWin->Label5->toolTip().contains(
      QString::fromUtf8(diag::OutcomeName(lastFailure->outcome))))
      << FirstWin->Label5->toolTip().toStdString();

  // The chart, drawn as its tab comes up: every weight read, in runs broken by the failures.
  ExchangeLog->Tabs->setCurrentWidget(ExchangeLog->ChartView);
  const auto series = ExchangeLog->Chart()->series();
  EXPECT_GE(series.size(), 2);
  size_t points = 0;
  for (QAbstractSeries* s : series) {
    for (const QPointF& p : static_cast<QLineSeries*>(s)->points()) {
      EXPECT_DOUBLE_EQ(p.y(), static_cast<double>(123.45f));
      ++points;
    }
  }
  EXPECT_GT(weights, 0u);
  EXPECT_EQ(points, weights);

  // The log as CSV: the header and one row per record, field for field, as a reader sees them.
  const auto log = SaveAndRead(false);
  ASSERT_EQ(log.size(), store.Size() + 1);
  EXPECT_EQ(log[0], (testsupport::CsvRecord{"№", "время", "окно", "запрос", "ответ", "результат",
                                            "время ответа, мс", "значение"}));
  const std::map<TOutcome, std::string> outcomeNames = {
      {TOutcome::Answer, "ответ"},
      {TOutcome::NoAnswer, "нет ответа"},
      {TOutcome::Checksum, "ошибка контрольной суммы"},
      {TOutcome::Overflow, "переполнение буфера"},
      {TOutcome::Broken, "обрыв кадра"}};
  const auto hex = [](std::span<const uint8_t> bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()))
        .toHex(' ')
        .toUpper()
        .toStdString();
  };
  const QRegularExpression tenths(QStringLiteral("^[0-9]+\\.[0-9]$"));
  for (size_t i = 0; i < store.Size(); ++i) {
    SCOPED_TRACE(i);
    const diag::TExchange& e = store.At(i);
    const testsupport::CsvRecord& row = log[i + 1];
    ASSERT_EQ(row.size(), 8u);
    EXPECT_EQ(row[0], std::to_string(e.seq));
    const qint64 ms = std::chrono::duration_cast<milliseconds>(e.time.time_since_epoch()).count();
    EXPECT_EQ(row[1], QDateTime::fromMSecsSinceEpoch(ms)
                          .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
                          .toStdString());
    EXPECT_EQ(row[2], "Чтение веса");
    const bool weightRequest = row[3] == "FF 05 C3 EF FF FF";
    EXPECT_TRUE(weightRequest || row[3] == "FF 05 C6 4B FF FF") << row[3];
    const size_t kept = e.Received().size();
    EXPECT_EQ(row[4], hex(e.Received()) +
                          (e.received > kept ? " … +" + std::to_string(e.received - kept) : ""));
    ASSERT_EQ(outcomeNames.count(e.outcome), 1u) << diag::OutcomeName(e.outcome);
    EXPECT_EQ(row[5], outcomeNames.at(e.outcome));
    if (e.outcome == TOutcome::Answer) {
      EXPECT_TRUE(tenths.match(QString::fromStdString(row[6])).hasMatch()) << row[6];
      EXPECT_NEAR(QString::fromStdString(row[6]).toDouble(),
                  static_cast<double>(e.responseUs) / 1000,
                  0.0501);  // rounded to tenths
      if (weightRequest) {
        EXPECT_EQ(row[7], "вес 123.45, статус 02");
      } else {
        EXPECT_EQ(row[7].rfind("индикатор «123.45», лампы: ", 0), 0u) << row[7];
      }
    } else {
      EXPECT_TRUE(row[6].empty() || tenths.match(QString::fromStdString(row[6])).hasMatch())
          << row[6];
      EXPECT_EQ(row[7], "") << "a failed exchange means nothing";
    }
  }
  // Only the weight readings: a number for each weight, none for a failure.
  const auto weightRows = SaveAndRead(true);
  ASSERT_EQ(weightRows.size(), readings + 1);
  size_t numbers = 0;
  for (size_t i = 1; i < weightRows.size(); ++i) {
    ASSERT_EQ(weightRows[i].size(), 3u);
    if (weightRows[i][1].empty()) {
      EXPECT_NE(weightRows[i][2], diag::OutcomeName(TOutcome::Answer));
    } else {
      EXPECT_EQ(weightRows[i][1], "123.45");
      ++numbers;
    }
  }
  EXPECT_EQ(numbers, weights);
}

TEST_F(ExchangeLogTest, IoWindowExchanges) {
  StartSim(250ms);
  Form1->SpeedButton6Click();
  Form1->SpeedButton2Click();
  PollAndCompare(
      diag::TWindow::DInOut, [] { QTest::mouseClick(DInOutTest->BitBtn1, Qt::LeftButton); },
      [] { QTest::mouseClick(DInOutTest->BitBtn2, Qt::LeftButton); });
  // The statistics line counts this session's exchanges.
  const diag::TStats s = ExchangeLog->Store().Stats();
  EXPECT_EQ(s.exchanges, ExchangeLog->Store().Size());
  EXPECT_TRUE(ExchangeLog->StatsLabel->text().contains(
      QStringLiteral("Обменов: %1, ответов: %2").arg(s.exchanges).arg(s.answers)))
      << ExchangeLog->StatsLabel->text().toStdString();
}

TEST_F(ExchangeLogTest, ToolBarButtonOpensTheLogBesideATestWindow) {
  Form1->show();
  QToolButton* b = Form1->SpeedButton6;
  EXPECT_EQ(b->toolTip(), QStringLiteral("Журнал обмена"));
  EXPECT_EQ(b->accessibleName(), QStringLiteral("Журнал обмена"));
  EXPECT_EQ(b->size(), QSize(56, 50));
  EXPECT_GT(b->x(), Form1->SpeedButton4->x());
  EXPECT_LT(b->x(), Form1->SpeedButton5->x());
  QTest::mouseClick(Form1->SpeedButton1, Qt::LeftButton);
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_TRUE(ExchangeLog->isVisible());
  EXPECT_TRUE(FirstWin->isVisible());
}

// The log records from the program's start: the failures the weight window counted before the
// log was first opened are in it. «Вести журнал» stops and resumes the recording.
TEST_F(ExchangeLogTest, RecordsFromTheStartAndTheBoxStopsAndResumes) {
  StartSim(900ms);
  EXPECT_TRUE(ExchangeLog->Recording());
  EXPECT_TRUE(ExchangeLog->RecordBox->isChecked());
  Form1->SpeedButton1Click();
  QTest::mouseClick(FirstWin->Button1, Qt::LeftButton);
  ASSERT_TRUE(soak::RunUntil([] { return FirstWin->ColErrorCount() >= 3; }, 60s))
      << FirstWin->ColErrorCount();
  QTest::mouseClick(FirstWin->Button2, Qt::LeftButton);
  const uint32_t messages = FirstWin->ColMessageCount();
  const uint32_t errors = FirstWin->ColErrorCount();
  ASSERT_FALSE(ExchangeLog->isVisible());

  Form1->SpeedButton6Click();
  ASSERT_TRUE(ExchangeLog->isVisible());
  EXPECT_EQ(ExchangeLog->Store().Size(), messages);
  QTest::mouseClick(ExchangeLog->OnlyErrors, Qt::LeftButton);
  EXPECT_EQ(ExchangeLog->Table->model()->rowCount(), static_cast<int>(errors));
  const diag::TStats s = ExchangeLog->Store().Stats();
  EXPECT_EQ(s.exchanges, messages);
  EXPECT_EQ(s.failures, errors);
  EXPECT_TRUE(ExchangeLog->StatsLabel->text().contains(
      QStringLiteral("ошибок: %1 ").arg(errors)))
      << ExchangeLog->StatsLabel->text().toStdString();

  // Stopped, nothing is kept; resumed, the exchanges are kept again.
  const auto pollFor = [](uint32_t more) {
    const uint32_t until = FirstWin->ColMessageCount() + more;
    QTest::mouseClick(FirstWin->Button1, Qt::LeftButton);
    const bool polled = soak::RunUntil([&] { return FirstWin->ColMessageCount() >= until; }, 60s);
    QTest::mouseClick(FirstWin->Button2, Qt::LeftButton);
    return polled;
  };
  const size_t kept = ExchangeLog->Store().Size();
  ExchangeLog->RecordBox->click();
  EXPECT_FALSE(ExchangeLog->Recording());
  ASSERT_TRUE(pollFor(3));
  EXPECT_EQ(ExchangeLog->Store().Size(), kept);
  ExchangeLog->RecordBox->click();
  EXPECT_TRUE(ExchangeLog->Recording());
  ASSERT_TRUE(pollFor(3));
  EXPECT_GE(ExchangeLog->Store().Size(), kept + 2);
}

// Long run with a small store: the I/O window polls a terminal that fails now and then until
// the store has turned over many times, the table scrolled to the top (auto-scroll stopped);
// meanwhile the table is painted, rows selected and copied, the filter switched and the log
// saved, again and again. Rows never show another record: those kept read in order below those
// gone; a copy holds only kept rows; every save holds the records of its start, in order.
TEST_F(ExchangeLogTest, ASmallStoreFullPastCapacityWhileTheTableIsUsed) {
  constexpr size_t kCapacity = 50;
  kalmir::SimOptions o;
  o.net = kNet;
  o.io.modules = 4;
  o.io.pattern = kalmir::SimInputPattern::Count;
  o.keep_exchanges = 16;
  o.faults.cycle = {SimFault::NoAnswer, SimFault::BadChecksum, SimFault::Truncated,
                    SimFault::GarbageBefore};
  o.faults.every = 40;
  sim_ = std::make_unique<kalmir::KalmirSim>(o);
  std::string error;
  ASSERT_TRUE(sim_->Start(&error)) << error;
  UsePort(7, sim_->SlavePath());

  diag::TExchangeStore& store = ExchangeLog->Store();
  store.SetCapacity(kCapacity);
  Form1->SpeedButton6Click();
  QTableView* t = ExchangeLog->Table;
  const TExchangeModel& model = ExchangeLog->Model();
  QTest::mouseClick(ExchangeLog->PauseScroll, Qt::LeftButton);
  ASSERT_TRUE(ExchangeLog->PauseScroll->isChecked());
  Form1->SpeedButton2Click();
  QTest::mouseClick(DInOutTest->BitBtn1, Qt::LeftButton);

  const QString path = files_.filePath("журнал.csv");
  int round = 0, saves = 0, copies = 0, paints = 0;
  size_t goneSeen = 0;
  const auto clickRow = [&](int row, Qt::KeyboardModifiers modifiers) {
    if (row >= t->model()->rowCount()) return;
    const QRect r = t->visualRect(t->model()->index(row, TExchangeModel::ColOutcome));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, modifiers, r.center());
  };
  const auto step = [&] {
    t->scrollToTop();
    switch (round++ % 6) {
      case 0: {  // paint; the rows read in order, those gone only at the top
        t->viewport()->grab();
        ++paints;
        uint64_t last = 0;
        bool kept = false;
        for (int row = 0; row < model.rowCount(); ++row) {
          const diag::TExchange* e = model.Record(row);
          if (e == nullptr) {
            EXPECT_FALSE(kept) << "a gone row below a kept one, row " << row;
            EXPECT_EQ(t->model()->index(row, TExchangeModel::ColTime).data().toString(),
                      QStringLiteral("—"));
            ++goneSeen;
            continue;
          }
          if (kept) {
            EXPECT_GT(e->seq, last) << "row " << row;
          }
          last = e->seq;
          kept = true;
        }
        break;
      }
      case 1:
        clickRow(0, Qt::NoModifier);
        clickRow(6, Qt::ShiftModifier);
        break;
      case 2: {  // copy: only the rows still kept, each one whole
        QApplication::clipboard()->clear();
        QTest::mouseClick(ExchangeLog->CopyButton, Qt::LeftButton);
        const QStringList lines =
            QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_LE(lines.size(), t->selectionModel()->selectedRows().size());
        for (const QString& line : lines) {
          const QStringList fields = line.split(QLatin1Char('\t'));
          EXPECT_EQ(fields.size(), TExchangeModel::ColumnCount) << line.toStdString();
          EXPECT_NE(fields[TExchangeModel::ColTime], QStringLiteral("—"));
          EXPECT_FALSE(fields[TExchangeModel::ColOutcome].isEmpty()) << line.toStdString();
        }
        ++copies;
        break;
      }
      case 3:
        QTest::mouseClick(ExchangeLog->OnlyErrors, Qt::LeftButton);
        break;
      case 4: {  // save: the records of its start, numbered in a row
        const bool full = store.Size() == kCapacity;
        const uint64_t firstSeq = store.Size() > 0 ? store.At(0).seq : 0;
        const bool saved = ExchangeLog->SaveTo(path, false);
        EXPECT_TRUE(saved);
        if (!saved || !full) break;
        const auto rows = testsupport::ReadCsv(ReadFile(path));
        EXPECT_TRUE(rows.has_value());
        if (!rows) break;
        EXPECT_EQ(rows->size(), kCapacity + 1);
        for (size_t i = 1; i < rows->size(); ++i) {
          EXPECT_EQ((*rows)[i][0], std::to_string(firstSeq + i - 1)) << "row " << i;
        }
        ++saves;
        break;
      }
      default:
        QTest::keyClick(t, Qt::Key_Down, Qt::ShiftModifier);
        break;
    }
    return store.Dropped() >= 30 * kCapacity && saves >= 10 && copies >= 10;
  };
  EXPECT_TRUE(soak::RunUntil(step, 180s, 5ms))
      << "dropped " << store.Dropped() << ", saves " << saves << ", copies " << copies;
  QTest::mouseClick(DInOutTest->BitBtn2, Qt::LeftButton);
  EXPECT_GT(paints, 10);
  EXPECT_GT(goneSeen, 0u) << "no row was ever seen gone: the test did not reach its case";
  EXPECT_EQ(store.Size(), kCapacity);
  EXPECT_TRUE(boxes_.empty());
}

// A store filled by hand: two answers and two failures.
class ExchangeLogWindowTest : public testsupport::AppWindowsTest {
 protected:
  void SetUp() override {
    AppWindowsTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(dir_.isValid());
    Form1->SpeedButton6Click();
    const TOutcome outcomes[] = {TOutcome::Answer, TOutcome::NoAnswer, TOutcome::Answer,
                                 TOutcome::Checksum};
    uint64_t seq = 0;
    for (TOutcome o : outcomes) {
      diag::TExchange e;
      e.seq = seq++;
      e.time = diag::TWallClock::now();
      e.outcome = o;
      e.weight = NAN;
      e.bytes = {0xFF, kNet, 0xC3, 0xEF, 0xFF, 0xFF, 0x01};
      e.requestLength = 6;
      e.received = 1;
      if (o == TOutcome::Answer) {  // the payload of the answer: "вес 1.00, статус 02"
        e.bytes.insert(e.bytes.end(), {kNet, 0xC3, 0x00, 0x01, 0x00, 0x02});
        e.payloadLength = 6;
      }
      ExchangeLog->Store().Add(std::move(e));
    }
    ExchangeLog->Refresh();
  }
  QTemporaryDir dir_;
};

TEST_F(ExchangeLogWindowTest, FilterCopyAndClear) {
  QTableView* t = ExchangeLog->Table;
  ASSERT_EQ(t->model()->rowCount(), 4);
  QTest::mouseClick(ExchangeLog->OnlyErrors, Qt::LeftButton);
  ASSERT_EQ(t->model()->rowCount(), 2);
  for (int r = 0; r < 2; ++r) {
    const QString outcome = t->model()->index(r, TExchangeModel::ColOutcome).data().toString();
    EXPECT_NE(outcome, QStringLiteral("ответ")) << "failures read without colour";
    EXPECT_TRUE(t->model()->index(r, 0).data(Qt::BackgroundRole).isValid());
  }
  // A failure logged while filtered joins the rows; an answer does not.
  diag::TExchange late;
  late.seq = 10;
  late.outcome = TOutcome::Late;
  late.weight = NAN;
  ExchangeLog->Store().Add(late);
  diag::TExchange answer = late;
  answer.seq = 11;
  answer.outcome = TOutcome::Answer;
  ExchangeLog->Store().Add(answer);
  ExchangeLog->Refresh();
  EXPECT_EQ(t->model()->rowCount(), 3);
  QTest::mouseClick(ExchangeLog->OnlyErrors, Qt::LeftButton);
  EXPECT_EQ(t->model()->rowCount(), 6);

  // Copy: the selected rows, one line each, the columns separated by tabs.
  t->selectRow(1);
  t->selectionModel()->select(t->model()->index(3, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QTest::mouseClick(ExchangeLog->CopyButton, Qt::LeftButton);
  const QStringList lines =
      QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2);
  const QStringList first = lines[0].split(QLatin1Char('\t'));
  ASSERT_EQ(first.size(), TExchangeModel::ColumnCount);
  EXPECT_EQ(first[TExchangeModel::ColRequest], QStringLiteral("FF 05 C3 EF FF FF"));
  EXPECT_EQ(first[TExchangeModel::ColOutcome], QStringLiteral("нет ответа"));
  EXPECT_EQ(lines[1].split(QLatin1Char('\t'))[TExchangeModel::ColOutcome],
            QStringLiteral("ошибка контрольной суммы"));
  // Ctrl+C in the table copies the same.
  const QString copied = QApplication::clipboard()->text();
  QApplication::clipboard()->clear();
  ExchangeLog->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(ExchangeLog));
  t->setFocus();
  QTest::keyClick(t, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), copied);

  QTest::mouseClick(ExchangeLog->ClearButton, Qt::LeftButton);
  EXPECT_EQ(t->model()->rowCount(), 0);
  EXPECT_EQ(ExchangeLog->Store().Size(), 0u);
  EXPECT_TRUE(ExchangeLog->StatsLabel->text().startsWith(QStringLiteral("Обменов: 0,")));
}

// Records with request byte n for record n, all failed (the filter shows them too).
void AddNumbered(diag::TExchangeStore& store, uint64_t from, uint64_t to) {
  for (uint64_t n = from; n < to; ++n) {
    diag::TExchange e;
    e.seq = n;
    e.time = diag::TWallClock::now();
    e.outcome = TOutcome::NoAnswer;
    e.weight = NAN;
    e.bytes = {static_cast<uint8_t>(n)};
    e.requestLength = 1;
    store.Add(std::move(e));
  }
}

QString RequestOf(uint64_t n) {
  const uint8_t byte = static_cast<uint8_t>(n);
  return QString::fromStdString(diag::HexBytes(std::span(&byte, 1)));
}

// The full store drops its oldest records between two takes of the table: the rows of those
// show as gone, every other row its own record, in every role and in the copied text, with the
// filter off and on; and so after the store was cleared without the table being told.
TEST(ExchangeModel, RowsDroppedBetweenTakesShowAsGoneNeverAsOtherRecords) {
  for (const bool onlyFailures : {false, true}) {
    SCOPED_TRACE(onlyFailures ? "only failures" : "all");
    diag::TExchangeStore store(10);
    TExchangeModel model(store);
    model.SetOnlyFailures(onlyFailures);
    AddNumbered(store, 0, 10);
    model.Sync();
    ASSERT_EQ(model.rowCount(), 10);
    AddNumbered(store, 10, 16);  // records 0..5 dropped; the table still has them as rows
    ASSERT_EQ(model.rowCount(), 10);
    const auto expectRows = [&](int gone) {
      for (int row = 0; row < model.rowCount(); ++row) {
        SCOPED_TRACE(row);
        const QString request = model.index(row, TExchangeModel::ColRequest).data().toString();
        const QString text = model.RowText(row);
        if (row < gone) {
          EXPECT_EQ(model.Record(row), nullptr);
          EXPECT_TRUE(request.isEmpty()) << request.toStdString();
          EXPECT_EQ(model.index(row, TExchangeModel::ColTime).data().toString(),
                    QStringLiteral("—"));
          EXPECT_FALSE(model.index(row, 0).data(Qt::BackgroundRole).isValid());
          EXPECT_FALSE(text.contains(QStringLiteral("нет ответа"))) << text.toStdString();
        } else {
          ASSERT_NE(model.Record(row), nullptr);
          EXPECT_EQ(model.Record(row)->seq, static_cast<uint64_t>(row));
          EXPECT_EQ(request, RequestOf(static_cast<uint64_t>(row)));
          EXPECT_TRUE(text.contains(QStringLiteral("нет ответа")));
        }
      }
    };
    expectRows(6);
    // Taken in: the gone rows leave, the rest follow.
    model.Sync();
    ASSERT_EQ(model.rowCount(), 10);
    EXPECT_EQ(model.index(0, TExchangeModel::ColRequest).data().toString(), RequestOf(6));
    EXPECT_EQ(model.index(9, TExchangeModel::ColRequest).data().toString(), RequestOf(15));
    store.Clear();
    expectRows(10);
  }
}

// An answer the window did not decode reads as such in its row and in the statistics line, and
// is not drawn as a failure.
TEST_F(ExchangeLogWindowTest, AnAnswerTheWindowDidNotDecodeReadsAsSuch) {
  diag::TExchange e;
  e.seq = 4;
  e.time = diag::TWallClock::now();
  e.outcome = TOutcome::Undecoded;
  e.responseUs = 1500;
  e.weight = NAN;
  e.bytes = {0xFF, kNet, 0xC3, 0xEF, 0xFF, 0xFF, kNet, 0xC3, 0x45};
  e.requestLength = 6;
  e.payloadLength = 3;
  ExchangeLog->Store().Add(std::move(e));
  ExchangeLog->Refresh();
  const QAbstractItemModel* m = ExchangeLog->Table->model();
  ASSERT_EQ(m->rowCount(), 5);
  EXPECT_EQ(m->index(4, TExchangeModel::ColOutcome).data().toString(),
            QStringLiteral("ответ не разобран"));
  EXPECT_TRUE(m->index(4, TExchangeModel::ColMeaning).data().toString().isEmpty());
  EXPECT_FALSE(m->index(4, 0).data(Qt::BackgroundRole).isValid());
  const QString stats = ExchangeLog->StatsLabel->text();
  EXPECT_TRUE(stats.startsWith(QStringLiteral("Обменов: 5, ответов: 3, ошибок: 2")))
      << stats.toStdString();
  EXPECT_TRUE(stats.contains(QStringLiteral("ответов не разобрано: 1"))) << stats.toStdString();
}

// Counts the events of one type that reach a widget.
class EventCounter : public QObject {
 public:
  EventCounter(QObject* target, QEvent::Type type, int* count) : type_(type), count_(count) {
    target->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == type_) ++*count_;
    return false;
  }

 private:
  QEvent::Type type_;
  int* count_;
};

// While records keep coming the table takes them in once every busy ticks; records that come
// after a quiet tick or before one, at once.
TEST(RefreshPace, ShowsAtOnceAfterQuietAndSparinglyWhileBusy) {
  struct Case {
    const char* name;
    const char* arrivals;  // per tick: '+' records came since the tick before, '.' none
    const char* synced;    // per tick: 'S' the table takes them in
  } const cases[] = {
      {"nothing comes", "......", "......"},
      {"one request by hand", "..+...", "..S..."},
      {"a steady stream", "++++++++++", "S...S...S."},
      {"the stream ends: its rest at the first quiet tick", "+++.....", "S..S...."},
      {"a slow poll, every other tick", "+.+.+.+.", "S.S.S.S."},
      {"a pause, then a stream again", "++......+++++", "S.S.....S...S"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRefreshPace pace(4);
    bool unshown = false;
    std::string got;
    for (const char* a = c.arrivals; *a != 0; ++a) {
      if (*a == '+') unshown = true;
      const bool sync = pace.Tick(*a == '+', unshown);
      if (sync) unshown = false;
      got += sync ? 'S' : '.';
    }
    EXPECT_EQ(got, c.synced);
  }
}

TEST_F(ExchangeLogWindowTest, TheTimerTakesInNewRecords) {
  QTableView* t = ExchangeLog->Table;
  ASSERT_EQ(t->model()->rowCount(), 4);
  diag::TExchange e;
  e.seq = 20;
  e.outcome = TOutcome::NoAnswer;
  e.weight = NAN;
  ExchangeLog->Store().Add(e);
  EXPECT_TRUE(QTest::qWaitFor([&] { return t->model()->rowCount() == 5; }, 5000));
  EXPECT_TRUE(ExchangeLog->StatsLabel->text().contains(QStringLiteral("Обменов: 5,")))
      << ExchangeLog->StatsLabel->text().toStdString();
  // A new session starts the statistics afresh without a record: the line follows.
  ExchangeLog->Store().StartSession(21);
  EXPECT_TRUE(QTest::qWaitFor(
      [] { return ExchangeLog->StatsLabel->text().startsWith(QStringLiteral("Обменов: 0,")); },
      5000))
      << ExchangeLog->StatsLabel->text().toStdString();
}

// New statistics repaint the line alone: the window is laid out anew only when the text needs
// another height. The context menu copies the text.
TEST_F(ExchangeLogWindowTest, NewStatisticsLayOutNothingUntilTheyNeedMoreRoom) {
  ExchangeLog->resize(900, 520);
  TStatsLine* line = ExchangeLog->StatsLabel;
  QWidget* page = line->parentWidget();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(ExchangeLog));
  line->setText(QStringLiteral("Обменов: 999, ответов: 999, ошибок: 0"));
  QApplication::processEvents();
  int layouts = 0;
  EventCounter counter(page, QEvent::LayoutRequest, &layouts);
  for (int i = 0; i < 5; ++i) {
    line->setText(QStringLiteral("Обменов: %1, ответов: %1, ошибок: 0").arg(1000 + i));
    QApplication::processEvents();
  }
  EXPECT_EQ(layouts, 0);
  EXPECT_EQ(line->accessibleDescription(), line->text());
  const int oneLine = line->height();

  QString longText;
  for (int i = 0; i < 60; ++i) longText += QStringLiteral("ответ после тайм-аута: %1; ").arg(i);
  line->setText(longText);
  EXPECT_TRUE(QTest::qWaitFor([&] { return line->height() > 2 * oneLine; }, 5000))
      << line->height() << " against " << oneLine;
  EXPECT_GT(layouts, 0);

  // A text laid out at another width gets the height it needs at this one.
  const QString shortText = QStringLiteral("Обменов: 7, ответов: 7, ошибок: 0");
  line->setText(shortText);
  ASSERT_TRUE(QTest::qWaitFor([&] { return line->height() == oneLine; }, 5000));
  ExchangeLog->resize(1800, 520);
  QString wide = shortText;
  while (line->fontMetrics().horizontalAdvance(wide) < 1200) wide += QStringLiteral(", ошибок: 0");
  line->setText(wide);  // one line at this width, more at 500
  QApplication::processEvents();
  ExchangeLog->resize(500, 520);
  EXPECT_TRUE(QTest::qWaitFor([&] { return line->height() == line->heightForWidth(line->width()); },
                              5000))
      << line->height() << " against " << line->heightForWidth(line->width());
  EXPECT_GT(line->height(), oneLine);
  line->setText(longText);

  ASSERT_EQ(line->actions().size(), 1);
  QApplication::clipboard()->clear();
  line->actions()[0]->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), longText);
}

// The columns scroll sideways with the bar under the table: shown when they do not fit, and
// the same position as the view's own.
TEST_F(ExchangeLogWindowTest, ColumnsScrollSidewaysWithTheBarUnderTheTable) {
  QScrollBar* bar = ExchangeLog->HScroll;
  QScrollBar* inner = ExchangeLog->Table->horizontalScrollBar();
  EXPECT_EQ(bar->accessibleName(), QStringLiteral("Прокрутка столбцов"));
  QTableView* t = ExchangeLog->Table;
  ExchangeLog->resize(500, 400);  // in one step, as a window restored or snapped
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, 5000));
  QApplication::processEvents();
  EXPECT_EQ(t->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->maximum(), inner->maximum());
  EXPECT_EQ(bar->pageStep(), inner->pageStep());
  EXPECT_EQ(bar->singleStep(), inner->singleStep());
  // It has its room under the table, and the table's last row can still be scrolled to.
  EXPECT_EQ(bar->height(), bar->sizeHint().height());
  EXPECT_GT(bar->y(), t->geometry().bottom());
  t->scrollToBottom();
  const QRect last = t->visualRect(t->model()->index(t->model()->rowCount() - 1, 0));
  EXPECT_TRUE(t->viewport()->rect().contains(last)) << last.y() << " " << t->viewport()->height();
  bar->setValue(bar->maximum());
  EXPECT_EQ(inner->value(), inner->maximum());
  EXPECT_EQ(ExchangeLog->Table->horizontalHeader()->offset(), inner->maximum());
  inner->setValue(0);  // the view scrolled by keys or the wheel
  EXPECT_EQ(bar->value(), 0);

  ExchangeLog->resize(1600, 400);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->isVisible(); }, 5000));
}

// The time column reads as the local time of each record with its milliseconds, also when the
// rows go back and forth between seconds, and across midnight and the turn of a year.
TEST_F(ExchangeLogWindowTest, TimeColumnIsTheLocalTimeOfEachRecord) {
  const qint64 kTimes[] = {1700000000123, 1700000000999, 1700000001000, 1700000000500,
                           1700000001001, 1704067199999, 1704067200000, 1711846799999,
                           1711846800000, 1700006399007, 1000};
  ExchangeLog->ClearLog();
  uint64_t seq = 100;
  for (qint64 ms : kTimes) {
    diag::TExchange e;
    e.seq = seq++;
    e.time = diag::TWallClock::time_point(std::chrono::milliseconds(ms));
    e.weight = NAN;
    ExchangeLog->Store().Add(std::move(e));
  }
  ExchangeLog->Refresh();
  const QAbstractItemModel* m = ExchangeLog->Table->model();
  ASSERT_EQ(m->rowCount(), static_cast<int>(std::size(kTimes)));
  // Twice: the second pass reads the rows in the other order.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < m->rowCount(); ++i) {
      const int row = pass == 0 ? i : m->rowCount() - 1 - i;
      EXPECT_EQ(m->index(row, TExchangeModel::ColTime).data().toString(),
                QDateTime::fromMSecsSinceEpoch(kTimes[row]).toString(QStringLiteral("HH:mm:ss.zzz")))
          << row;
    }
  }
}

TEST_F(ExchangeLogWindowTest, SaveWritesTheWholeFileOrNothing) {
  const QString good = dir_.filePath("log.csv");
  ASSERT_TRUE(ExchangeLog->SaveTo(good, false));
  const auto rows = testsupport::ReadCsv(ReadFile(good));
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(rows->size(), 5u);
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{QStringLiteral("log.csv")})
      << "nothing is left beside the file";
  EXPECT_TRUE(boxes_.empty());

  // A folder that cannot be written (as root, permissions stop nothing): under a regular file,
  // and a folder that does not exist.
  QFile plain(dir_.filePath("plain"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  for (const QString& bad : {dir_.filePath("plain/log.csv"), dir_.filePath("missing/log.csv")}) {
    SCOPED_TRACE(bad.toStdString());
    boxes_.clear();
    EXPECT_FALSE(ExchangeLog->SaveTo(bad, false));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].kind, dialogs::Kind::Error);
    EXPECT_EQ(boxes_[0].text, QStringLiteral("Не могу сохранить файл!"));
    EXPECT_TRUE(boxes_[0].detail.contains(bad));
    EXPECT_FALSE(QFile::exists(bad));
  }
  // A file saved over keeps its old content until the new one is complete; then it is replaced.
  ExchangeLog->Store().Clear();
  ASSERT_TRUE(ExchangeLog->SaveTo(good, false));
  EXPECT_EQ(testsupport::ReadCsv(ReadFile(good))->size(), 1u);
}

// Polling goes on while a save runs (its progress dialog lets events through between the
// steps it writes in): the full store drops records meanwhile. The file holds exactly the
// records the log held when the save began, or, when the drops overtook the save, the box says
// so and nothing is saved.
TEST_F(ExchangeLogWindowTest, ASaveHoldsTheRecordsOfItsStartWhileRecordsKeepComing) {
  constexpr size_t kCapacity = 5000;
  const struct {
    const char* name;
    size_t perWrite;  // records that come while each step is written
    bool saved;
  } cases[] = {{"a few come", 300, true}, {"the store turns over", kCapacity, false}};
  const QString path = dir_.filePath("log.csv");
  diag::TExchangeStore& store = ExchangeLog->Store();
  store.SetCapacity(kCapacity);
  uint64_t next = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(path);
    AddNumbered(store, next, next + kCapacity + 50);
    next += kCapacity + 50;
    ASSERT_EQ(store.Size(), kCapacity);
    const uint64_t firstSeq = store.At(0).seq;
    ExchangeLog->SetWriteCall([&](int fd, const void* data, size_t size) {
      AddNumbered(store, next, next + c.perWrite);
      next += c.perWrite;
      return ::write(fd, data, size);
    });
    boxes_.clear();
    EXPECT_EQ(ExchangeLog->SaveTo(path, false), c.saved);
    ExchangeLog->SetWriteCall({});
    if (c.saved) {
      EXPECT_TRUE(boxes_.empty());
      const auto rows = testsupport::ReadCsv(ReadFile(path));
      ASSERT_TRUE(rows.has_value());
      ASSERT_EQ(rows->size(), kCapacity + 1);
      for (size_t i = 1; i < rows->size(); ++i) {
        ASSERT_EQ((*rows)[i][0], std::to_string(firstSeq + i - 1)) << "row " << i;
      }
    } else {
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_EQ(boxes_[0].text, QStringLiteral("Не могу сохранить файл!"));
      EXPECT_TRUE(boxes_[0].detail.startsWith(path + QStringLiteral(": ")));
      EXPECT_TRUE(boxes_[0].detail.contains(QStringLiteral("отброс")))
          << boxes_[0].detail.toStdString();
      EXPECT_FALSE(QFile::exists(path));
    }
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), c.saved ? 1 : 0);
  }
}

// Puts the local time of day at `ms` since the epoch near `timeOfDay` (to the second) with a
// time zone of a fixed offset from UTC; the zone in force before comes back on destruction.
class LocalTimeOfDay {
 public:
  static constexpr qint64 kDayS = 24 * 60 * 60;

  LocalTimeOfDay(qint64 ms, QTime timeOfDay)
      : old_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
    const qint64 utcS = ms / 1000 % kDayS;
    offsetS_ = ((timeOfDay.msecsSinceStartOfDay() / 1000 - utcS) % kDayS + kDayS) % kDayS;
    if (offsetS_ > kDayS / 2) offsetS_ -= kDayS;
    // POSIX counts the offset west of Greenwich: local time is UTC minus it.
    const qint64 west = -offsetS_;
    const qint64 a = std::abs(west);
    qputenv("TZ", QStringLiteral("QQQ%1%2:%3:%4")
                      .arg(west < 0 ? QStringLiteral("-") : QStringLiteral("+"))
                      .arg(a / 3600, 2, 10, QLatin1Char('0'))
                      .arg(a / 60 % 60, 2, 10, QLatin1Char('0'))
                      .arg(a % 60, 2, 10, QLatin1Char('0'))
                      .toLatin1());
    ::tzset();
  }
  ~LocalTimeOfDay() {
    if (had_) {
      qputenv("TZ", old_);
    } else {
      qunsetenv("TZ");
    }
    ::tzset();
  }
  LocalTimeOfDay(const LocalTimeOfDay&) = delete;
  LocalTimeOfDay& operator=(const LocalTimeOfDay&) = delete;

  // Seconds since local midnight at `ms` since the epoch.
  qint64 SecondOfDay(qint64 ms) const { return ((ms / 1000 + offsetS_) % kDayS + kDayS) % kDayS; }

 private:
  QByteArray old_;
  bool had_;
  qint64 offsetS_ = 0;  // local time minus UTC
};

// The weight chart at the window's default size: the weight in one colour with failures as
// gaps; a time axis with labels at round times, none over another, with room under the plot;
// the axis spans the readings until five minutes are collected, then the last five minutes.
// The time of day is fixed, and the readings cross midnight on purpose: the axis reads on from
// 23:59 to 00:00.
TEST_F(ExchangeLogWindowTest, TheWeightChartReadsAtTheDefaultSize) {
  const struct {
    const char* name;
    int seconds;        // of readings, ten a second, up to now
    QTime lastReading;  // the local time of day of the last one
  } cases[] = {{"a fresh log", 20, QTime(12, 0, 5)},
               {"ten minutes", 600, QTime(12, 3, 0)},
               {"a fresh log across midnight", 20, QTime(0, 0, 8)},
               {"ten minutes across midnight", 600, QTime(0, 2, 30)}};
  constexpr qint64 kSpanMs = 5 * 60 * 1000;
  ExchangeLog->Tabs->setCurrentWidget(ExchangeLog->ChartView);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(ExchangeLog));
  QChart* chart = ExchangeLog->Chart();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExchangeLog->ClearLog();
    const qint64 end = QDateTime::currentMSecsSinceEpoch();
    const LocalTimeOfDay zone(end, c.lastReading);
    const bool acrossMidnight = c.lastReading < QTime(1, 0);
    std::vector<qint64> times;
    uint64_t seq = 0;
    for (int i = c.seconds * 10; i >= 0; --i) {
      diag::TExchange e;
      e.seq = seq++;
      const qint64 ms = end - i * 100;
      e.time = diag::TWallClock::time_point(std::chrono::milliseconds(ms));
      const bool failed = i % 37 == 0;
      const bool late = !failed && i % 53 == 0;  // keeps the weight it said, and is a failure
      e.outcome = failed ? TOutcome::NoAnswer : late ? TOutcome::Late : TOutcome::Answer;
      e.weight = failed ? NAN : late ? 999.0f : static_cast<float>(100 + 20 * std::sin(i / 30.0));
      if (!failed && !late) times.push_back(ms);
      ExchangeLog->Store().Add(std::move(e));
    }
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    ExchangeLog->UpdateChart();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QApplication::processEvents();

    // One colour; a run of readings per stretch between failures.
    const auto series = chart->series();
    ASSERT_GE(series.size(), 2);
    size_t points = 0;
    for (QAbstractSeries* s : series) {
      auto* line = qobject_cast<QLineSeries*>(s);
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(line->pen().color(), static_cast<QLineSeries*>(series[0])->pen().color());
      points += static_cast<size_t>(line->count());
      for (const QPointF& p : line->points()) EXPECT_LT(p.y(), 999.0) << "a late answer drawn";
    }
    const auto since = [&](qint64 from) {
      return static_cast<size_t>(std::count_if(times.begin(), times.end(),
                                               [&](qint64 t) { return t >= from; }));
    };
    EXPECT_GE(points, since(after - kSpanMs));
    EXPECT_LE(points, since(before - kSpanMs));

    // The axis: from the first reading shown to now.
    const QList<QAbstractAxis*> axes = chart->axes(Qt::Horizontal);
    ASSERT_EQ(axes.size(), 1);
    auto* time = qobject_cast<QCategoryAxis*>(axes[0]);
    ASSERT_NE(time, nullptr);
    EXPECT_TRUE(time->isVisible());
    EXPECT_TRUE(time->labelsVisible());
    EXPECT_GE(time->max(), static_cast<double>(before));
    EXPECT_LE(time->max(), static_cast<double>(after));
    if (c.seconds * 1000 < kSpanMs) {
      EXPECT_EQ(time->min(), static_cast<double>(times.front()));
    } else {
      EXPECT_EQ(time->max() - time->min(), static_cast<double>(kSpanMs));
    }

    // Labels at round times, one step apart, each within the plot, none over the next; room
    // under the plot for them and the axis title.
    const QStringList labels = time->categoriesLabels();
    ASSERT_GE(labels.size(), 3) << labels.join(QLatin1Char(' ')).toStdString();
    const QFontMetricsF metrics(time->labelsFont());
    const QRectF plot = chart->plotArea();
    const double y = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical)[0])->min();
    std::vector<double> at;
    std::vector<qint64> seconds;  // since the local midnight before the first label
    for (const QString& label : labels) {
      SCOPED_TRACE(label.toStdString());
      const QTime t = QTime::fromString(label, QStringLiteral("HH:mm:ss"));
      ASSERT_TRUE(t.isValid());
      // Each label names the local time of the place it stands at.
      const double value = time->endValue(label);
      EXPECT_EQ(t.msecsSinceStartOfDay() / 1000, zone.SecondOfDay(static_cast<qint64>(value)));
      qint64 second = t.msecsSinceStartOfDay() / 1000;
      if (!seconds.empty() && second < seconds.back()) second += LocalTimeOfDay::kDayS;
      seconds.push_back(second);
      at.push_back(chart->mapToPosition(QPointF(value, y)).x());
      EXPECT_GE(at.back() - metrics.horizontalAdvance(label) / 2, 0);
      EXPECT_LE(at.back() + metrics.horizontalAdvance(label) / 2, chart->size().width());
    }
    const qint64 step = seconds[1] - seconds[0];
    ASSERT_GT(step, 0);
    if (acrossMidnight) {
      EXPECT_TRUE(labels.front().startsWith(QStringLiteral("23:"))) << labels.front().toStdString();
      EXPECT_TRUE(labels.contains(QStringLiteral("00:00:00")))
          << labels.join(QLatin1Char(' ')).toStdString();
    }
    for (qsizetype i = 0; i < labels.size(); ++i) {
      const auto k = static_cast<size_t>(i);
      EXPECT_EQ(seconds[k] % step, 0) << labels[i].toStdString();
      if (i == 0) continue;
      EXPECT_EQ(seconds[k] - seconds[k - 1], step);
      const double halves =
          (metrics.horizontalAdvance(labels[i]) + metrics.horizontalAdvance(labels[i - 1])) / 2;
      EXPECT_GT(at[k] - at[k - 1], halves) << "labels over each other";
    }
    EXPECT_LE(plot.bottom() + 2 * metrics.height(), chart->size().height());
    EXPECT_GE(plot.width(), ExchangeLog->width() / 2);
  }
}

// A change of the local time's offset (summer time begins, or the zone is changed) renames the
// time labels, although their places stay: whole minutes an hour apart stand at the same instants.
TEST_F(ExchangeLogWindowTest, TheTimeLabelsFollowAChangeOfTheLocalTimesOffset) {
  ExchangeLog->Tabs->setCurrentWidget(ExchangeLog->ChartView);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(ExchangeLog));
  const qint64 end = QDateTime::currentMSecsSinceEpoch();
  for (int i = 600; i >= 0; --i) {
    diag::TExchange e;
    e.seq = static_cast<uint64_t>(600 - i);
    e.time = diag::TWallClock::time_point(std::chrono::milliseconds(end - i * 100));
    e.outcome = TOutcome::Answer;
    e.weight = 100.0f;
    ExchangeLog->Store().Add(std::move(e));
  }
  auto* time = qobject_cast<QCategoryAxis*>(ExchangeLog->Chart()->axes(Qt::Horizontal)[0]);
  ASSERT_NE(time, nullptr);
  for (const QTime lastReading : {QTime(10, 0, 0), QTime(11, 0, 0)}) {
    SCOPED_TRACE(lastReading.toString().toStdString());
    const LocalTimeOfDay zone(end, lastReading);
    ExchangeLog->UpdateChart();
    const QStringList labels = time->categoriesLabels();
    ASSERT_GE(labels.size(), 2);
    for (const QString& label : labels) {
      const QTime t = QTime::fromString(label, QStringLiteral("HH:mm:ss"));
      EXPECT_EQ(t.msecsSinceStartOfDay() / 1000,
                zone.SecondOfDay(static_cast<qint64>(time->endValue(label))))
          << label.toStdString();
    }
  }
}

// Answers the next file dialog as the user does: notes the name it proposes, types `path` into
// its name field and presses Enter. A dialog that never comes is reported once the deadline
// has passed, and whatever modal box runs then is closed so the test goes on.
class FileDialogAnswer : public QObject {
 public:
  explicit FileDialogAnswer(const QString& path) : path_(path) {
    deadline_.start();
    connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
    timer_.start(10);
  }
  bool answered() const { return answered_; }
  const QString& proposed() const { return proposed_; }

 private:
  void Look() {
    QWidget* modal = QApplication::activeModalWidget();
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) {
      if (deadline_.elapsed() > 10000) {
        timer_.stop();
        if (modal != nullptr) modal->close();
      }
      return;
    }
    timer_.stop();
    const QStringList files = dialog->selectedFiles();
    proposed_ = files.isEmpty() ? QString() : QFileInfo(files[0]).fileName();
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name == nullptr) {
      dialog->reject();
      return;
    }
    name->setText(path_);
    QTest::keyClick(name, Qt::Key_Return);
    answered_ = true;
  }

  QString path_;
  QTimer timer_;
  QElapsedTimer deadline_;
  bool answered_ = false;
  QString proposed_;
};

// «Сохранить…» from the user's side: «Что сохранить» picks the exchange log or the weight
// readings, the file dialog proposes a name for each, and the file holds what was picked.
// «Отмена» of the progress box ends the save with nothing written and no box.
TEST_F(ExchangeLogWindowTest, SaveButtonWritesWhatIsChosenUnderTheNameGiven) {
  const struct {
    int what;
    const char* item;
    const char* proposed;
    const char* header;
  } cases[] = {
      {0, "журнал обмена", "журнал.csv",
       "№,время,окно,запрос,ответ,результат,\"время ответа, мс\",значение"},
      {1, "показания веса", "вес.csv", "время,вес,результат"},
  };
  ASSERT_TRUE(QTest::qWaitForWindowExposed(ExchangeLog));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    ExchangeLog->SaveWhat->setCurrentIndex(c.what);
    EXPECT_EQ(ExchangeLog->SaveWhat->currentText(), QString::fromUtf8(c.item));
    const QString path = dir_.filePath(QStringLiteral("saved-%1.csv").arg(c.what));
    FileDialogAnswer answer(path);
    QTest::mouseClick(ExchangeLog->SaveButton, Qt::LeftButton);
    ASSERT_TRUE(answer.answered()) << "no file dialog";
    EXPECT_EQ(answer.proposed(), QString::fromUtf8(c.proposed));
    const std::string text = ReadFile(path);
    EXPECT_EQ(text.substr(0, text.find("\r\n")), c.header);
    const auto rows = testsupport::ReadCsv(text);
    ASSERT_TRUE(rows.has_value());
    if (c.what == 0) {
      EXPECT_EQ(rows->size(), 5u) << "the header and the four records";
    }
  }
  EXPECT_TRUE(boxes_.empty());

  // «Отмена» in the progress box, shown as it is once a save takes longer than a moment: the
  // save stops at the end of the step being written (a log of several steps).
  AddNumbered(ExchangeLog->Store(), 100, 5100);
  const QString path = dir_.filePath(QStringLiteral("cancelled.csv"));
  bool clicked = false;
  ExchangeLog->SetWriteCall([&](int fd, const void* data, size_t size) {
    auto* progress = ExchangeLog->findChild<QProgressDialog*>(QStringLiteral("SaveProgress"));
    if (progress != nullptr && !clicked) {
      progress->show();
      for (QPushButton* b : progress->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("Отмена")) {
          QTest::mouseClick(b, Qt::LeftButton);
          clicked = true;
        }
      }
    }
    return ::write(fd, data, size);
  });
  ExchangeLog->SaveWhat->setCurrentIndex(0);
  FileDialogAnswer answer(path);
  QTest::mouseClick(ExchangeLog->SaveButton, Qt::LeftButton);
  ExchangeLog->SetWriteCall({});
  ASSERT_TRUE(answer.answered());
  EXPECT_TRUE(clicked) << "no progress box with «Отмена»";
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), 2) << "only the two saved before";
  EXPECT_TRUE(boxes_.empty());
}

// A full disk is named in the error box by the system's reason, whether the disk takes nothing
// or part of a write (the file system hands back a short count first), and a file saved over
// keeps its old content.
TEST_F(ExchangeLogWindowTest, AFullDiskIsNamedInTheErrorBox) {
  const QString path = dir_.filePath("log.csv");
  // The progress box is gone when the error box comes, so that its own timer cannot show it
  // over the error box.
  bool progressThere = false;
  dialogs::SetObserver([&](const dialogs::Shown& box) {
    boxes_.push_back(box);
    progressThere = ExchangeLog->findChild<QProgressDialog*>(QStringLiteral("SaveProgress"));
  });
  for (const size_t room : {size_t{0}, size_t{100}}) {
    SCOPED_TRACE(room);
    {
      QFile old(path);
      ASSERT_TRUE(old.open(QIODevice::WriteOnly));
      old.write("old");
    }
    size_t left = room;
    ExchangeLog->SetWriteCall([&left](int fd, const void* data, size_t size) -> ssize_t {
      if (left == 0) {
        errno = ENOSPC;
        return -1;
      }
      const ssize_t n = ::write(fd, data, std::min(size, left));
      if (n > 0) left -= static_cast<size_t>(n);
      return n;
    });
    boxes_.clear();
    progressThere = true;
    EXPECT_FALSE(ExchangeLog->SaveTo(path, false));
    EXPECT_FALSE(progressThere);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].kind, dialogs::Kind::Error);
    EXPECT_EQ(boxes_[0].text, QStringLiteral("Не могу сохранить файл!"));
    EXPECT_EQ(boxes_[0].detail, path + QStringLiteral(": ") +
                                    QString::fromLocal8Bit(::strerror(ENOSPC)));
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{QStringLiteral("log.csv")});
  }
  ExchangeLog->SetWriteCall({});
  EXPECT_TRUE(ExchangeLog->SaveTo(path, false));
}

}  // namespace

// The check report of a session with the simulated terminal failing in turn: the weight window
// polls, then the I/O window writes its outputs and reads them back; the report's counts equal
// the terminal's own records of the same requests. The report made from the log window's
// «Отчёт…» and «Печать…», read back from the PDF as text: the figures and the verdict are
// there, a failure list of several pages breaks between rows, and a save that cannot be made
// says why and leaves nothing.

#include <errno.h>
#include <string.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/Exchange.h"
#include "forms/diagnostics/ExchangeLog.h"
#include "forms/dinout/UnitDInOut.h"
#include "forms/report/ReportDialog.h"
#include "forms/report/ReportUi.h"
#include "forms/report/ReportWriter.h"
#include "forms/settings/Port_P.h"
#include "forms/shell/AboutUnit.h"
#include "forms/shell/Language.h"
#include "forms/shell/Main.h"
#include "forms/weight/UnitFirstWin.h"
#include "report/CheckReport.h"
#include "tests/e2e/soak_support.h"
#include "tests/support/AppWindowsFixture.h"
#include "tests/support/FileSizeLimit.h"
#include "tools/kalmir-sim/KalmirSim.h"

namespace {

using diag::TOutcome;
using diag::TWindow;
using kalmir::SimFault;
using namespace std::chrono_literals;

constexpr uint8_t kNet = 5;

// What the log says of an exchange the terminal gave this fault (a delay within the time-out is
// an answer in time).
TOutcome Expected(SimFault f) {
  switch (f) {
    case SimFault::NoAnswer:
      return TOutcome::NoAnswer;
    case SimFault::BadChecksum:
      return TOutcome::Checksum;
    case SimFault::Truncated:
      return TOutcome::Broken;
    case SimFault::Flood:
      return TOutcome::Overflow;
    default:
      return TOutcome::Answer;
  }
}

// The answer's payload in what the terminal wrote: the frame from its start marker on.
std::vector<uint8_t> ReplyPayload(const std::vector<uint8_t>& reply) {
  size_t start = 0;
  while (start < reply.size() && reply[start] != 0xFF) ++start;
  return report::RequestPayload(std::span(reply).subspan(start));
}

// The PDF's text as pdftotext lays it out, one string per page.
QStringList PdfPages(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
  QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
  if (!pages.isEmpty() && pages.back().trimmed().isEmpty()) pages.removeLast();
  return pages;
}

// The PDF's text in the order it was drawn, the pages' footers taken out, one string.
QString PdfDrawnText(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), path, QStringLiteral("-")});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
  QString text = QString::fromUtf8(p.readAllStandardOutput());
  text.remove(QRegularExpression(QStringLiteral("Страница \\d+ из \\d+")));
  return text;
}

QString WithoutSpaces(QString s) {
  s.remove(QRegularExpression(QStringLiteral("\\s")));
  return s;
}

class ReportSessionTest : public testsupport::AppWindowsTest {
 protected:
  static QTemporaryDir& Config() {
    static QTemporaryDir dir;
    return dir;
  }

  void SetUp() override {
    // The remembered fields go to a settings file of the test program's own (the settings
    // find their folder once per process).
    ASSERT_TRUE(Config().isValid());
    setenv("XDG_CONFIG_HOME", Config().path().toLocal8Bit().constData(), 1);
    ASSERT_TRUE(files_.isValid());
    AppWindowsTest::SetUp();
    if (HasFatalFailure()) return;
    Form3->PortParametrs.NetNum = kNet;
    kalmir::SimOptions o;
    o.net = kNet;
    o.weight.value = 12345;
    o.weight.decimals = 2;
    o.io.modules = 4;
    o.io.pattern = kalmir::SimInputPattern::Count;
    auto& f = o.faults;
    f.cycle = {SimFault::NoAnswer,      SimFault::BadChecksum, SimFault::Truncated, SimFault::Flood,
               SimFault::GarbageBefore, SimFault::Delay,       SimFault::Split};
    f.every = 2;
    f.delay = 60ms;
    f.split_gap = 30ms;
    f.flood_bytes = 1024;
    sim_ = std::make_unique<kalmir::KalmirSim>(o);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    UsePort(7, sim_->SlavePath());
  }
  void TearDown() override {
    report_ui::SetHooks({});
    AppWindowsTest::TearDown();
    sim_.reset();
  }

  // The report dialog filled in and accepted, the PDF saved under path.
  void HookDialogAndPath(const QString& path) {
    report_ui::THooks hooks;
    hooks.runDialog = [](QDialog& d) {
      auto& dialog = static_cast<TReportDialog&>(d);
      dialog.SerialEdit->setText(QStringLiteral("ИНВ-0042"));
      dialog.CustomerEdit->setText(QStringLiteral("Элеватор «Северный»"));
      dialog.EngineerEdit->setText(QStringLiteral("Петров П. П."));
      dialog.CommentEdit->setPlainText(QStringLiteral("Проверка после ремонта"));
      dialog.accept();
      return true;
    };
    hooks.choosePath = [path](QWidget*, const QString&) { return path; };
    report_ui::SetHooks(hooks);
  }

  // Requests of a command the terminal answered completely so far.
  size_t Answered(uint8_t command) const {
    size_t n = 0;
    for (const kalmir::SimExchange& s : sim_->Exchanges())
      n += s.payload.size() >= 2 && s.payload[1] == command && s.answered ? 1 : 0;
    return n;
  }

  // The weight window polls through the terminal's fault cycle; then the I/O window writes
  // outputs (module 0: outputs 1 and 8, module 1: output 3) and reads them back.
  void RunSession() {
    Form1->SpeedButton1Click();
    ASSERT_TRUE(FirstWin->isVisible());
    QTest::mouseClick(FirstWin->Button1, Qt::LeftButton);
    ASSERT_TRUE(soak::RunUntil([&] { return sim_->Counters().requests >= 16; }, 60s));
    QTest::mouseClick(FirstWin->Button2, Qt::LeftButton);
    ASSERT_TRUE(sim_->WaitForRequests(sim_->Counters().requests, 10s));
    FirstWin->close();

    Form1->SpeedButton2Click();
    ASSERT_TRUE(DInOutTest->isVisible());
    DInOutTest->Out(1, 1)->setChecked(true);
    DInOutTest->Out(1, 8)->setChecked(true);
    DInOutTest->Out(2, 3)->setChecked(true);
    DInOutTest->CheckBox34->setChecked(true);
    QTest::mouseClick(DInOutTest->BitBtn1, Qt::LeftButton);
    ASSERT_TRUE(soak::RunUntil([&] { return Answered(0xD0) >= 4; }, 60s));
    DInOutTest->CheckBox34->setChecked(false);
    ASSERT_TRUE(soak::RunUntil([&] { return Answered(0xC5) >= 4; }, 60s));
    QTest::mouseClick(DInOutTest->BitBtn2, Qt::LeftButton);
    ASSERT_TRUE(sim_->WaitForRequests(sim_->Counters().requests, 10s));
    ExchangeLog->Refresh();
  }

  std::unique_ptr<kalmir::KalmirSim> sim_;
  QTemporaryDir files_;
};

TEST_F(ReportSessionTest, CountsEqualTheTerminalsRecords) {
  RunSession();
  if (HasFatalFailure()) return;
  const diag::TExchangeStore& store = ExchangeLog->Store();
  const report::TCheckReport r = report::BuildCheckReport(store, {});

  // The terminal's record of each logged exchange: the same request frames in the same order;
  // the request outstanding when a window closed its port is either not in the log or there as
  // cut off.
  const std::vector<kalmir::SimExchange> sim = sim_->Exchanges();
  std::array<report::TStepFigures, 3> expected;
  uint64_t readings = 0;
  std::array<uint8_t, 4> inputsSeen{};
  std::array<uint64_t, 4> writes{};
  size_t j = 0, skipped = 0, cut = 0;
  for (const kalmir::SimExchange& s : sim) {
    if (j >= store.Size() || !std::ranges::equal(store.At(j).Request(), s.frame)) {
      ++skipped;
      continue;
    }
    const diag::TExchange& e = store.At(j++);
    if (e.outcome == TOutcome::Cut) {
      ++cut;  // a window closed its port before the answer's time was up: not counted
      continue;
    }
    const TOutcome o = Expected(s.fault);
    expected[static_cast<size_t>(e.window)].Add(o);
    if (o != TOutcome::Answer) continue;
    const uint8_t command = s.payload[1];
    readings += command == 0xC3 ? 1 : 0;
    const std::vector<uint8_t> answer = ReplyPayload(s.reply);
    for (size_t m = 0; m < 4; ++m) {
      if (command == 0xC4 && answer.size() > m + 2) inputsSeen[m] |= answer[m + 2];
      if (command == 0xD0 && s.payload.size() > m + 2) ++writes[m];
    }
  }
  EXPECT_EQ(j, store.Size());
  EXPECT_LE(skipped + cut, 2u);
  EXPECT_EQ(r.records, store.Size());
  EXPECT_EQ(r.dropped, 0u);

  ASSERT_EQ(r.windows.size(), 2u);
  for (const report::TWindowFigures& w : r.windows) {
    SCOPED_TRACE(w.step.name);
    const report::TStepFigures& want = expected[static_cast<size_t>(w.window)];
    EXPECT_EQ(w.step.exchanges, want.exchanges);
    EXPECT_EQ(w.step.answers, want.answers);
    EXPECT_EQ(w.step.byOutcome, want.byOutcome);
    for (TOutcome o :
         {TOutcome::NoAnswer, TOutcome::Checksum, TOutcome::Broken, TOutcome::Overflow}) {
      EXPECT_GT(w.step.Count(o), 0u) << diag::OutcomeName(o) << ": the cycle did not come round";
    }
    EXPECT_GT(w.minUs, 0);
    EXPECT_LE(w.minUs, w.medianUs);
    EXPECT_LE(w.medianUs, w.p95Us);
    EXPECT_LE(w.p95Us, w.maxUs);
  }
  EXPECT_EQ(r.weight.readings, readings);
  EXPECT_DOUBLE_EQ(r.weight.least, static_cast<double>(123.45f));
  EXPECT_DOUBLE_EQ(r.weight.greatest, static_cast<double>(123.45f));

  // The modules: the inputs the terminal reported, the outputs it was given and read back.
  ASSERT_EQ(r.modules.size(), 4u);
  const std::vector<uint8_t> outputs = sim_->Outputs();
  for (size_t m = 0; m < 4; ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(r.modules[m].inputsSeen, inputsSeen[m]);
    EXPECT_EQ(r.modules[m].writes, writes[m]);
    EXPECT_EQ(r.modules[m].lastWritten, outputs[m]);
    EXPECT_GT(r.modules[m].readBacks, 0u);
    EXPECT_EQ(r.modules[m].mismatches, 0u);
  }
  EXPECT_EQ(r.modules[0].lastWritten, 0x81);
  EXPECT_EQ(r.modules[1].lastWritten, 0x20);

  // The verdict: one line per failing reason of each window, with its count.
  std::vector<std::string> lines;
  for (const report::TWindowFigures& w : r.windows) {
    const report::TStepFigures& want = expected[static_cast<size_t>(w.window)];
    for (size_t o = 0; o < diag::kOutcomeCount; ++o) {
      if (diag::IsFailure(static_cast<TOutcome>(o)) && want.byOutcome[o] > 0)
        lines.push_back(w.step.name + ": " + diag::OutcomeName(static_cast<TOutcome>(o)) + " — " +
                        std::to_string(want.byOutcome[o]));
    }
  }
  EXPECT_EQ(r.VerdictLines(), lines);
  uint64_t failures = 0;
  for (const report::TWindowFigures& w : r.windows) failures += w.failures;
  EXPECT_EQ(r.failures.size() + r.moreFailures, failures);
}

// «Отчёт…» after the session: the PDF holds the engineer's fields, each window's figures and
// the verdict, with page numbers; the customer and the engineer are offered again next time.
TEST_F(ReportSessionTest, PdfOfTheSessionHoldsTheFiguresAndTheVerdict) {
  RunSession();
  if (HasFatalFailure()) return;
  Form1->SpeedButton6Click();
  ASSERT_TRUE(ExchangeLog->isVisible());
  EXPECT_EQ(ExchangeLog->ReportButton->text(), QStringLiteral("Отчёт…"));
  EXPECT_FALSE(ExchangeLog->ReportButton->accessibleName().isEmpty());
  EXPECT_EQ(ExchangeLog->PrintButton->text(), QStringLiteral("Печать…"));
  EXPECT_FALSE(ExchangeLog->PrintButton->accessibleName().isEmpty());

  const QString path = files_.filePath(QStringLiteral("отчёт.pdf"));
  HookDialogAndPath(path);
  QTest::mouseClick(ExchangeLog->ReportButton, Qt::LeftButton);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front().text.toStdString();
  const QStringList pages = PdfPages(path);
  ASSERT_FALSE(pages.isEmpty()) << "no PDF, or pdftotext could not read it";
  const QString text = pages.join(QString());
  const report::TCheckReport r = report::BuildCheckReport(ExchangeLog->Store(), {});

  for (const QString& field :
       {QStringLiteral("ИНВ-0042"), QStringLiteral("Элеватор «Северный»"),
        QStringLiteral("Петров П. П."), QStringLiteral("Проверка после ремонта"),
        QStringLiteral("COM7"), QStringLiteral("Сетевой номер")}) {
    EXPECT_TRUE(text.contains(field)) << field.toStdString();
  }
  // Each window's row: its name, exchanges, answers and failures in that order on one line.
  for (const report::TWindowFigures& w : r.windows) {
    const QRegularExpression row(
        QStringLiteral("%1\\s+%2\\s+%3\\s+%4\\s")
            .arg(QRegularExpression::escape(QString::fromStdString(w.step.name)))
            .arg(w.step.exchanges)
            .arg(w.step.answers)
            .arg(w.failures));
    EXPECT_TRUE(row.match(text).hasMatch()) << w.step.name << "\n" << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("%1 / %2 / %3 / %4")
                                  .arg(QString::fromStdString(diag::ResponseMs(w.minUs)),
                                       QString::fromStdString(diag::ResponseMs(w.medianUs)),
                                       QString::fromStdString(diag::ResponseMs(w.p95Us)),
                                       QString::fromStdString(diag::ResponseMs(w.maxUs)))));
  }
  EXPECT_TRUE(
      text.contains(QStringLiteral("Показаний: %1; первое: 123.45").arg(r.weight.readings)));
  const std::vector<std::string> verdict = r.VerdictLines();
  ASSERT_GT(verdict.size(), 1u);
  for (const std::string& line : verdict)
    EXPECT_TRUE(text.contains(QString::fromStdString(line))) << line;
  for (int i = 0; i < pages.size(); ++i) {
    EXPECT_TRUE(pages[i].contains(QStringLiteral("Страница %1 из %2").arg(i + 1).arg(pages.size())))
        << "page " << i + 1;
  }

  TReportDialog again;
  EXPECT_EQ(again.CustomerEdit->text(), QStringLiteral("Элеватор «Северный»"));
  EXPECT_EQ(again.EngineerEdit->text(), QStringLiteral("Петров П. П."));
  EXPECT_TRUE(again.SerialEdit->text().isEmpty());
  for (QWidget* w :
       std::initializer_list<QWidget*>{again.SerialEdit, again.CustomerEdit, again.EngineerEdit,
                                       again.CommentEdit, again.OkButton, again.CancelButton}) {
    EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
  }
  EXPECT_TRUE(QFile::exists(Config().filePath(QStringLiteral("quillet/quillet.conf"))));
}

// A failure list long enough for several pages: every row's first line (its number and time)
// and last line (the count of bytes not kept) are on the same page, and each page is numbered.
TEST_F(ReportSessionTest, FailureListBreaksBetweenRows) {
  diag::TExchangeStore& store = ExchangeLog->Store();
  store.Clear();
  for (uint64_t n = 0; n < report::TCheckReport::kFailuresShown + 7; ++n) {
    diag::TExchange e;
    e.seq = 1000 + n;
    e.time = diag::TWallClock::time_point(std::chrono::seconds(1700000000) +
                                          std::chrono::milliseconds(1234 * n));
    e.window = n % 2 == 0 ? TWindow::Weight : TWindow::DInOut;
    e.outcome = n % 3 == 0 ? TOutcome::Overflow : TOutcome::Checksum;
    e.bytes = {0xFF, kNet, 0xC3, 0x00, 0xFF, 0xFF};
    e.requestLength = 6;
    for (size_t i = 0; i < diag::TExchange::kKeptBytes; ++i)
      e.bytes.push_back(static_cast<uint8_t>(i * 7 + n));
    e.received = static_cast<uint32_t>(diag::TExchange::kKeptBytes + 5000 + n);
    e.weight = std::numeric_limits<float>::quiet_NaN();
    store.Add(std::move(e));
  }
  const QString path = files_.filePath(QStringLiteral("ошибки.pdf"));
  HookDialogAndPath(path);
  ASSERT_TRUE(report_ui::SaveReport(ExchangeLog, store));
  const QStringList pages = PdfPages(path);
  ASSERT_GE(pages.size(), 3) << "the list should fill several pages";
  for (uint64_t n = 0; n < report::TCheckReport::kFailuresShown; ++n) {
    SCOPED_TRACE(n);
    // The time of day: the row's first line (the date may stand on a line of its own).
    const QString time =
        QString::fromStdString(diag::IsoLocalTime(store.At(n).time)).section(QLatin1Char('T'), 1);
    const QString rest =
        QStringLiteral("+%1").arg(diag::TExchange::kKeptBytes + 5000 + n - report::kReceivedShown);
    int timePage = -1, restPage = -1;
    for (int p = 0; p < pages.size(); ++p) {
      if (pages[p].contains(time)) timePage = timePage == -1 ? p : -2;
      if (pages[p].contains(rest)) restPage = restPage == -1 ? p : -2;
    }
    EXPECT_GE(timePage, 0) << time.toStdString();
    EXPECT_EQ(timePage, restPage) << "a row cut across pages";
  }
  EXPECT_TRUE(pages.back().contains(QStringLiteral("И ещё ошибок: 7.")));
  for (int i = 0; i < pages.size(); ++i)
    EXPECT_TRUE(
        pages[i].contains(QStringLiteral("Страница %1 из %2").arg(i + 1).arg(pages.size())));
}

// The engineer's fields far longer than a page: each flows over as many pages as it takes, every
// character of it in the PDF, and nothing drawn over a page's footer.
TEST_F(ReportSessionTest, LongFieldsFlowOverPagesLosingNothing) {
  const auto words = [](const char* stem, int n) {
    QStringList w;
    for (int i = 0; i < n; ++i)
      w << QStringLiteral("%1%2").arg(QString::fromUtf8(stem)).arg(i, 4, 10, QLatin1Char('0'));
    return w;
  };
  struct Case {
    const char* what;
    QLineEdit* TReportDialog::*line;  // or the comment, when null
    QString text;
  };
  const Case cases[] = {
      {"a customer of 10,000 characters", &TReportDialog::CustomerEdit,
       words("заказчик", 1000).join(QLatin1Char(' '))},
      {"a comment of 300 lines", nullptr, words("строка", 300).join(QLatin1Char('\n'))},
      {"a serial number of 3,000 characters without a space", &TReportDialog::SerialEdit,
       words("N", 600).join(QString())},
      {"an engineer of 2,000 characters", &TReportDialog::EngineerEdit,
       words("инженер", 160).join(QLatin1Char(' '))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = files_.filePath(QStringLiteral("длинный.pdf"));
    QFile::remove(path);
    report_ui::THooks hooks;
    hooks.runDialog = [&c](QDialog& d) {
      auto& dialog = static_cast<TReportDialog&>(d);
      if (c.line != nullptr) {
        (dialog.*c.line)->setMaxLength(c.text.size());
        (dialog.*c.line)->setText(c.text);
      } else {
        dialog.CommentEdit->setPlainText(c.text);
      }
      dialog.accept();
      return true;
    };
    hooks.choosePath = [path](QWidget*, const QString&) { return path; };
    report_ui::SetHooks(hooks);
    ASSERT_TRUE(report_ui::SaveReport(ExchangeLog, ExchangeLog->Store()));

    const QStringList pages = PdfPages(path);
    ASSERT_GE(pages.size(), 2) << "the field should take more than a page";
    for (int i = 0; i < pages.size(); ++i) {
      // The footer is the page's last line, alone on it.
      QStringList lines = pages[i].split(QLatin1Char('\n'), Qt::SkipEmptyParts);
      while (!lines.isEmpty() && lines.back().trimmed().isEmpty()) lines.removeLast();
      ASSERT_FALSE(lines.isEmpty());
      EXPECT_EQ(lines.back().trimmed(),
                QStringLiteral("Страница %1 из %2").arg(i + 1).arg(pages.size()));
    }
    EXPECT_TRUE(WithoutSpaces(PdfDrawnText(path)).contains(WithoutSpaces(c.text)))
        << "a part of the field is missing";
  }
}

// What the report's thread does alone: it keeps the language the report started in, and an
// exception it throws is the error box, the program going on.
TEST_F(ReportSessionTest, TheReportsThreadKeepsItsLanguageAndItsExceptionsAreAnErrorBox) {
  const QString path = files_.filePath(QStringLiteral("отчёт.pdf"));
  report_ui::THooks hooks;
  hooks.runDialog = [](QDialog& d) {
    d.accept();
    return true;
  };
  hooks.choosePath = [path](QWidget*, const QString&) { return path; };
  // The language is switched in the about box while the pages are laid out.
  std::atomic<bool> switched{false};
  hooks.onReportThread = [&switched] {
    QMetaObject::invokeMethod(
        AboutBox,
        [&switched] {
          AboutBox->LanguageBox->setCurrentIndex(1);
          emit AboutBox->LanguageBox->activated(1);
          switched = true;
        },
        Qt::QueuedConnection);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!switched && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  };
  report_ui::SetHooks(hooks);
  ASSERT_TRUE(report_ui::SaveReport(ExchangeLog, ExchangeLog->Store()));
  EXPECT_TRUE(switched);
  EXPECT_EQ(lang::Current(), lang::TLanguage::English) << "switched once the report was done";
  const QStringList pages = PdfPages(path);
  ASSERT_FALSE(pages.isEmpty());
  const QString text = pages.join(QString());
  for (const QString& russian : {QStringLiteral("Отчёт о проверке терминала"),
                                 QStringLiteral("Заключение"), QStringLiteral("Страница 1 из")})
    EXPECT_TRUE(text.contains(russian)) << russian.toStdString() << "\n" << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("Page 1 of"))) << text.toStdString();
  lang::Store(lang::TLanguage::Russian);
  ASSERT_TRUE(lang::Apply(lang::TLanguage::Russian));

  hooks.onReportThread = [] { throw std::runtime_error("сбой вёрстки"); };
  report_ui::SetHooks(hooks);
  EXPECT_FALSE(report_ui::SaveReport(ExchangeLog, ExchangeLog->Store()));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, QStringLiteral("Не могу сохранить файл!"));
  EXPECT_TRUE(boxes_[0].detail.contains(QStringLiteral("сбой вёрстки")))
      << boxes_[0].detail.toStdString();
  boxes_.clear();
  hooks.setUpPrinter = [&](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(files_.filePath(QStringLiteral("печать.pdf")));
    return true;
  };
  report_ui::SetHooks(hooks);
  EXPECT_FALSE(report_ui::PrintReport(ExchangeLog, ExchangeLog->Store()));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, QStringLiteral("Не могу напечатать отчёт!"));
  EXPECT_TRUE(boxes_[0].detail.contains(QStringLiteral("сбой вёрстки")));
}

// The line settings from the bytes of Param.dat: a byte that names no choice reads as damaged.
TEST(ReportLineSettings, DamagedBytesOfTheSettingsReadAsDamaged) {
  struct Case {
    uint8_t speed, parity, stop;
    const char* text;
  };
  const Case cases[] = {
      {6, 0, 0, "9600 бит/с, 8 бит данных, паритет: Нет, стоповых бит: 1"},
      {12, 4, 2, "115200 бит/с, 8 бит данных, паритет: Пробел, стоповых бит: 2"},
      {20, 0, 0, "повреждено (байт 20), 8 бит данных, паритет: Нет, стоповых бит: 1"},
      {255, 5, 3,
       "повреждено (байт 255), 8 бит данных, паритет: повреждено (байт 5), стоповых бит: "
       "повреждено (байт 3)"},
  };
  for (const Case& c : cases) {
    TPortParametrs p;
    p.Speed = static_cast<TBaudRate>(c.speed);
    p.Parity = static_cast<TParity>(c.parity);
    p.StopBits = static_cast<TStopbits>(c.stop);
    EXPECT_EQ(TReportWriter::LineSettingsText(p), QString::fromUtf8(c.text)) << int(c.speed);
  }
}

// Making a report looks at no device: an adapter not yet numbered gets no number kept for it.
TEST_F(ReportSessionTest, MakingAReportKeepsNoComNumber) {
  const std::string numbers = ports_.FilePath();
  std::filesystem::remove(numbers);
  ports_.source->Plug(testsupport::FakeDeviceSource::Usb(
      "/dev/ttyUSB7", "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", true, "", "FT232R"));
  const report::TSessionInfo info = report_ui::GatherSession();
  EXPECT_EQ(info.comNumber, 7);
  EXPECT_FALSE(std::filesystem::exists(numbers)) << numbers;
}

// A save that cannot be made: the error box says why (the system's reason) and nothing is left
// under the name.
TEST_F(ReportSessionTest, SaveThatFailsSaysWhyAndLeavesNothing) {
  QFile plain(files_.filePath(QStringLiteral("файл")));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  const QString path = files_.filePath(QStringLiteral("файл/отчёт.pdf"));
  HookDialogAndPath(path);
  EXPECT_FALSE(report_ui::SaveReport(ExchangeLog, ExchangeLog->Store()));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, QStringLiteral("Не могу сохранить файл!"));
  EXPECT_TRUE(boxes_[0].detail.startsWith(path)) << boxes_[0].detail.toStdString();
  EXPECT_TRUE(boxes_[0].detail.contains(QString::fromLocal8Bit(strerror(ENOTDIR))))
      << boxes_[0].detail.toStdString();
  EXPECT_EQ(QDir(files_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
            QStringList{QStringLiteral("файл")});

  // In the English interface the box is in English.
  ASSERT_TRUE(lang::Apply(lang::TLanguage::English));
  boxes_.clear();
  EXPECT_FALSE(report_ui::SaveReport(ExchangeLog, ExchangeLog->Store()));
  ASSERT_TRUE(lang::Apply(lang::TLanguage::Russian));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, QStringLiteral("Cannot save the file!"));
}

// A save the disk stops half-way (here a file size limit, as a full disk would stop it): the
// error box names the system's reason and neither a truncated report nor a temporary file is
// left under the folder.
TEST_F(ReportSessionTest, SaveThatTheDiskStopsHalfWayIsAFailureAndLeavesNothing) {
  RunSession();
  if (HasFatalFailure()) return;
  const QString path = files_.filePath(QStringLiteral("отчёт.pdf"));
  HookDialogAndPath(path);
  bool saved = true;
  {
    const testsupport::FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.ok());
    saved = report_ui::SaveReport(ExchangeLog, ExchangeLog->Store());
  }

  EXPECT_FALSE(saved);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, QStringLiteral("Не могу сохранить файл!"));
  EXPECT_TRUE(boxes_[0].detail.contains(QString::fromLocal8Bit(strerror(EFBIG))))
      << boxes_[0].detail.toStdString();
  EXPECT_TRUE(QDir(files_.path()).entryList(QDir::Files).isEmpty())
      << QDir(files_.path()).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
}

// Printing to a file the disk stops half-way (a file size limit, as a full disk would stop it):
// the print error box says why, as the save's does, and nothing is left under the folder.
TEST_F(ReportSessionTest, PrintToAFileTheDiskStopsSaysWhyAndLeavesNothing) {
  const QString path = files_.filePath(QStringLiteral("печать.pdf"));
  report_ui::THooks hooks;
  hooks.runDialog = [](QDialog& d) {
    d.accept();
    return true;
  };
  hooks.setUpPrinter = [&](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    return true;
  };
  report_ui::SetHooks(hooks);
  bool printed = true;
  {
    const testsupport::FileSizeLimit limit(1024);
    ASSERT_TRUE(limit.ok());
    printed = report_ui::PrintReport(ExchangeLog, ExchangeLog->Store());
  }
  EXPECT_FALSE(printed);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, QStringLiteral("Не могу напечатать отчёт!"));
  EXPECT_TRUE(boxes_[0].detail.startsWith(path)) << boxes_[0].detail.toStdString();
  EXPECT_TRUE(boxes_[0].detail.contains(QString::fromLocal8Bit(strerror(EFBIG))))
      << boxes_[0].detail.toStdString();
  EXPECT_TRUE(QDir(files_.path()).entryList(QDir::Files).isEmpty())
      << QDir(files_.path()).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
}

// The suggested file name shows what it is: a serial number cannot add a folder, quotes, control
// characters or turn the name's end around with direction marks.
TEST_F(ReportSessionTest, TheSuggestedFileNameIsSafe) {
  const struct {
    QString serial;
    QString part;
  } cases[] = {
      {QStringLiteral("ИНВ-0042"), QStringLiteral("ИНВ-0042")},
      {QStringLiteral("../etc/x"), QStringLiteral(".._etc_x")},
      {QStringLiteral("a\\b"), QStringLiteral("a_b")},
      {QStringLiteral("q'<1>\u202EFDP.exe"), QStringLiteral("q_<1>_FDP.exe")},
      {QStringLiteral("\"x\"`y`"), QStringLiteral("_x__y_")},
      {QStringLiteral("a\tb\x7F" "c"), QStringLiteral("a_b_c")},
      {QStringLiteral("\u2067x\u2069\u200Fy\u061C\u2028"), QStringLiteral("_x__y__")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial.toStdString());
    EXPECT_EQ(report_ui::FileNamePart(c.serial), c.part);
  }
  // The dialog's suggestion is made of it.
  QString suggested;
  report_ui::THooks hooks;
  hooks.runDialog = [](QDialog& d) {
    static_cast<TReportDialog&>(d).SerialEdit->setText(QStringLiteral("q'<1>\u202EFDP.exe"));
    d.accept();
    return true;
  };
  hooks.choosePath = [&](QWidget*, const QString& s) {
    suggested = s;
    return QString();
  };
  report_ui::SetHooks(hooks);
  EXPECT_FALSE(report_ui::SaveReport(ExchangeLog, ExchangeLog->Store()));
  EXPECT_TRUE(suggested.contains(QStringLiteral("-q_<1>_FDP.exe-"))) << suggested.toStdString();
  EXPECT_TRUE(suggested.endsWith(QStringLiteral(".pdf"))) << suggested.toStdString();
}

// «Печать…» through the printer: here one that prints to a PDF file.
TEST_F(ReportSessionTest, PrintGoesToThePrinter) {
  RunSession();
  if (HasFatalFailure()) return;
  const QString path = files_.filePath(QStringLiteral("печать.pdf"));
  report_ui::THooks hooks;
  bool asked = false;
  QString okText;
  hooks.runDialog = [&okText](QDialog& d) {
    okText = static_cast<TReportDialog&>(d).OkButton->text();
    d.accept();
    return true;
  };
  hooks.setUpPrinter = [&](QPrinter& printer) {
    asked = true;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    return true;
  };
  report_ui::SetHooks(hooks);
  QTest::mouseClick(ExchangeLog->PrintButton, Qt::LeftButton);
  EXPECT_TRUE(asked);
  EXPECT_EQ(okText, QStringLiteral("Печать…"));
  const QString text = PdfPages(path).join(QString());
  const report::TCheckReport r = report::BuildCheckReport(ExchangeLog->Store(), {});
  for (const std::string& line : r.VerdictLines())
    EXPECT_TRUE(text.contains(QString::fromStdString(line))) << line << "\n" << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Страница 1 из")));
}

}  // namespace

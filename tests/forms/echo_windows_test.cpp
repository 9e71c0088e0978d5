// The windows on a line that echoes, as many two-wire RS-485 adapters do: each kind of line
// through the weight window and the I/O window (counts, outcomes, the log's echo mark and its
// statistics line, the check report's verdict), and the request window's answer without echo.

#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <chrono>
#include <ostream>

#include "forms/diagnostics/ExchangeLog.h"
#include "forms/diagnostics/StatsLine.h"
#include "forms/request/UnitEdMes.h"
#include "report/CheckReport.h"
#include "tests/support/SimWindowsFixture.h"
#include "tests/support/WaitFor.h"

namespace {

using diag::TOutcome;
using namespace std::chrono_literals;

constexpr uint8_t kNet = 5;

struct LineKind {
  const char* name;
  bool echo, garbled, split;
  std::chrono::milliseconds delay;  // before each answer
  bool silent;                      // the terminal never answers
  TEchoMode mode;                   // the settings dialog's «Эхо линии»
  // Of every exchange; Late: a terminal that answers after the time-out, whose answers the
  // window may take for the next request's (as on a line without echo), so only no exchange
  // may fail by the echo.
  TOutcome outcome;
  bool echoed;  // every exchange marked as echoed
};

// gtest names a case by its line kind.
[[maybe_unused]] void PrintTo(const LineKind& k, std::ostream* os) {
  *os << k.name;
}

class EchoWindowsTest : public testsupport::SimWindowsTest,
                        public ::testing::WithParamInterface<LineKind> {
 protected:
  void StartLine(const LineKind& k) {
    kalmir::SimOptions o;
    o.net = kNet;
    o.weight.value = 12345;
    o.weight.decimals = 2;
    o.indicator.text = "123.45";
    o.io.inputs = {0x01, 0x00, 0x00, 0x80};
    o.io.outputs = {0x00, 0x00, 0x81, 0x00};
    o.echo = k.echo;
    o.echo_garbled = k.garbled;
    o.echo_split = k.split;
    o.answer_delay = k.delay;
    StartSim(o);
    if (HasFatalFailure()) return;
    UsePort(2, sim_->SlavePath());
    if (k.silent) sim_->SetFault(kalmir::SimFault::NoAnswer);
    Form3->LineEcho = k.mode;
  }
};

// The I/O window polls every 250 ms: each kind of line gives the outcome expected for every
// exchange, and the log marks and counts the echoes. «авто» learns the echo from an answer that
// follows it; a terminal that never answers in time is polled with the echo set on.
TEST_P(EchoWindowsTest, TheIoWindowAndTheLog) {
  const LineKind& k = GetParam();
  StartLine(k);
  if (HasFatalFailure()) return;
  const testsupport::PollingWindowDriver w = testsupport::DInOutWindowDriver();
  w.show();
  w.open();
  diag::TExchangeStore& store = ExchangeLog->Store();
  ASSERT_TRUE(
      testsupport::WaitFor([&] { return store.Size() >= 4; }, 10s, [] { QTest::qWait(5); }));
  w.close();
  for (size_t i = 0; i + 1 < store.Size(); ++i) {  // the last may be cut by closing
    SCOPED_TRACE(i);
    if (k.outcome == TOutcome::Late) {
      EXPECT_NE(store.At(i).outcome, TOutcome::EchoMismatch);
    } else {
      EXPECT_EQ(store.At(i).outcome, k.outcome) << diag::OutcomeName(store.At(i).outcome);
    }
    EXPECT_EQ(store.At(i).echoed, k.echoed);
  }
  const diag::TStats s = store.Stats();
  EXPECT_EQ(s.echoes > 0, k.echoed);
  ExchangeLog->Refresh();
  const QString stats = ExchangeLog->StatsLabel->text();
  EXPECT_EQ(stats.contains(QStringLiteral("эхо: ")),
            k.echoed || k.outcome == TOutcome::EchoMismatch)
      << stats.toStdString();
  // The report finds fault with a failing line only, the echo's mismatch by its own name.
  const report::TCheckReport r = report::BuildCheckReport(store, {});
  const bool fails = diag::IsFailure(k.outcome);
  EXPECT_EQ(r.findings.empty(), !fails);
  if (k.outcome == TOutcome::EchoMismatch) {
    ASSERT_FALSE(r.VerdictLines().empty());
    EXPECT_NE(r.VerdictLines()[0].find("эхо не совпало с запросом"), std::string::npos)
        << r.VerdictLines()[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, EchoWindowsTest,
    ::testing::Values(LineKind{"NoEcho", false, false, false, 0ms, false, TEchoMode::Auto,
                               TOutcome::Answer, false},
                      LineKind{"FullEcho", true, false, false, 0ms, false, TEchoMode::Auto,
                               TOutcome::Answer, true},
                      LineKind{"EchoSplitAcrossReads", true, false, true, 0ms, false,
                               TEchoMode::Auto, TOutcome::Answer, true},
                      LineKind{"EchoThenSilence", true, false, false, 0ms, true, TEchoMode::On,
                               TOutcome::NoAnswer, true},
                      LineKind{"EchoThatDiffers", true, true, false, 0ms, false, TEchoMode::On,
                               TOutcome::EchoMismatch, false},
                      LineKind{"EchoThenALateAnswer", true, false, false, 400ms, false,
                               TEchoMode::On, TOutcome::Late, true}),
    [](const ::testing::TestParamInfo<LineKind>& p) { return std::string(p.param.name); });

// The weight window on an echoing line shows the weight and counts no error.
TEST_F(EchoWindowsTest, TheWeightWindowOnAnEchoingLine) {
  StartLine({"FullEcho", true, false, false, 0ms, false, TEchoMode::Auto, TOutcome::Answer, true});
  if (HasFatalFailure()) return;
  const testsupport::PollingWindowDriver w = testsupport::WeightWindowDriver();
  w.show();
  w.open();
  ASSERT_TRUE(testsupport::WaitFor([] { return FirstWin->ColMessageCount() >= 3; }, 10s,
                                   [] { QTest::qWait(5); }));
  EXPECT_EQ(FirstWin->ColErrorCount(), 0u);
  EXPECT_EQ(FirstWin->LCD991->ShownText().trimmed(), QStringLiteral("123.45"));
  w.close();
  const report::TCheckReport r = report::BuildCheckReport(ExchangeLog->Store(), {});
  EXPECT_TRUE(r.findings.empty()) << r.VerdictLines()[0];
}

}  // namespace

namespace {

// A free-form request on each kind of line: the answer field shows the terminal's answer alone,
// and its tool tip says what became of the echo.
TEST_F(EchoWindowsTest, TheRequestWindowShowsTheAnswerWithoutTheEcho) {
  const struct {
    LineKind line;
    bool answerShown;
    const char* tip;  // part of the answer field's tool tip; "" for none
  } cases[] = {
      {{"NoEcho", false, false, false, 0ms, false, TEchoMode::Auto, TOutcome::Answer, false},
       true,
       ""},
      {{"FullEcho", true, false, false, 0ms, false, TEchoMode::Auto, TOutcome::Answer, true},
       true,
       "эхом линии и снят"},
      {{"EchoThatDiffers", true, true, false, 0ms, false, TEchoMode::On, TOutcome::EchoMismatch,
        false},
       false,
       "Эхо не совпало с запросом"},
  };
  Form1->SpeedButton3Click();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.name);
    StartLine(c.line);
    if (HasFatalFailure()) return;
    MessEd->Edit1->setText(QString::number(kNet));
    MessEd->Edit2->setText(QStringLiteral("C3"));
    QTest::mouseClick(MessEd->BitBtn1, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return !MessEd->ComPort1.Connected(); }, 10000));
    // The weight answer's frame, and nothing of the request before it.
    const QString shown = MessEd->Memo2->toPlainText();
    EXPECT_EQ(shown.startsWith(QStringLiteral("FF 05 C3 45 23 01 02")), c.answerShown)
        << shown.toStdString();
    if (*c.tip == '\0') {
      EXPECT_TRUE(MessEd->Memo2->toolTip().isEmpty());
    } else {
      EXPECT_TRUE(MessEd->Memo2->toolTip().contains(QString::fromUtf8(c.tip)))
          << MessEd->Memo2->toolTip().toStdString();
    }
  }
}

}  // namespace

// The settings dialog's "Поиск…" offscreen against the simulated terminal: the search box shows
// its progress and the terminal found, choosing it fills the dialog's controls (stored only with
// "OK") whether it is taken with "Выбрать", a double click or Enter, "Отмена" stops a running
// search at once and keeps what was found, and a port that will not open is reported in the box.

#include <stdlib.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <memory>

#include "forms/settings/Port_P.h"
#include "forms/settings/SearchDialog.h"
#include "tests/forms/shell_fixture.h"
#include "tools/kalmir-sim/KalmirSim.h"

namespace {

class SettingsSearchTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    form_ = std::make_unique<TForm3>();
    form_->show();
    form_->SearchOptions.firstNet = 35;
    form_->SearchOptions.lastNet = 39;
    form_->SearchOptions.timeoutMs = 30;
  }
  void TearDown() override {
    form_.reset();
    ::unsetenv("QUILLET_COM4");
    ShellTest::TearDown();
  }
  void StartSim(uint8_t net, uint32_t rate) {
    kalmir::SimOptions o;
    o.net = net;
    o.line_rate = rate;
    o.weight.value = 2500;
    o.weight.decimals = 1;
    sim_ = std::make_unique<kalmir::KalmirSim>(o);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    ::setenv("QUILLET_COM4", sim_->SlavePath().c_str(), 1);
  }
  TSearchDialog* OpenSearch() {
    form_->ComboBox1->setCurrentIndex(3);  // COM 4
    QTest::mouseClick(form_->SearchButton, Qt::LeftButton);
    return form_->SearchDialog;
  }

  std::unique_ptr<kalmir::KalmirSim> sim_;
  std::unique_ptr<TForm3> form_;
};

TEST_F(SettingsSearchTest, FindsTheTerminalAndChoosingItFillsTheControls) {
  StartSim(37, 38400);
  const QByteArray stored = FileBytes();
  EXPECT_EQ(form_->SearchButton->text(), QStringLiteral("Поиск…"));
  TSearchDialog* box = OpenSearch();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(box->Running());
  // The progress shows the rate and number being tried.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !box->CurrentLabel->text().isEmpty(); }, 5000));
  EXPECT_TRUE(box->CurrentLabel->text().contains(QStringLiteral("Скорость 19200")))
      << box->CurrentLabel->text().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !box->Running(); }, 20000));
  EXPECT_EQ(box->ProgressBar->maximum(), 35);
  // Found at the 23rd of 35 tries: the search is over, and the bar says so.
  EXPECT_EQ(box->ProgressBar->value(), 35);
  ASSERT_EQ(box->FoundView->count(), 1);
  EXPECT_TRUE(box->FoundView->item(0)->text().contains(QStringLiteral("38400 бит/с")));
  EXPECT_TRUE(box->FoundView->item(0)->text().contains(QStringLiteral("номер 37")));
  EXPECT_TRUE(box->FoundView->item(0)->text().contains(QStringLiteral("RX-47")));
  EXPECT_TRUE(box->ChooseButton->isEnabled());
  // The settings are not taken yet.
  EXPECT_EQ(form_->Edit1->text(), QStringLiteral("0"));
  QTest::mouseClick(box->ChooseButton, Qt::LeftButton);
  EXPECT_EQ(form_->SearchDialog, nullptr);
  EXPECT_EQ(RadioGroupItemIndex(form_->RadioGroup1), 4);  // 38400
  EXPECT_EQ(RadioGroupItemIndex(form_->RadioGroup2), 0);  // no parity
  EXPECT_EQ(form_->ComboBox1->currentText(), QStringLiteral("COM 4"));
  EXPECT_EQ(form_->Edit1->text(), QStringLiteral("37"));
  // Stored only with "OK".
  EXPECT_EQ(FileBytes(), stored);
  QTest::mouseClick(form_->BitBtn1, Qt::LeftButton);
  EXPECT_EQ(FileBytes(), Bytes({0x09, 0x00, 0x00, 0x03, 37}));
  EXPECT_TRUE(boxes_.empty());
}

// A terminal found is chosen, as with "Выбрать", by a double click on it or by Enter on it.
TEST_F(SettingsSearchTest, ADoubleClickOrEnterOnATerminalFoundChoosesIt) {
  const struct {
    const char* name;
    void (*choose)(QListWidget* view, QListWidgetItem* item);
  } ways[] = {
      {"double click",
       [](QListWidget* view, QListWidgetItem* item) {
         // The first click selects, the second one, coming quickly, is the double click.
         const QPoint at = view->visualItemRect(item).center();
         QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
         QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
       }},
      {"Enter",
       [](QListWidget* view, QListWidgetItem* item) {
         view->setCurrentItem(item);
         view->setFocus();
         QTest::keyClick(view, Qt::Key_Return);
       }},
  };
  StartSim(37, 19200);
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    form_->Edit1->setText(QStringLiteral("0"));
    TSearchDialog* box = OpenSearch();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !box->Running(); }, 20000));
    ASSERT_EQ(box->FoundView->count(), 1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    way.choose(box->FoundView, box->FoundView->item(0));
    EXPECT_EQ(form_->SearchDialog, nullptr) << "the box is still open";
    EXPECT_EQ(form_->Edit1->text(), QStringLiteral("37"));
    EXPECT_EQ(form_->ComboBox1->currentText(), QStringLiteral("COM 4"));
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(SettingsSearchTest, CancelStopsTheSearchAtOnceAndKeepsWhatWasFound) {
  StartSim(1, 19200);
  form_->SearchOptions.firstNet = 0;
  form_->SearchOptions.lastNet = 255;
  form_->SearchOptions.all = true;
  TSearchDialog* box = OpenSearch();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return box->FoundView->count() == 1; }, 10000));
  QTest::mouseClick(box->CancelButton, Qt::LeftButton);
  EXPECT_FALSE(box->Running());
  EXPECT_TRUE(box->isVisible());  // the box stays, with what was found
  EXPECT_TRUE(box->InfoLabel->text().contains(QStringLiteral("остановлен")));
  // The request under way when "Отмена" came still reaches the terminal; none follows it. Each
  // try finished wrote one probe, the terminal found an indicator request besides.
  const auto written =
      static_cast<uint64_t>(box->ProgressBar->value() + box->FoundView->count() + 1);
  ASSERT_TRUE(sim_->WaitForFrames(written, std::chrono::seconds(10)))
      << sim_->Counters().frames << " of " << written;
  // A running search would send its next probe within one try's time-out of the last one.
  QTest::qWait(static_cast<int>(3 * form_->SearchOptions.timeoutMs));
  EXPECT_EQ(sim_->Counters().frames, written);
  EXPECT_EQ(box->FoundView->count(), 1);
  // "Отмена" again closes the box; nothing is taken.
  QTest::mouseClick(box->CancelButton, Qt::LeftButton);
  EXPECT_EQ(form_->SearchDialog, nullptr);
  EXPECT_EQ(form_->Edit1->text(), QStringLiteral("0"));
}

TEST_F(SettingsSearchTest, APortThatWillNotOpenIsReportedInTheBox) {
  ::setenv("QUILLET_COM4", "/nonexistent/ttyQ4", 1);
  TSearchDialog* box = OpenSearch();
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->Running());
  EXPECT_TRUE(box->InfoLabel->text().contains(QStringLiteral("Не могу открыть порт!")));
  EXPECT_EQ(box->FoundView->count(), 0);
  EXPECT_FALSE(box->ChooseButton->isEnabled());
  QTest::mouseClick(box->CancelButton, Qt::LeftButton);
  EXPECT_EQ(form_->SearchDialog, nullptr);
}

}  // namespace

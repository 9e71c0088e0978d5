// Radio buttons that stand for one choice in the test windows: whatever the user clicks, and
// whatever code tries to uncheck, exactly one of each pair stays checked.

#include <gtest/gtest.h>

#include <QRadioButton>
#include <QTest>

#include "forms/dinout/UnitDInOut.h"
#include "forms/request/UnitEdMes.h"
#include "forms/weight/UnitFirstWin.h"
#include "tests/support/AppWindowsFixture.h"

namespace {

using RadioChoicesTest = testsupport::AppWindowsTest;

int CheckedOf(std::initializer_list<QRadioButton*> pair) {
  int n = 0;
  for (const QRadioButton* b : pair) n += b->isChecked() ? 1 : 0;
  return n;
}

TEST_F(RadioChoicesTest, EachPairKeepsExactlyOneChecked) {
  const struct {
    const char* name;
    QWidget* window;
    QRadioButton* first;
    QRadioButton* second;
  } pairs[] = {
      {"weight: terminal type", FirstWin, FirstWin->RadioButton1, FirstWin->RadioButton2},
      {"I/O: terminal type", DInOutTest, DInOutTest->RadioButton1, DInOutTest->RadioButton2},
      {"request: notation", MessEd, MessEd->RadioButton1, MessEd->RadioButton2},
      {"request: terminal type", MessEd, MessEd->RadioButton3, MessEd->RadioButton4},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.name);
    p.window->show();
    ASSERT_EQ(CheckedOf({p.first, p.second}), 1);
    for (QRadioButton* b : {p.first, p.second, p.second, p.first, p.first}) {
      b->click();  // as a mouse click does: the checked button of a choice stays checked
      EXPECT_TRUE(b->isChecked());
      EXPECT_EQ(CheckedOf({p.first, p.second}), 1);
      QTest::keyClick(b, Qt::Key_Space);
      EXPECT_TRUE(b->isChecked());
      b->setChecked(false);
      EXPECT_TRUE(b->isChecked()) << "the checked button of a choice cannot be unchecked";
      EXPECT_EQ(CheckedOf({p.first, p.second}), 1);
    }
    p.window->close();
  }
}

// The request window reads "Dec (10)" only while it is checked: with Hex checked again after a
// second click, the text is read as hex.
TEST_F(RadioChoicesTest, NotationFollowsTheCheckedButton) {
  MessEd->show();
  MessEd->RadioButton2->click();
  MessEd->RadioButton2->click();
  EXPECT_EQ(MessEd->SelectedNotation(), request::Notation::Dec);
  MessEd->RadioButton1->click();
  MessEd->RadioButton1->click();
  EXPECT_EQ(MessEd->SelectedNotation(), request::Notation::Hex);
  MessEd->close();
}

}  // namespace

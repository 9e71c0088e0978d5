// The program's windows as a whole: start, the tool bar, the one-test-window rule, the about box.

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "forms/shell/AboutUnit.h"
#include "forms/shell/Application.h"
#include "forms/shell/Main.h"
#include "forms/settings/Port_P.h"
#include "forms/dinout/UnitDInOut.h"
#include "forms/request/UnitEdMes.h"
#include "forms/weight/UnitFirstWin.h"
#include "tests/support/AppWindowsFixture.h"

namespace {

// Drives the program's global windows from the main tool bar, as a user would with mouse and
// keyboard. The windows already exist, hidden, when a test body starts, so a test first shows
// Form1. Buttons 1 to 3 open the three test windows, and Form1->ShowWin is true while one of them
// is open, which blocks those buttons and the settings. Closing a test window clears the flag
// again, while the about box neither heeds nor changes it.
class ToolBarTest : public testsupport::AppWindowsTest {
 protected:

  // n counts from 1 and must not exceed 5. SpeedButton7 is left out, so tests that need it name it
  // directly.
  static QToolButton* Button(int n) {
    QToolButton* b[] = {Form1->SpeedButton1, Form1->SpeedButton2, Form1->SpeedButton3,
                        Form1->SpeedButton4, Form1->SpeedButton5};
    return b[n - 1];
  }
  // Uses the numbering of Button() for 1 to 3: Button(n) is the one that opens TestWindow(n). The
  // pointers are read anew at each call.
  static QWidget* TestWindow(int n) {
    QWidget* w[] = {FirstWin, DInOutTest, MessEd};
    return w[n - 1];
  }

  // Clicks the settings button. The dialog is modal, so the click returns only when it closes:
  // a timer looks at the dialog while it is up and closes it. Returns whether it was shown.
  static bool ClickSettingsAndClose() {
    // The timer's lambda writes to this local by reference, so it must have run before the
    // function returns.
    bool shown = false;
    QTimer::singleShot(0, Form3, [&shown] {
      // Being visible is not enough: the dialog must also be the one that blocks the other
      // windows.
      shown = Form3->isVisible() && QApplication::activeModalWidget() == Form3;
      Form3->close();
    });
    QTest::mouseClick(Form1->SpeedButton4, Qt::LeftButton);
    // A refused click never ran the dialog's loop: let the timer fire now, harmlessly.
    QTest::qWait(0);
    return shown;
  }

  static QStringList VisibleTopLevels() {
    QStringList names;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible()) names << w->objectName();
    }
    // Qt gives the top-level windows in no promised order, so the names are sorted to make lists
    // comparable.
    names.sort();
    return names;
  }
};

TEST_F(ToolBarTest, StartReadsSettingsBeforeShowingOnlyTheToolBar) {
  EXPECT_TRUE(QFile::exists(QStringLiteral("Param.dat"))) << "settings are read when the windows are created";
  // The value comes from the defaults, as no file existed before the windows were created.
  EXPECT_EQ(Form3->PortParametrs.Speed, TBaudRate::br19200);
  EXPECT_TRUE(VisibleTopLevels().isEmpty());
  EXPECT_FALSE(Form1->ShowWin);
  Form1->show();
  EXPECT_EQ(VisibleTopLevels(), QStringList{QStringLiteral("Form1")});
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ToolBarTest, MainWindowCaptionPlaceAndButtons) {
  Form1->show();
  EXPECT_EQ(Form1->windowTitle(), QStringLiteral("Quillet +  |  3        (Light)"));
  EXPECT_EQ(Form1->pos(), QPoint(1, 0));
  // Compared with the size hint rather than with fixed numbers, since the contents depend on the
  // fonts in use.
  EXPECT_EQ(Form1->size(), Form1->sizeHint()) << "the window takes the size of its contents";
  EXPECT_GE(Form1->CoolBar1->height(), 50);
  const struct {
    int width;
    const char* hint;
    const char* accessible;
  } buttons[] = {
      {57, "Чтение веса", "Чтение веса"},
      {56, "Чтение состояний дискретных входов/выходов", "Чтение состояний дискретных входов/выходов"},
      {56, "Произвольные запросы", "Произвольные запросы"},
      {56, "Настройка", "Настройка"},
      {23, "", "About"},
  };
  // Holds the left edge of the previous button. Starting at -1 lets the first button stand at 0.
  int right = -1;
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    QToolButton* b = Button(n);
    EXPECT_EQ(b->width(), buttons[n - 1].width);
    EXPECT_EQ(b->height(), 50);
    EXPECT_EQ(b->toolTip(), QString::fromUtf8(buttons[n - 1].hint));
    EXPECT_EQ(b->accessibleName(), QString::fromUtf8(buttons[n - 1].accessible));
    EXPECT_FALSE(b->icon().isNull());
    EXPECT_GT(b->x(), right) << "left to right in order";
    right = b->x();
  }
}

TEST_F(ToolBarTest, OneTestWindowAtATimeAndRefusedClicksAreSilent) {
  Form1->show();
  for (int open = 1; open <= 3; ++open) {
    SCOPED_TRACE(open);
    QTest::mouseClick(Button(open), Qt::LeftButton);
    ASSERT_TRUE(TestWindow(open)->isVisible());
    EXPECT_TRUE(Form1->ShowWin);

    // The test window may have become active when it opened. Making the tool bar active first
    // gives the later check a known state: if a refused click raised the test window, Form1 would
    // no longer be active.
    Form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    // The button of the open window is clicked too; that must neither close the window nor open
    // another.
    for (int other = 1; other <= 3; ++other) {
      QTest::mouseClick(Button(other), Qt::LeftButton);
      EXPECT_EQ(TestWindow(other)->isVisible(), other == open) << other;
    }
    EXPECT_FALSE(ClickSettingsAndClose()) << "settings refused while a test window is open";
    EXPECT_EQ(QApplication::activeWindow(), Form1) << "the open window is not brought forward";
    EXPECT_TRUE(boxes_.empty());

    // The about box works whatever the state, beside the test window.
    QTest::mouseClick(Form1->SpeedButton5, Qt::LeftButton);
    EXPECT_TRUE(AboutBox->isVisible());
    EXPECT_TRUE(TestWindow(open)->isVisible());
    QTest::mouseClick(AboutBox->OKButton, Qt::LeftButton);
    EXPECT_FALSE(AboutBox->isVisible());
    // Closing the about box must not be taken for closing the test window, which would free the
    // tool bar too early.
    EXPECT_TRUE(Form1->ShowWin);

    // Closing the test window hides it and frees the tool bar again.
    QPointer<QWidget> window = TestWindow(open);
    window->close();
    // The guarded pointer turns null if the window is deleted on closing. The program keeps using
    // the same global object, so it has to survive.
    ASSERT_FALSE(window.isNull()) << "closing hides, the window object lives on";
    EXPECT_FALSE(window->isVisible());
    // If the flag stayed set, the next pass of the loop could not open its window.
    EXPECT_FALSE(Form1->ShowWin);
  }
  EXPECT_EQ(VisibleTopLevels(), QStringList{QStringLiteral("Form1")});
}

TEST_F(ToolBarTest, SettingsDialogIsModalAndLeavesTheToolBarFree) {
  Form1->show();
  EXPECT_TRUE(ClickSettingsAndClose());
  EXPECT_FALSE(Form3->isVisible());
  EXPECT_FALSE(Form1->ShowWin);
  // The dialog must leave ShowWin clear after it closes; otherwise this click would be refused.
  QTest::mouseClick(Form1->SpeedButton1, Qt::LeftButton);
  EXPECT_TRUE(FirstWin->isVisible());
  FirstWin->close();
  EXPECT_TRUE(ClickSettingsAndClose()) << "after a test window closed, settings open again";
}

TEST_F(ToolBarTest, AboutBoxShowsItsTextsAndOkHidesIt) {
  Form1->show();
  // Space presses the focused button, so the focus is set before the window is made active.
  Form1->SpeedButton5->setFocus();
  Form1->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
  QTest::keyClick(Form1->SpeedButton5, Qt::Key_Space);  // keyboard alone opens it
  ASSERT_TRUE(AboutBox->isVisible());
  EXPECT_EQ(AboutBox->windowTitle(), QStringLiteral("About"));
  EXPECT_EQ(AboutBox->ProductName->text(), QStringLiteral("Quillet + (Light)"));
  EXPECT_EQ(AboutBox->Version->text(), QStringLiteral("Версия"));
  EXPECT_EQ(AboutBox->Label1->text(), QStringLiteral("1.0.0.0"));
  EXPECT_EQ(AboutBox->Comments->text(), QStringLiteral("Программа для тестирования протокола Kalmir"));
  EXPECT_TRUE(AboutBox->Comments->wordWrap());
  EXPECT_EQ(AboutBox->License->text(), QStringLiteral("Распространяется по лицензии MIT"));
  EXPECT_FALSE(AboutBox->ProgramIcon->pixmap().isNull());
  EXPECT_FALSE(AboutBox->Image1->pixmap().isNull());
  EXPECT_TRUE(AboutBox->Edit1->isReadOnly());
  EXPECT_TRUE(AboutBox->Edit1->text().contains('@'));
  EXPECT_TRUE(AboutBox->OKButton->isDefault());
  EXPECT_EQ(AboutBox->minimumSize(), AboutBox->maximumSize()) << "fixed size";
  AboutBox->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(AboutBox));
  // The key is sent to the box itself, not to the button, so the default button has to be found by
  // the dialog.
  QTest::keyClick(AboutBox, Qt::Key_Return);  // the default button
  EXPECT_FALSE(AboutBox->isVisible());
}

TEST_F(ToolBarTest, ToolBarIsOperableByKeyboardInOrder) {
  Form1->show();
  Form1->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
  // Tab is counted from here, so the first button is the start and not one of the expected stops.
  Form1->SpeedButton1->setFocus();
  // The test windows' buttons first, the listening window's after the other three.
  const QToolButton* order[] = {Form1->SpeedButton2, Form1->SpeedButton3, Form1->SpeedButton7,
                                Form1->SpeedButton4, Form1->SpeedButton5};
  for (const QToolButton* next : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
  }
  Form1->SpeedButton1->setFocus();
  // Reaching a button is not enough; Space must also open its window.
  QTest::keyClick(Form1->SpeedButton1, Qt::Key_Space);
  EXPECT_TRUE(FirstWin->isVisible());
}

TEST_F(ToolBarTest, EveryControlHasAnAccessibleName) {
  for (QWidget* window : std::initializer_list<QWidget*>{Form1, Form3, AboutBox}) {
    QList<QWidget*> controls;
    for (auto* w : window->findChildren<QAbstractButton*>()) controls << w;
    for (auto* w : window->findChildren<QLineEdit*>()) {
      // An editable combo box contains a line edit of its own. It is skipped because the combo box
      // is checked as the control.
      if (qobject_cast<QComboBox*>(w->parentWidget()) == nullptr) controls << w;
    }
    for (auto* w : window->findChildren<QComboBox*>()) controls << w;
    // Without this a window in which no controls were found would pass.
    ASSERT_FALSE(controls.isEmpty());
    for (QWidget* w : controls) {
      // Asks the accessibility interface, as a screen reader does, so a name taken from a button's
      // caption counts as well as one set explicitly.
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
      ASSERT_NE(a, nullptr);
      EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->objectName().toStdString();
    }
  }
}

TEST_F(ToolBarTest, ClosingTheToolBarEndsTheProgramAlsoWithATestWindowOpen) {
  // With this off, hiding windows cannot end the event loop by itself. The loop ends with 0 only
  // if closing the tool bar quits the program.
  QApplication::setQuitOnLastWindowClosed(false);  // as the program runs
  Form1->show();
  QTest::mouseClick(Form1->SpeedButton2, Qt::LeftButton);
  ASSERT_TRUE(DInOutTest->isVisible());
  // The close must happen inside the running loop, since a quit requested before exec() would have
  // no effect on it.
  QTimer::singleShot(0, Form1, [] { Form1->close(); });
  QTimer deadline;  // a loop that does not end fails the test instead of hanging it
  deadline.setSingleShot(true);
  // Exit code 1 differs from the 0 expected below, so running out of time is seen as a failure.
  QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  deadline.start(30000);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  // The setting belongs to the whole application and would otherwise carry over into later tests.
  QApplication::setQuitOnLastWindowClosed(true);
}

}  // namespace

#pragma once
// The main window: the narrow tool bar that opens the test windows (the line monitor's among
// them), the port settings dialog and the about box, and the rule that only one test window is
// open at a time.

#include <QWidget>

#include "ui_Main.h"

class QCloseEvent;

class TForm1 : public QWidget, public Ui::TForm1 {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);

  // ShowWin: true while a test window opened from the tool bar is open; cleared when that
  // window reports that it closed.
  bool ShowWin = false;

  void FormCreate();
  void SpeedButton1Click();
  void SpeedButton2Click();
  void SpeedButton3Click();
  void SpeedButton4Click();
  void SpeedButton5Click();
  // "Прослушивание линии": a test window like the three above.
  void SpeedButton7Click();
  // "Журнал обмена": like the about box, it may be open beside any test window.
  void SpeedButton6Click();
  // A test window closed: another may be opened.
  void TestWindowClosed();

  // Shown the first time: the window's frame, title bar included, at (1, 0).
  void setVisible(bool visible) override;


 signals:
  // The user closed the tool bar: the program ends.
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // The interface language changed: the texts again, in the new language.
  void changeEvent(QEvent* event) override;

 private:
  void ShowTestWindow(QWidget* window);

  bool framePlaced_ = false;  // the frame's place given to the window manager
};

extern TForm1* Form1;

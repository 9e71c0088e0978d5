// The main window: the tool bar.

#include "forms/shell/Main.h"

#include <QCloseEvent>
#include <QEvent>
#include <QWindow>

#include "forms/diagnostics/ExchangeLog.h"
#include "forms/shell/AboutUnit.h"
#include "forms/settings/Port_P.h"
#include "forms/dinout/UnitDInOut.h"
#include "forms/monitor/UnitListen.h"
#include "forms/request/UnitEdMes.h"
#include "forms/weight/UnitFirstWin.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  setupUi(this);
  connect(SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
  connect(SpeedButton2, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
  connect(SpeedButton3, &QToolButton::clicked, this, &TForm1::SpeedButton3Click);
  connect(SpeedButton4, &QToolButton::clicked, this, &TForm1::SpeedButton4Click);
  connect(SpeedButton5, &QToolButton::clicked, this, &TForm1::SpeedButton5Click);
  connect(SpeedButton6, &QToolButton::clicked, this, &TForm1::SpeedButton6Click);
  connect(SpeedButton7, &QToolButton::clicked, this, &TForm1::SpeedButton7Click);
  move(1, 0);
  FormCreate();
}

void TForm1::FormCreate() { ShowWin = false; }

void TForm1::setVisible(bool visible) {
  // move(1, 0) in the constructor places the frame only where the frame is known; before the
  // window is first shown it is not, and showing would give the window manager (1, 0) for the
  // client area, the title bar above the screen. So before the first showing the window is made
  // at its final size with (1, 0) as its frame's place, which the window manager then keeps.
  if (visible && !framePlaced_) {
    framePlaced_ = true;
    adjustSize();
    create();
    if (QWindow* window = windowHandle()) {
      window->setFramePosition(QPoint(1, 0));
      setAttribute(Qt::WA_Moved, false);  // showing must not place the client area there
    }
  }
  QWidget::setVisible(visible);
}

void TForm1::ShowTestWindow(QWidget* window) {
  // A refused click is silent: no message, no sound, the open window stays where it is.
  if (ShowWin || window == nullptr) return;
  window->show();
  window->raise();
  window->activateWindow();
  ShowWin = true;
}

void TForm1::TestWindowClosed() { ShowWin = false; }

void TForm1::SpeedButton1Click() { ShowTestWindow(FirstWin); }
void TForm1::SpeedButton2Click() { ShowTestWindow(DInOutTest); }
void TForm1::SpeedButton3Click() { ShowTestWindow(MessEd); }
void TForm1::SpeedButton7Click() { ShowTestWindow(ListenWin); }

void TForm1::SpeedButton4Click() {
  if (ShowWin || Form3 == nullptr) return;
  Form3->exec();
}

void TForm1::SpeedButton5Click() {
  if (AboutBox == nullptr) return;
  AboutBox->show();
  AboutBox->raise();
  AboutBox->activateWindow();
}

void TForm1::SpeedButton6Click() {
  if (ExchangeLog == nullptr) return;
  ExchangeLog->show();
  ExchangeLog->raise();
  ExchangeLog->activateWindow();
}

void TForm1::closeEvent(QCloseEvent* event) {
  event->accept();
  emit Closed();
}

void TForm1::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslateUi(this);
  QWidget::changeEvent(event);
}

/*
 * Builds a fixed-size window whose closing, by way of FormClose, clears ShowWin on Form1.
 */
#include "forms/UnitDInOut.h"

#include <QCloseEvent>

#include "forms/Main.h"

TDInOutTest* DInOutTest = nullptr;

TDInOutTest::TDInOutTest(QWidget* parent) : QWidget(parent) {
  setupUi(this);
  // A fixed-size dialog-style window; closing it only hides it.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(526, 369);
  FormCreate();
}

void TDInOutTest::FormCreate() {}

void TDInOutTest::FormClose() {
  if (Form1 != nullptr) Form1->ShowWin = false;
}

void TDInOutTest::closeEvent(QCloseEvent* event) {
  // Runs before the accept, so ShowWin is already false when Qt hides the window.
  FormClose();
  event->accept();
}

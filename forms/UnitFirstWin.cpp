/*
 * Builds a fixed-size window and, when it is closed, sets ShowWin on Form1 back to false.
 */
#include "forms/UnitFirstWin.h"

#include <QCloseEvent>

#include "forms/Main.h"

TFirstWin* FirstWin = nullptr;

TFirstWin::TFirstWin(QWidget* parent) : QWidget(parent) {
  setupUi(this);
  // A fixed-size dialog-style window; closing it only hides it.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(330, 420);
  FormCreate();
}

void TFirstWin::FormCreate() {}

void TFirstWin::FormClose() {
  if (Form1 != nullptr) Form1->ShowWin = false;
}

void TFirstWin::closeEvent(QCloseEvent* event) {
  FormClose();
  // Accepting lets Qt finish the close; ignoring the event would keep the window open.
  event->accept();
}

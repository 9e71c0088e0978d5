/*
 * Builds a fixed-size window that resets Form1's ShowWin flag on its way to being closed.
 */
#include "forms/UnitEdMes.h"

#include <QCloseEvent>

#include "forms/Main.h"

TMessEd* MessEd = nullptr;

TMessEd::TMessEd(QWidget* parent) : QWidget(parent) {
  setupUi(this);
  // A fixed-size dialog-style window; closing it only hides it.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(705, 401);
  FormCreate();
}

void TMessEd::FormCreate() {}

void TMessEd::FormClose() {
  // Without a Form1 there is no flag to reset, and the close still goes through.
  if (Form1 != nullptr) Form1->ShowWin = false;
}

void TMessEd::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

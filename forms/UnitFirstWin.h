/*
 * Declares a widget that ties its close event to FormClose, so closing it also updates the main
 * form.
 */
#pragma once
// The weight reading window.

#include <QWidget>

#include "ui_UnitFirstWin.h"

class QCloseEvent;

class TFirstWin : public QWidget, public Ui::TFirstWin {
  Q_OBJECT

 public:
  explicit TFirstWin(QWidget* parent = nullptr);

  void FormCreate();
  void FormClose();

 protected:
  void closeEvent(QCloseEvent* event) override;
};

extern TFirstWin* FirstWin;

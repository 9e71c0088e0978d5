/*
 * Declares a widget whose close event goes through FormClose, a public method that does not itself
 * close anything.
 */
#pragma once
// The free-form request window.

#include <QWidget>

#include "ui_UnitEdMes.h"

class QCloseEvent;

class TMessEd : public QWidget, public Ui::TMessEd {
  Q_OBJECT

 public:
  explicit TMessEd(QWidget* parent = nullptr);

  void FormCreate();
  void FormClose();

 protected:
  void closeEvent(QCloseEvent* event) override;
};

extern TMessEd* MessEd;

/*
 * Declares a widget that overrides its close event to run FormClose, which other code can also
 * call directly.
 */
#pragma once
// The discrete inputs and outputs test window.

#include <QWidget>

#include "ui_UnitDInOut.h"

class QCloseEvent;

class TDInOutTest : public QWidget, public Ui::TDInOutTest {
  Q_OBJECT

 public:
  explicit TDInOutTest(QWidget* parent = nullptr);

  void FormCreate();
  void FormClose();

 protected:
  void closeEvent(QCloseEvent* event) override;
};

extern TDInOutTest* DInOutTest;

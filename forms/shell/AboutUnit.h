#pragma once
// The about box.

#include <QDialog>

#include "ui_AboutUnit.h"

class TAboutBox : public QDialog, public Ui::TAboutBox {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  void OKButtonClick();
};

extern TAboutBox* AboutBox;

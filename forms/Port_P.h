#pragma once
// The port settings dialog "Настройка порта" and its file "Param.dat".

#include <QDialog>

#include "forms/PortParametrs.h"
#include "ui_Port_P.h"

class TForm3 : public QDialog, public Ui::TForm3 {
  Q_OBJECT

 public:
  explicit TForm3(QWidget* parent = nullptr);

  // The settings in force: read at creation, stored by "OK".
  TPortParametrs PortParametrs{};

  void FormCreate();
  void BitBtn1Click();
};

extern TForm3* Form3;

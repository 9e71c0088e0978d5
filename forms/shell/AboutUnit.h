#pragma once
// The about box, with the choice of the interface language.

#include <QDialog>

#include "forms/shell/Language.h"
#include "ui_AboutUnit.h"

class TAboutBox : public QDialog, public Ui::TAboutBox {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  void OKButtonClick();
  // «Язык интерфейса / Interface language»: keeps the choice for the next start and says, under
  // the box, that it takes effect then.
  void LanguageBoxChange(int item);

 private:
  static int ItemOf(lang::TLanguage language);
  void UpdateLanguageNote();
};

extern TAboutBox* AboutBox;

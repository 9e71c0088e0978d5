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
  // «Язык интерфейса / Interface language»: every window takes the language at once, and the
  // choice is kept for the next start.
  void LanguageBoxChange(int item);

 protected:
  // The interface language changed: the texts again, in the new language.
  void changeEvent(QEvent* event) override;

 private:
  static int ItemOf(lang::TLanguage language);
  void ShowVersion();
};

extern TAboutBox* AboutBox;

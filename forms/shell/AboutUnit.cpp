// The about box.

#include "forms/shell/AboutUnit.h"

#include "forms/shell/Language.h"

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  // The version is the project's, as the program and the package carry it.
  Label1->setText(QStringLiteral(QUILLET_VERSION));
  connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);
  // The interface language: the box shows the one kept for the next start (the running one
  // when none is kept); a change is kept at once and takes effect at the next start.
  LanguageBox->setCurrentIndex(ItemOf(lang::Stored()));
  connect(LanguageBox, &QComboBox::activated, this, &TAboutBox::LanguageBoxChange);
  UpdateLanguageNote();
}

void TAboutBox::OKButtonClick() { close(); }

int TAboutBox::ItemOf(lang::TLanguage language) {
  return language == lang::TLanguage::English ? 1 : 0;
}

void TAboutBox::LanguageBoxChange(int item) {
  lang::Store(item == 1 ? lang::TLanguage::English : lang::TLanguage::Russian);
  UpdateLanguageNote();
}

void TAboutBox::UpdateLanguageNote() {
  LanguageNote->setVisible(LanguageBox->currentIndex() != ItemOf(lang::Current()));
}

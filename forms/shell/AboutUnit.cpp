// The about box.

#include "forms/shell/AboutUnit.h"

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  // The version is the project's, as the program and the package carry it.
  Label1->setText(QStringLiteral(QUILLET_VERSION));
  connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);
}

void TAboutBox::OKButtonClick() { close(); }

// The about box.

#include "forms/shell/AboutUnit.h"

#include <QEvent>
#include <QPointer>

#include "forms/report/ReportUi.h"

#include "forms/qt/Dialogs.h"

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  ShowVersion();
  connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);
  LanguageBox->setCurrentIndex(ItemOf(lang::Current()));
  connect(LanguageBox, &QComboBox::activated, this, &TAboutBox::LanguageBoxChange);
}

void TAboutBox::OKButtonClick() {
  close();
}

int TAboutBox::ItemOf(lang::TLanguage language) {
  return language == lang::TLanguage::English ? 1 : 0;
}

void TAboutBox::ShowVersion() {
  // The version is the project's, as the program and the package carry it.
  Label1->setText(QStringLiteral(QUILLET_VERSION));
}

void TAboutBox::LanguageBoxChange(int item) {
  const lang::TLanguage language = item == 1 ? lang::TLanguage::English : lang::TLanguage::Russian;
  // Every window takes the new language at once (see changeEvent), or once the report being
  // made is done, which keeps the language it started in; when the translation cannot be
  // loaded the program stays in Russian, and the box says so by its choice. A choice that
  // cannot be kept for the next start is said, in the language chosen.
  const QString kept = lang::Store(language);
  const QPointer<TAboutBox> box(this);
  report_ui::AfterReport([box, language, kept] {
    if (!box) return;
    if (!lang::Apply(language)) box->LanguageBox->setCurrentIndex(ItemOf(lang::Current()));
    if (!kept.isEmpty()) dialogs::ShowError(box, tr("Не могу запомнить выбор языка!"), kept);
  });
}

void TAboutBox::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    retranslateUi(this);
    ShowVersion();
    LanguageBox->setCurrentIndex(ItemOf(lang::Current()));
  }
  QDialog::changeEvent(event);
}

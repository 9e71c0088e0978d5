// The check report's dialog.

#include "forms/report/ReportDialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "forms/qt/Dialogs.h"
#include "forms/qt/UserSettings.h"
#include "report/CheckReport.h"

namespace {

// Asks for the details of a check report and hands them over through FillIn. The constructor
// builds the controls, fills the customer and engineer from the user's settings and ties
// acceptance to Remember, which stores those two again. The serial number and the comment start
// empty each time and are not stored. Nothing is validated: empty fields are accepted and passed
// on as empty strings.
const QString kCustomerKey = QStringLiteral("report/customer");
const QString kEngineerKey = QStringLiteral("report/engineer");

}  // namespace

TReportDialog::TReportDialog(QWidget* parent, TPurpose purpose) : QDialog(parent) {
  setObjectName(QStringLiteral("ReportDialog"));
  setWindowTitle(tr("Отчёт о проверке"));
  setAccessibleName(tr("Отчёт о проверке"));

  auto named = [](QWidget* w, const char* object, const QString& accessible) {
    w->setObjectName(QString::fromLatin1(object));
    w->setAccessibleName(accessible);
  };
  SerialEdit = new QLineEdit;
  named(SerialEdit, "SerialEdit", tr("Заводской или инвентарный номер терминала"));
  CustomerEdit = new QLineEdit;
  named(CustomerEdit, "CustomerEdit", tr("Заказчик или объект"));
  EngineerEdit = new QLineEdit;
  named(EngineerEdit, "EngineerEdit", tr("Проверку провёл"));
  CommentEdit = new QPlainTextEdit;
  named(CommentEdit, "CommentEdit", tr("Комментарий"));
  // Tab moves on to the buttons instead of putting a tab character into the comment.
  CommentEdit->setTabChangesFocus(true);
  CommentEdit->setFixedHeight(CommentEdit->fontMetrics().height() * 5);
  const bool printing = purpose == Print;
  OkButton = new QPushButton(printing ? tr("Печать…") : tr("Сохранить…"));
  named(OkButton, "OkButton", printing ? tr("Напечатать отчёт") : tr("Сохранить отчёт"));
  OkButton->setDefault(true);
  CancelButton = new QPushButton(tr("Отмена"));
  named(CancelButton, "CancelButton", tr("Отмена"));

  auto* form = new QFormLayout;
  form->addRow(tr("Номер терминала (заводской или инвентарный):"), SerialEdit);
  form->addRow(tr("Заказчик или объект:"), CustomerEdit);
  form->addRow(tr("Проверку провёл:"), EngineerEdit);
  form->addRow(tr("Комментарий:"), CommentEdit);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelButton);
  // The controls were made without a parent; installing this layout on the dialog makes them its
  // children, so they are deleted with it.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  // The height hint is right only once the rows and buttons are in the layout.
  resize(520, sizeHint().height());

  // A setting that is missing or cannot be read comes back empty, which leaves the field blank.
  CustomerEdit->setText(usersettings::Value(kCustomerKey));
  EngineerEdit->setText(usersettings::Value(kEngineerKey));

  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  // Cancelling does not emit accepted, so edits made before it are not remembered.
  connect(this, &QDialog::accepted, this, &TReportDialog::Remember);
}

void TReportDialog::FillIn(report::TSessionInfo& info) const {
  // Text goes over as UTF-8 with the outer white space removed; line breaks inside the comment
  // stay.
  info.serialNumber = SerialEdit->text().trimmed().toStdString();
  info.customer = CustomerEdit->text().trimmed().toStdString();
  info.engineer = EngineerEdit->text().trimmed().toStdString();
  info.comment = CommentEdit->toPlainText().trimmed().toStdString();
}

void TReportDialog::Remember() const {
  // Both values go in one call, so the file is written once and a failure gives a single message.
  const QString kept = usersettings::Keep({{kCustomerKey, CustomerEdit->text().trimmed()},
                                           {kEngineerKey, EngineerEdit->text().trimmed()}});
  if (!kept.isEmpty()) {
    // The dialog is already hidden when accepted is emitted, so the box belongs to the dialog's
    // parent. The failure is only reported; the dialog stays accepted and the report can go on.
    dialogs::ShowError(parentWidget(), tr("Не могу запомнить заказчика и проверяющего!"), kept);
  }
}

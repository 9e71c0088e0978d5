#pragma once
// The check report's dialog "Отчёт о проверке": what only the engineer knows, asked before the
// report is made (the terminal's serial or inventory number, the customer or site, the
// engineer's name, a comment). The customer and the engineer are remembered for next time in
// the user's settings ($XDG_CONFIG_HOME/quillet/quillet.conf).

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace report {
struct TSessionInfo;
}

class TReportDialog : public QDialog {
  Q_OBJECT

 public:
  // What accepting the dialog does: the PDF file («Сохранить…») or the printer («Печать…»).
  enum TPurpose { Save, Print };
  explicit TReportDialog(QWidget* parent = nullptr, TPurpose purpose = Save);

  // Copies the fields into the report's session information.
  void FillIn(report::TSessionInfo& info) const;
  // Remembers the customer and the engineer (the dialog does so when accepted).
  void Remember() const;

  // Controls (objectName alike).
  QLineEdit* SerialEdit;
  QLineEdit* CustomerEdit;
  QLineEdit* EngineerEdit;
  QPlainTextEdit* CommentEdit;
  QPushButton* OkButton;
  QPushButton* CancelButton;
};

#pragma once
// The exchange log's "Отчёт…" and "Печать…" around the report's document: the report dialog,
// the file's name or the printer, the report made on a thread of its own while the window
// stays responsive, and what the program knows of the session.

#include <QString>
#include <functional>
#include <string>

#include "diagnostics/Exchange.h"
#include "report/CheckReport.h"

class QDialog;
class QPrinter;
class QWidget;

namespace diag {
class TExchangeStore;
}

// The exchange log's "Отчёт…" and "Печать…": the dialog, then the PDF file or the printer.
namespace report_ui {

// The hooks tests set instead of the modal dialogs; empty: the dialogs themselves.
struct THooks {
  // Fills in the report dialog and says whether it was accepted.
  std::function<bool(QDialog&)> runDialog;
  // The name of the PDF file ("" to cancel).
  std::function<QString(QWidget* parent, const QString& suggested)> choosePath;
  // Sets the printer up and says whether to print.
  std::function<bool(QPrinter&)> setUpPrinter;
  // Called on the report's own thread before the pages are laid out.
  std::function<void()> onReportThread;
};
void SetHooks(THooks hooks);

// The terminal type a test window is set to ("RX-47", "RX-12/19"): the shell gives the source
// (the window's own choice); "" without one.
using TTerminalTypeSource = std::function<std::string(diag::TWindow)>;
void SetTerminalTypeSource(TTerminalTypeSource source);
std::string TerminalType(diag::TWindow window);

// "Отчёт…": the dialog, the file's name, the PDF of the store's records. True when saved; a
// failure is shown with its reason.
bool SaveReport(QWidget* parent, const diag::TExchangeStore& store);
// "Печать…": the dialog, the printer's, the report printed. True when printed.
bool PrintReport(QWidget* parent, const diag::TExchangeStore& store);

// Text made fit for a suggested file name: '/', the backslash, quotes, control characters and the
// characters that change the direction of text are replaced by '_', so that what the name shows
// is what it is.
QString FileNamePart(const QString& text);
// What the program knows of the session: version, computer, port and line settings, network
// number, terminal type (the engineer's fields are left empty). Looks at no device and writes
// nothing.
report::TSessionInfo GatherSession();

// Whether a report is being made now. The interface's language is taken once when a report
// starts: a change of it meanwhile is made through AfterReport, once the report is done.
bool Making();
// Runs change now, or once the report being made is done.
void AfterReport(std::function<void()> change);

}  // namespace report_ui

#pragma once
// The check report on paper: its content laid out as a document (A4, tables that break between
// rows, the weight over time drawn as vector graphics, "Страница N из M" at the foot of each
// page), saved as PDF or printed; and the information the program has of the session.

#include <QObject>
#include <QString>
#include <functional>

#include "report/CheckReport.h"
#include "terminal/PortParametrs.h"

class QDialog;
class QPageLayout;
class QPagedPaintDevice;
class QPrinter;
class QWidget;

#include "diagnostics/Exchange.h"

namespace diag {
class TExchangeStore;
}
namespace report_pages {
class TPages;
}

class TReportWriter : public QObject {
  Q_OBJECT

 public:
  explicit TReportWriter(report::TCheckReport report, QObject* parent = nullptr);
  ~TReportWriter() override;

  const report::TCheckReport& Report() const { return report_; }
  // Lays the report out on the device's pages and paints them; false when the device cannot
  // be painted on (a printer that failed).
  bool Paint(QPagedPaintDevice& device) const;
  // Saves the PDF under path through the program's one file writer (a file written aside and
  // put in place only when complete, a device written into); false, with the reason in why,
  // when it cannot be saved (nothing is then left under that name). The pages are A4 unless a
  // layout is given (a printer's that prints to a file).
  bool SavePdf(const QString& path, QString* why, const QPageLayout* layout = nullptr) const;

  // What the program knows of the session: version, computer, port and line settings, network
  // number, terminal type (the engineer's fields are left empty).
  static report::TSessionInfo ProgramSession();
  // The line settings of Param.dat's record as the report names them; a byte that names no
  // choice (a damaged file) reads as damaged, with its value.
  static QString LineSettingsText(const TPortParametrs& p);

 private:
  // Lays the report out on the pages (and paints it, when they have a painter).
  void Lay(report_pages::TPages& pages) const;

  report::TCheckReport report_;
};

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
// Whether a report is being made now. The interface's language is taken once when a report
// starts: a change of it meanwhile is made through AfterReport, once the report is done.
bool Making();
// Runs change now, or once the report being made is done.
void AfterReport(std::function<void()> change);

}  // namespace report_ui

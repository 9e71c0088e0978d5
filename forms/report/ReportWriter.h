#pragma once
// The check report on paper: its content laid out as a document (A4, tables that break between
// rows, the weight over time drawn as vector graphics, "Страница N из M" at the foot of each
// page), saved as PDF or printed. The dialogs and threads around it are in ReportUi.h.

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

  // The line settings of Param.dat's record as the report names them; a byte that names no
  // choice (a damaged file) reads as damaged, with its value.
  static QString LineSettingsText(const TPortParametrs& p);

 private:
  // Lays the report out on the pages (and paints it, when they have a painter).
  void Lay(report_pages::TPages& pages) const;

  report::TCheckReport report_;
};

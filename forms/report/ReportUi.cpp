// The exchange log's "Отчёт…" and "Печать…": the dialog, then the PDF file or the printer; the
// report made on a thread of its own while the windows go on.

#include <QEventLoop>
#include <QFileDialog>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QSysInfo>
#include <functional>
#include <thread>
#include <vector>

#include "comport/ports/PortNames.h"
#include "forms/qt/Dialogs.h"
#include "forms/qt/PortSession.h"
#include "forms/report/ReportDialog.h"
#include "forms/report/ReportPages.h"
#include "forms/report/ReportUi.h"
#include "forms/report/ReportWriter.h"

using report_pages::kMarginMm;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

namespace report_ui {

namespace {
THooks& Hooks() {
  static THooks hooks;
  return hooks;
}

TTerminalTypeSource& TypeSource() {
  static TTerminalTypeSource source;
  return source;
}
}  // namespace

void SetTerminalTypeSource(TTerminalTypeSource source) { TypeSource() = std::move(source); }

std::string TerminalType(diag::TWindow window) {
  return TypeSource() ? TypeSource()(window) : std::string();
}

namespace {

// The dialog, then the report of the store's records with what the engineer typed in; false
// when the dialog was cancelled.
bool AskAndBuild(QWidget* parent, const diag::TExchangeStore& store, report::TCheckReport* out,
                 bool printing) {
  TReportDialog dialog(parent, printing ? TReportDialog::Print : TReportDialog::Save);
  if (Hooks().runDialog) {
    Hooks().runDialog(dialog);
  } else {
    dialog.exec();
  }
  if (dialog.result() != QDialog::Accepted) return false;
  report::TSessionInfo info = GatherSession();
  dialog.FillIn(info);
  *out = report::BuildCheckReport(store, info);
  // The terminal type of the window that was used, the I/O window's when only it was.
  if (!out->windows.empty() && out->windows.front().window == diag::TWindow::DInOut)
    out->info.terminalType = TerminalType(diag::TWindow::DInOut);
  return true;
}

// Runs work on a thread of its own while the main thread goes on with its events, so the
// windows stay responsive while the pages are laid out and written; true when work returned
// true. The content was taken from the store before: only the main thread touches the store.
// An exception work throws is a failure, its text in *why.
bool RunAside(const std::function<bool()>& work, QString* why) {
  bool result = false;
  QString error;
  QEventLoop loop;
  std::thread worker([&] {
    try {
      if (Hooks().onReportThread) Hooks().onReportThread();
      result = work();
    } catch (const std::exception& e) {
      error = QString::fromLocal8Bit(e.what());
    } catch (...) {
      error = TReportWriter::tr("непредвиденная ошибка");
    }
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  if (!error.isEmpty()) {
    *why = error;
    return false;
  }
  return result;
}

// One report at a time: the buttons of the log may be clicked again while one is being made.
bool busy = false;
std::vector<std::function<void()>>& Deferred() {
  static std::vector<std::function<void()>> changes;
  return changes;
}

// Marks a report being made; the changes deferred meanwhile are made when it ends.
class TMaking {
 public:
  TMaking() { busy = true; }
  ~TMaking() {
    busy = false;
    auto changes = std::move(Deferred());
    Deferred().clear();
    for (auto& change : changes) change();
  }
  TMaking(const TMaking&) = delete;
  TMaking& operator=(const TMaking&) = delete;
};

}  // namespace

void SetHooks(THooks hooks) {
  Hooks() = std::move(hooks);
}

bool Making() { return busy; }

void AfterReport(std::function<void()> change) {
  if (busy) {
    Deferred().push_back(std::move(change));
  } else {
    change();
  }
}

bool SaveReport(QWidget* parent, const diag::TExchangeStore& store) {
  if (busy) return false;
  const TMaking making;
  report::TCheckReport content;
  if (!AskAndBuild(parent, store, &content, false)) return false;
  QString suggested = TReportWriter::tr("отчёт");
  if (!content.info.serialNumber.empty())
    suggested += QLatin1Char('-') + FileNamePart(Q(content.info.serialNumber));
  suggested +=
      QDateTime::currentDateTime().toString(QStringLiteral("-yyyy-MM-dd")) + QStringLiteral(".pdf");
  const QString path =
      Hooks().choosePath
          ? Hooks().choosePath(parent, suggested)
          : QFileDialog::getSaveFileName(parent, TReportWriter::tr("Сохранить отчёт"), suggested,
                                         TReportWriter::tr("PDF (*.pdf);;Все файлы (*)"));
  if (path.isEmpty()) return false;
  const TReportWriter writer(std::move(content));
  QString why;
  if (!RunAside([&] { return writer.SavePdf(path, &why); }, &why)) {
    dialogs::ShowError(parent, TReportWriter::tr("Не могу сохранить файл!"),
                       QStringLiteral("%1: %2").arg(path, why));
    return false;
  }
  return true;
}

bool PrintReport(QWidget* parent, const diag::TExchangeStore& store) {
  if (busy) return false;
  const TMaking making;
  report::TCheckReport content;
  if (!AskAndBuild(parent, store, &content, true)) return false;
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                    QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                    QPageLayout::Millimeter));
  printer.setDocName(TReportWriter::tr("Отчёт о проверке терминала"));
  bool print;
  if (Hooks().setUpPrinter) {
    print = Hooks().setUpPrinter(printer);
  } else {
    QPrintDialog dialog(&printer, parent);
    dialog.setAccessibleName(TReportWriter::tr("Печать отчёта"));
    print = dialog.exec() == QDialog::Accepted;
  }
  if (!print) return false;
  const TReportWriter writer(std::move(content));
  // Printing to a file: the file is written as a saved report is, by the one file writer, so
  // that a device stays a device and a full disk says so.
  const QString file =
      printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString();
  QString why;
  const QPageLayout layout = printer.pageLayout();
  if (!RunAside(
          [&] { return file.isEmpty() ? writer.Paint(printer) : writer.SavePdf(file, &why, &layout); },
          &why)) {
    dialogs::ShowError(parent, TReportWriter::tr("Не могу напечатать отчёт!"),
                       file.isEmpty() ? why : QStringLiteral("%1: %2").arg(file, why));
    return false;
  }
  return true;
}

QString FileNamePart(const QString& text) {
  QString part;
  part.reserve(text.size());
  for (const QChar c : text) {
    // Other_Format holds the marks, embeddings, overrides and isolates of the text's direction.
    const QChar::Category kind = c.category();
    const bool unsafe = c == QLatin1Char('/') || c == QLatin1Char('\\') ||
                        c == QLatin1Char('\'') || c == QLatin1Char('"') ||
                        c == QLatin1Char('`') || kind == QChar::Other_Control ||
                        kind == QChar::Other_Format || kind == QChar::Separator_Line ||
                        kind == QChar::Separator_Paragraph;
    part += unsafe ? QLatin1Char('_') : c;
  }
  return part;
}

report::TSessionInfo GatherSession() {
  report::TSessionInfo info;
  info.version = QUILLET_VERSION;
  info.host = QSysInfo::machineHostName().toStdString();
  {
    const TPortParametrs p = TPortSession::Settings();
    info.netNum = p.NetNum;
    if (p.Name != 255) {
      // The ports as the program last looked at them: a report looks at no device and keeps
      // no COM number.
      info.comNumber = p.Name + 1;
      for (const portnames::PortInfo& port : portnames::KnownComPorts()) {
        if (port.number != info.comNumber) continue;
        info.device = port.path;
        info.deviceDescription = port.description;
      }
    }
    info.lineSettings = TReportWriter::LineSettingsText(p).toStdString();
  }
  info.terminalType = TerminalType(diag::TWindow::Weight);
  return info;
}

}  // namespace report_ui

#pragma once
// The exchange log window "Журнал обмена": every exchange of the test windows with its time,
// request, answer bytes, outcome, response time and meaning; a filter for failures, a pause of
// the auto-scroll, clearing, copying rows, the polling statistics, the weight over time as a
// chart, and saving the log or the weight readings as CSV. It may be open beside any test
// window.
//
// The log records from the program's start, whether the window was ever opened or not, within
// the store's bound (the box "Вести журнал" stops and resumes it); the last failure of the
// weight window is kept for the tool tip of its error count whether the log records or not.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <utility>

#include "diagnostics/Exchange.h"
#include "diagnostics/ExchangeRecorder.h"
#include "diagnostics/LogFile.h"
#include "forms/diagnostics/ExchangeDelegate.h"
#include "forms/diagnostics/ExchangeModel.h"
#include "forms/diagnostics/RefreshPace.h"
#include "forms/diagnostics/StatsLine.h"

class QCategoryAxis;
class QCheckBox;
class QChart;
class QChartView;
class QComboBox;
class QPushButton;
class QScrollBar;
class QTableView;
class QTabWidget;
class QTimer;
class QValueAxis;

class TExchangeLog : public QWidget {
  Q_OBJECT

 public:
  explicit TExchangeLog(QWidget* parent = nullptr);
  ~TExchangeLog() override;

  // The observer of one test window's exchanges; the shell sets it on the window's protocol
  // component (or the request window) and takes it off before this window goes.
  TKalmirObserver& Tap(diag::TWindow window) { return recorder_.Tap(window); }

  diag::TExchangeStore& Store() { return store_; }
  diag::TExchangeRecorder& Recorder() { return recorder_; }
  TExchangeModel& Model() { return *model_; }
  bool Recording() const;
  void SetRecording(bool on);

  // Takes in the new records now (the window does so on a timer).
  void Refresh();
  // Saves the log (weightOnly false) or the weight readings to path; a file that cannot be
  // written gives the error box with the system's reason and leaves nothing under that name.
  // True when saved.
  bool SaveTo(const QString& path, bool weightOnly);
  // The write call saves use (tests stand in for a full disk); empty: write(2).
  void SetWriteCall(diag::TWriteCall call) { writeCall_ = std::move(call); }
  // The selected rows as text, also put on the clipboard.
  QString CopySelection();
  void ClearLog();
  QString StatsText() const;
  // The weight chart: one line, in one colour, per run of readings without a failure between
  // them; the time axis labelled at round times.
  QChart* Chart() const { return chart_; }
  void UpdateChart();

  // Controls (objectName alike).
  QTabWidget* Tabs;
  QTableView* Table;
  QScrollBar* HScroll;  // the table's columns, sideways
  QCheckBox* OnlyErrors;
  QCheckBox* PauseScroll;
  QCheckBox* RecordBox;
  QPushButton* ClearButton;
  QPushButton* CopyButton;
  QComboBox* SaveWhat;
  QPushButton* SaveButton;
  QPushButton* ReportButton;  // "Отчёт…": the check report as PDF (forms/report)
  QPushButton* PrintButton;   // "Печать…": the check report printed
  TStatsLine* StatsLabel;
  QChartView* ChartView;

 signals:
  // A failure of the weight window was recorded: the text for the tool tip of its error count
  // ("Последняя ошибка: <outcome>, <time>").
  void WeightFailure(const QString& text);

 protected:
  void showEvent(QShowEvent* event) override;
  // The interface language changed: the texts again, in the new language.
  void changeEvent(QEvent* event) override;

 private:
  void SaveClick();
  void TimerTick();
  // Brings the table up to date with the store.
  void TakeIn();
  // Gives the bar under the table the range, steps, position and visibility of the view's own.
  void MirrorHScroll();
  // Sets the chart's time range (ms since the epoch) and labels it.
  void SetTimeRange(qint64 fromMs, qint64 toMs);
  // Labels the time axis at round times, as many as fit the plot's width.
  void LabelTimeAxis();
  // Makes the weight chart, its axes and its tab.
  void BuildChart();
  // The texts of the window, and of its chart, in the interface's language.
  void RetranslateUi();
  void RetranslateChart();

  diag::TExchangeStore store_;
  diag::TExchangeRecorder recorder_;
  diag::TWriteCall writeCall_;
  TExchangeModel* model_;
  QTimer* timer_;
  QChart* chart_;
  QCategoryAxis* timeAxis_;
  QValueAxis* weightAxis_;
  qint64 timeFrom_ = 0;
  qint64 timeTo_ = 0;
  // The time labels as last laid out: their step, the first, and the one after the last.
  qint64 labelStepMs_ = 0;
  qint64 labelFirstMs_ = 0;
  qint64 labelOffsetMs_ = 0;  // the local time's offset from UTC the labels were named in
  qint64 labelNextMs_ = 0;
  // What the table shows, and what the store held at the last tick.
  uint64_t seenAdded_ = 0;
  uint64_t seenRevision_ = 0;
  uint64_t tickAdded_ = 0;
  uint64_t tickRevision_ = 0;
  TRefreshPace pace_;
  int statsAge_ = 0;  // ticks since the statistics line was last set
  int ticks_ = 0;
  bool hscrollPending_ = false;
};

extern TExchangeLog* ExchangeLog;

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

#include <QAbstractTableModel>
#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QWidget>
#include <cstdint>
#include <utility>
#include <vector>

#include "diagnostics/Exchange.h"
#include "diagnostics/ExchangeRecorder.h"
#include "diagnostics/LogFile.h"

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

// The table's rows: the store's records, all or only the failed ones. New records are taken in
// by Sync, in one batch per call, never one model signal per exchange.
class TExchangeModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { ColTime, ColWindow, ColRequest, ColAnswer, ColOutcome, ColResponse, ColMeaning,
                ColumnCount };

  explicit TExchangeModel(diag::TExchangeStore& store, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Takes in what the store gained and lost since the last call; true when rows were added.
  bool Sync();
  void SetOnlyFailures(bool on);
  bool OnlyFailures() const { return onlyFailures_; }
  // The store was cleared.
  void Reset();
  // The record of a row, or nullptr when the store has dropped it since the last Sync (the row
  // shows as gone until then).
  const diag::TExchange* Record(int row) const;
  // The text of one row as copied: the columns separated by tabs.
  QString RowText(int row) const;

 private:
  diag::TExchangeStore& store_;
  bool onlyFailures_ = false;
  // The rows as the store's numbers of records (see TExchangeStore::ByNumber), as the view was
  // last told them. Unfiltered, row r is record first_ + r and rows_ counts them; filtered,
  // failed_ lists them.
  uint64_t first_ = 0;
  uint64_t scanned_ = 0;  // records looked at so far
  size_t rows_ = 0;
  std::vector<uint64_t> failed_;
  uint64_t revision_ = 0;
  // The time column's "HH:mm:ss." of the second last shown: the local time is worked out once
  // per second of records, not per cell painted.
  mutable int64_t clockSecond_ = INT64_MIN;
  mutable QString clockText_;
  QString ClockText(const diag::TExchange& e) const;
};

// Paints the table's cells with their texts laid out once and kept (the same texts come again
// and again: windows, outcomes, requests, answers; a row's time as long as the row shows), not
// laid out anew at every repaint: colours, selection, alignment and the elided end of a text
// too long for its column as the usual delegate shows them.
class TExchangeDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  const QStaticText& Laid(const QString& text, int width, const QStyleOptionViewItem& option) const;

  // At most this many texts are kept; then they are laid out anew.
  static constexpr qsizetype kMaxTexts = 4096;
  mutable QHash<std::pair<QString, int>, QStaticText> texts_;
  mutable QFont font_;
};

// The statistics line: plain text wrapped to the width it is given. A new text repaints the line
// alone; the window is laid out anew only when the text needs another height (a label's new text
// lays out the window, and repaints the tab page around the table, every time). Its context menu
// and the copy key copy the text.
class TStatsLine : public QWidget {
  Q_OBJECT

 public:
  explicit TStatsLine(QWidget* parent = nullptr);
  QString text() const { return text_; }
  void setText(const QString& text);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  static constexpr int kMargin = 2;
  QString text_;
};

// When the table takes in new records. Every repaint of the log falls on the main thread, and
// while a test window polls, its cycle waits for it; so records that come after a quiet tick (a
// request sent by hand, a slow poll) or before one (the end of a stream) are shown at once, a
// steady stream only every busyTicks ticks.
class TRefreshPace {
 public:
  explicit TRefreshPace(int busyTicks) : busyTicks_(busyTicks), sinceSync_(busyTicks) {}
  // Called at every tick: whether records came since the tick before, whether any are not shown
  // yet. True when the table is to take them in now.
  bool Tick(bool arrived, bool unshown);
  // They were taken in otherwise (at once, on demand).
  void Synced() { sinceSync_ = 0; }

 private:
  const int busyTicks_;
  int sinceSync_;
  bool quietBefore_ = true;  // nothing came during the tick before
};

class TExchangeLog : public QWidget {
  Q_OBJECT

 public:
  explicit TExchangeLog(QWidget* parent = nullptr);
  ~TExchangeLog() override;

  // Sets the observers on the test windows' components and the request window.
  void AttachWindows();
  // Takes them off again (before the test windows go).
  void DetachWindows();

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
  TStatsLine* StatsLabel;
  QChartView* ChartView;

 protected:
  void showEvent(QShowEvent* event) override;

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

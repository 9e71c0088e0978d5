// The exchange log window.

#include "forms/diagnostics/ExchangeLog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QChartView>

#include <algorithm>

#include "forms/diagnostics/ExchangeClock.h"
#include "forms/qt/Dialogs.h"
#include "forms/report/ReportUi.h"

TExchangeLog* ExchangeLog = nullptr;

namespace {

using diag::TExchange;
using exchange_log::EpochMs;

// How often the window looks for new records: four times a second. A coarse timer: the tick may
// come a little later, together with other work.
constexpr int kTickMs = 250;
// While records keep coming, the table and the statistics line take them in every this many
// ticks (a second), together, in one repaint. Each repaint of the table and its scroll bars
// falls between a test window's request and its answer (the weight window's pause holds the
// main thread from the answer to the next request), so a polling window's cycle waits for it.
// The chart, when shown, is redrawn every this many ticks too.
constexpr int kSlowTicks = 4;

}  // namespace

TExchangeLog::TExchangeLog(QWidget* parent)
    : QWidget(parent), recorder_(store_), pace_(kSlowTicks) {
  setObjectName(QStringLiteral("ExchangeLog"));
  setWindowFlags(Qt::Window);
  resize(900, 520);

  model_ = new TExchangeModel(store_, this);

  auto named = [](QWidget* w, const char* object) {
    w->setObjectName(QString::fromLatin1(object));
  };

  Tabs = new QTabWidget(this);
  named(Tabs, "Tabs");

  auto* logPage = new QWidget;
  logPage->setObjectName(QStringLiteral("LogPage"));
  Table = new QTableView;
  named(Table, "Table");
  Table->setModel(model_);
  Table->setItemDelegate(new TExchangeDelegate(Table));
  Table->setSelectionBehavior(QAbstractItemView::SelectRows);
  Table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Table->setWordWrap(false);
  Table->verticalHeader()->setVisible(false);
  // Fixed row heights and column widths: scrolling 100,000 rows measures nothing.
  Table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  Table->verticalHeader()->setDefaultSectionSize(Table->fontMetrics().height() + 4);
  Table->horizontalHeader()->setStretchLastSection(true);
  const int widths[] = {90, 160, 150, 220, 170, 110};
  for (int c = 0; c < 6; ++c) Table->setColumnWidth(c, widths[c]);

  // The columns scroll sideways with a bar of the window's own under the table. With both of
  // its own bars shown, the view stacks them anew, and so repaints both, every time it lays out
  // its rows: at every batch of new records. Its own bar still holds the range and the position.
  Table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  HScroll = new QScrollBar(Qt::Horizontal);
  named(HScroll, "HScroll");
  HScroll->hide();
  QScrollBar* inner = Table->horizontalScrollBar();
  connect(inner, &QScrollBar::rangeChanged, this, [this](int min, int max) {
    // The range at once (the position must not be clamped to the old one); the steps, set by
    // the view after the range, and showing or hiding the bar, which lays out the page, once
    // the view's own layout is done.
    HScroll->setRange(min, max);
    if (hscrollPending_) return;
    hscrollPending_ = true;
    QMetaObject::invokeMethod(this, [this] {
      hscrollPending_ = false;
      MirrorHScroll();
    }, Qt::QueuedConnection);
  });
  connect(inner, &QScrollBar::valueChanged, HScroll, &QScrollBar::setValue);
  connect(HScroll, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
  MirrorHScroll();

  OnlyErrors = new QCheckBox;
  named(OnlyErrors, "OnlyErrors");
  PauseScroll = new QCheckBox;
  named(PauseScroll, "PauseScroll");
  RecordBox = new QCheckBox;
  named(RecordBox, "RecordBox");
  RecordBox->setChecked(store_.Keeping());  // the log records from the program's start
  ClearButton = new QPushButton;
  named(ClearButton, "ClearButton");
  CopyButton = new QPushButton;
  named(CopyButton, "CopyButton");
  SaveWhat = new QComboBox;
  named(SaveWhat, "SaveWhat");
  SaveWhat->addItem(QString());  // the exchange log
  SaveWhat->addItem(QString());  // the weight readings
  SaveButton = new QPushButton;
  named(SaveButton, "SaveButton");
  ReportButton = new QPushButton;
  named(ReportButton, "ReportButton");
  PrintButton = new QPushButton;
  named(PrintButton, "PrintButton");
  StatsLabel = new TStatsLine;
  named(StatsLabel, "StatsLabel");

  auto* controls = new QHBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{OnlyErrors, PauseScroll, RecordBox}) {
    controls->addWidget(w);
  }
  controls->addStretch(1);
  for (QWidget* w : std::initializer_list<QWidget*>{CopyButton, ClearButton, SaveWhat, SaveButton}) {
    controls->addWidget(w);
  }
  auto* logLayout = new QVBoxLayout(logPage);
  logLayout->addLayout(controls);
  logLayout->addWidget(Table, 1);
  logLayout->addWidget(HScroll);
  logLayout->addWidget(StatsLabel);
  // The check report, under the statistics it sums up.
  auto* reportRow = new QHBoxLayout;
  reportRow->addStretch(1);
  reportRow->addWidget(ReportButton);
  reportRow->addWidget(PrintButton);
  logLayout->addLayout(reportRow);
  Tabs->addTab(logPage, QString());

  BuildChart();

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Tabs);

  connect(OnlyErrors, &QCheckBox::toggled, this, [this](bool on) {
    model_->SetOnlyFailures(on);
    if (!PauseScroll->isChecked()) Table->scrollToBottom();
  });
  connect(Tabs, &QTabWidget::currentChanged, this, [this] {
    if (Tabs->currentWidget() == ChartView) {
      UpdateChart();
    } else {
      Refresh();
    }
  });
  connect(RecordBox, &QCheckBox::toggled, this, &TExchangeLog::SetRecording);
  connect(ClearButton, &QPushButton::clicked, this, &TExchangeLog::ClearLog);
  connect(CopyButton, &QPushButton::clicked, this, &TExchangeLog::CopySelection);
  auto* copyKey = new QShortcut(QKeySequence::Copy, Table);
  copyKey->setContext(Qt::WidgetShortcut);
  connect(copyKey, &QShortcut::activated, this, &TExchangeLog::CopySelection);
  connect(SaveButton, &QPushButton::clicked, this, [this] {
    dialogs::RunHandler(this, [this] { SaveClick(); });
  });
  connect(ReportButton, &QPushButton::clicked, this, [this] {
    dialogs::RunHandler(this, [this] { report_ui::SaveReport(this, store_); });
  });
  connect(PrintButton, &QPushButton::clicked, this, [this] {
    dialogs::RunHandler(this, [this] { report_ui::PrintReport(this, store_); });
  });

  timer_ = new QTimer(this);
  timer_->setTimerType(Qt::CoarseTimer);
  timer_->setInterval(kTickMs);
  connect(timer_, &QTimer::timeout, this, &TExchangeLog::TimerTick);
  RetranslateUi();
  // The weight window's error count names the last failure and when it came.
  recorder_.SetOnFailure([this](const TExchange& e) {
    if (e.window != diag::TWindow::Weight) return;
    emit WeightFailure(tr("Последняя ошибка: %1, %2")
                           .arg(OutcomeText(e.outcome),
                                QDateTime::fromMSecsSinceEpoch(EpochMs(e))
                                    .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz"))));
  });
}

void TExchangeLog::RetranslateUi() {
  setWindowTitle(tr("Журнал обмена"));
  Tabs->setAccessibleName(tr("Журнал обмена"));
  Tabs->setTabText(0, tr("Обмен"));
  Table->setAccessibleName(tr("Обмены"));
  HScroll->setAccessibleName(tr("Прокрутка столбцов"));
  OnlyErrors->setText(tr("только ошибки"));
  OnlyErrors->setAccessibleName(tr("только ошибки"));
  PauseScroll->setText(tr("Остановить прокрутку"));
  PauseScroll->setAccessibleName(tr("Остановить прокрутку"));
  RecordBox->setText(tr("Вести журнал"));
  RecordBox->setAccessibleName(tr("Вести журнал"));
  ClearButton->setText(tr("Очистить"));
  ClearButton->setAccessibleName(tr("Очистить"));
  CopyButton->setText(tr("Копировать"));
  CopyButton->setAccessibleName(tr("Копировать выделенные строки"));
  SaveWhat->setAccessibleName(tr("Что сохранить"));
  SaveWhat->setItemText(0, tr("журнал обмена"));
  SaveWhat->setItemText(1, tr("показания веса"));
  SaveButton->setText(tr("Сохранить…"));
  SaveButton->setAccessibleName(tr("Сохранить…"));
  ReportButton->setText(tr("Отчёт…"));
  ReportButton->setAccessibleName(tr("Отчёт о проверке в PDF"));
  PrintButton->setText(tr("Печать…"));
  PrintButton->setAccessibleName(tr("Печать отчёта о проверке"));
  StatsLabel->setAccessibleName(tr("Статистика опроса"));
  StatsLabel->setText(StatsText());
  RetranslateChart();
  // The table's column titles and cells (window names, outcomes, meanings) anew.
  emit model_->headerDataChanged(Qt::Horizontal, 0, TExchangeModel::ColumnCount - 1);
  Table->viewport()->update();
}

void TExchangeLog::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) RetranslateUi();
  QWidget::changeEvent(event);
}

TExchangeLog::~TExchangeLog() { recorder_.SetOnFailure({}); }

bool TExchangeLog::Recording() const { return store_.Keeping(); }

void TExchangeLog::SetRecording(bool on) {
  store_.SetKeeping(on);
  if (RecordBox->isChecked() != on) RecordBox->setChecked(on);
}

void TExchangeLog::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  timer_->start();
  Refresh();
  UpdateChart();
}

void TExchangeLog::TimerTick() {
  if (!isVisible()) {
    timer_->stop();  // shown again, the window catches up at once
    return;
  }
  const bool arrived = store_.Added() != tickAdded_ || store_.Revision() != tickRevision_;
  tickAdded_ = store_.Added();
  tickRevision_ = store_.Revision();
  const bool unshown = store_.Added() != seenAdded_ || store_.Revision() != seenRevision_;
  const bool chart = Tabs->currentWidget() == ChartView;
  const bool synced = pace_.Tick(arrived, unshown);
  if (synced) TakeIn();
  // The statistics with the table's repaint, and at least every kSlowTicks ticks (a new session
  // starts them afresh without a new record). An unchanged text repaints nothing.
  if (++statsAge_ >= kSlowTicks || synced) {
    statsAge_ = 0;
    if (!chart) StatsLabel->setText(StatsText());
  }
  if (chart && ++ticks_ % kSlowTicks == 0) UpdateChart();
}

void TExchangeLog::TakeIn() {
  seenAdded_ = tickAdded_ = store_.Added();
  seenRevision_ = tickRevision_ = store_.Revision();
  const bool grew = model_->Sync();
  if (grew && !PauseScroll->isChecked()) Table->scrollToBottom();
}

void TExchangeLog::Refresh() {
  TakeIn();
  pace_.Synced();
  statsAge_ = 0;
  StatsLabel->setText(StatsText());
}

QString TExchangeLog::StatsText() const {
  const diag::TStats s = store_.Stats();
  using diag::TOutcome;
  const auto ms = [](int64_t us) { return QString::fromStdString(diag::ResponseMs(us)); };
  QString text = tr("Обменов: %1, ответов: %2, ошибок: %3 (нет ответа: %4, "
                    "контрольная сумма: %5, переполнение: %6, обрыв кадра: %7, "
                    "ответ после тайм-аута: %8)")
                     .arg(s.exchanges)
                     .arg(s.answers)
                     .arg(s.failures)
                     .arg(s.Count(TOutcome::NoAnswer))
                     .arg(s.Count(TOutcome::Checksum))
                     .arg(s.Count(TOutcome::Overflow))
                     .arg(s.Count(TOutcome::Broken))
                     .arg(s.Count(TOutcome::Late));
  if (s.Count(TOutcome::Undecoded) > 0) {
    text += tr("; ответов не разобрано: %1").arg(s.Count(TOutcome::Undecoded));
  }
  // A line whose adapter hears its own transmission: the engineer learns it here.
  if (s.echoes > 0 || s.Count(TOutcome::EchoMismatch) > 0) {
    text += tr("; эхо: %1").arg(s.echoes);
  }
  if (s.Count(TOutcome::EchoMismatch) > 0) {
    text += tr("; эхо не совпало с запросом: %1").arg(s.Count(TOutcome::EchoMismatch));
  }
  if (s.answers > 0) {
    text += tr("; время ответа, мс: мин %1, медиана %2, 95 % %3, макс %4")
                .arg(ms(s.minUs), ms(s.medianUs), ms(s.p95Us), ms(s.maxUs));
  }
  if (store_.Dropped() > 0) {
    text += tr("; старых записей отброшено: %1").arg(store_.Dropped());
  }
  return text;
}

QString TExchangeLog::CopySelection() {
  QModelIndexList rows = Table->selectionModel()->selectedRows();
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList lines;
  for (const QModelIndex& i : rows) {
    // Rows whose records the store has dropped since the table took them in are left out.
    if (model_->Record(i.row()) != nullptr) lines << model_->RowText(i.row());
  }
  const QString text = lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
  return text;
}

void TExchangeLog::ClearLog() {
  store_.Clear();
  model_->Reset();
  Refresh();
  UpdateChart();
}

void TExchangeLog::MirrorHScroll() {
  const QScrollBar* inner = Table->horizontalScrollBar();
  HScroll->setRange(inner->minimum(), inner->maximum());
  HScroll->setPageStep(inner->pageStep());
  HScroll->setSingleStep(inner->singleStep());
  HScroll->setValue(inner->value());
  HScroll->setVisible(inner->maximum() > inner->minimum());
}

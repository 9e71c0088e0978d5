// The exchange log window.

#include "forms/diagnostics/ExchangeLog.h"

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "diagnostics/LogFile.h"
#include "forms/dinout/UnitDInOut.h"
#include "forms/qt/Dialogs.h"
#include "forms/request/UnitEdMes.h"
#include "forms/weight/UnitFirstWin.h"

TExchangeLog* ExchangeLog = nullptr;

namespace {

using diag::TExchange;

// How often the window looks for new records: four times a second. A coarse timer: the tick may
// come a little later, together with other work.
constexpr int kTickMs = 250;
// While records keep coming, the table and the statistics line take them in every this many
// ticks (a second), together, in one repaint. Each repaint of the table and its scroll bars
// falls between a test window's request and its answer (the weight window's pause holds the
// main thread from the answer to the next request), so a polling window's cycle waits for it.
// The chart, when shown, is redrawn every this many ticks too.
constexpr int kSlowTicks = 4;
// The chart shows the last minutes.
constexpr qint64 kChartSpanMs = 5 * 60 * 1000;
// A fresh log's axis spans at least this much, its readings from the left.
constexpr qint64 kChartMinSpanMs = 10 * 1000;
// The weight's one colour.
const QColor kWeightColour(0, 90, 170);
// More runs of readings than this between failures are not drawn separately: the oldest go.
constexpr int kMaxChartRuns = 200;
// Save: bytes per write and progress step.
constexpr int kSaveRowsPerStep = 2000;

QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

qint64 EpochMs(const TExchange& e) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(e.time.time_since_epoch()).count();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The table model

TExchangeModel::TExchangeModel(diag::TExchangeStore& store, QObject* parent)
    : QAbstractTableModel(parent), store_(store) {
  first_ = scanned_ = store_.FirstNumber();
}

int TExchangeModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(onlyFailures_ ? failed_.size() : rows_);
}

int TExchangeModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QString TExchangeModel::ClockText(const TExchange& e) const {
  const qint64 ms = EpochMs(e);
  const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  if (second != clockSecond_) {
    const auto t = static_cast<time_t>(second);
    tm local{};
    localtime_r(&t, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.", local.tm_hour, local.tm_min, local.tm_sec);
    clockText_ = QString::fromLatin1(text);
    clockSecond_ = second;
  }
  const auto milli = static_cast<int>(ms - second * 1000);
  return clockText_ + QStringLiteral("%1").arg(milli, 3, 10, QLatin1Char('0'));
}

const TExchange* TExchangeModel::Record(int row) const {
  if (row < 0 || row >= rowCount()) return nullptr;
  const uint64_t n =
      onlyFailures_ ? failed_[static_cast<size_t>(row)] : first_ + static_cast<uint64_t>(row);
  // The store may have dropped it since the table last took in records.
  return store_.ByNumber(n);
}

QVariant TExchangeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const TExchange* record = Record(index.row());
  if (record == nullptr) {
    // A row whose record is gone: it leaves the table when the table next takes in records.
    return role == Qt::DisplayRole && index.column() == ColTime ? QStringLiteral("—") : QVariant();
  }
  const TExchange& e = *record;
  const bool failed = diag::IsFailure(e.outcome);
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case ColTime: return ClockText(e);
        case ColWindow: return QString::fromUtf8(diag::WindowName(e.window));
        case ColRequest: return Utf8(diag::HexBytes(e.Request()));
        case ColAnswer: return Utf8(diag::ReceivedText(e));
        case ColOutcome: return QString::fromUtf8(diag::OutcomeName(e.outcome));
        case ColResponse: return Utf8(diag::ResponseMs(e.responseUs));
        case ColMeaning: return Utf8(diag::Meaning(e));
        default: return {};
      }
    case Qt::BackgroundRole:
      if (failed) return QBrush(QColor(255, 215, 215));
      if (e.outcome == diag::TOutcome::Cut) return QBrush(QColor(235, 235, 235));
      return {};
    case Qt::ForegroundRole:
      return failed ? QBrush(QColor(150, 0, 0)) : QVariant();
    case Qt::TextAlignmentRole:
      return index.column() == ColResponse ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    default:
      return {};
  }
}

QVariant TExchangeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  static const char* const kTitles[] = {"Время", "Окно", "Запрос", "Ответ", "Результат",
                                        "Время ответа, мс", "Значение"};
  return section >= 0 && section < ColumnCount ? QString::fromUtf8(kTitles[section]) : QVariant();
}

bool TExchangeModel::Sync() {
  const uint64_t added = store_.Added();
  const uint64_t first = store_.FirstNumber();
  bool grew = false;
  if (!onlyFailures_) {
    // Records the store dropped leave at the top, new ones come at the bottom.
    if (first > first_) {
      const auto gone = static_cast<size_t>(std::min<uint64_t>(first - first_, rows_));
      if (gone > 0) {
        beginRemoveRows({}, 0, static_cast<int>(gone) - 1);
        rows_ -= gone;
        first_ += gone;
        endRemoveRows();
      }
      first_ = first;
    }
    const uint64_t total = added - first_;
    if (total > rows_) {
      beginInsertRows({}, static_cast<int>(rows_), static_cast<int>(total) - 1);
      rows_ = static_cast<size_t>(total);
      endInsertRows();
      grew = true;
    }
  } else {
    const auto keep = std::lower_bound(failed_.begin(), failed_.end(), first);
    if (keep != failed_.begin()) {
      beginRemoveRows({}, 0, static_cast<int>(keep - failed_.begin()) - 1);
      failed_.erase(failed_.begin(), keep);
      endRemoveRows();
    }
    std::vector<uint64_t> fresh;
    for (uint64_t n = std::max(scanned_, first); n < added; ++n) {
      if (diag::IsFailure(store_.ByNumber(n)->outcome)) fresh.push_back(n);
    }
    if (!fresh.empty()) {
      const int at = static_cast<int>(failed_.size());
      beginInsertRows({}, at, at + static_cast<int>(fresh.size()) - 1);
      failed_.insert(failed_.end(), fresh.begin(), fresh.end());
      endInsertRows();
      grew = true;
    }
  }
  scanned_ = added;
  // A record changed in place (an answer after its time-out): its row is redrawn.
  if (store_.Revision() != revision_) {
    revision_ = store_.Revision();
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
  }
  return grew;
}

void TExchangeModel::SetOnlyFailures(bool on) {
  if (on == onlyFailures_) return;
  beginResetModel();
  onlyFailures_ = on;
  failed_.clear();
  const uint64_t added = store_.Added();
  const uint64_t first = store_.FirstNumber();
  first_ = first;
  rows_ = store_.Size();
  if (on) {
    for (uint64_t n = first; n < added; ++n) {
      if (diag::IsFailure(store_.ByNumber(n)->outcome)) failed_.push_back(n);
    }
  }
  scanned_ = added;
  revision_ = store_.Revision();
  endResetModel();
}

void TExchangeModel::Reset() {
  beginResetModel();
  failed_.clear();
  first_ = scanned_ = store_.FirstNumber();
  rows_ = 0;
  revision_ = store_.Revision();
  endResetModel();
}

QString TExchangeModel::RowText(int row) const {
  QStringList fields;
  for (int c = 0; c < ColumnCount; ++c) fields << data(index(row, c)).toString();
  return fields.join(QLatin1Char('\t'));
}

// ---------------------------------------------------------------------------------------------
// The cells

const QStaticText& TExchangeDelegate::Laid(const QString& text, int width,
                                           const QStyleOptionViewItem& option) const {
  if (option.font != font_ || texts_.size() >= kMaxTexts) {
    texts_.clear();
    font_ = option.font;
  }
  const auto key = std::make_pair(text, width);
  auto it = texts_.find(key);
  if (it == texts_.end()) {
    QStaticText laid(option.fontMetrics.horizontalAdvance(text) > width
                         ? option.fontMetrics.elidedText(text, Qt::ElideRight, width)
                         : text);
    laid.setTextFormat(Qt::PlainText);
    laid.setPerformanceHint(QStaticText::AggressiveCaching);
    laid.prepare(QTransform(), option.font);
    it = texts_.insert(key, laid);
  }
  return *it;
}

void TExchangeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const QWidget* widget = option.widget;
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                     : (option.state & QStyle::State_Active) ? QPalette::Normal
                                                                             : QPalette::Inactive;
  const bool selected = (option.state & QStyle::State_Selected) != 0;
  QColor pen = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
  if (selected) {
    painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
  } else {
    const QVariant background = index.data(Qt::BackgroundRole);
    if (background.isValid()) painter->fillRect(option.rect, qvariant_cast<QBrush>(background));
    const QVariant foreground = index.data(Qt::ForegroundRole);
    if (foreground.isValid()) pen = qvariant_cast<QBrush>(foreground).color();
  }

  const QString text = index.data(Qt::DisplayRole).toString();
  if (!text.isEmpty()) {
    // The margins the usual delegate leaves on either side of a cell's text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect room = option.rect.adjusted(margin, 0, -margin, 0);
    if (room.width() > 0) {
      const QStaticText& laid = Laid(text, room.width(), option);
      QPointF at(room.left(), room.top() + (room.height() - option.fontMetrics.height()) / 2);
      const QVariant alignment = index.data(Qt::TextAlignmentRole);
      if (alignment.isValid() && (alignment.toInt() & Qt::AlignRight) != 0) {
        at.setX(room.right() + 1 - laid.size().width());
      }
      painter->save();
      painter->setClipRect(option.rect);
      painter->setFont(option.font);
      painter->setPen(pen);
      painter->drawStaticText(at, laid);
      painter->restore();
    }
  }

  if ((option.state & QStyle::State_HasFocus) != 0) {
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(option);
    focus.rect = option.rect;
    focus.state |= QStyle::State_KeyboardFocusChange;
    focus.backgroundColor = option.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
  }
}

// ---------------------------------------------------------------------------------------------
// The statistics line

TStatsLine::TStatsLine(QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  auto* copy = new QAction(QStringLiteral("Копировать"), this);
  copy->setObjectName(QStringLiteral("CopyStats"));
  copy->setShortcut(QKeySequence::Copy);
  copy->setShortcutContext(Qt::WidgetShortcut);
  connect(copy, &QAction::triggered, this, [this] { QApplication::clipboard()->setText(text_); });
  addAction(copy);
  setContextMenuPolicy(Qt::ActionsContextMenu);
  setFocusPolicy(Qt::ClickFocus);  // for the copy key
}

void TStatsLine::setText(const QString& text) {
  if (text == text_) return;
  const int before = heightForWidth(width());
  text_ = text;
  setAccessibleDescription(text_);
  if (heightForWidth(width()) != before) updateGeometry();
  update();
}

int TStatsLine::heightForWidth(int width) const {
  const int room = std::max(1, width - 2 * kMargin);
  const int text = text_.isEmpty() ? fontMetrics().height()
                                   : fontMetrics()
                                         .boundingRect(QRect(0, 0, room, 1 << 20),
                                                       Qt::TextWordWrap, text_)
                                         .height();
  return text + 2 * kMargin;
}

QSize TStatsLine::sizeHint() const {
  const int width = fontMetrics().averageCharWidth() * 80 + 2 * kMargin;
  return {width, heightForWidth(width)};
}

QSize TStatsLine::minimumSizeHint() const {
  return {fontMetrics().averageCharWidth() * 10 + 2 * kMargin, fontMetrics().height() + 2 * kMargin};
}

void TStatsLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  style()->drawItemText(&painter, rect().adjusted(kMargin, kMargin, -kMargin, -kMargin),
                        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, palette(), isEnabled(),
                        text_, QPalette::WindowText);
}

void TStatsLine::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A layout may have kept the height this text needed at another width.
  if (height() != heightForWidth(width())) updateGeometry();
}

void TStatsLine::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) updateGeometry();
}

// ---------------------------------------------------------------------------------------------
// The window

bool TRefreshPace::Tick(bool arrived, bool unshown) {
  const bool quiet = quietBefore_;
  quietBefore_ = !arrived;
  if (sinceSync_ < busyTicks_) ++sinceSync_;
  if (!unshown || (arrived && !quiet && sinceSync_ < busyTicks_)) return false;
  sinceSync_ = 0;
  return true;
}

TExchangeLog::TExchangeLog(QWidget* parent)
    : QWidget(parent), recorder_(store_), pace_(kSlowTicks) {
  setObjectName(QStringLiteral("ExchangeLog"));
  setWindowTitle(QStringLiteral("Журнал обмена"));
  setWindowFlags(Qt::Window);
  resize(900, 520);

  model_ = new TExchangeModel(store_, this);

  auto named = [](QWidget* w, const char* object, const QString& accessible) {
    w->setObjectName(QString::fromLatin1(object));
    w->setAccessibleName(accessible);
  };

  Tabs = new QTabWidget(this);
  named(Tabs, "Tabs", QStringLiteral("Журнал обмена"));

  auto* logPage = new QWidget;
  logPage->setObjectName(QStringLiteral("LogPage"));
  Table = new QTableView;
  named(Table, "Table", QStringLiteral("Обмены"));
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
  const int widths[] = {90, 140, 150, 220, 170, 110};
  for (int c = 0; c < 6; ++c) Table->setColumnWidth(c, widths[c]);

  // The columns scroll sideways with a bar of the window's own under the table. With both of
  // its own bars shown, the view stacks them anew, and so repaints both, every time it lays out
  // its rows: at every batch of new records. Its own bar still holds the range and the position.
  Table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  HScroll = new QScrollBar(Qt::Horizontal);
  named(HScroll, "HScroll", QStringLiteral("Прокрутка столбцов"));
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

  OnlyErrors = new QCheckBox(QStringLiteral("только ошибки"));
  named(OnlyErrors, "OnlyErrors", QStringLiteral("только ошибки"));
  PauseScroll = new QCheckBox(QStringLiteral("Остановить прокрутку"));
  named(PauseScroll, "PauseScroll", QStringLiteral("Остановить прокрутку"));
  RecordBox = new QCheckBox(QStringLiteral("Вести журнал"));
  named(RecordBox, "RecordBox", QStringLiteral("Вести журнал"));
  RecordBox->setChecked(store_.Keeping());  // the log records from the program's start
  ClearButton = new QPushButton(QStringLiteral("Очистить"));
  named(ClearButton, "ClearButton", QStringLiteral("Очистить"));
  CopyButton = new QPushButton(QStringLiteral("Копировать"));
  named(CopyButton, "CopyButton", QStringLiteral("Копировать выделенные строки"));
  SaveWhat = new QComboBox;
  named(SaveWhat, "SaveWhat", QStringLiteral("Что сохранить"));
  SaveWhat->addItem(QStringLiteral("журнал обмена"));
  SaveWhat->addItem(QStringLiteral("показания веса"));
  SaveButton = new QPushButton(QStringLiteral("Сохранить…"));
  named(SaveButton, "SaveButton", QStringLiteral("Сохранить…"));
  StatsLabel = new TStatsLine;
  named(StatsLabel, "StatsLabel", QStringLiteral("Статистика опроса"));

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
  Tabs->addTab(logPage, QStringLiteral("Обмен"));

  chart_ = new QChart;
  chart_->legend()->hide();
  chart_->setTitle(QStringLiteral("Вес"));
  chart_->setBackgroundRoundness(0);
  timeAxis_ = new QCategoryAxis;
  timeAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  timeAxis_->setTitleText(QStringLiteral("Время"));
  weightAxis_ = new QValueAxis;
  weightAxis_->setTitleText(QStringLiteral("Вес"));
  chart_->addAxis(timeAxis_, Qt::AlignBottom);
  chart_->addAxis(weightAxis_, Qt::AlignLeft);
  // The chart fills its tab: the plot gets the room, not a frame around it; on the right, room
  // for half a time label (a label at the plot's end stands out by that much).
  const int halfLabel =
      QFontMetrics(timeAxis_->labelsFont()).horizontalAdvance(QStringLiteral("00:00:00")) / 2;
  chart_->setMargins(QMargins(4, 4, halfLabel + 4, 4));
  // Another width of the plot fits another number of time labels.
  connect(chart_, &QChart::plotAreaChanged, this, [this] { LabelTimeAxis(); });
  ChartView = new QChartView(chart_);
  named(ChartView, "ChartView", QStringLiteral("График веса"));
  ChartView->setRenderHint(QPainter::Antialiasing);
  Tabs->addTab(ChartView, QStringLiteral("График веса"));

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

  timer_ = new QTimer(this);
  timer_->setTimerType(Qt::CoarseTimer);
  timer_->setInterval(kTickMs);
  connect(timer_, &QTimer::timeout, this, &TExchangeLog::TimerTick);
  StatsLabel->setText(StatsText());
}

TExchangeLog::~TExchangeLog() { DetachWindows(); }

void TExchangeLog::AttachWindows() {
  if (FirstWin != nullptr) {
    FirstWin->ComKalmir1.SetObserver(&recorder_.Tap(diag::TWindow::Weight));
  }
  if (DInOutTest != nullptr) {
    DInOutTest->ComKalmir1.SetObserver(&recorder_.Tap(diag::TWindow::DInOut));
  }
  if (MessEd != nullptr) MessEd->Observer = &recorder_.Tap(diag::TWindow::Request);
  // The weight window's error count names the last failure and when it came.
  recorder_.SetOnFailure([](const TExchange& e) {
    if (e.window != diag::TWindow::Weight || FirstWin == nullptr) return;
    FirstWin->Label5->setToolTip(
        QStringLiteral("Последняя ошибка: %1, %2")
            .arg(QString::fromUtf8(diag::OutcomeName(e.outcome)),
                 QDateTime::fromMSecsSinceEpoch(EpochMs(e))
                     .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz"))));
  });
}

void TExchangeLog::DetachWindows() {
  if (FirstWin != nullptr) FirstWin->ComKalmir1.SetObserver(nullptr);
  if (DInOutTest != nullptr) DInOutTest->ComKalmir1.SetObserver(nullptr);
  if (MessEd != nullptr) MessEd->Observer = nullptr;
  recorder_.SetOnFailure({});
}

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
  QString text = QStringLiteral("Обменов: %1, ответов: %2, ошибок: %3 (нет ответа: %4, "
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
    text += QStringLiteral("; ответов не разобрано: %1").arg(s.Count(TOutcome::Undecoded));
  }
  if (s.answers > 0) {
    text += QStringLiteral("; время ответа, мс: мин %1, медиана %2, 95 % %3, макс %4")
                .arg(ms(s.minUs), ms(s.medianUs), ms(s.p95Us), ms(s.maxUs));
  }
  if (store_.Dropped() > 0) {
    text += QStringLiteral("; старых записей отброшено: %1").arg(store_.Dropped());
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

void TExchangeLog::UpdateChart() {
  // Runs of readings between failures, newest last; a failure ends a run (a gap).
  std::vector<std::vector<QPointF>> runs(1);
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const qint64 from = now - kChartSpanMs;
  // Only the records of the last minutes: found from the newest back (they come in time order).
  size_t start = store_.Size();
  while (start > 0 && EpochMs(store_.At(start - 1)) >= from) --start;
  double low = 0, high = 0;
  qint64 first = now;  // the first reading or failure shown
  bool shown = false;
  bool any = false;  // a weight among them
  for (size_t i = start; i < store_.Size(); ++i) {
    const TExchange& e = store_.At(i);
    if (!diag::IsWeightReading(e)) continue;
    if (!shown) first = EpochMs(e);
    shown = true;
    if (!e.HasWeight()) {
      if (!runs.back().empty()) runs.emplace_back();
      continue;
    }
    const double w = e.weight;
    runs.back().emplace_back(static_cast<double>(EpochMs(e)), w);
    low = any ? std::min(low, w) : w;
    high = any ? std::max(high, w) : w;
    any = true;
  }
  if (runs.back().empty()) runs.pop_back();
  if (runs.size() > static_cast<size_t>(kMaxChartRuns)) {
    runs.erase(runs.begin(), runs.end() - kMaxChartRuns);
  }
  chart_->removeAllSeries();
  // One colour for the weight; the gaps between runs are the failures.
  QPen pen(kWeightColour);
  pen.setWidthF(1.5);
  for (const auto& run : runs) {
    auto* series = new QLineSeries;
    series->replace(QList<QPointF>(run.begin(), run.end()));
    chart_->addSeries(series);
    series->setPen(pen);
    series->setPointsVisible(run.size() == 1);  // a lone reading between failures, as a dot
    series->attachAxis(timeAxis_);
    series->attachAxis(weightAxis_);
  }
  // The axis spans the readings from the first one (at least kChartMinSpanMs) until kChartSpanMs
  // of them are collected (a reading comes before those shown), then the last kChartSpanMs;
  // with none, the last kChartSpanMs.
  const bool collected = start > 0 && diag::IsWeightReading(store_.At(start - 1));
  const qint64 axisFrom = shown && !collected ? first : from;
  SetTimeRange(axisFrom, std::max(now, axisFrom + kChartMinSpanMs));
  if (any) {
    const double margin = std::max({(high - low) * 0.05, std::abs(high) * 0.01, 0.01});
    weightAxis_->setRange(low - margin, high + margin);
    weightAxis_->applyNiceNumbers();
    // As many decimals as the step between the labels needs.
    const double step =
        (weightAxis_->max() - weightAxis_->min()) / std::max(1, weightAxis_->tickCount() - 1);
    const int decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 6);
    weightAxis_->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
  }
}

void TExchangeLog::SetTimeRange(qint64 fromMs, qint64 toMs) {
  timeFrom_ = fromMs;
  timeTo_ = toMs;
  timeAxis_->setRange(static_cast<double>(fromMs), static_cast<double>(toMs));
  LabelTimeAxis();
}

void TExchangeLog::LabelTimeAxis() {
  // Labels at round local times, as many as fit the plot's width with room between them.
  static constexpr int kStepsS[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800, 3600};
  if (timeTo_ <= timeFrom_) return;  // no range set yet
  const QFontMetrics metrics(timeAxis_->labelsFont());
  const int room =
      metrics.horizontalAdvance(QStringLiteral("00:00:00")) + 4 * metrics.averageCharWidth();
  const qreal plotWidth = chart_->plotArea().width();
  const qreal width = plotWidth > 0 ? plotWidth : ChartView->width() * 0.8;
  const auto fit = std::max<qint64>(2, static_cast<qint64>(width / room));
  const qint64 spanMs = timeTo_ - timeFrom_;
  qint64 stepMs = qint64{kStepsS[std::size(kStepsS) - 1]} * 1000;
  for (const int s : kStepsS) {
    if (spanMs / (s * qint64{1000}) + 1 <= fit) {
      stepMs = s * qint64{1000};
      break;
    }
  }
  const qint64 offsetMs = qint64{QDateTime::fromMSecsSinceEpoch(timeFrom_).offsetFromUtc()} * 1000;
  qint64 t = (timeFrom_ + offsetMs + stepMs - 1) / stepMs * stepMs - offsetMs;
  if (stepMs == labelStepMs_ && t == labelFirstMs_ && timeTo_ < labelNextMs_) return;
  labelStepMs_ = stepMs;
  labelFirstMs_ = t;
  for (const QString& label : timeAxis_->categoriesLabels()) timeAxis_->remove(label);
  timeAxis_->setStartValue(static_cast<double>(timeFrom_));
  for (; t <= timeTo_; t += stepMs) {
    timeAxis_->append(QDateTime::fromMSecsSinceEpoch(t).toString(QStringLiteral("HH:mm:ss")),
                      static_cast<double>(t));
  }
  labelNextMs_ = t;  // the next label comes in once the range reaches it
}

void TExchangeLog::SaveClick() {
  const bool weightOnly = SaveWhat->currentIndex() == 1;
  const QString path = QFileDialog::getSaveFileName(
      this, QStringLiteral("Сохранить"),
      weightOnly ? QStringLiteral("вес.csv") : QStringLiteral("журнал.csv"),
      QStringLiteral("CSV (*.csv);;Все файлы (*)"));
  if (path.isEmpty()) return;
  SaveTo(path, weightOnly);
}

bool TExchangeLog::SaveTo(const QString& path, bool weightOnly) {
  // Written aside and renamed over the name only once complete.
  diag::TLogFile file(QFile::encodeName(path).toStdString(), writeCall_);
  const auto fail = [&](const QString& why) {
    file.Cancel();
    dialogs::ShowError(this, QStringLiteral("Не могу сохранить файл!"),
                       QStringLiteral("%1: %2").arg(path, why));
    return false;
  };
  const auto reason = [&] { return QString::fromLocal8Bit(file.Error()); };
  if (!file.Open()) return fail(reason());

  // The records the table shows now, by their numbers: polling goes on while the progress
  // dialog lets events through, and the full store drops records meanwhile, which shifts their
  // places but not their numbers.
  TakeIn();
  const uint64_t begin = store_.FirstNumber();
  const uint64_t end = store_.Added();
  const uint64_t total = end - begin;
  QProgressDialog progress(QStringLiteral("Сохранение…"), QStringLiteral("Отмена"), 0,
                           static_cast<int>(std::min<uint64_t>(total, INT32_MAX)), this);
  progress.setObjectName(QStringLiteral("SaveProgress"));
  progress.setAccessibleName(QStringLiteral("Сохранение"));
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(500);  // shown only when saving takes longer than a moment

  std::string chunk = weightOnly ? diag::WeightCsvHeader() : diag::LogCsvHeader();
  for (uint64_t n = begin; n < end; ++n) {
    const TExchange* e = store_.ByNumber(n);
    if (e == nullptr) {
      // Dropped before it was written: only when polling outran the save.
      return fail(QStringLiteral("журнал полон, и опрос отбросил записи раньше, чем они были "
                                 "сохранены. Снимите «Вести журнал» и сохраните снова."));
    }
    if (!weightOnly) {
      chunk += diag::LogCsvRow(*e);
    } else if (diag::IsWeightReading(*e)) {
      chunk += diag::WeightCsvRow(*e);
    }
    const uint64_t done = n + 1 - begin;
    if (done % kSaveRowsPerStep == 0 || done == total) {
      if (!file.Write(chunk)) return fail(reason());
      chunk.clear();
      progress.setValue(static_cast<int>(std::min<uint64_t>(done, INT32_MAX)));
      if (progress.wasCanceled()) {
        file.Cancel();
        return false;
      }
    }
  }
  if (!chunk.empty() && !file.Write(chunk)) return fail(reason());
  if (!file.Commit()) return fail(reason());
  return true;
}

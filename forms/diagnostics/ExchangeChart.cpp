// The exchange log's weight chart: the weight over time, a gap at each failure.

#include "forms/diagnostics/ExchangeLog.h"

#include <QColor>
#include <QDateTime>
#include <QFontMetrics>
#include <QList>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QTabWidget>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "forms/diagnostics/ExchangeClock.h"

namespace {

using diag::TExchange;
using exchange_log::EpochMs;

// The chart shows the last minutes.
constexpr qint64 kChartSpanMs = 5 * 60 * 1000;
// A fresh log's axis spans at least this much, its readings from the left.
constexpr qint64 kChartMinSpanMs = 10 * 1000;
// The weight's one colour.
const QColor kWeightColour(0, 90, 170);
// More runs of readings than this between failures are not drawn separately: the oldest go.
constexpr int kMaxChartRuns = 200;

}  // namespace

void TExchangeLog::BuildChart() {
  chart_ = new QChart;
  chart_->legend()->hide();
  chart_->setBackgroundRoundness(0);
  timeAxis_ = new QCategoryAxis;
  timeAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  weightAxis_ = new QValueAxis;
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
  ChartView->setObjectName(QStringLiteral("ChartView"));
  ChartView->setRenderHint(QPainter::Antialiasing);
  Tabs->addTab(ChartView, QString());
}

void TExchangeLog::RetranslateChart() {
  chart_->setTitle(tr("Вес"));
  timeAxis_->setTitleText(tr("Время"));
  weightAxis_->setTitleText(tr("Вес"));
  ChartView->setAccessibleName(tr("График веса"));
  Tabs->setTabText(Tabs->indexOf(ChartView), tr("График веса"));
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
    if (!e.IsReading()) {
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
  // The labels stand until the step, the first label or the local time's offset changes (a
  // change of summer time keeps the places of whole-minute labels, not their names).
  if (stepMs == labelStepMs_ && t == labelFirstMs_ && offsetMs == labelOffsetMs_ &&
      timeTo_ < labelNextMs_) {
    return;
  }
  labelStepMs_ = stepMs;
  labelFirstMs_ = t;
  labelOffsetMs_ = offsetMs;
  for (const QString& label : timeAxis_->categoriesLabels()) timeAxis_->remove(label);
  timeAxis_->setStartValue(static_cast<double>(timeFrom_));
  for (; t <= timeTo_; t += stepMs) {
    timeAxis_->append(QDateTime::fromMSecsSinceEpoch(t).toString(QStringLiteral("HH:mm:ss")),
                      static_cast<double>(t));
  }
  labelNextMs_ = t;  // the next label comes in once the range reaches it
}

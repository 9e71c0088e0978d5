// The check report's document: its content laid out on pages (the layout itself in
// ReportPages.h) and painted on PDF pages or a printer's, and what the program knows of the session.
//
// The pages are laid out by hand rather than by a rich-text document: a table row must never be
// cut across pages (a document cuts a tall cell between its lines, and what it draws clipped at
// a page's edge still reads as text in the PDF). A first pass counts the pages, the second
// paints them, so that each page says "Страница N из M".

#include "forms/report/ReportWriter.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPrinter>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include "base/AtomicFile.h"
#include "diagnostics/Exchange.h"
#include "forms/diagnostics/ExchangeModel.h"
#include "forms/report/ReportPages.h"
#include "forms/settings/Port_P.h"

namespace {

using report::TCheckReport;

// Takes the bytes as UTF-8, which is how QString reads a std::string; the system's error text in
// SavePdf is converted by the local encoding instead.
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// The count since the clock's epoch is taken as Unix milliseconds and shown in the computer's own
// time zone; the fraction of a second is not printed.
QString LocalTime(diag::TWallClock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
  return QDateTime::fromMSecsSinceEpoch(ms.count()).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// "2025-03-14T10:21:07.412" as a table shows it: "2025-03-14 10:21:07.412".
QString RowTime(const std::string& iso) {
  return Q(iso).replace(QLatin1Char('T'), QLatin1Char(' '));
}

QString Ms(int64_t us) {
  return Q(diag::ResponseMs(us));
}

// A finding in the interface's language; in Russian the same line as the report's own
// (report::FindingText), with the window's name as the log shows it.
QString FindingLine(const TCheckReport& r, const report::TFinding& f) {
  // The step's own name is the fallback: it stays when no window of the report has a step of that
  // name.
  QString step = Q(f.step);
  for (const report::TWindowFigures& w : r.windows)
    if (w.step.name == f.step) step = WindowText(w.window);
  // Two digits at least, so 5 reads 0x05 and written and read values line up when compared.
  const auto hex = [](uint8_t v) { return QString::asprintf("0x%02X", v); };
  switch (f.kind) {
    case report::TFindingKind::NoAnswer:
      // The kind says only that no request was answered. When they all ended in some other
      // outcome, that outcome is named after the count; a plain silence needs no more words.
      if (f.outcome != diag::TOutcome::NoAnswer) {
        return TReportWriter::tr("%1: нет ни одного ответа (запросов: %2; все — %3)")
            .arg(step, QString::number(f.count), OutcomeText(f.outcome));
      }
      return TReportWriter::tr("%1: нет ни одного ответа (запросов: %2)")
          .arg(step, QString::number(f.count));
    case report::TFindingKind::Failures:
      return TReportWriter::tr("%1: %2 — %3")
          .arg(step, OutcomeText(f.outcome), QString::number(f.count));
    // Modules are counted from 1 in the report's data and from 0 on paper: stored module 1 prints
    // as 0. The module table in Lay subtracts the same 1, and the two must agree.
    case report::TFindingKind::ReadBackDiffers:
      return TReportWriter::tr("%1: модуль %2, выходы записаны %3, прочитаны %4")
          .arg(step, QString::number(f.readBack.module - 1), hex(f.readBack.written),
               hex(f.readBack.read));
    // Leaves the switch for the common text at the end, so a finding of this kind would still
    // print as a line, not as an empty one.
    case report::TFindingKind::Rejected:
      break;  // quillet-cli's strict judgement only
    case report::TFindingKind::NoneDecoded:
      return TReportWriter::tr("%1: ни один ответ не разобран (ответов: %2)")
          .arg(step, QString::number(f.count));
    // Belongs to no window, so the step is not used; the text after № is taken ready from f.why.
    case report::TFindingKind::Unlogged:
      return TReportWriter::tr("Обменов без журнала: %1 (№ %2)")
          .arg(QString::number(f.count), Q(f.why));
  }
  return Q(report::FindingText(f));
}

// Pads to two digits, 10 giving "0A". The prefix is left to the callers, since toUpper would turn
// an "0x" put in here into "0X".
QString Hex2(uint8_t b) {
  return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
}

// The inputs of a module byte that are set: "1, 3, 8", or "нет".
QString InputsList(uint8_t bits) {
  // Bit 0 is input 1 and bit 7 is input 8: 0x85 has bits 0, 2 and 7 set and gives "1, 3, 8".
  QStringList n;
  for (int k = 1; k <= 8; ++k)
    if ((bits & (1u << (k - 1))) != 0) n << QString::number(k);
  return n.isEmpty() ? TReportWriter::tr("нет") : n.join(QStringLiteral(", "));
}

}  // namespace


namespace {

using report_pages::kFontPt;
using report_pages::kMarginMm;
using report_pages::TPages;
using report_pages::TTable;

// The weight over time as vector paths: one line per run of readings, broken where an exchange
// failed; five weights and five times labelled.
void DrawChart(QPainter& p, const QRectF& rect, const TCheckReport& r, const QFont& base) {
  // Everything is measured in the device's own units through its font metrics and dpi, so the
  // chart keeps its proportions at whatever resolution the page has. The painter's state is saved
  // here and restored at the end, so the font, pens and brush set below don't reach the text that
  // follows.
  const std::vector<report::TChartPoint>& points = r.chart;
  p.save();
  QFont font = base;
  font.setPointSizeF(kFontPt * 0.85);
  p.setFont(font);
  const QFontMetricsF fm(font, p.device());
  // Room at the left for a weight label as wide as this sample, with a gap before the frame. A
  // longer label would not fit its rectangle.
  const double left = fm.horizontalAdvance(QStringLiteral("-000000.00")) + fm.height() * 0.5;
  // Half a time label is kept free at the right because the last label is centred on the plot's
  // right edge; the height left below the plot holds the row of times.
  const QRectF plot(rect.left() + left, rect.top() + fm.height() * 0.5,
                    rect.width() - left - fm.horizontalAdvance(QStringLiteral("00:00:00")) / 2,
                    rect.height() - fm.height() * 2.6);
  // Scales with the resolution: at the 600 dpi SavePdf sets, 600 / 200 gives a pen 3 units wide;
  // on a coarse device it never goes below 1.
  const double pen = std::max(1.0, p.device()->logicalDpiX() / 200.0);
  p.setPen(QPen(Qt::black, pen));
  p.setBrush(Qt::NoBrush);
  p.drawRect(plot);

  double lo = r.weight.least, hi = r.weight.greatest;
  const int64_t from = points.empty() ? 0 : points.front().ms;
  int64_t to = points.empty() ? 1 : points.back().ms;
  // A single reading, or readings of one moment, would make the time span zero and x() divide by
  // it; such a chart gets a span of one second.
  if (to <= from) to = from + 1000;
  // Keeps the curve off the frame and the weight span above zero, which y() divides by. Weights
  // from 0 to 100 get 8 on each side, so the axis runs from -8 to 108; a constant 500 gets 25,
  // from 475 to 525; a constant 0 gets 1, from -1 to 1.
  const double pad = hi - lo < 1e-9 ? std::max(std::abs(hi) * 0.05, 1.0) : (hi - lo) * 0.08;
  lo -= pad;
  hi += pad;
  const auto x = [&](int64_t ms) {
    return plot.left() +
           plot.width() * static_cast<double>(ms - from) / static_cast<double>(to - from);
  };
  // Device coordinates grow downwards, so the height is taken away from the bottom: lo falls on
  // the bottom edge and hi on the top one.
  const auto y = [&](double w) { return plot.bottom() - plot.height() * (w - lo) / (hi - lo); };

  const QPen grid(QColor(190, 190, 190), pen * 0.6, Qt::DashLine);
  // Five lines at equal quarters, both edges included: an axis from -8 to 108 is labelled -8, 21,
  // 50, 79 and 108. The labels are these computed values, not round numbers.
  for (int i = 0; i <= 4; ++i) {
    const double w = lo + (hi - lo) * i / 4;
    p.setPen(grid);
    p.drawLine(QPointF(plot.left(), y(w)), QPointF(plot.right(), y(w)));
    p.setPen(Qt::black);
    p.drawText(QRectF(rect.left(), y(w) - fm.height() / 2, left - fm.height() * 0.3, fm.height()),
               Qt::AlignRight | Qt::AlignVCenter, QString::number(w, 'f', 2));
  }
  for (int i = 0; i <= 4; ++i) {
    // Multiplied before it is divided, as these are whole milliseconds: i / 4 on its own would be
    // 0 until the last step.
    const int64_t ms = from + (to - from) * i / 4;
    const QString label = QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss"));
    const double w = fm.horizontalAdvance(label) * 1.05;
    // Centred under its moment, but pushed inwards at the ends so that the first and last labels
    // stay inside the rectangle. The rectangle must be wider than one label for the limits to be
    // in order.
    p.drawText(QRectF(std::clamp(x(ms) - w / 2, rect.left(), rect.right() - w),
                      plot.bottom() + fm.height() * 0.7, w, fm.height()),
               Qt::AlignCenter, label);
  }

  QPainterPath path;
  bool inRun = false;
  for (const report::TChartPoint& pt : points) {
    // A NaN weight marks the failed exchange. It is tested before y() is called, so no NaN reaches
    // the path, and the next reading starts a new line instead of being joined across the gap.
    if (std::isnan(pt.weight)) {
      inRun = false;
      continue;
    }
    const QPointF at(x(pt.ms), y(pt.weight));
    if (inRun) {
      path.lineTo(at);
    } else {
      path.moveTo(at);
      path.lineTo(at + QPointF(pen * 0.5, 0));  // a lone reading still shows
    }
    inRun = true;
  }
  p.setPen(QPen(QColor(0, 70, 170), pen * 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(path);
  p.restore();
}

}  // namespace

// The writer keeps a report of its own, taken by value, and the const methods below read nothing
// from the exchange store. That is what lets RunAside call them on another thread while the store
// goes on changing.
TReportWriter::TReportWriter(report::TCheckReport report, QObject* parent)
    : QObject(parent), report_(std::move(report)) {}

TReportWriter::~TReportWriter() = default;

// Paint runs this twice, first to count the pages and then to paint them, so it must ask for the
// same blocks in the same order both times. Nothing here may depend on the pass, the current time
// or anything that changes between the two, or the total at the foot of the pages would be wrong.
void TReportWriter::Lay(TPages& pages) const {
  const TCheckReport& r = report_;
  const report::TSessionInfo& i = r.info;
  const auto orDash = [](const std::string& s) { return s.empty() ? QStringLiteral("—") : Q(s); };
  pages.Title(tr("Отчёт о проверке терминала"));

  QString port = i.comNumber > 0 ? QStringLiteral("COM%1").arg(i.comNumber) : QStringLiteral("—");
  // Gives "COM3 (path, description)", the comma going in only with a description. Both texts go
  // into one arg call, so a percent sign in the first is not taken for a place to fill.
  if (!i.device.empty()) {
    port += QStringLiteral(" (%1%2)").arg(
        Q(i.device),
        i.deviceDescription.empty() ? QString() : QStringLiteral(", ") + Q(i.deviceDescription));
  }
  // A start left at the clock's epoch means no times are known; the end is judged by the start
  // too, so both print as times or both as dashes.
  const bool timed = i.start != diag::TWallClock::time_point{};
  QString records =
      r.records == 0 ? tr("нет") : tr("%1 (№ %2–%3)").arg(r.records).arg(r.firstSeq).arg(r.lastSeq);
  if (r.dropped > 0) {
    records += QLatin1Char('\n') + tr("Более ранние записи (%1) журнал уже не хранит: отчёт "
                                      "охватывает только последние %2.")
                                       .arg(r.dropped)
                                       .arg(r.records);
  }
  pages.Pairs({
      {tr("Терминал (заводской или инвентарный номер)"), orDash(i.serialNumber)},
      {tr("Тип терминала"), orDash(i.terminalType)},
      {tr("Сетевой номер"), QString::number(i.netNum)},
      {tr("Заказчик или объект"), orDash(i.customer)},
      {tr("Проверку провёл"), orDash(i.engineer)},
      {tr("Начало"), timed ? LocalTime(i.start) : QStringLiteral("—")},
      {tr("Окончание"), timed ? LocalTime(i.end) : QStringLiteral("—")},
      {tr("Порт"), port},
      {tr("Параметры линии"), orDash(i.lineSettings)},
      {tr("Программа"), QStringLiteral("Quillet %1").arg(Q(i.version))},
      {tr("Компьютер"), orDash(i.host)},
      {tr("Записи журнала обмена"), records},
  });
  if (!i.comment.empty()) pages.Paragraph(tr("Комментарий: %1").arg(Q(i.comment)));

  pages.Heading(tr("Заключение"));
  for (const report::TFinding& f : r.findings) pages.Paragraph(FindingLine(r, f), true);
  if (r.findings.empty()) pages.Paragraph(tr("Замечаний нет"), true);

  pages.Heading(tr("Обмен по окнам"));
  if (r.windows.empty()) {
    pages.Paragraph(tr("Обменов нет."));
  } else {
    // Column shares of the width, adding up to 1, then the headings, the rows filled in below and
    // the flags, true for the columns that hold plain numbers. A new column needs an entry in each
    // list and a cell in every row.
    TTable t{{0.17, 0.1, 0.1, 0.1, 0.28, 0.25},
             {tr("Окно"), tr("Обменов"), tr("Ответов"), tr("Ошибок"), tr("Ошибки по причинам"),
              tr("Время ответа, мс: мин / медиана / 95 % / макс")},
             {},
             {false, true, true, true, false, false}};
    for (const report::TWindowFigures& w : r.windows) {
      QStringList reasons;
      // byOutcome is indexed by the outcome's numeric value, so the loop covers every slot.
      // Undecoded is named beside IsFailure so that it is listed however that function judges it.
      for (size_t o = 0; o < diag::kOutcomeCount; ++o) {
        const auto outcome = static_cast<diag::TOutcome>(o);
        if ((diag::IsFailure(outcome) || outcome == diag::TOutcome::Undecoded) &&
            w.step.byOutcome[o] > 0)
          reasons << QStringLiteral("%1: %2")
                         .arg(OutcomeText(outcome))
                         .arg(w.step.byOutcome[o]);
      }
      // Without answers there are no response times to show, so a dash stands in place of four
      // figures.
      t.rows.push_back({WindowText(w.window), QString::number(w.step.exchanges),
                        QString::number(w.step.answers), QString::number(w.failures),
                        reasons.isEmpty() ? tr("нет") : reasons.join(QStringLiteral("; ")),
                        w.step.answers == 0
                            ? QStringLiteral("—")
                            : QStringLiteral("%1 / %2 / %3 / %4")
                                  .arg(Ms(w.minUs), Ms(w.medianUs), Ms(w.p95Us), Ms(w.maxUs))});
    }
    pages.Table(t);
  }

  pages.Heading(tr("Вес"));
  if (r.weight.readings == 0) {
    pages.Paragraph(tr("Показаний веса нет."));
  } else {
    // The readings were kept as float: their shortest text.
    const auto w = [](double v) {
      char text[32];
      // Back to float before printing: 0.1 kept as float and widened to double would print as
      // 0.10000000149011612, while as float it gives "0.1". to_chars writes no terminating zero,
      // so the length comes from the end pointer.
      const auto end = std::to_chars(text, text + sizeof text, static_cast<float>(v)).ptr;
      return QString::fromLatin1(text, static_cast<int>(end - text));
    };
    pages.Paragraph(
        tr("Показаний: %1; первое: %2, последнее: %3, наименьшее: %4, наибольшее: %5")
            .arg(r.weight.readings)
            .arg(w(r.weight.first), w(r.weight.last), w(r.weight.least), w(r.weight.greatest)));
    // The drawing takes r and pages by reference, so it has to run before Lay returns. The block's
    // height is a fixed share of the page's width, the same in both passes.
    pages.Block(pages.Width() * 0.32,
                [&](QPainter& p, const QRectF& rect) { DrawChart(p, rect, r, pages.Body()); });
  }

  // Left out altogether when no module was used, unlike the weight and error sections, which say
  // that there is nothing.
  if (!r.modules.empty()) {
    pages.Heading(tr("Входы и выходы"));
    TTable t{{0.08, 0.2, 0.12, 0.14, 0.14, 0.32},
             {tr("Модуль"), tr("Входы, бывшие включёнными"), tr("Записей выходов"),
              tr("Записано последним"), tr("Чтений после записи"), tr("Чтение совпало с записью")},
             {},
             {true, false, true, false, true, false}};
    for (const report::TModuleIo& m : r.modules) {
      // A dash means the outputs were never read back, which is not the same as a match. With 2
      // mismatches in 5 reads the cell says "нет: 2 из 5" and gives one written and read pair.
      QString matched = QStringLiteral("—");
      if (m.readBacks > 0) {
        matched = m.mismatches == 0 ? tr("да")
                                    : tr("нет: %1 из %2 (записано 0x%3, прочитано 0x%4)")
                                          .arg(m.mismatches)
                                          .arg(m.readBacks)
                                          .arg(Hex2(m.readBack.written), Hex2(m.readBack.read));
      }
      // A dash for inputs never read, while "нет" from InputsList means they were read and none
      // was on. The last written byte is likewise shown only after a write, so a zero there is a
      // real one.
      t.rows.push_back(
          {QString::number(m.module - 1), m.inputsRead ? InputsList(m.inputsSeen) : QStringLiteral("—"),
           QString::number(m.writes),
           m.writes > 0 ? QStringLiteral("0x") + Hex2(m.lastWritten) : QStringLiteral("—"),
           QString::number(m.readBacks), matched});
    }
    pages.Table(t);
  }

  // One table for two uses: with window set there is a third column for the window's name. The
  // heading list here and the row built below must branch alike, or the cells move under the wrong
  // headings.
  const auto exchanges = [&](const std::vector<report::TReportRow>& list, bool window) {
    TTable t;
    if (window) {
      t = {{0.07, 0.14, 0.12, 0.2, 0.32, 0.15},
           {tr("№"), tr("Время"), tr("Окно"), tr("Запрос"), tr("Принято"), tr("Причина")},
           {},
           {true}};
    } else {
      t = {{0.07, 0.14, 0.25, 0.39, 0.15},
           {tr("№"), tr("Время"), tr("Запрос"), tr("Ответ"), tr("Результат")},
           {},
           {true}};
    }
    for (const report::TReportRow& e : list) {
      QStringList row = {QString::number(e.seq), RowTime(e.time)};
      if (window) row << WindowText(e.windowId);
      row << Q(e.request) << (e.received.empty() ? QStringLiteral("—") : Q(e.received))
          << OutcomeText(e.outcomeId);
      t.rows.push_back(row);
    }
    pages.Table(t);
  };
  if (!r.requests.empty()) {
    pages.Heading(tr("Произвольные запросы (последние %1)").arg(r.requests.size()));
    exchanges(r.requests, false);
  }
  pages.Heading(tr("Ошибки"));
  if (r.failures.empty()) {
    pages.Paragraph(tr("Ошибок нет."));
  } else {
    // The list holds only the first failures; the ones left out are counted after the table, so
    // the total is the rows plus that number.
    if (r.moreFailures > 0) pages.Paragraph(tr("Первые %1 ошибок.").arg(r.failures.size()));
    exchanges(r.failures, true);
    if (r.moreFailures > 0) pages.Paragraph(tr("И ещё ошибок: %1.").arg(r.moreFailures));
  }
}

// The first pass has no painter and only finds the number of pages, which the second needs from
// its first page on. The device's page layout and resolution must be set before the call, since
// both passes measure by them.
bool TReportWriter::Paint(QPagedPaintDevice& device) const {
  TPages count(device, nullptr, 0);
  Lay(count);
  QPainter painter;
  if (!painter.begin(&device)) return false;
  TPages pages(device, &painter, count.Pages());
  Lay(pages);
  const bool ok = pages.Finish();
  // end() comes first in the condition so that it is called even when Finish failed; its own
  // failure also makes the result false.
  return painter.end() && ok;
}

bool TReportWriter::SavePdf(const QString& path, QString* why, const QPageLayout* layout) const {
  // The name is checked and opened before any page is laid out; the document is made in memory
  // and goes to the file through the program's one writer.
  files::TAtomicFile file(QFile::encodeName(path).toStdString());
  // Only for failures of the file itself: the reason is the file's error, in the local encoding.
  // why is written without a check, so callers must pass a real string.
  const auto fail = [&] {
    *why = QString::fromLocal8Bit(file.Error());
    return false;
  };
  if (!file.Open()) return fail();
  QByteArray bytes;
  bool painted;
  {
    // The scope ends the PDF writer before the buffer it writes to, and both before bytes is read
    // below, so the document is complete by then.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&buffer);
    pdf.setPageLayout(layout != nullptr
                          ? *layout
                          : QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                        QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                        QPageLayout::Millimeter));
    pdf.setResolution(600);
    pdf.setTitle(tr("Отчёт о проверке терминала"));
    pdf.setCreator(QStringLiteral("Quillet %1").arg(Q(report_.info.version)));
    painted = Paint(pdf);
  }
  // A painting failure is not the file's, so it has its own text, and the file already opened is
  // cancelled rather than committed with a partial document.
  if (!painted) {
    file.Cancel();
    *why = tr("отчёт не удалось вывести");
    return false;
  }
  // Commit is reached only after a full write. The view points into bytes, which outlives both
  // calls.
  if (!file.Write(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))) ||
      !file.Commit()) {
    return fail();
  }
  return true;
}

QString TReportWriter::LineSettingsText(const TPortParametrs& p) {
  // A byte of the file that names no choice reads as damaged, with its value.
  const auto pick = [](const QString* names, size_t count, auto value) {
    const auto byte = static_cast<uint8_t>(value);
    return byte < count ? names[byte] : tr("повреждено (байт %1)").arg(byte);
  };
  QString rates[kBaudRates.size()];
  for (size_t i = 0; i < kBaudRates.size(); ++i) rates[i] = tr("%1 бит/с").arg(kBaudRates[i]);
  // The position in each list is the stored byte: parity 2 reads "Чет" and stop bits 1 reads
  // "1,5". Reordering a list would change the meaning of settings already stored.
  const QString parity[] = {tr("Нет"), tr("Нечет"), tr("Чет"), tr("Маркер"), tr("Пробел")};
  const QString stop[] = {QStringLiteral("1"), QStringLiteral("1,5"), QStringLiteral("2")};
  return tr("%1, 8 бит данных, паритет: %2, стоповых бит: %3")
      .arg(pick(rates, std::size(rates), p.Speed), pick(parity, std::size(parity), p.Parity),
           pick(stop, std::size(stop), p.StopBits));
}


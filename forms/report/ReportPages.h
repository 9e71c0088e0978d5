#pragma once
// The check report's pages laid out by hand: blocks one under another, tables whose header repeats
// and whose rows are never cut across pages, "Страница N из M" at each page's foot. A first pass
// without a painter counts the pages, the second paints them.

#include <QFont>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <vector>

#include "forms/report/ReportWriter.h"

namespace report_pages {

inline constexpr double kMarginMm = 15;
inline constexpr double kFontPt = 8.5;

// A table: column widths as parts of the page's width, the header repeated on every page.
struct TTable {
  std::vector<double> widths;
  QStringList header;
  std::vector<QStringList> rows;
  std::vector<bool> right;  // columns aligned right
};

// Lays blocks out one under another, page by page. Without a painter it only counts the pages.
class TPages {
 public:
  TPages(QPagedPaintDevice& device, QPainter* painter, int total)
      : device_(device), p_(painter), total_(total), mm_(device.logicalDpiY() / 25.4) {
    body_ = QFont(QStringLiteral("DejaVu Sans"));
    body_.setPointSizeF(kFontPt);
    bold_ = body_;
    bold_.setBold(true);
    title_ = bold_;
    title_.setPointSizeF(kFontPt * 1.7);
    heading_ = bold_;
    heading_.setPointSizeF(kFontPt * 1.25);
    width_ = device.width();
    const QFontMetricsF fm(body_, &device_);
    footer_ = fm.height() * 2.5;
    bottom_ = device.height() - footer_;
    if (p_ != nullptr) p_->setFont(body_);
  }

  double Mm(double mm) const { return mm * mm_; }
  double Width() const { return width_; }
  const QFont& Body() const { return body_; }
  const QFont& Bold() const { return bold_; }
  int Pages() const { return page_ + 1; }

  // A title, heading or paragraph; keep: the height of what must follow on the same page.
  void Text(const QString& text, const QFont& font, double before, double keep = 0) {
    y_ += before;
    const double h = Height(text, font, width_);
    if (y_ > 0 && y_ + h + keep > bottom_) NewPage();
    if (p_ != nullptr) {
      p_->setFont(font);
      p_->drawText(QRectF(0, y_, width_, h), Qt::TextWordWrap, text);
    }
    y_ += h;
  }
  void Title(const QString& text) { Text(text, title_, 0); }
  // A heading stays with the first lines of what it heads.
  void Heading(const QString& text) { Text(text, heading_, Mm(4), Mm(25)); }
  void Paragraph(const QString& text, bool bold = false) {
    Text(text, bold ? bold_ : body_, Mm(1));
  }

  // Name and value pairs, the names in a column of their own.
  void Pairs(const std::vector<std::pair<QString, QString>>& pairs) {
    const double nameWidth = width_ * 0.38;
    for (const auto& [name, value] : pairs) {
      const double h = std::max(Height(name, bold_, nameWidth - Mm(2)),
                                Height(value, body_, width_ - nameWidth));
      if (y_ + h > bottom_) NewPage();
      if (p_ != nullptr) {
        p_->setFont(bold_);
        p_->drawText(QRectF(0, y_, nameWidth - Mm(2), h), Qt::TextWordWrap, name);
        p_->setFont(body_);
        p_->drawText(QRectF(nameWidth, y_, width_ - nameWidth, h), Qt::TextWordWrap, value);
      }
      y_ += h + Mm(0.6);
    }
  }

  void Table(const TTable& t) {
    y_ += Mm(1.5);
    const double pad = Mm(0.8);
    std::vector<double> x(t.widths.size() + 1, 0);
    for (size_t c = 0; c < t.widths.size(); ++c) x[c + 1] = x[c] + t.widths[c] * width_;
    const auto rowHeight = [&](const QStringList& cells, const QFont& font) {
      double h = 0;
      for (int c = 0; c < cells.size(); ++c)
        h = std::max(h, Height(cells[c], font, x[c + 1] - x[c] - 2 * pad));
      return h + 2 * pad;
    };
    const double headerHeight = rowHeight(t.header, bold_);
    const auto drawRow = [&](const QStringList& cells, const QFont& font, double h, bool header) {
      if (p_ == nullptr) return;
      p_->setFont(font);
      if (header) p_->fillRect(QRectF(0, y_, x.back(), h), QColor(232, 232, 232));
      p_->setPen(QPen(Qt::black, std::max(1.0, Mm(0.15))));
      for (int c = 0; c < cells.size(); ++c) {
        const QRectF cell(x[c], y_, x[c + 1] - x[c], h);
        p_->drawRect(cell);
        const bool right = !header && static_cast<size_t>(c) < t.right.size() && t.right[c];
        p_->drawText(cell.adjusted(pad, pad, -pad, -pad),
                     Qt::TextWordWrap | Qt::AlignTop | (right ? Qt::AlignRight : Qt::AlignLeft),
                     cells[c]);
      }
    };
    const auto header = [&] {
      drawRow(t.header, bold_, headerHeight, true);
      y_ += headerHeight;
    };
    // The header with at least the first row.
    const double first = t.rows.empty() ? 0 : rowHeight(t.rows.front(), body_);
    if (y_ + headerHeight + first > bottom_) NewPage();
    header();
    for (const QStringList& row : t.rows) {
      const double h = rowHeight(row, body_);
      if (y_ + h > bottom_) {
        NewPage();
        header();
      }
      drawRow(row, body_, h, false);
      y_ += h;
    }
  }

  // A block of the given height painted by draw within its rectangle.
  template <typename Draw>
  void Block(double height, Draw draw) {
    y_ += Mm(1.5);
    if (y_ + height > bottom_) NewPage();
    if (p_ != nullptr) draw(*p_, QRectF(0, y_, width_, height));
    y_ += height;
  }

  // Ends the last page.
  bool Finish() {
    Footer();
    return ok_;
  }

 private:
  double Height(const QString& text, const QFont& font, double width) const {
    const QFontMetricsF fm(font, &device_);
    return fm.boundingRect(QRectF(0, 0, width, 1e9), Qt::TextWordWrap, text).height();
  }

  void Footer() {
    if (p_ == nullptr) return;
    p_->setFont(body_);
    p_->setPen(Qt::black);
    const QFontMetricsF fm(body_, &device_);
    p_->drawText(QRectF(0, device_.height() - fm.height(), width_, fm.height()), Qt::AlignCenter,
                 TReportWriter::tr("Страница %1 из %2").arg(page_ + 1).arg(total_));
  }

  void NewPage() {
    Footer();
    if (p_ != nullptr && !device_.newPage()) ok_ = false;
    ++page_;
    y_ = 0;
  }

  QPagedPaintDevice& device_;
  QPainter* p_;
  int total_;
  double mm_;
  QFont body_, bold_, title_, heading_;
  double width_ = 0, bottom_ = 0, footer_ = 0;
  double y_ = 0;
  int page_ = 0;
  bool ok_ = true;
};

}  // namespace report_pages

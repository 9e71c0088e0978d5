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
#include <QTextLayout>
#include <algorithm>
#include <memory>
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
    Flow({{text, &font, 0, width_}}, keep);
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
      Flow({{name, &bold_, 0, nameWidth - Mm(2)}, {value, &body_, nameWidth, width_ - nameWidth}});
      y_ += Mm(0.6);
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
  // A column of text: its left edge and width.
  struct TColumn {
    QString text;
    const QFont* font;
    double x;
    double width;
  };

  // The text in lines of the width, broken between words (inside a word longer than a line),
  // its line breaks kept.
  std::unique_ptr<QTextLayout> LayOut(const TColumn& c, double* height) const {
    QString text = c.text;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    auto layout = std::make_unique<QTextLayout>(text, *c.font, &device_);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->beginLayout();
    double h = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
      line.setLineWidth(c.width);
      line.setPosition(QPointF(0, h));
      h += line.height();
    }
    layout->endLayout();
    *height = h;
    return layout;
  }

  // Columns of text side by side from here: on the next page when they do not fit on this one
  // but fit on a page, else line by line over as many pages as they take, each page's lines
  // above its foot. keep: the height of what must follow on the same page.
  void Flow(const std::vector<TColumn>& columns, double keep = 0) {
    std::vector<std::unique_ptr<QTextLayout>> layouts;
    double h = 0;
    for (const TColumn& c : columns) {
      double ch = 0;
      layouts.push_back(LayOut(c, &ch));
      h = std::max(h, ch);
    }
    if (y_ > 0 && y_ + h + keep > bottom_ && h + keep <= bottom_) NewPage();
    std::vector<int> next(columns.size(), 0);
    for (;;) {
      double used = 0;
      bool more = false;
      for (size_t c = 0; c < columns.size(); ++c) {
        double cy = 0;
        for (; next[c] < layouts[c]->lineCount(); ++next[c]) {
          const QTextLine line = layouts[c]->lineAt(next[c]);
          // A page takes one line at least, however tall.
          if (y_ + cy + line.height() > bottom_ && (y_ > 0 || cy > 0)) {
            more = true;
            break;
          }
          if (p_ != nullptr) line.draw(p_, QPointF(columns[c].x, y_ + cy - line.y()));
          cy += line.height();
        }
        used = std::max(used, cy);
      }
      if (!more) {
        y_ += used;
        return;
      }
      NewPage();
    }
  }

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

// The seven-segment display.

#include "forms/widgets/SevenSegment.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <vector>

namespace sevenseg {

// Zero is a valid result, the dark space; only a negative one means the character cannot be shown.
// The point also gives -1, so Arrange must deal with it before calling here.
int SegmentsOf(char c) {
  switch (c) {
    case '0': return kTop | kUpperRight | kLowerRight | kBottom | kLowerLeft | kUpperLeft;
    case '1': return kUpperRight | kLowerRight;
    case '2': return kTop | kUpperRight | kMiddle | kLowerLeft | kBottom;
    case '3': return kTop | kUpperRight | kMiddle | kLowerRight | kBottom;
    case '4': return kUpperLeft | kMiddle | kUpperRight | kLowerRight;
    case '5': return kTop | kUpperLeft | kMiddle | kLowerRight | kBottom;
    case '6': return kTop | kUpperLeft | kMiddle | kLowerLeft | kLowerRight | kBottom;
    case '7': return kTop | kUpperRight | kLowerRight;
    case '8': return kTop | kUpperRight | kLowerRight | kBottom | kLowerLeft | kUpperLeft | kMiddle;
    case '9': return kTop | kUpperRight | kLowerRight | kBottom | kUpperLeft | kMiddle;
    case '-': return kMiddle;
    case ' ': return 0;
    default: return -1;
  }
}

Layout Arrange(std::string_view text) {
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);

  std::vector<Cell> cells;
  cells.reserve(text.size());
  for (const char c : text) {
    if (c == '.') {
      // A second point in a row finds its digit's point already lit and gets a blank cell: "1..5"
      // takes three cells.
      if (!cells.empty() && !cells.back().point) {
        cells.back().point = true;
      } else {
        cells.push_back(Cell{' ', 0, true});  // nothing before it to carry the point
      }
      continue;
    }
    const int segments = SegmentsOf(c);
    // One unknown character abandons the whole text, and the default Layout returned is six dark
    // cells with an empty shown text.
    if (segments < 0) return {};
    cells.push_back(Cell{c, static_cast<uint8_t>(segments), false});
  }

  // Cells are counted after points have been folded in. "1234.567" makes seven with the point on
  // index 3, so it is cut to "1234.56"; "1234567" has no point, and "1234567.8" has it on index 6,
  // so both stay dark.
  if (cells.size() > static_cast<size_t>(kCells)) {
    const auto point = std::find_if(cells.begin(), cells.end(), [](const Cell& c) { return c.point; });
    if (point == cells.end() || point - cells.begin() >= kCells) return {};
    cells.resize(kCells);
    // For example, "123456.7" is cut to "123456".
    cells.back().point = false;  // a point the cut left at the end is dropped like any other
  }

  Layout out;
  // The unused cells go on the left: "12.5" fills three, so the offset is 3 and it lands in cells
  // 3 to 5.
  const size_t offset = static_cast<size_t>(kCells) - cells.size();
  for (size_t i = 0; i < cells.size(); ++i) {
    out.cells[offset + i] = cells[i];
    out.shown += cells[i].ch;
    if (cells[i].point) out.shown += '.';
  }
  return out;
}

}  // namespace sevenseg

namespace {

// A segment as a six-cornered bar from a to b along its centre line, t thick, with pointed ends.
QPolygonF HorizontalBar(qreal x1, qreal x2, qreal y, qreal t) {
  const qreal h = t / 2;
  return QPolygonF({QPointF(x1, y), QPointF(x1 + h, y - h), QPointF(x2 - h, y - h), QPointF(x2, y),
                    QPointF(x2 - h, y + h), QPointF(x1 + h, y + h)});
}

QPolygonF VerticalBar(qreal x, qreal y1, qreal y2, qreal t) {
  const qreal h = t / 2;
  return QPolygonF({QPointF(x, y1), QPointF(x + h, y1 + h), QPointF(x + h, y2 - h), QPointF(x, y2),
                    QPointF(x - h, y2 - h), QPointF(x - h, y1 + h)});
}

}  // namespace

TLCD99::TLCD99(QWidget* parent) : QWidget(parent) {
  // Qt no longer clears the background, so paintEvent must cover the whole widget itself, which
  // its first fill does.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setAccessibleName(QString());
}

void TLCD99::SetValue(const QString& text) {
  // Setting the same text again costs neither a layout nor a repaint.
  if (text == value_) return;
  value_ = text;
  // Only ASCII can be shown; anything else fails in Arrange like any other unknown character.
  const QByteArray bytes = text.toUtf8();
  layout_ = sevenseg::Arrange(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  // ShownText reads layout_, so this has to follow Arrange.
  setAccessibleName(ShownText());
  update();
}

QSize TLCD99::sizeHint() const { return QSize(look_.width, look_.height); }

QSize TLCD99::minimumSizeHint() const { return QSize(look_.width / 3, look_.height / 3); }

void TLCD99::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), look_.color);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);

  // Lay the display out in its own units and scale it, uniformly and centred, to the widget: the
  // painter maps to device pixels, so it stays sharp at any scale factor.
  const qreal scale = std::min(width() / qreal(look_.width), height() / qreal(look_.height));
  // Half the spare room goes on each side. The shift comes before the scaling because it is in
  // widget units, not display units.
  p.translate((width() - look_.width * scale) / 2, (height() - look_.height * scale) / 2);
  p.scale(scale, scale);

  const qreal t = look_.segmentSize;
  // With the default look this is (279 - 60 - 60) / 7, about 22.7 units per digit.
  const qreal cellWidth = (look_.width - sevenseg::kCells * look_.dotSpacing -
                           (sevenseg::kCells - 1) * look_.digitSpacing) /
                          qreal(sevenseg::kCells + 1);  // half a digit of margin on either side
  const qreal marginX = cellWidth / 2;
  const qreal marginY = look_.height / 9.0;
  const qreal digitHeight = look_.height - 2 * marginY;
  const qreal gx = look_.gapX;
  const qreal gy = look_.gapY;

  for (int i = 0; i < sevenseg::kCells; ++i) {
    const sevenseg::Cell& cell = layout_.cells[static_cast<size_t>(i)];
    // The step from one digit to the next is the digit, its point area and the gap, about 44.7
    // units by default.
    const qreal x0 = marginX + i * (cellWidth + look_.dotSpacing + look_.digitSpacing);
    const qreal y0 = marginY;
    // Bars are drawn around their centre lines, so these are inset by half the thickness to keep
    // the outer edges inside the cell.
    const qreal left = x0 + t / 2;
    const qreal right = x0 + cellWidth - t / 2;
    const qreal top = y0 + t / 2;
    const qreal middle = y0 + digitHeight / 2;
    const qreal bottom = y0 + digitHeight - t / 2;

    const struct {
      uint8_t bit;
      QPolygonF shape;
    } segments[] = {
        {sevenseg::kTop, HorizontalBar(left + gx, right - gx, top, t)},
        {sevenseg::kUpperRight, VerticalBar(right, top + gy, middle - gy, t)},
        {sevenseg::kLowerRight, VerticalBar(right, middle + gy, bottom - gy, t)},
        {sevenseg::kBottom, HorizontalBar(left + gx, right - gx, bottom, t)},
        {sevenseg::kLowerLeft, VerticalBar(left, middle + gy, bottom - gy, t)},
        {sevenseg::kUpperLeft, VerticalBar(left, top + gy, middle - gy, t)},
        {sevenseg::kMiddle, HorizontalBar(left + gx, right - gx, middle, t)},
    };
    for (const auto& s : segments) {
      // Unlit segments are painted too, in offColor, so a dark cell still shows a faint figure.
      p.setBrush((cell.segments & s.bit) != 0 ? look_.onColor : look_.offColor);
      p.drawPolygon(s.shape);
    }
    p.setBrush(cell.point ? look_.onColor : look_.offColor);
    p.drawEllipse(QPointF(x0 + cellWidth + look_.dotSpacing / 2.0, bottom), t / 2 + 0.5, t / 2 + 0.5);
  }
}

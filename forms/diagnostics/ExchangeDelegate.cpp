// The exchange log's cell painter.

#include "forms/diagnostics/ExchangeDelegate.h"

#include <QApplication>
#include <QBrush>
#include <QPainter>
#include <QStyle>

// Returns the kept layout of a text at a width, making it on first use. The reference points into
// the hash, so use it before the next call, which may clear or rehash the table.
const QStaticText& TExchangeDelegate::Laid(const QString& text, int width,
                                           const QStyleOptionViewItem& option) const {
  // Layouts fit one font, so another font drops them all. The size is checked before the lookup:
  // at 4096 entries even a text already kept is laid out again.
  if (option.font != font_ || texts_.size() >= kMaxTexts) {
    texts_.clear();
    font_ = option.font;
  }
  const auto key = std::make_pair(text, width);
  auto it = texts_.find(key);
  if (it == texts_.end()) {
    // At width 80, a text of 120 pixels is elided, while one of exactly 80 stays whole.
    QStaticText laid(option.fontMetrics.horizontalAdvance(text) > width
                         ? option.fontMetrics.elidedText(text, Qt::ElideRight, width)
                         : text);
    // Otherwise a text that looks like markup would be drawn as rich text.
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
    // The model's colours apply to unselected cells only, so a selected row keeps the palette's
    // highlight.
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
    // A column no wider than its two margins shows no text: with margin 3, a width of 6 leaves 0.
    if (room.width() > 0) {
      const QStaticText& laid = Laid(text, room.width(), option);
      QPointF at(room.left(), room.top() + (room.height() - option.fontMetrics.height()) / 2);
      const QVariant alignment = index.data(Qt::TextAlignmentRole);
      if (alignment.isValid() && (alignment.toInt() & Qt::AlignRight) != 0) {
        // QRect::right() is left + width - 1, hence the 1: left 10 and width 50 give right 59, so
        // a text 20 wide starts at 40.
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
    // Comes first because it overwrites rect and state, which are then set for the focus frame.
    focus.QStyleOption::operator=(option);
    focus.rect = option.rect;
    focus.state |= QStyle::State_KeyboardFocusChange;
    focus.backgroundColor = option.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
  }
}

// The exchange log's statistics line.

#include "forms/diagnostics/StatsLine.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>

// Draws a wrapped text and asks for a new layout only when its height no longer fits. setText
// compares the height for the current width before and after the change, then repaints;
// resizeEvent and changeEvent cover a new width or font. Measuring in heightForWidth and drawing
// in paintEvent must use the same margins and word wrap, or lines would be cut off. One action
// serves both the context menu and the copy key.
TStatsLine::TStatsLine(QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  auto* copy = copy_ = new QAction(tr("Копировать"), this);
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
  // Must be measured before text_ is replaced, as the old height is not stored.
  const int before = heightForWidth(width());
  text_ = text;
  setAccessibleDescription(text_);
  if (heightForWidth(width()) != before) updateGeometry();
  update();
}

int TStatsLine::heightForWidth(int width) const {
  // A width of 4 or less leaves nothing between the margins; 1 keeps the rectangle from being
  // empty.
  const int room = std::max(1, width - 2 * kMargin);
  // An empty text still takes one line, so the widget does not collapse. The rectangle's height is
  // just a generous limit; the wrapping follows from room.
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
  // Room for one line of about ten characters; the wrapped height comes from heightForWidth.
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
  if (event->type() == QEvent::LanguageChange) copy_->setText(tr("Копировать"));
}

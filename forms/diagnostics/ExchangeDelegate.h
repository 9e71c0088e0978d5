#pragma once
// The exchange log's cell painter: the table's texts laid out once and kept.

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <utility>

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

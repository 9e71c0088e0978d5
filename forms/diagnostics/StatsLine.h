#pragma once
// The exchange log's statistics line: wrapped text, laid out anew only when its height changes.

#include <QString>
#include <QWidget>

class QAction;

// The statistics line: plain text wrapped to the width it is given. A new text repaints the line
// alone; the window is laid out anew only when the text needs another height (a label's new text
// lays out the window, and repaints the tab page around the table, every time). Its context menu
// and the copy key copy the text.
class TStatsLine : public QWidget {
  Q_OBJECT

 public:
  explicit TStatsLine(QWidget* parent = nullptr);
  QString text() const { return text_; }
  void setText(const QString& text);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  static constexpr int kMargin = 2;
  QString text_;
  QAction* copy_ = nullptr;  // "Копировать" of the context menu
};

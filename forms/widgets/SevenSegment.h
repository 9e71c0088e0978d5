#pragma once
// TLCD99: a six-digit seven-segment display. The text is shown right-aligned; a point lights the
// decimal point of the digit before it and takes no cell; a minus lights the middle segment; the
// empty text leaves every cell dark. A text holding a character the display cannot show is
// dropped whole (the display stays dark), and a point at the end of a text is dropped.
//
// Which segments light for a text is worked out by sevenseg::Arrange, a pure function that the
// widget and the tests share; the widget only paints the result.

#include <QColor>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace sevenseg {

// Segment bits of a cell.
enum Segment : uint8_t {
  kTop = 1u << 0,          // a
  kUpperRight = 1u << 1,   // b
  kLowerRight = 1u << 2,   // c
  kBottom = 1u << 3,       // d
  kLowerLeft = 1u << 4,    // e
  kUpperLeft = 1u << 5,    // f
  kMiddle = 1u << 6,       // g
};

inline constexpr int kCells = 6;

struct Cell {
  char ch = ' ';         // the character shown (' ' for an unlit cell)
  uint8_t segments = 0;  // Segment bits lit
  bool point = false;    // the decimal point after the cell is lit
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct Layout {
  std::array<Cell, kCells> cells{};  // left to right
  std::string shown;                 // the text the cells show; empty when dark
};

// The segments of one character, or -1 when the display cannot show it. Shown are the digits,
// the minus sign and the space.
int SegmentsOf(char c);

// Lays a text out over the six cells. A text that needs more than six cells keeps its leftmost
// six when what is cut off is digits after the decimal point (the weight shown with fewer
// decimals, never with a wrong magnitude); a text whose part before the point does not fit is
// not shown.
Layout Arrange(std::string_view text);

}  // namespace sevenseg

class TLCD99 : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString Value READ Value WRITE SetValue)

 public:
  // The look of the display, in its own units; the widget scales it to its size.
  struct Look {
    int width = 279;
    int height = 67;
    int digitSpacing = 12;  // between the dot area of a cell and the next digit
    int dotSpacing = 10;    // the area after each digit that holds its point
    int gapX = 1;           // space at the ends of horizontal segments
    int gapY = 1;           // space at the ends of vertical segments
    int segmentSize = 6;    // segment thickness
    QColor color{192, 192, 192};    // background (silver)
    QColor offColor{200, 200, 200};  // unlit segments
    QColor onColor{0, 128, 0};       // lit segments (green)
  };

  explicit TLCD99(QWidget* parent = nullptr);

  // The text as given.
  QString Value() const { return value_; }
  void SetValue(const QString& text);

  // What the display shows (empty when dark); also the display's accessible name.
  QString ShownText() const { return QString::fromLatin1(layout_.shown); }
  const sevenseg::Layout& Cells() const { return layout_; }
  const Look& look() const { return look_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Look look_;
  QString value_;
  sevenseg::Layout layout_;
};

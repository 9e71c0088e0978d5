// The seven-segment display's layout: which cells, segments and points a text lights.

#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "forms/widgets/SevenSegment.h"

namespace {

// The six cells left to right, space separated: the character ('_' for an unlit cell) followed
// by '.' when its point is lit.
std::string Render(const sevenseg::Layout& layout) {
  std::string out;
  for (const sevenseg::Cell& c : layout.cells) {
    if (!out.empty()) out += ' ';
    out += c.ch == ' ' ? '_' : c.ch;
    if (c.point) out += '.';
  }
  return out;
}

TEST(SevenSegmentLayout, TextsOverTheSixCells) {
  const struct {
    const char* text;
    const char* cells;
    const char* shown;
  } cases[] = {
      {"", "_ _ _ _ _ _", ""},
      {"123.45", "_ 1 2 3. 4 5", "123.45"},  // right-aligned; the point takes no cell
      {"-123.45", "- 1 2 3. 4 5", "-123.45"},
      {"0.005", "_ _ 0. 0 0 5", "0.005"},
      {"0.00", "_ _ _ 0. 0 0", "0.00"},
      {"------", "- - - - - -", "------"},
      {"123456", "1 2 3 4 5 6", "123456"},
      {"15", "_ _ _ _ 1 5", "15"},
      {"12.", "_ _ _ _ 1 2", "12"},          // a point at the end is dropped
      {"123456.", "1 2 3 4 5 6", "123456"},
      {"12345.6", "1 2 3 4 5. 6", "12345.6"},
      {" 7", "_ _ _ _ _ 7", " 7"},
      {".5", "_ _ _ _ _. 5", " .5"},         // a point with nothing before it lights an empty cell
      {"1..2", "_ _ _ 1. _. 2", "1. .2"},
      // More than six cells: digits after the point are cut, the magnitude is kept.
      {"0.0999999", "0. 0 9 9 9 9", "0.09999"},
      {"-1234.56", "- 1 2 3 4. 5", "-1234.5"},
      {"123456.7", "1 2 3 4 5 6", "123456"},  // the cut leaves no trailing point
      // ... and a text whose whole part does not fit, or that has a character the display
      // cannot show, is not shown at all.
      {"1234567", "_ _ _ _ _ _", ""},
      {"-1666665", "_ _ _ _ _ _", ""},
      {"-123456.7", "_ _ _ _ _ _", ""},
      {"123,45", "_ _ _ _ _ _", ""},
      {"12a", "_ _ _ _ _ _", ""},
      {"E", "_ _ _ _ _ _", ""},
      {"\xD0\x91", "_ _ _ _ _ _", ""},  // a Cyrillic letter, UTF-8
  };
  for (const auto& c : cases) {
    const sevenseg::Layout layout = sevenseg::Arrange(c.text);
    EXPECT_EQ(Render(layout), c.cells) << "text \"" << c.text << "\"";
    EXPECT_EQ(layout.shown, c.shown) << "text \"" << c.text << "\"";
  }
}

TEST(SevenSegmentLayout, EachCellCarriesTheSegmentsOfItsCharacter) {
  const sevenseg::Layout layout = sevenseg::Arrange("-12.3");
  for (const sevenseg::Cell& c : layout.cells) {
    EXPECT_EQ(c.segments, sevenseg::SegmentsOf(c.ch)) << "cell '" << c.ch << "'";
  }
  EXPECT_EQ(sevenseg::Arrange("-").cells[5].segments, sevenseg::kMiddle) << "a minus lights the middle segment";
  EXPECT_EQ(sevenseg::Arrange("").cells[5].segments, 0);
}

TEST(SevenSegmentLayout, DigitShapes) {
  using namespace sevenseg;
  const struct {
    char c;
    int segments;
  } cases[] = {
      {'0', kTop | kUpperRight | kLowerRight | kBottom | kLowerLeft | kUpperLeft},
      {'1', kUpperRight | kLowerRight},
      {'2', kTop | kUpperRight | kMiddle | kLowerLeft | kBottom},
      {'3', kTop | kUpperRight | kMiddle | kLowerRight | kBottom},
      {'4', kUpperLeft | kUpperRight | kMiddle | kLowerRight},
      {'5', kTop | kUpperLeft | kMiddle | kLowerRight | kBottom},
      {'6', kTop | kUpperLeft | kMiddle | kLowerLeft | kLowerRight | kBottom},
      {'7', kTop | kUpperRight | kLowerRight},
      {'8', 0x7F},
      {'9', kTop | kUpperLeft | kUpperRight | kMiddle | kLowerRight | kBottom},
      {'-', kMiddle},
      {' ', 0},
      {',', -1},
      {'.', -1},  // a point is never a cell of its own character
      {'A', -1},
  };
  for (const auto& c : cases) EXPECT_EQ(SegmentsOf(c.c), c.segments) << "'" << c.c << "'";
}

}  // namespace

// The seven-segment display widget: what it shows, what it tells assistive technology, and that
// it paints the same picture at any scale.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>
#include <QPainter>

#include "forms/widgets/SevenSegment.h"

namespace {

// Pixels painted exactly in the given colour (the inside of a segment; edges are blended).
int CountColour(const QImage& img, QColor colour) {
  int n = 0;
  const QRgb want = colour.rgb();
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) n += (img.pixel(x, y) & 0xFFFFFF) == (want & 0xFFFFFF);
  }
  return n;
}

QImage Paint(TLCD99& lcd, QSize size, qreal dpr = 1.0) {
  lcd.resize(size);
  QImage img(size * dpr, QImage::Format_RGB32);
  img.setDevicePixelRatio(dpr);
  img.fill(Qt::black);
  lcd.render(&img);
  return img;
}

QString AccessibleName(QWidget* w) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
  return iface != nullptr ? iface->text(QAccessible::Name) : QString();
}

TEST(SevenSegmentDisplay, ShowsItsTextAndNamesIt) {
  TLCD99 lcd;
  EXPECT_EQ(lcd.sizeHint(), QSize(279, 67));
  EXPECT_EQ(lcd.ShownText(), QString());

  lcd.SetValue(QStringLiteral("123.45"));
  EXPECT_EQ(lcd.Value(), QStringLiteral("123.45"));
  EXPECT_EQ(lcd.ShownText(), QStringLiteral("123.45"));
  EXPECT_EQ(AccessibleName(&lcd), QStringLiteral("123.45"));

  lcd.SetValue(QStringLiteral("12,5"));  // cannot be shown: dark, and nothing to read out
  EXPECT_EQ(lcd.Value(), QStringLiteral("12,5"));
  EXPECT_EQ(lcd.ShownText(), QString());
  EXPECT_EQ(AccessibleName(&lcd), QString());

  lcd.SetValue(QStringLiteral("------"));
  EXPECT_EQ(AccessibleName(&lcd), QStringLiteral("------"));
  lcd.SetValue(QString());
  EXPECT_EQ(AccessibleName(&lcd), QString());
}

TEST(SevenSegmentDisplay, PaintsLitSegmentsOnlyForShownText) {
  TLCD99 lcd;
  const QSize size(279, 67);
  const QColor on = lcd.look().onColor;
  const QColor off = lcd.look().offColor;

  const QImage dark = Paint(lcd, size);
  EXPECT_EQ(CountColour(dark, on), 0);
  const int unlit = CountColour(dark, off);
  EXPECT_GT(unlit, 0) << "unlit segments are drawn in the off colour";
  EXPECT_GT(CountColour(dark, lcd.look().color), unlit) << "on the silver background";

  lcd.SetValue(QStringLiteral("8"));
  const int one8 = CountColour(Paint(lcd, size), on);
  lcd.SetValue(QStringLiteral("888888"));
  const int six8 = CountColour(Paint(lcd, size), on);
  lcd.SetValue(QStringLiteral("-"));
  const int minus = CountColour(Paint(lcd, size), on);
  lcd.SetValue(QStringLiteral("8.")); // the point at the end is dropped
  const int eightPoint = CountColour(Paint(lcd, size), on);
  lcd.SetValue(QStringLiteral("8.8"));
  const int withPoint = CountColour(Paint(lcd, size), on);
  lcd.SetValue(QStringLiteral("8,8"));
  const int unshowable = CountColour(Paint(lcd, size), on);

  EXPECT_GT(one8, 0);
  EXPECT_NEAR(six8, 6 * one8, one8 / 10);
  EXPECT_GT(minus, one8 / 10);
  EXPECT_LT(minus, one8 / 4) << "a minus lights one segment of seven";
  EXPECT_EQ(eightPoint, one8);
  EXPECT_GT(withPoint, 2 * one8) << "the point is lit besides two digits";
  EXPECT_EQ(unshowable, 0);
}

TEST(SevenSegmentDisplay, ScalesWithSizeAndPixelRatio) {
  TLCD99 lcd;
  lcd.SetValue(QStringLiteral("-123.45"));
  const QColor on = lcd.look().onColor;
  const int base = CountColour(Paint(lcd, QSize(279, 67)), on);
  const int hiDpi = CountColour(Paint(lcd, QSize(279, 67), 2.0), on);
  const int doubled = CountColour(Paint(lcd, QSize(558, 134)), on);
  ASSERT_GT(base, 0);
  // Four times the pixels at twice the scale, either way (edges blend, so not exactly).
  EXPECT_NEAR(hiDpi, 4 * base, base * 4 / 5);
  EXPECT_NEAR(doubled, 4 * base, base * 4 / 5);
  EXPECT_NEAR(hiDpi, doubled, doubled / 20);
}

}  // namespace

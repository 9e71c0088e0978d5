// Draws the program's pictures (tool-bar buttons, about box, dialog button, program icon).
// Not part of the build: the PNGs it writes are kept in the repository. To redraw them:
//   g++ -std=c++20 -fPIC resources/icons/draw_icons.cpp $(pkg-config --cflags --libs Qt6Gui) \
//       -o /tmp/draw_icons && QT_QPA_PLATFORM=offscreen /tmp/draw_icons resources/icons packaging

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cmath>
#include <functional>

namespace {

const QColor kInk(0x26, 0x32, 0x38);
const QColor kBlue(0x1e, 0x6f, 0xc8);
const QColor kGreen(0x2e, 0x9e, 0x44);
const QColor kRed(0xd6, 0x3a, 0x2f);
const QColor kSteel(0x90, 0xa4, 0xae);
const QColor kPaper(0xf5, 0xf7, 0xf8);

bool Save(const QString& path, int size, const std::function<void(QPainter&)>& draw) {
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 32.0, size / 32.0);  // every picture is drawn on a 32 x 32 grid
  draw(p);
  p.end();
  return img.save(path);
}

// A platform scale with a weight on it.
void Weight(QPainter& p) {
  p.setPen(QPen(kInk, 1.5));
  p.setBrush(kSteel);
  p.drawRoundedRect(QRectF(3, 22, 26, 6), 1.5, 1.5);  // base
  p.drawRect(QRectF(14, 17, 4, 5));                   // column
  p.setBrush(kPaper);
  p.drawRect(QRectF(6, 15, 20, 2.5));  // platform
  QPainterPath w;                      // the weight: a trapezoid with a handle
  w.moveTo(10, 15);
  w.lineTo(12.5, 5.5);
  w.lineTo(19.5, 5.5);
  w.lineTo(22, 15);
  w.closeSubpath();
  p.setBrush(kBlue);
  p.drawPath(w);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(14, 2, 4, 4));
  p.setPen(QPen(Qt::white, 1.2));
  QFont f;
  f.setPixelSize(6);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRectF(10, 7, 12, 8), Qt::AlignCenter, QStringLiteral("kg"));
}

// A module with a row of input lamps and a row of output switches.
void InOut(QPainter& p) {
  p.setPen(QPen(kInk, 1.5));
  p.setBrush(kPaper);
  p.drawRoundedRect(QRectF(2.5, 6.5, 27, 19), 2, 2);
  for (int i = 0; i < 4; ++i) {
    p.setBrush(i % 2 == 0 ? kRed : QColor(0x7a, 0x1c, 0x16));
    p.setPen(QPen(kInk, 0.8));
    p.drawEllipse(QRectF(5 + i * 6.2, 9.5, 4.5, 4.5));
    p.setBrush(i == 1 ? kGreen : kSteel);
    p.drawRect(QRectF(5.2 + i * 6.2, 17.5, 4, 5));
  }
  p.setPen(QPen(kInk, 1.5));
  for (int i = 0; i < 4; ++i) {
    p.drawLine(QPointF(7 + i * 6.2, 25.5), QPointF(7 + i * 6.2, 30));
    p.drawLine(QPointF(7 + i * 6.2, 2), QPointF(7 + i * 6.2, 6.5));
  }
}

// Two opposite arrows over a hex byte: a request out, an answer back.
void Requests(QPainter& p) {
  auto arrow = [&p](qreal y, bool right, const QColor& c) {
    p.setPen(QPen(c, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal a = right ? 4 : 28, b = right ? 26 : 6;
    p.drawLine(QPointF(a, y), QPointF(b, y));
    const qreal d = right ? -5 : 5;
    p.drawLine(QPointF(b, y), QPointF(b + d, y - 4));
    p.drawLine(QPointF(b, y), QPointF(b + d, y + 4));
  };
  arrow(7, true, kBlue);
  arrow(15, false, kGreen);
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(kPaper);
  p.drawRoundedRect(QRectF(4, 20, 24, 10), 1.5, 1.5);
  QFont f(QStringLiteral("DejaVu Sans Mono"));
  f.setPixelSize(8);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRectF(4, 20, 24, 10), Qt::AlignCenter, QStringLiteral("C3 FF"));
}

// A sheet of log lines, one of them a failure, under a small trend line.
void Log(QPainter& p) {
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(kPaper);
  p.drawRoundedRect(QRectF(5, 3, 22, 26), 1.5, 1.5);
  for (int i = 0; i < 4; ++i) {
    p.setPen(QPen(i == 2 ? kRed : kSteel, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9, 8 + 4 * i), QPointF(i == 2 ? 17 : 23, 8 + 4 * i));
  }
  p.setPen(QPen(kBlue, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(QPolygonF({QPointF(9, 26), QPointF(14, 22), QPointF(18, 24), QPointF(23, 19)}));
}

// Headphones over a two-wire line that a frame runs along: listening, not speaking.
void Monitor(QPainter& p) {
  p.setPen(QPen(kSteel, 1.5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(2, 24), QPointF(30, 24));
  p.drawLine(QPointF(2, 28.5), QPointF(30, 28.5));
  p.setPen(QPen(kInk, 1));
  p.setBrush(kGreen);
  p.drawRoundedRect(QRectF(18, 21.5, 9, 5), 1, 1);  // a frame on the line
  p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(6, 2, 20, 20), 0, 180 * 16);  // the band
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(kBlue);
  p.drawRoundedRect(QRectF(3.5, 10, 6, 9), 2, 2);   // the ear cups
  p.drawRoundedRect(QRectF(22.5, 10, 6, 9), 2, 2);
  p.setPen(QPen(kInk, 1));
  p.drawLine(QPointF(6.5, 19), QPointF(6.5, 24));  // the lead down to the line
}

// A nine-pin serial connector with a small gear.
void Settings(QPainter& p) {
  QPainterPath shell;
  shell.moveTo(2, 5);
  shell.lineTo(30, 5);
  shell.lineTo(26, 19);
  shell.lineTo(6, 19);
  shell.closeSubpath();
  p.setPen(QPen(kInk, 1.5));
  p.setBrush(kSteel);
  p.drawPath(shell);
  p.setBrush(kInk);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 5; ++i) p.drawEllipse(QPointF(7 + i * 4.5, 9.5), 1.3, 1.3);
  for (int i = 0; i < 4; ++i) p.drawEllipse(QPointF(9.25 + i * 4.5, 14.5), 1.3, 1.3);
  // gear
  const QPointF c(22, 24.5);
  QPainterPath gear;
  for (int i = 0; i < 16; ++i) {
    const qreal r = (i % 2 == 0) ? 7 : 5.2;
    const qreal a = i * M_PI / 8;
    const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
    if (i == 0) gear.moveTo(pt); else gear.lineTo(pt);
  }
  gear.closeSubpath();
  gear.addEllipse(c, 2.2, 2.2);
  p.setPen(QPen(kInk, 1));
  p.setBrush(kBlue);
  p.drawPath(gear);
}

// "i" in a blue disc.
void About(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(kBlue);
  p.drawEllipse(QRectF(1, 1, 30, 30));
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(16, 8.5), 3, 3);
  p.drawRoundedRect(QRectF(13, 13, 6, 14), 2, 2);
}

// A green tick.
void Ok(QPainter& p) {
  p.setPen(QPen(kGreen, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(QPolygonF({QPointF(5, 17), QPointF(13, 25), QPointF(27, 7)}));
}

// An envelope (the contact line of the about box).
void Contact(QPainter& p) {
  p.setPen(QPen(kInk, 1.5));
  p.setBrush(kPaper);
  p.drawRect(QRectF(3, 8, 26, 17));
  p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(16, 18), QPointF(29, 8)}));
}

// The program: a terminal's seven-segment read-out above a scale platform.
void Program(QPainter& p) {
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(kBlue);
  p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);
  p.setBrush(QColor(0x10, 0x22, 0x18));
  p.drawRoundedRect(QRectF(5, 6, 22, 11), 1.5, 1.5);
  // three seven-segment "8"-like digits reading "0.5"
  p.setPen(QPen(QColor(0x6c, 0xf0, 0x7c), 1.4, Qt::SolidLine, Qt::RoundCap));
  auto digit0 = [&p](qreal x) {
    p.drawLine(QPointF(x, 8.5), QPointF(x + 3.5, 8.5));
    p.drawLine(QPointF(x, 14.5), QPointF(x + 3.5, 14.5));
    p.drawLine(QPointF(x, 8.5), QPointF(x, 14.5));
    p.drawLine(QPointF(x + 3.5, 8.5), QPointF(x + 3.5, 14.5));
  };
  digit0(8);
  digit0(14);
  p.drawPoint(QPointF(19.3, 14.6));
  p.drawLine(QPointF(21, 8.5), QPointF(24.5, 8.5));
  p.drawLine(QPointF(21, 8.5), QPointF(21, 11.5));
  p.drawLine(QPointF(21, 11.5), QPointF(24.5, 11.5));
  p.drawLine(QPointF(24.5, 11.5), QPointF(24.5, 14.5));
  p.drawLine(QPointF(21, 14.5), QPointF(24.5, 14.5));
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(kPaper);
  p.drawRect(QRectF(5, 22, 22, 3));
  p.drawRect(QRectF(14, 25, 4, 3));
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 3) return 2;
  const QString dir = QString::fromLocal8Bit(argv[1]);
  const QString pkg = QString::fromLocal8Bit(argv[2]);
  bool ok = true;
  ok &= Save(dir + "/weight.png", 32, Weight);
  ok &= Save(dir + "/io.png", 32, InOut);
  ok &= Save(dir + "/requests.png", 32, Requests);
  ok &= Save(dir + "/settings.png", 32, Settings);
  ok &= Save(dir + "/log.png", 32, Log);
  ok &= Save(dir + "/monitor.png", 32, Monitor);
  ok &= Save(dir + "/about.png", 16, About);
  ok &= Save(dir + "/ok.png", 16, Ok);
  ok &= Save(dir + "/contact.png", 32, Contact);
  ok &= Save(dir + "/quillet.png", 64, Program);
  ok &= Save(pkg + "/quillet.png", 256, Program);
  return ok ? 0 : 1;
}

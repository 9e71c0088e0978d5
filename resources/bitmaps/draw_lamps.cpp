// Draws the weight window's lamp pictures: lamp_on.png (lit) and lamp_off.png (unlit), 20 x 20,
// 256 colours with transparency. Not part of the build: the PNGs are kept in the repository.
// To redraw them:
//   g++ -std=c++20 -fPIC resources/bitmaps/draw_lamps.cpp $(pkg-config --cflags --libs Qt6Gui) \
//       -o /tmp/draw_lamps && QT_QPA_PLATFORM=offscreen /tmp/draw_lamps resources/bitmaps

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <QString>
#include <QVector>

namespace {

// A palette image of the picture: its own colours when there are at most 256, else colours
// rounded to ever coarser steps until they fit (no dithering: the lamps are small and smooth).
QImage ToPalette(const QImage& argb) {
  for (int step = 1;; step *= 2) {
    QVector<QRgb> table;
    QImage out(argb.size(), QImage::Format_Indexed8);
    bool fits = true;
    for (int y = 0; y < argb.height() && fits; ++y) {
      for (int x = 0; x < argb.width(); ++x) {
        const QRgb c = argb.pixel(x, y);
        auto q = [step](int v) { return qMin(255, (v + step / 2) / step * step); };
        const QRgb r = qRgba(q(qRed(c)), q(qGreen(c)), q(qBlue(c)), q(qAlpha(c)));
        qsizetype i = table.indexOf(r);
        if (i < 0) {
          if (table.size() == 256) {
            fits = false;
            break;
          }
          table.append(r);
          i = table.size() - 1;
        }
        out.setColorTable(table);
        out.setPixel(x, y, static_cast<uint>(i));
      }
    }
    if (fits) return out;
  }
}

// A round lamp in a dark rim: body colours from the centre out, and a small highlight.
bool DrawLamp(const QString& path, const QColor& centre, const QColor& edge, int glowAlpha) {
  constexpr int kSize = 20;
  QImage img(kSize, kSize, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);

  const QPointF c(kSize / 2.0, kSize / 2.0);
  if (glowAlpha > 0) {  // a soft halo around a lit lamp
    QRadialGradient glow(c, kSize / 2.0);
    glow.setColorAt(0.6, QColor(centre.red(), centre.green(), centre.blue(), glowAlpha));
    glow.setColorAt(1.0, QColor(centre.red(), centre.green(), centre.blue(), 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(c, kSize / 2.0, kSize / 2.0);
  }
  QRadialGradient body(QPointF(c.x() - 2, c.y() - 2), 8.5);
  body.setColorAt(0.0, centre.lighter(130));
  body.setColorAt(0.5, centre);
  body.setColorAt(1.0, edge);
  p.setBrush(body);
  p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.0));
  p.drawEllipse(c, 7.0, 7.0);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 150));
  p.drawEllipse(QPointF(c.x() - 2.5, c.y() - 2.5), 2.0, 1.5);
  p.end();
  return ToPalette(img).save(path, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  const bool ok = DrawLamp(dir + QStringLiteral("/lamp_on.png"), QColor(0x3c, 0xe0, 0x3c),
                           QColor(0x10, 0x70, 0x10), 110) &&
                  DrawLamp(dir + QStringLiteral("/lamp_off.png"), QColor(0x8a, 0x94, 0x8a),
                           QColor(0x4a, 0x50, 0x4a), 0);
  return ok ? 0 : 1;
}

// The image control of the lamps and pictures.

#include "forms/widgets/Lamp.h"

#include <QPixmap>
#include <atomic>

namespace {
std::atomic<quint64> g_total{0};
}

TImage::TImage(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignCenter);
  setScaledContents(false);
}

// A name with no bitmap gives a null pixmap and a blank image, yet the name is kept and both
// counts still go up.
void TImage::LoadPicture(const QString& name) {
  QPixmap pm(QStringLiteral(":/bitmaps/%1.png").arg(name));
  setPixmap(pm);
  name_ = name;
  ++loads_;
  ++g_total;
}

quint64 TImage::TotalLoads() { return g_total.load(); }

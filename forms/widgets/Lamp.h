#pragma once
// An image control that shows one of the program's bitmaps, loaded from the resources by name
// (":/bitmaps/<name>.png"). Owners load a picture only when their lamp changes; every load is
// counted, so tests can see that an unchanged lamp cost nothing.

#include <QLabel>
#include <QString>

class TImage : public QLabel {
 public:
  explicit TImage(QWidget* parent = nullptr);

  void LoadPicture(const QString& name);
  const QString& PictureName() const { return name_; }
  quint64 Loads() const { return loads_; }

  static quint64 TotalLoads();

 private:
  QString name_;
  quint64 loads_ = 0;
};

/*
 * Lays out the dialog and closes it with the accepted result when BitBtn1 is clicked.
 */
#include "forms/Port_P.h"

TForm3* Form3 = nullptr;

TForm3::TForm3(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  connect(BitBtn1, &QPushButton::clicked, this, &TForm3::BitBtn1Click);
  FormCreate();
}

void TForm3::FormCreate() {}

void TForm3::BitBtn1Click() { accept(); }

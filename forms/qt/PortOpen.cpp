// The error box of a port that would not open.

#include "forms/qt/PortOpen.h"

#include <QString>

#include "comport/ComPort.h"
#include "forms/qt/Dialogs.h"

void ReportPortNotOpened(QWidget* parent, const TComPort& port) {
  const QString detail = QStringLiteral("%1 (%2): %3")
                             .arg(QString::fromStdString(port.GetComName(false)),
                                  QString::fromStdString(port.DevicePath()),
                                  QString::fromStdString(port.LastOpenErrorText()));
  dialogs::ShowError(parent, QStringLiteral("Не могу открыть порт!"), detail);
}

// The error box of a port that would not open.

#include "forms/qt/PortOpen.h"

#include <QCoreApplication>
#include <QString>

#include "comport/ComPort.h"
#include "forms/qt/Dialogs.h"
#include "forms/qt/PortReason.h"

void ReportPortNotOpened(QWidget* parent, const TComPort& port) {
  const QString detail = QStringLiteral("%1 (%2): %3")
                             .arg(QString::fromStdString(port.GetComName(false)),
                                  QString::fromStdString(port.DevicePath()),
                                  PortReasonText(port.LastOpenReason()));
  dialogs::ShowError(parent, QCoreApplication::translate("PortOpen", "Не могу открыть порт!"),
                     detail);
}

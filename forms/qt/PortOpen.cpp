// The error box of a port that would not open.

#include "forms/qt/PortOpen.h"

#include <QCoreApplication>
#include <QString>

#include "comport/ComPort.h"
#include "forms/qt/Dialogs.h"
#include "forms/qt/PortReason.h"

// Composes the detail text of the error box as COM name, device path in brackets, then the reason.
// The overload for a port only reads these three from it and passes them on, so both ways give the
// same wording.
void ReportPortNotOpened(QWidget* parent, const TComPort& port) {
  ReportPortNotOpened(parent, port.GetComName(false), port.DevicePath(), port.LastOpenReason());
}

void ReportPortNotOpened(QWidget* parent, const std::string& comName,
                         const std::string& devicePath, const TOpenReason& reason) {
  const QString detail = QStringLiteral("%1 (%2): %3")
                             .arg(QString::fromStdString(comName),
                                  QString::fromStdString(devicePath), PortReasonText(reason));
  // Free functions have no tr(), so the text is looked up under the explicit context "PortOpen".
  dialogs::ShowError(parent, QCoreApplication::translate("PortOpen", "Не могу открыть порт!"),
                     detail);
}

#pragma once
// The one place that tells the user a port would not open, and why.

#include <string>

class QWidget;
class TComPort;
struct TOpenReason;

// Shows "Не могу открыть порт!" as an error box, with the port layer's reason and the device
// path as its detail text.
void ReportPortNotOpened(QWidget* parent, const TComPort& port);
// The same for a device opened apart from a port (the line monitor's): its COM name ("COM2"),
// its path and the port layer's reason.
void ReportPortNotOpened(QWidget* parent, const std::string& comName,
                         const std::string& devicePath, const TOpenReason& reason);

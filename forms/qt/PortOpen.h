#pragma once
// The one place that tells the user a port would not open, and why.

class QWidget;
class TComPort;

// Shows "Не могу открыть порт!" as an error box, with the port layer's reason and the device
// path as its detail text.
void ReportPortNotOpened(QWidget* parent, const TComPort& port);

// The port's pieces on Windows that speak in its own records: the device made for an open, the
// line-settings record handed to the driver, and what identifies a port's device.

#include <memory>

#include "comport/ComPort.h"
#include "comport/platform/WinSerialDevice.h"

std::unique_ptr<SerialDevice> MakeSystemSerialDevice() {
  return std::make_unique<WinSerialDevice>();
}

bool WinSerialDevice::ApplyLineSettings(const DCB& dcb) {
  return ApplyLine(dcb.BaudRate, dcb.ByteSize, dcb.Parity, dcb.StopBits);
}

// Windows names a port by its COM number whichever adapter is behind it, and a name says
// nothing about the device that answered it before: a port lost stays lost until it is opened
// anew.
TComPort::NodeStamp TComPort::StampOf(const std::string& path) {
  NodeStamp s;
  s.valid = !path.empty();
  return s;
}

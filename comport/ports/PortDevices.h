#pragma once
// Where the serial devices present are found, and the notice that they changed.
//
// The system's source is libudev (enumeration of the tty subsystem with each device's node,
// /dev/serial links, vendor and model names and driver; a udev monitor whose descriptor becomes
// readable when a device comes or goes). Where udev does not run (no /run/udev/control, as in
// most containers) it is the sysfs walk: /sys/class/tty, the /dev/serial links if any, and no
// notice of changes (look again to know). Tests install a source of their own
// (portnames::SetDeviceSource) with a fake list and fake add/remove events.
//
// C++ standard library, POSIX and libudev; no toolkit.

#include <memory>
#include <string>
#include <vector>

#include "comport/ports/ComArbiter.h"

namespace portdevices {

using comarbiter::PresentDevice;

class DeviceSource {
 public:
  virtual ~DeviceSource() = default;

  // The serial devices present now, without opening any.
  virtual std::vector<PresentDevice> Scan() = 0;

  // A descriptor that becomes readable when devices come or go, for the caller's event loop to
  // watch; -1 when this source gives no such notice.
  virtual int MonitorFd() const { return -1; }
  // Takes the notices waiting on MonitorFd without blocking; true when there was any.
  virtual bool TakeEvents() { return false; }

  // "udev", "sysfs", or a test's own name.
  virtual std::string Name() const = 0;
};

// libudev's view; nullptr where udev does not run or its library cannot start. With
// requireDaemon false it is made even where the daemon does not run (its monitor then stays
// silent and its list has no links nor names): for benchmarks.
std::unique_ptr<DeviceSource> MakeUdevSource(bool requireDaemon = true);
// The sysfs walk over root ("/" for the system; tests give a tree of their own).
std::unique_ptr<DeviceSource> MakeSysfsSource(const std::string& root = "/");
// udev where it runs, else sysfs.
std::unique_ptr<DeviceSource> MakeSystemSource();

// "Model (Vendor)", "Model", "Vendor", else the driver's name, else ""; valid UTF-8 (what is not
// UTF-8 in the names is replaced).
std::string DescribeDevice(const std::string& model, const std::string& vendor,
                           const std::string& driver);

}  // namespace portdevices

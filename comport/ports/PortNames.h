#pragma once
// Port names: COMn maps to the device in $QUILLET_COM<n> when that is set, else to what the COM
// number arbiter gives it (comport/ports/ComArbiter.h): the on-board /dev/ttyS<n-1>, or the
// adapter that has number n wherever its node is now. The port list is built from the devices the
// device source finds (libudev, else sysfs), never by opening a device.
//
// The process keeps one device source and the list it last found; with a source that notices
// changes (udev's monitor) the list is looked at again only after a notice, otherwise at every
// question. The sysfs walk of ListPorts takes its root as a parameter, so tests can point it at a
// tree of their own.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace portdevices {
class DeviceSource;
}

namespace portnames {

// The device path of COMn: $QUILLET_COM<n> when set; else for 1..19 the arbiter's (the device's
// node when it is present, the link it is known by when not, /dev/ttyS<n-1> for a number nobody
// has); else /dev/ttyS<n-1>; "" for n < 1 (no such device).
std::string ComDevicePath(int n);
// Whether COMn is set through $QUILLET_COM<n>.
bool ComOverridden(int n);

// The QUILLET_COM<n> variables set (non-empty) in the environment, by n.
std::map<int, std::string> ComOverrides();

struct PortInfo {
  int number = 0;           // n of COMn; 0: a device present that has no number (3..19 taken)
  std::string path;         // the device path COMn maps to
  std::string description;  // USB product (manufacturer), else the driver's name, else ""
  bool present = true;      // the device is there now (ListPorts lists only those)
  std::string identity;     // what keeps an adapter's number (its /dev/serial link), else ""
};

// What the settings dialog and `quillet-cli ports` show: COM1..COM19 whether present or not, every
// overridden COMn beyond them, then every serial device present without a number; in ascending
// order of n, the unnumbered last. Not a single device is opened.
std::vector<PortInfo> ListComPorts();
// The same list as the last look at the ports found it, without looking again: nothing is
// scanned, and the numbers file is neither read nor written. Empty before the first look.
std::vector<PortInfo> KnownComPorts();

// COM1..COM19 and every overridden COMn whose device exists under root ("/" for the system),
// in ascending order. A ttyS whose sysfs type is 0 has no UART behind it and is left out.
std::vector<PortInfo> ListPorts(const std::string& root, const std::map<int, std::string>& overrides);

// The description of a tty device from sysfs under root, "" when nothing is known; valid UTF-8.
std::string DescribeTty(const std::string& root, const std::string& devicePath);

// The numbers file as the last look at the ports found it, and why the numbers are not kept in
// it now: the errno of the read or of the write that failed (EISDIR: a folder in its place;
// EINVAL: not a regular file; EFBIG: too large to be a numbers file), 0 when they are. A file
// that cannot be read is left as it is; the numbers then last until the program ends.
struct NumbersFileState {
  std::string path;
  int readError = 0;
  int writeError = 0;
};
NumbersFileState NumbersFile();

// ---- the device source and its notices ----

// Installs the process's device source (tests: a fake list with fake events); nullptr gives back
// the system's own, made at the next question. The list is looked at afresh, and the change
// listener is told.
void SetDeviceSource(std::shared_ptr<portdevices::DeviceSource> source);
// "udev", "sysfs", or a test source's name.
std::string DeviceSourceName();
// The descriptor an event loop watches for the source's notices (readable when devices came or
// went), -1 when the source gives none.
int DeviceMonitorFd();
// Takes the source's notices without blocking and looks at the devices again; true when the
// ports changed (the listener has then been told).
bool TakeDeviceEvents();
// Called, on the thread that asked, whenever a question about the ports found them changed since
// the last look, or the source was replaced; never with a lock held. One listener per process.
void SetChangeListener(std::function<void()> listener);

}  // namespace portnames

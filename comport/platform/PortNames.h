#pragma once
// Port names: COMn maps to the device in $QUILLET_COM<n> when that is set, else to
// /dev/ttyS<n-1>. The port list is built from the device nodes and sysfs, never by opening a
// device; its root is a parameter so tests can point it at a tree of their own.

#include <map>
#include <string>
#include <vector>

namespace portnames {

// The device path of COMn; "" for n < 1 (no such device).
std::string ComDevicePath(int n);

// The QUILLET_COM<n> variables set (non-empty) in the environment, by n.
std::map<int, std::string> ComOverrides();

struct PortInfo {
  int number = 0;           // n of COMn
  std::string path;         // the device path COMn maps to
  std::string description;  // USB product (manufacturer), else the driver's name, else ""
};

// COM1..COM19 and every overridden COMn whose device exists under root ("/" for the system),
// in ascending order. A ttyS whose sysfs type is 0 has no UART behind it and is left out.
std::vector<PortInfo> ListPorts(const std::string& root, const std::map<int, std::string>& overrides);

// The description of a tty device from sysfs under root, "" when nothing is known.
std::string DescribeTty(const std::string& root, const std::string& devicePath);

}  // namespace portnames

// Port names on Windows: COMn is \\.\COMn (or $QUILLET_COM<n> when set, as on Linux). Windows
// keeps every adapter's COM number itself, so there is no numbers file and no arbiter: the list
// is the system's (HARDWARE\DEVICEMAP\SERIALCOMM), with the friendly names that SetupAPI gives
// the ports' devices. Not a single port is opened.

#include <windows.h>
// After <windows.h>:
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <map>

#include "base/WinText.h"
#include "comport/ports/PortNames.h"

namespace portnames {

namespace {

constexpr wchar_t kEnvPrefix[] = L"QUILLET_COM";

// n of "COMn" (any case), 0 for anything else.
int ComNumberOf(const std::wstring& name) {
  if (name.size() < 4 || _wcsnicmp(name.c_str(), L"COM", 3) != 0) return 0;
  long long n = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    if (name[i] < L'0' || name[i] > L'9') return 0;
    n = n * 10 + (name[i] - L'0');
    if (n > 9999) return 0;
  }
  return static_cast<int>(n);
}

std::string OverridePath(int n) {
  const std::wstring var = kEnvPrefix + std::to_wstring(n);
  const wchar_t* v = _wgetenv(var.c_str());
  return v != nullptr ? wintext::Narrow(v) : std::string();
}

// The COM ports the system has now, by number: the devices' names in SERIALCOMM.
std::map<int, std::string> SystemPorts() {
  std::map<int, std::string> out;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return out;
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    wchar_t data[256];
    DWORD nameLen = 256, dataSize = sizeof data, type = 0;
    const LONG r = RegEnumValueW(key, i, name, &nameLen, nullptr, &type,
                                 reinterpret_cast<BYTE*>(data), &dataSize);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS || type != REG_SZ) continue;
    const std::wstring port(data, wcsnlen(data, dataSize / sizeof(wchar_t)));
    if (const int n = ComNumberOf(port); n > 0) out[n] = {};
  }
  RegCloseKey(key);
  return out;
}

// The friendly names of the ports' devices ("USB Serial Port (COM5)"), by COM number.
std::map<int, std::string> FriendlyNames() {
  std::map<int, std::string> out;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return out;
  SP_DEVINFO_DATA dev{};
  dev.cbSize = sizeof dev;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &dev); ++i) {
    HKEY key = SetupDiOpenDevRegKey(set, &dev, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    wchar_t port[64];
    DWORD size = sizeof port, type = 0;
    const LONG r =
        RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(port), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || type != REG_SZ) continue;
    const int n = ComNumberOf(std::wstring(port, wcsnlen(port, size / sizeof(wchar_t))));
    if (n <= 0) continue;
    wchar_t friendly[256];
    DWORD needed = 0;
    if (SetupDiGetDeviceRegistryPropertyW(set, &dev, SPDRP_FRIENDLYNAME, nullptr,
                                          reinterpret_cast<BYTE*>(friendly), sizeof friendly,
                                          &needed)) {
      out[n] = wintext::Narrow(std::wstring(friendly, wcsnlen(friendly, 256)));
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  return out;
}

}  // namespace

std::string ComDevicePath(int n) {
  if (n < 1) return {};
  if (std::string v = OverridePath(n); !v.empty()) return v;
  return "\\\\.\\COM" + std::to_string(n);
}

bool ComOverridden(int n) {
  return n >= 1 && !OverridePath(n).empty();
}

std::map<int, std::string> ComOverrides() {
  std::map<int, std::string> out;
  for (wchar_t** e = _wenviron; e != nullptr && *e != nullptr; ++e) {
    const std::wstring entry(*e);
    const size_t plen = std::wcslen(kEnvPrefix);
    const size_t eq = entry.find(L'=');
    if (eq == std::wstring::npos || eq == entry.size() - 1 ||
        _wcsnicmp(entry.c_str(), kEnvPrefix, plen) != 0) {
      continue;
    }
    const int n = ComNumberOf(L"COM" + entry.substr(plen, eq - plen));
    if (n > 0) out[n] = wintext::Narrow(entry.substr(eq + 1));
  }
  return out;
}

std::vector<PortInfo> ListComPorts() {
  std::map<int, std::string> ports = SystemPorts();
  for (const auto& [n, name] : FriendlyNames()) ports[n] = name;
  const std::map<int, std::string> overrides = ComOverrides();
  for (const auto& [n, path] : overrides) ports.try_emplace(n);
  std::vector<PortInfo> out;
  for (const auto& [n, description] : ports) {
    PortInfo p;
    p.number = n;
    p.path = ComDevicePath(n);
    p.description = description;
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<PortInfo> KnownComPorts() {
  return ListComPorts();
}

}  // namespace portnames

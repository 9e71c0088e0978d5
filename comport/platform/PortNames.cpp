/*
 * Maps COM numbers to device paths and describes the devices from sysfs. ListPorts lays the
 * caller's overrides over the default paths, drops ports whose node is missing or whose sysfs type
 * is 0, and has DescribeTty word the rest. ComDevicePath and ComOverrides read the environment
 * themselves, but ListPorts does not, so it sees overrides only when the caller passes them in.
 */
#include "comport/platform/PortNames.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

extern char** environ;

namespace portnames {
namespace {

namespace fs = std::filesystem;

constexpr char kEnvPrefix[] = "QUILLET_COM";
constexpr int kListedPorts = 19;

fs::path UnderRoot(const std::string& root, const std::string& path) {
  if (root.empty() || root == "/") return fs::path(path);
  // Appending an absolute path would replace root, so the leading slash goes first: "/tmp/t" and
  // "/dev/ttyS0" give "/tmp/t/dev/ttyS0".
  return fs::path(root) / fs::path(path).relative_path();
}

// First line of a small sysfs file, without the line end; "" when unreadable.
std::string ReadLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

std::string LinkName(const fs::path& link) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  if (ec) return {};
  return target.filename().string();
}

// The tty's name in /sys/class/tty: the device node's name after following links
// (/dev/serial/by-id/... -> ttyUSB0).
std::string TtyName(const std::string& root, const std::string& devicePath) {
  std::error_code ec;
  fs::path real = fs::canonical(UnderRoot(root, devicePath), ec);
  // A path that cannot be resolved still yields its own last component.
  if (ec) real = UnderRoot(root, devicePath);
  return real.filename().string();
}

// n of "QUILLET_COM<n>=value" written plainly (no sign, no leading zero), or 0.
int OverrideNumber(const char* entry, const char** value) {
  const size_t plen = sizeof kEnvPrefix - 1;
  if (std::strncmp(entry, kEnvPrefix, plen) != 0) return 0;
  const char* p = entry + plen;
  // Refusing a leading zero keeps to the spelling ComDevicePath looks up: 7 is found as "7", not
  // as "07".
  if (*p < '1' || *p > '9') return 0;
  long long n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    // Checked after every digit, so n itself cannot overflow however long the number is;
    // 2147483648 is already refused.
    if (n > INT_MAX) return 0;
  }
  if (*p != '=') return 0;
  *value = p + 1;
  return static_cast<int>(n);
}

}  // namespace

std::string ComDevicePath(int n) {
  if (n < 1) return {};
  const std::string var = kEnvPrefix + std::to_string(n);
  if (const char* v = std::getenv(var.c_str()); v != nullptr && *v != '\0') return v;
  return "/dev/ttyS" + std::to_string(n - 1);
}

std::map<int, std::string> ComOverrides() {
  std::map<int, std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const char* value = nullptr;
    const int n = OverrideNumber(*e, &value);
    // An empty value counts as unset, as it does in ComDevicePath.
    if (n > 0 && *value != '\0') out[n] = value;
  }
  return out;
}

std::string DescribeTty(const std::string& root, const std::string& devicePath) {
  const std::string name = TtyName(root, devicePath);
  if (name.empty()) return {};
  const fs::path ttyDir = UnderRoot(root, "/sys/class/tty") / name;
  std::error_code ec;
  fs::path dir = fs::canonical(ttyDir / "device", ec);
  if (ec) return {};
  // Resolved like dir, since the walk compares the two as paths.
  const fs::path top = fs::weakly_canonical(UnderRoot(root, "/sys/devices"), ec);

  std::string driver;
  // Walk up from the tty's device: the first USB device on the way gives product and
  // manufacturer; otherwise the nearest driver that is not the serial core's own.
  for (; !dir.empty() && dir != top && dir != dir.root_path(); dir = dir.parent_path()) {
    if (Exists(dir / "idVendor")) {
      const std::string product = ReadLine(dir / "product");
      const std::string maker = ReadLine(dir / "manufacturer");
      if (!product.empty() && !maker.empty()) return product + " (" + maker + ")";
      // At most one of the two is non-empty here, so the sum is that one alone.
      if (!product.empty() || !maker.empty()) return product + maker;
      // A USB device without either text ends the walk; a driver found below it is still returned.
      break;
    }
    if (driver.empty() && Exists(dir / "driver") && LinkName(dir / "subsystem") != "serial-base") {
      driver = LinkName(dir / "driver");
    }
  }
  return driver;
}

std::vector<PortInfo> ListPorts(const std::string& root,
                                const std::map<int, std::string>& overrides) {
  std::map<int, std::string> paths;
  for (int n = 1; n <= kListedPorts; ++n) paths[n] = "/dev/ttyS" + std::to_string(n - 1);
  // An override replaces a default or adds a port: 3 takes the place of /dev/ttyS2, 25 extends the
  // list.
  for (const auto& [n, path] : overrides) paths[n] = path;

  std::vector<PortInfo> out;
  for (const auto& [n, path] : paths) {
    if (!Exists(UnderRoot(root, path))) continue;
    const fs::path typeFile =
        UnderRoot(root, "/sys/class/tty") / TtyName(root, path) / "type";
    // A missing type file reads as "", so such a port stays listed.
    if (ReadLine(typeFile) == "0") continue;  // a serial node with no UART behind it
    out.push_back({n, path, DescribeTty(root, path)});
  }
  return out;
}

}  // namespace portnames

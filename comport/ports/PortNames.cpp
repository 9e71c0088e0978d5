#include "comport/ports/PortNames.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#include "comport/ports/ComArbiter.h"
#include "comport/ports/PortDevices.h"
#include "base/Utf8.h"

extern char** environ;

namespace portnames {
namespace {

namespace fs = std::filesystem;

constexpr char kEnvPrefix[] = "QUILLET_COM";
constexpr int kListedPorts = 19;

fs::path UnderRoot(const std::string& root, const std::string& path) {
  if (root.empty() || root == "/") return fs::path(path);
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
  if (ec) real = UnderRoot(root, devicePath);
  return real.filename().string();
}

// n of "QUILLET_COM<n>=value" written plainly (no sign, no leading zero), or 0.
int OverrideNumber(const char* entry, const char** value) {
  const size_t plen = sizeof kEnvPrefix - 1;
  if (std::strncmp(entry, kEnvPrefix, plen) != 0) return 0;
  const char* p = entry + plen;
  if (*p < '1' || *p > '9') return 0;
  long long n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    if (n > INT_MAX) return 0;
  }
  if (*p != '=') return 0;
  *value = p + 1;
  return static_cast<int>(n);
}

// ---- the process's device source and the ports it last found ----

struct Registry {
  std::mutex mu;
  std::shared_ptr<portdevices::DeviceSource> source;  // made at the first question
  bool valid = false;
  std::vector<comarbiter::PresentDevice> devices;
  std::vector<comarbiter::ResolvedPort> ports;
  std::function<void()> listener;
  comarbiter::Session session;  // this session's numbers, for when the file is out of reach
  NumbersFileState file;        // as the last look found it
};

Registry& TheRegistry() {
  static Registry r;
  return r;
}

bool SamePorts(const std::vector<comarbiter::ResolvedPort>& a,
               const std::vector<comarbiter::ResolvedPort>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const comarbiter::ResolvedPort& x, const comarbiter::ResolvedPort& y) {
                      return x.number == y.number && x.path == y.path &&
                             x.description == y.description && x.identity == y.identity &&
                             x.present == y.present;
                    });
}

portdevices::DeviceSource& SourceLocked(Registry& r) {
  if (!r.source) r.source = portdevices::MakeSystemSource();
  return *r.source;
}

// Brings the list up to date: after the source's notices, or at every question when it gives
// none. True when the ports differ from the last look.
bool RefreshLocked(Registry& r) {
  portdevices::DeviceSource& source = SourceLocked(r);
  const bool notices = source.MonitorFd() >= 0;
  const bool events = notices && source.TakeEvents();
  if (r.valid && notices && !events) return false;
  std::vector<comarbiter::PresentDevice> devices = source.Scan();
  const std::string path = comarbiter::AssignmentsFilePath();
  const comarbiter::Outcome outcome = comarbiter::ArbitrateWithFile(devices, path, &r.session);
  r.file = {path, outcome.readError, outcome.writeError};
  std::vector<comarbiter::ResolvedPort> ports = comarbiter::Resolve(devices, outcome.assignments);
  const bool changed = r.valid && !SamePorts(ports, r.ports);
  r.devices = std::move(devices);
  r.ports = std::move(ports);
  r.valid = true;
  return changed;
}

struct Snapshot {
  std::vector<comarbiter::PresentDevice> devices;
  std::vector<comarbiter::ResolvedPort> ports;
  bool changed = false;
};

// The ports now (refresh), or as the last look found them; the listener is told (outside the
// lock) when they changed.
Snapshot Look(bool refresh = true) {
  Registry& r = TheRegistry();
  Snapshot s;
  std::function<void()> tell;
  {
    std::lock_guard lock(r.mu);
    if (refresh) s.changed = RefreshLocked(r);
    s.devices = r.devices;
    s.ports = r.ports;
    if (s.changed) tell = r.listener;
  }
  if (tell) tell();
  return s;
}

std::string OverridePath(int n) {
  const std::string var = kEnvPrefix + std::to_string(n);
  const char* v = std::getenv(var.c_str());
  return v != nullptr ? std::string(v) : std::string();
}

// What describes an overridden path: the device found at its node, else sysfs.
std::string DescribeOverride(const std::string& path,
                             const std::vector<comarbiter::PresentDevice>& devices) {
  std::error_code ec;
  const std::string real = fs::canonical(path, ec).string();
  if (!ec) {
    for (const auto& d : devices) {
      if (d.node == real) return d.description;
    }
  }
  return DescribeTty("/", path);
}

}  // namespace

std::string ComDevicePath(int n) {
  if (n < 1) return {};
  if (std::string v = OverridePath(n); !v.empty()) return v;
  if (n <= comarbiter::kLastNumber) {
    const Snapshot s = Look();
    for (const auto& p : s.ports) {
      if (p.number == n) return p.path;
    }
  }
  return "/dev/ttyS" + std::to_string(n - 1);
}

bool ComOverridden(int n) { return n >= 1 && !OverridePath(n).empty(); }

namespace {

std::vector<PortInfo> ComPortsOf(const Snapshot& s) {
  const std::map<int, std::string> overrides = ComOverrides();
  std::vector<PortInfo> out;
  for (const auto& p : s.ports) {
    if (p.number > 0 && overrides.count(p.number) != 0) continue;
    out.push_back({p.number, p.path, p.description, p.present, p.identity});
  }
  for (const auto& [n, path] : overrides) {
    out.push_back({n, path, DescribeOverride(path, s.devices), Exists(path), {}});
  }
  // Ascending, the devices without a number last.
  std::stable_sort(out.begin(), out.end(), [](const PortInfo& a, const PortInfo& b) {
    const long long ka = a.number > 0 ? a.number : LLONG_MAX;
    const long long kb = b.number > 0 ? b.number : LLONG_MAX;
    return ka < kb;
  });
  return out;
}

}  // namespace

std::vector<PortInfo> ListComPorts() { return ComPortsOf(Look()); }

std::vector<PortInfo> KnownComPorts() { return ComPortsOf(Look(false)); }

void SetDeviceSource(std::shared_ptr<portdevices::DeviceSource> source) {
  Registry& r = TheRegistry();
  std::function<void()> tell;
  {
    std::lock_guard lock(r.mu);
    r.source = std::move(source);
    r.valid = false;
    r.devices.clear();
    r.ports.clear();
    tell = r.listener;
  }
  if (tell) tell();
}

std::string DeviceSourceName() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mu);
  return SourceLocked(r).Name();
}

int DeviceMonitorFd() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mu);
  return SourceLocked(r).MonitorFd();
}

bool TakeDeviceEvents() { return Look().changed; }

NumbersFileState NumbersFile() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mu);
  return r.file;
}

void SetChangeListener(std::function<void()> listener) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mu);
  r.listener = std::move(listener);
}

std::map<int, std::string> ComOverrides() {
  std::map<int, std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const char* value = nullptr;
    const int n = OverrideNumber(*e, &value);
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
  const fs::path top = fs::weakly_canonical(UnderRoot(root, "/sys/devices"), ec);

  std::string driver;
  // Walk up from the tty's device: the first USB device on the way gives product and
  // manufacturer; otherwise the nearest driver that is not the serial core's own.
  for (; !dir.empty() && dir != top && dir != dir.root_path(); dir = dir.parent_path()) {
    if (Exists(dir / "idVendor")) {
      const std::string product = ReadLine(dir / "product");
      const std::string maker = ReadLine(dir / "manufacturer");
      // The adapter's own strings: bytes, shown as valid UTF-8.
      if (!product.empty() && !maker.empty()) return utf8::Valid(product + " (" + maker + ")");
      if (!product.empty() || !maker.empty()) return utf8::Valid(product + maker);
      break;
    }
    if (driver.empty() && Exists(dir / "driver") && LinkName(dir / "subsystem") != "serial-base") {
      driver = LinkName(dir / "driver");
    }
  }
  return utf8::Valid(driver);
}

std::vector<PortInfo> ListPorts(const std::string& root,
                                const std::map<int, std::string>& overrides) {
  std::map<int, std::string> paths;
  for (int n = 1; n <= kListedPorts; ++n) paths[n] = "/dev/ttyS" + std::to_string(n - 1);
  for (const auto& [n, path] : overrides) paths[n] = path;

  std::vector<PortInfo> out;
  for (const auto& [n, path] : paths) {
    if (!Exists(UnderRoot(root, path))) continue;
    const fs::path typeFile =
        UnderRoot(root, "/sys/class/tty") / TtyName(root, path) / "type";
    if (ReadLine(typeFile) == "0") continue;  // a serial node with no UART behind it
    out.push_back({n, path, DescribeTty(root, path), true, {}});
  }
  return out;
}

}  // namespace portnames

// ---------------------------------------------------------------- the sysfs walk as a source

namespace portdevices {
namespace {

namespace fs = std::filesystem;

// udev's way of making a name of a USB string: blanks at the ends dropped, runs of blanks one
// '_', and anything but letters, digits and "#+-.:=@_" (and bytes of UTF-8) an '_'.
std::string UdevSafe(const std::string& s) {
  std::string out;
  bool blank = false;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\n') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += '_';
    blank = false;
    const unsigned char u = static_cast<unsigned char>(c);
    const bool ok = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                    std::strchr("#+-.:=@_", c) != nullptr || u >= 0x80;
    out += ok ? c : '_';
  }
  return out;
}

class SysfsSource final : public DeviceSource {
 public:
  explicit SysfsSource(std::string root) : root_(std::move(root)) {}
  std::string Name() const override { return "sysfs"; }

  std::vector<PresentDevice> Scan() override {
    using portnames::ReadLine;
    using portnames::UnderRoot;
    // The /dev/serial links, where something made them, by the node they point to.
    std::map<std::string, std::string> byId, byPath;
    using Links = std::pair<const char*, std::map<std::string, std::string>*>;
    for (auto [dir, map] : {Links{"/dev/serial/by-id", &byId}, Links{"/dev/serial/by-path", &byPath}}) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(UnderRoot(root_, dir), ec)) {
        const fs::path target = fs::read_symlink(e.path(), ec);
        if (ec) continue;
        (*map)[target.filename().string()] = std::string(dir) + "/" + e.path().filename().string();
      }
    }

    std::vector<PresentDevice> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(UnderRoot(root_, "/sys/class/tty"), ec)) {
      const std::string name = e.path().filename().string();
      const bool rfcomm = name.rfind("rfcomm", 0) == 0;
      std::error_code ec2;
      const fs::path deviceDir = fs::canonical(e.path() / "device", ec2);
      if (ec2 && !rfcomm) continue;  // a virtual tty: console, pty, virtual terminal
      PresentDevice d;
      d.node = "/dev/" + name;
      if (!portnames::Exists(UnderRoot(root_, d.node))) continue;
      if (name.rfind("ttyS", 0) == 0) {
        if (ReadLine(e.path() / "type") == "0") continue;  // no UART behind it
        const std::string k = name.substr(4);
        if (!k.empty() && k.size() < 6 && k.find_first_not_of("0123456789") == std::string::npos) {
          d.uart = std::stoi(k);
        }
      }
      d.description = portnames::DescribeTty(root_, d.node);
      if (auto it = byId.find(name); it != byId.end()) d.byId = it->second;
      if (auto it = byPath.find(name); it != byPath.end()) d.byPath = it->second;
      if (!ec2) UsbIdentity(deviceDir, &d);
      out.push_back(std::move(d));
    }
    return out;
  }

 private:
  // For a tty on a USB adapter: whether it has a serial number, and, where no /dev/serial link
  // exists (udev does not run), the by-id name udev would give it.
  void UsbIdentity(const fs::path& deviceDir, PresentDevice* d) const {
    using portnames::Exists;
    using portnames::ReadLine;
    std::string interfaceNumber;
    const std::string port = ReadLine(deviceDir / "port_number");  // usb-serial only
    const fs::path top = fs::path(portnames::UnderRoot(root_, "/sys/devices"));
    for (fs::path dir = deviceDir; !dir.empty() && dir != top && dir != dir.root_path();
         dir = dir.parent_path()) {
      if (interfaceNumber.empty() && Exists(dir / "bInterfaceNumber")) {
        interfaceNumber = ReadLine(dir / "bInterfaceNumber");
      }
      if (!Exists(dir / "idVendor")) continue;
      const std::string serial = ReadLine(dir / "serial");
      d->hasSerial = !serial.empty();
      if (d->byId.empty() && d->hasSerial && !interfaceNumber.empty()) {
        std::string vendor = ReadLine(dir / "manufacturer");
        if (vendor.empty()) vendor = ReadLine(dir / "idVendor");
        std::string model = ReadLine(dir / "product");
        if (model.empty()) model = ReadLine(dir / "idProduct");
        d->byId = "/dev/serial/by-id/usb-" + UdevSafe(vendor) + "_" + UdevSafe(model) + "_" +
                  UdevSafe(serial) + "-if" + interfaceNumber + (port.empty() ? "" : "-port" + port);
      }
      return;
    }
  }

  std::string root_;
};

}  // namespace

std::unique_ptr<DeviceSource> MakeSysfsSource(const std::string& root) {
  return std::make_unique<SysfsSource>(root);
}

}  // namespace portdevices

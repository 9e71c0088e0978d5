// The serial devices as libudev knows them, and its monitor.

#include <fcntl.h>
#include <libudev.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "comport/ports/PortDevices.h"
#include "base/Utf8.h"

namespace portdevices {
namespace {

std::string Str(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

bool StartsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

// udev's *_ENC values escape what is not plain ASCII as \xNN ("FT232R\x20USB\x20UART").
std::string DecodeEnc(const std::string& enc) {
  std::string out;
  for (size_t i = 0; i < enc.size(); ++i) {
    if (enc[i] == '\\' && i + 3 < enc.size() && enc[i + 1] == 'x') {
      const std::string hex = enc.substr(i + 2, 2);
      char* end = nullptr;
      const long v = std::strtol(hex.c_str(), &end, 16);
      if (end == hex.c_str() + 2) {
        out += static_cast<char>(v);
        i += 3;
        continue;
      }
    }
    out += enc[i];
  }
  // Trailing blanks of fixed-size USB strings.
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The name udev knows: from its hardware database, else the device's own string, else its
// sanitised property.
std::string UdevName(udev_device* dev, const char* what) {
  const std::string base = std::string("ID_") + what;
  if (std::string v = Str(udev_device_get_property_value(dev, (base + "_FROM_DATABASE").c_str()));
      !v.empty()) {
    return v;
  }
  if (std::string v = DecodeEnc(Str(udev_device_get_property_value(dev, (base + "_ENC").c_str())));
      !v.empty()) {
    return v;
  }
  return Str(udev_device_get_property_value(dev, base.c_str()));
}

class UdevSource final : public DeviceSource {
 public:
  explicit UdevSource(udev* u) : udev_(u) {
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ != nullptr &&
        (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
         udev_monitor_enable_receiving(monitor_) < 0)) {
      udev_monitor_unref(monitor_);
      monitor_ = nullptr;
    }
    if (monitor_ != nullptr) {
      const int fd = udev_monitor_get_fd(monitor_);
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
  }
  ~UdevSource() override {
    if (monitor_ != nullptr) udev_monitor_unref(monitor_);
    udev_unref(udev_);
  }
  UdevSource(const UdevSource&) = delete;
  UdevSource& operator=(const UdevSource&) = delete;

  std::string Name() const override { return "udev"; }

  int MonitorFd() const override { return monitor_ != nullptr ? udev_monitor_get_fd(monitor_) : -1; }

  bool TakeEvents() override {
    if (monitor_ == nullptr) return false;
    bool any = false;
    // Never blocks: the descriptor is non-blocking and libudev waits for nothing more.
    while (udev_device* dev = udev_monitor_receive_device(monitor_)) {
      any = true;
      udev_device_unref(dev);
    }
    return any;
  }

  std::vector<PresentDevice> Scan() override {
    std::vector<PresentDevice> out;
    udev_enumerate* e = udev_enumerate_new(udev_);
    if (e == nullptr) return out;
    udev_enumerate_add_match_subsystem(e, "tty");
    udev_enumerate_scan_devices(e);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
      udev_device* dev = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry));
      if (dev == nullptr) continue;
      Add(dev, &out);
      udev_device_unref(dev);
    }
    udev_enumerate_unref(e);
    return out;
  }

 private:
  static void Add(udev_device* dev, std::vector<PresentDevice>* out) {
    const std::string sysname = Str(udev_device_get_sysname(dev));
    const std::string syspath = Str(udev_device_get_syspath(dev));
    PresentDevice d;
    d.node = Str(udev_device_get_devnode(dev));
    if (d.node.empty()) return;
    // Consoles, virtual terminals and the pty master have no hardware behind them; a Bluetooth
    // serial link is virtual but a serial device all the same.
    if (syspath.find("/devices/virtual/") != std::string::npos && !StartsWith(sysname, "rfcomm")) {
      return;
    }
    if (StartsWith(sysname, "ttyS")) {
      if (Str(udev_device_get_sysattr_value(dev, "type")) == "0") return;  // no UART behind it
      const std::string k = sysname.substr(4);
      if (!k.empty() && k.find_first_not_of("0123456789") == std::string::npos && k.size() < 6) {
        d.uart = std::stoi(k);
      }
    }
    udev_list_entry* link = nullptr;
    udev_list_entry_foreach(link, udev_device_get_devlinks_list_entry(dev)) {
      const std::string l = Str(udev_list_entry_get_name(link));
      if (d.byId.empty() && StartsWith(l, "/dev/serial/by-id/")) d.byId = l;
      if (d.byPath.empty() && StartsWith(l, "/dev/serial/by-path/")) d.byPath = l;
    }
    d.hasSerial = !Str(udev_device_get_property_value(dev, "ID_SERIAL_SHORT")).empty();

    // The nearest driver above the tty that is not the serial core's own "port".
    std::string driver;
    for (udev_device* p = udev_device_get_parent(dev); p != nullptr && driver.empty();
         p = udev_device_get_parent(p)) {
      const std::string drv = Str(udev_device_get_driver(p));
      if (!drv.empty() && drv != "port") driver = drv;
    }
    d.description = DescribeDevice(UdevName(dev, "MODEL"), UdevName(dev, "VENDOR"), driver);
    out->push_back(std::move(d));
  }

  udev* udev_;
  udev_monitor* monitor_ = nullptr;
};

}  // namespace

std::string DescribeDevice(const std::string& model, const std::string& vendor,
                           const std::string& driver) {
  // Names from the device and the hardware database are bytes: shown as valid UTF-8.
  if (!model.empty() && !vendor.empty()) return utf8::Valid(model + " (" + vendor + ")");
  if (!model.empty() || !vendor.empty()) return utf8::Valid(model + vendor);
  return utf8::Valid(driver);
}

std::unique_ptr<DeviceSource> MakeUdevSource(bool requireDaemon) {
  // udev runs where its control socket is (what libudev itself looks at); without the daemon its
  // database is empty and its monitor stays silent.
  if (requireDaemon && ::access("/run/udev/control", F_OK) != 0) return nullptr;
  udev* u = udev_new();
  if (u == nullptr) return nullptr;
  return std::make_unique<UdevSource>(u);
}

std::unique_ptr<DeviceSource> MakeSystemSource() {
  if (auto s = MakeUdevSource()) return s;
  return MakeSysfsSource("/");
}

}  // namespace portdevices

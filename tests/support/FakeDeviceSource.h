#pragma once
// The serial devices "present" as a test says, with hot-plug notices on a real descriptor (an
// eventfd), so an event loop wakes for them as it would for udev's monitor. Installed with
// portnames::SetDeviceSource; PortsSandbox below does that and keeps the assignments file in a
// temporary folder of its own.

#include <stdlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "comport/ports/ComArbiter.h"
#include "comport/ports/PortDevices.h"
#include "comport/ports/PortNames.h"

namespace testsupport {

class FakeDeviceSource : public portdevices::DeviceSource {
 public:
  FakeDeviceSource() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~FakeDeviceSource() override { ::close(fd_); }
  FakeDeviceSource(const FakeDeviceSource&) = delete;
  FakeDeviceSource& operator=(const FakeDeviceSource&) = delete;

  std::vector<comarbiter::PresentDevice> Scan() override {
    std::lock_guard lock(mu_);
    return devices_;
  }
  int MonitorFd() const override { return fd_; }
  bool TakeEvents() override {
    uint64_t n = 0;
    return ::read(fd_, &n, sizeof n) == static_cast<ssize_t>(sizeof n);
  }
  std::string Name() const override { return "fake"; }

  // An adapter is plugged in (its node replaced if one is there), or pulled out, with a notice.
  void Plug(comarbiter::PresentDevice d) {
    {
      std::lock_guard lock(mu_);
      Drop(d.node);
      devices_.push_back(std::move(d));
    }
    Notify();
  }
  void Pull(const std::string& node) {
    {
      std::lock_guard lock(mu_);
      Drop(node);
    }
    Notify();
  }
  // The list as it is at start, without a notice.
  void Set(std::vector<comarbiter::PresentDevice> devices) {
    std::lock_guard lock(mu_);
    devices_ = std::move(devices);
  }

  // A USB adapter: with a serial number its by-id link tells it apart; without one, its place.
  static comarbiter::PresentDevice Usb(const std::string& node, const std::string& byIdName,
                                       bool hasSerial, const std::string& place,
                                       const std::string& description = "") {
    comarbiter::PresentDevice d;
    d.node = node;
    d.byId = "/dev/serial/by-id/" + byIdName;
    d.byPath = place.empty() ? std::string() : "/dev/serial/by-path/" + place;
    d.hasSerial = hasSerial;
    d.description = description;
    return d;
  }
  static comarbiter::PresentDevice Uart(int k, const std::string& description = "serial") {
    comarbiter::PresentDevice d;
    d.node = "/dev/ttyS" + std::to_string(k);
    d.uart = k;
    d.description = description;
    return d;
  }

 private:
  void Notify() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
  }
  void Drop(const std::string& node) {
    devices_.erase(std::remove_if(devices_.begin(), devices_.end(),
                                  [&](const auto& d) { return d.node == node; }),
                   devices_.end());
  }

  std::mutex mu_;
  std::vector<comarbiter::PresentDevice> devices_;
  const int fd_;
};

// For the lifetime of the object: a fake device source installed, and the assignments file in a
// fresh temporary folder ($XDG_CONFIG_HOME points there). Everything is put back afterwards.
class PortsSandbox {
 public:
  PortsSandbox() : source(std::make_shared<FakeDeviceSource>()) {
    char tmpl[] = "/tmp/quillet-ports-XXXXXX";
    if (::mkdtemp(tmpl) != nullptr) dir = tmpl;
    if (const char* old = ::getenv("XDG_CONFIG_HOME")) previous_ = old;
    ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    portnames::SetDeviceSource(source);
  }
  ~PortsSandbox() {
    portnames::SetDeviceSource(nullptr);
    if (previous_) {
      ::setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  PortsSandbox(const PortsSandbox&) = delete;
  PortsSandbox& operator=(const PortsSandbox&) = delete;

  std::string FilePath() const { return comarbiter::AssignmentsFilePath(); }

  std::shared_ptr<FakeDeviceSource> source;
  std::string dir;

 private:
  std::optional<std::string> previous_;
};

}  // namespace testsupport

#pragma once
// The real serial device, counted: every wait for input and every read a port makes, whichever
// thread makes it. A port that notices a lost device once and then keeps only its time-outs waits
// about once per time-out; one that spins on a hung-up descriptor waits or reads thousands of
// times a second. Counting them says "does not spin" without timing the CPU.
//
//   auto calls = std::make_shared<testsupport::DeviceCalls>();
//   TComPort::SetDeviceFactory(testsupport::CountingFactory(calls));

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "comport/ComPort.h"
#include "comport/platform/LinuxSerialDevice.h"
#include "comport/platform/SerialDevice.h"

namespace testsupport {

struct DeviceCalls {
  std::atomic<uint64_t> waits{0};
  std::atomic<uint64_t> reads{0};
  uint64_t Total() const { return waits.load() + reads.load(); }
};

class CountingDevice final : public SerialDevice {
 public:
  explicit CountingDevice(std::shared_ptr<DeviceCalls> calls) : calls_(std::move(calls)) {}

  int Open(const std::string& path) override { return device_.Open(path); }
  std::vector<deviceholder::Holder> OpenFailureHolders() const override {
    return device_.OpenFailureHolders();
  }
  void ReleaseExclusive() override { device_.ReleaseExclusive(); }
  void Wake() override { device_.Wake(); }
  bool ApplyLineSettings(const DCB& dcb) override { return device_.ApplyLineSettings(dcb); }
  bool SetDTR(bool on) override { return device_.SetDTR(on); }
  bool SetRTS(bool on) override { return device_.SetRTS(on); }
  uint32_t ModemStatus() override { return device_.ModemStatus(); }
  uint32_t TakeErrors(uint32_t* waiting) override { return device_.TakeErrors(waiting); }
  bool Purge() override { return device_.Purge(); }
  bool Write(const uint8_t* data, size_t size, int timeoutMs) override {
    return device_.Write(data, size, timeoutMs);
  }
  WaitResult WaitInput(int timeoutMs, bool watchDevice) override {
    calls_->waits.fetch_add(1);
    return device_.WaitInput(timeoutMs, watchDevice);
  }
  long Read(uint8_t* buf, size_t cap) override {
    calls_->reads.fetch_add(1);
    return device_.Read(buf, cap);
  }
  bool Lost() const override { return device_.Lost(); }
  int InputHandle() const override { return device_.InputHandle(); }

 private:
  const std::shared_ptr<DeviceCalls> calls_;
  LinuxSerialDevice device_;
};

inline SerialDeviceFactory CountingFactory(std::shared_ptr<DeviceCalls> calls) {
  return [calls] { return std::make_unique<CountingDevice>(calls); };
}

}  // namespace testsupport

#pragma once
// The serial device on Linux: a tty opened non-blocking and for exclusive use (flock, which
// holds even for root, and TIOCEXCL), configured raw through termios, with an eventfd that
// wakes the receive thread's poll (closing a descriptor does not wake a poll in another thread).

#include <linux/serial.h>

#include <atomic>
#include <mutex>

#include "comport/platform/SerialDevice.h"

// The CE_* flags for the driver's error counters having moved from before to now.
uint32_t ErrorFlags(const serial_icounter_struct& before, const serial_icounter_struct& now);
// The MS_* bits of the TIOCM_* modem lines.
uint32_t ModemStatusBits(int lines);

class LinuxSerialDevice final : public SerialDevice {
 public:
  LinuxSerialDevice() = default;
  ~LinuxSerialDevice() override;
  LinuxSerialDevice(const LinuxSerialDevice&) = delete;
  LinuxSerialDevice& operator=(const LinuxSerialDevice&) = delete;

  int Open(const std::string& path) override;
  std::vector<deviceholder::Holder> OpenFailureHolders() const override { return holders_; }
  void ReleaseExclusive() override;
  void Wake() override;
  bool ApplyLineSettings(const DCB& dcb) override;
  bool SetDTR(bool on) override;
  bool SetRTS(bool on) override;
  uint32_t ModemStatus() override;
  uint32_t TakeErrors(uint32_t* waiting) override;
  bool Purge() override;
  bool Write(const uint8_t* data, size_t size, int timeoutMs) override;
  WaitResult WaitInput(int timeoutMs, bool watchDevice) override;
  long Read(uint8_t* buf, size_t cap) override;
  bool Lost() const override { return lost_.load(std::memory_order_relaxed); }

  int InputHandle() const override { return fd_; }
  int Fd() const { return fd_; }

 private:
  void CloseAll();
  bool ModemLine(int bit, bool on);
  void MarkLost() { lost_.store(true, std::memory_order_relaxed); }

  int fd_ = -1;
  int wake_ = -1;
  bool locked_ = false;     // flock held
  bool exclusive_ = false;  // TIOCEXCL set by us
  std::vector<deviceholder::Holder> holders_;  // of the last Open: who holds the device in use
  std::atomic<bool> lost_{false};
  std::atomic<bool> hangupSeen_{false};  // poll saw POLLHUP/POLLERR: an empty read means lost

  // Error counters of the driver at the last TakeErrors (both threads may ask).
  std::mutex countersMu_;
  bool haveCounters_ = false;
  serial_icounter_struct counters_{};
};

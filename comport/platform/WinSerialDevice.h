#pragma once
// The serial device on Windows: \\.\COMn opened for exclusive use and overlapped I/O. The receive
// thread waits for input with an overlapped read of one byte whose COMMTIMEOUTS say "the first
// byte, or nothing once the time is out", together with an event that Wake sets; the byte is
// kept for the next Read, which takes the rest of what the driver holds at once. (WaitCommEvent
// would do too on a real port, but finds no modem lines on a pseudo-terminal under Wine and
// never ends.) Writes wait for their overlapped completion within the bound. Every failure keeps
// GetLastError's number.
//
// Free of <windows.h>: its DCB, COMSTAT and CE_/MS_ names are the port's own here.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "comport/platform/SerialDevice.h"

class WinSerialDevice final : public SerialDevice {
 public:
  WinSerialDevice() = default;
  ~WinSerialDevice() override;
  WinSerialDevice(const WinSerialDevice&) = delete;
  WinSerialDevice& operator=(const WinSerialDevice&) = delete;

  // Returns 0 or GetLastError's number (ERROR_FILE_NOT_FOUND: no such port; ERROR_ACCESS_DENIED:
  // in use; ERROR_INVALID_FUNCTION: not a serial device).
  int Open(const std::string& path) override;
  // Windows gives a port's exclusive claim up only with its handle, which the receive thread may
  // still be waiting on: the claim goes when the thread lets the device go.
  void ReleaseExclusive() override {}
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

  // The line as the driver has it now: rate, data bits, parity (0 none .. 4 space) and stop
  // bits (0 one, 1 one and a half, 2 two); false when it cannot be read.
  bool LineNow(uint32_t* rate, uint8_t* byteSize, uint8_t* parity, uint8_t* stopBits) const;

 private:
  bool ApplyLine(uint32_t rate, uint8_t byteSize, uint8_t parity, uint8_t stopBits);
  void CloseAll();
  bool Escape(unsigned function);
  // A call on the device failed: a pulled adapter or a handle gone marks the device lost.
  void Failed(unsigned long error);

  void* file_ = nullptr;        // the port, opened overlapped
  void* wake_ = nullptr;        // manual-reset event: set by Wake, ends every wait
  void* waitEvent_ = nullptr;   // WaitCommEvent's completion
  void* readEvent_ = nullptr;   // ReadFile's
  void* writeEvent_ = nullptr;  // WriteFile's
  // The receive thread's own: the read of one byte under way, and the byte it brought.
  void* waitOverlapped_ = nullptr;
  bool waitPending_ = false;
  uint8_t waitByte_ = 0;
  std::atomic<bool> haveByte_{false};  // Purge drops it
  int timeoutsMs_ = -2;  // the read time-out the driver has now: -1 none (return at once)
  bool SetReadTimeout(int ms);
  // Ends the read under way (cancelled unless already done); true when it brought a byte.
  bool FinishWaitRead(bool cancel);
  std::atomic<bool> lost_{false};
  std::atomic<uint32_t> errors_{0};  // CE_ flags seen by the receive thread, not yet taken
  std::mutex readMu_;                // Read and TakeErrors from both threads
};

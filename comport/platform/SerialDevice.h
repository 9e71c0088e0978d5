#pragma once
// The platform operations a port needs from its serial device. TComPort and its receive thread
// talk to the device only through this interface; the Linux implementation is
// LinuxSerialDevice, on Windows WinSerialDevice; tests install a fake one (TComPort::SetDeviceFactory).
//
// Threads: the receive thread calls WaitInput, Read and TakeErrors (while the main thread
// watches InputHandle() itself, it calls Read, TakeErrors and WaitInput with time-out 0, while
// the receive thread waits in WaitInput without watching the device); the main thread calls
// everything else. Implementations keep what both sides touch (error counters, the lost state)
// safe for that.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comport/ports/DeviceHolder.h"

struct DCB;

class SerialDevice {
 public:
  enum class WaitResult {
    Readable,  // input is waiting (or the device has something to report: Read tells)
    Timeout,   // the time ran out
    Woken,     // Wake() was called
    Lost,      // the device went away (hang-up, adapter pulled)
  };

  virtual ~SerialDevice() = default;  // closes the device

  // Opens the device for exclusive use. Returns 0, or the errno of the failing step (ENOTTY for
  // a path that exists but is no terminal); on failure nothing stays open.
  virtual int Open(const std::string& path) = 0;
  // Who holds the device, when the last Open found it in use and could find them; empty
  // otherwise.
  virtual std::vector<deviceholder::Holder> OpenFailureHolders() const { return {}; }

  // Gives up the exclusive claim while the descriptor stays valid, so the device can be opened
  // again at once (by this program or another) although this object lives on for a moment.
  virtual void ReleaseExclusive() = 0;

  // Ends a WaitInput under way in another thread, and every later one, with Woken.
  virtual void Wake() = 0;

  // Applies rate, data bits, parity and stop bits of the record to the device in raw mode
  // without flow control. Each setting the device refuses (out of range, or unsupported) is
  // left as it was; returns false when any was refused. The modem lines are not touched.
  virtual bool ApplyLineSettings(const DCB& dcb) = 0;

  virtual bool SetDTR(bool on) = 0;
  virtual bool SetRTS(bool on) = 0;
  // The modem input lines as MS_* bits; 0 when the device cannot tell.
  virtual uint32_t ModemStatus() = 0;
  // The CE_* error flags raised since the last call (reading clears them), and the number of
  // bytes waiting in the input queue.
  virtual uint32_t TakeErrors(uint32_t* waiting) = 0;
  // Empties the driver's input and output queues.
  virtual bool Purge() = 0;
  // Writes all bytes within timeoutMs; true only when every byte was accepted in time.
  virtual bool Write(const uint8_t* data, size_t size, int timeoutMs) = 0;

  // Waits up to timeoutMs for input. With watchDevice false only the wake-up and the time-out
  // end the wait (used once the device is lost, so nothing spins on a hung-up descriptor).
  virtual WaitResult WaitInput(int timeoutMs, bool watchDevice) = 0;
  // Reads what is waiting, at most cap bytes, without blocking: the count (> 0), 0 when
  // nothing was there, -1 when the device is lost.
  virtual long Read(uint8_t* buf, size_t cap) = 0;

  // True once the device has been found gone (hang-up, I/O error); stays true.
  virtual bool Lost() const = 0;

  // The descriptor a main loop may watch for input (poll POLLIN), or -1 when the device has
  // none; Read is then the only way to its bytes. Valid until the device is destroyed.
  virtual int InputHandle() const { return -1; }
};

// The system's serial device (LinuxSerialDevice, WinSerialDevice), for the port to open.
std::unique_ptr<SerialDevice> MakeSystemSerialDevice();
// Raises the calling receive thread one step above normal, where the user may.
void RaiseReceivePriority();

// The system's numbers (errno on Linux, GetLastError's on Windows) for the port's own failures:
// no memory, no thread to be had, no device made.
extern const int kNoMemoryError;
extern const int kNoThreadError;
extern const int kNoDeviceError;

// ---- the system's error numbers, translated in one place ----

enum class SerialErrorKind {
  None,         // 0
  NoData,       // EAGAIN / EWOULDBLOCK on a read or write (on an exclusive open: in use)
  Interrupted,  // EINTR: retry
  NoDevice,     // ENOENT, ENODEV, ENXIO
  Busy,         // EBUSY (and a refused exclusive lock)
  Access,       // EACCES, EPERM, EROFS
  Gone,         // EIO, EPIPE, ENODEV after opening: hang-up or adapter pulled
  NotSerial,    // ENOTTY, EINVAL on a terminal call, EISDIR: not a serial device
  Other,
};

SerialErrorKind TranslateErrno(int err);

// The reason an open failed is TOpenReason (comport/OpenReason.h): OpenReasonOf(err).

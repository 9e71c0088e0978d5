#pragma once
// TLineListener: listens on one serial port on the bus, or on the two ports of an RS-232 tap,
// and runs what it hears through the engine (LineMonitor.h) on a thread of its own. It never
// writes a byte and never changes DTR or RTS: it opens each device (exclusively, as every port
// of the program), applies the line settings in raw mode and only reads. Qt-free.
//
// How a user drives it:
//   monitor::TListenOptions o;
//   o.device = "/dev/ttyUSB0";          // o.device2 = "/dev/ttyUSB1" for the tap's answers
//   o.line = prop.DCB();                // rate, data bits, parity, stop bits
//   monitor::TLineListener listener(o);
//   if (!listener.Start()) ... listener.OpenReason(), listener.FailedDevice();
//   listener.SetOnHeard(...)            // optional: told on the listener's thread that a batch
//                                       // waits (a window posts itself a call to Take)
//   while (...) { listener.Wait(100ms); monitor::THeardBatch b = listener.Take(); ... }
//   listener.Stop();                    // or the destructor; ends the exchange under way
//   monitor::THeardBatch rest = listener.Take();
// Times in the batches are microseconds since the Unix epoch, read from the steady clock from
// an anchor taken at Start (they never go back).
//
// How near those times are to the bytes' coming: a serial device gives no time with its bytes,
// so a reading thread takes the time when it wakes up for them, before it reads them, and all
// bytes of one read share it. The thread asks for a real-time priority so that a busy machine
// does not hold back its wake-up; without the right to it (most users) the wake-up may come
// milliseconds late on a loaded machine, and a response time then reads short by the
// request's delay or long by the answer's. Before the thread, the kernel hands
// the bytes on from the driver through a worker of its own, and a USB adapter sends them in
// packets, each up to its latency timer late (often 16 ms; 1 ms where it is set so). The two
// adapters of a tap are read on a thread each and deliver apart: the engine pairs what comes
// within its tap skew in either order.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "comport/ComPort.h"
#include "comport/OpenReason.h"
#include "monitor/LineMonitor.h"

namespace monitor {

struct TListenOptions {
  std::string device;   // the port on the bus, or the tap's master side (requests)
  std::string device2;  // the tap's terminal side (answers); empty: one port on the bus
  ::DCB line{};         // both ports' line settings
  TMonitorOptions monitor;
  SerialDeviceFactory factory;  // the device to open (tests); empty: the Linux device
};

class TLineListener {
 public:
  explicit TLineListener(TListenOptions options);
  ~TLineListener();  // stops
  TLineListener(const TLineListener&) = delete;
  TLineListener& operator=(const TLineListener&) = delete;

  // Opens the device(s) and starts listening. False when one does not open: nothing is left
  // open, OpenReason says why and FailedDevice which.
  bool Start();
  const TOpenReason& OpenReason() const { return reason_; }
  const std::string& FailedDevice() const { return failed_; }
  // Stops listening and closes the devices; the exchange under way ends (in the next Take).
  void Stop();
  bool Running() const { return running_; }

  // What was heard since the last Take. Any thread (Start and Stop: the owner's thread only).
  THeardBatch Take();
  // Waits until something is waiting for Take, or the time passes; true when something is.
  bool Wait(std::chrono::milliseconds timeout);
  // Called on a listener's thread when a batch begins to wait (once until the next Take),
  // with the listener's lock held: it may only hand the news on (post a call), never Take or
  // Stop. Set it before Start.
  void SetOnHeard(std::function<void()> onHeard) { onHeard_ = std::move(onHeard); }

  // Bytes read from the devices in all, and whether a device went away (told once as a
  // LineLost note).
  uint64_t BytesHeard() const { return bytes_.load(); }
  bool Lost() const { return lost_.load(); }

 private:
  struct TImpl;
  TListenOptions options_;
  TOpenReason reason_;
  std::string failed_;
  bool running_ = false;
  std::function<void()> onHeard_;
  std::atomic<uint64_t> bytes_{0};
  std::atomic<bool> lost_{false};
  std::unique_ptr<TImpl> impl_;
};

}  // namespace monitor

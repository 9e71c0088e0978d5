#pragma once
// TReadThread: the receive thread of an open port.
//
// The thread waits for input or its time-out, reads everything waiting into a fixed batch
// buffer and hands the batch to the main thread in one waited hand-over. On the main thread
// the batch is delivered byte by byte through the port's OnReadPacket exactly as a delivery
// per byte would be (FInBuffer, FCount, FErrCode), and after each handler returns the job
// looks whether the port was closed (stop), held (the rest waits for the release) or purged
// by a WriteBuffer (the rest is dropped, as unread bytes in the driver are).
//
// Where the main thread watches the device itself (MainThread::WatchInput, an event loop), it
// reads and delivers there as soon as input comes, and the thread only keeps the quiet time:
// it sleeps until TimeOutChar after the last delivery (or the last release) and then hands the
// clear event over. Deliveries, holds, purges and the clear event behave as above either way.
//
// Lifetime: the port and the running thread share the object; the thread keeps the device,
// so the descriptor is closed only after the thread has stopped using it. Stop() (the port's
// closing sequence) never waits for the thread. A port is closed before it is destroyed, and
// a closed thread never touches its port again, even after a handler that destroyed it.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "comport/MainThread.h"

class TComPort;
class SerialDevice;

class TReadThread {
 public:
  // Bytes read from the device in one go at most.
  static constexpr size_t kBatchSize = 4096;

  // Creates the thread held. Throws std::bad_alloc / std::system_error when it cannot be made.
  static std::shared_ptr<TReadThread> Create(TComPort* owner, std::shared_ptr<SerialDevice> device,
                                             std::shared_ptr<MainThread> mainThread,
                                             uint32_t inBufSize);
  ~TReadThread();
  TReadThread(const TReadThread&) = delete;
  TReadThread& operator=(const TReadThread&) = delete;

  // ---- main thread ----
  bool Held() const { return held_; }
  void SetHeld(bool held);
  // The closing sequence: from here on nothing is delivered and the device is not touched
  // again by the thread; the device's exclusive claim is given up at once. Does not wait.
  void Stop();
  // Empties the driver's queues and drops whatever was read but not yet delivered.
  void Purge();

  // Receive threads alive in the process (tests wait for them to end).
  static int Running();
  // Waits, at most `bound`, until no receive thread is left; true when none is.
  static bool WaitForAllEnded(std::chrono::milliseconds bound);
  // Deliveries of read batches to a main thread so far, by every port of the process. The
  // bytes delivered while it stays the same were read from their device in one go, so whoever
  // stamps their arrival needs one clock reading per change, not one per byte.
  static uint64_t Deliveries() { return deliveries_.load(std::memory_order_relaxed); }

 private:
  TReadThread(TComPort* owner, std::shared_ptr<SerialDevice> device,
              std::shared_ptr<MainThread> mainThread, uint32_t inBufSize);

  using Clock = std::chrono::steady_clock;

  // ---- receive thread ----
  void Execute();
  // The same while the main thread watches the device: only the quiet time is kept here.
  void KeepQuietTime();
  // Waits while held; false once closed.
  bool WaitWhileHeld(std::unique_lock<std::mutex>& lock);
  // Hands a job over; false when the main thread is gone (the thread then ends).
  bool HandOver(const std::function<void()>& job);

  // ---- main thread ----
  void DeliverBatch();
  void DeliverClear();
  void DeliverPacket();
  // One byte to the handler, as a delivery of one byte.
  void DeliverByte(uint8_t b);
  // Tells the port's echo handler that an echo just ended, if one did.
  void NoteEcho();
  // The line fell quiet: the echo filter hears of it and its held bytes are delivered; false
  // when the port was closed or written to meanwhile (the clear event is not delivered then).
  bool QuietEcho();
  // The watch saw input (or was poked): delivers what is left of the last read, else reads.
  void OnReadable();
  void SetWatch(bool on);
  // Around every delivery while the main thread watches: no other delivery of this port begins
  // meanwhile (a handler may run an event loop), and the quiet time starts at its end.
  // BeginDelivery is called under mu_.
  void BeginDelivery();
  void EndDelivery();

  // Touched only while not closed: on the main thread, or under mu_ on the receive thread.
  TComPort* const FOwner;
  std::vector<uint8_t> FInBuffer;
  uint32_t FErrCode = 0;
  int32_t FCount = 0;

  const std::shared_ptr<SerialDevice> device_;
  const std::shared_ptr<MainThread> mainThread_;

  // Shared between the threads. held_ and gen_ are written by the main thread under mu_;
  // closed_ is written under mu_ too, so the thread sees it before every read of the device.
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = true;
  uint64_t holds_ = 0;  // holds so far: a wait during which one began does not count
  std::atomic<bool> closed_{false};
  uint64_t gen_ = 0;  // purge generation

  // The batch being delivered: filled by the thread, consumed by DeliverBatch; the waited
  // hand-over orders the two.
  std::array<uint8_t, kBatchSize> batch_{};
  size_t batchPos_ = 0;
  size_t batchLen_ = 0;
  uint64_t batchGen_ = 0;
  uint32_t batchErr_ = 0;
  // The echo filter's held bytes being given back before the batch byte at batchPos_, which it
  // has already looked at (stepped_).
  size_t flushPos_ = 0;
  size_t flushLen_ = 0;
  bool stepped_ = false;

  static inline std::atomic<uint64_t> deliveries_{0};

  // While the main thread watches the device. watch_, watchOn_ and resumeWatch_ are the main
  // thread's; the rest is under mu_ (written by the main thread, read by the thread).
  std::unique_ptr<MainThread::InputWatch> watch_;
  bool watchOn_ = false;
  bool resumeWatch_ = false;  // turned off by a nested call during a delivery
  bool direct_ = false;       // set before the thread starts
  bool delivering_ = false;
  bool waitingForDone_ = false;
  uint64_t activity_ = 0;      // rises when a delivery begins and when it ends
  uint64_t clearActivity_ = 0; // activity_ when the thread decided on a clear event
  Clock::time_point lastDone_{};
  Clock::time_point lastRelease_{};

  // Built once, so a hand-over allocates nothing.
  std::function<void()> deliverJob_;
  std::function<void()> clearJob_;
};

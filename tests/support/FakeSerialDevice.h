#pragma once
// A serial device in memory, for what a pseudo-terminal cannot show: line settings, modem
// lines, error flags. The test keeps the FakeLine; the port owns the device made from it.
//
//   auto line = std::make_shared<testsupport::FakeLine>();
//   TComPort::SetDeviceFactory(testsupport::FakeFactory(line));

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comport/ComPort.h"
#include "comport/platform/SerialDevice.h"

namespace testsupport {

struct FakeLine {
  std::mutex mu;
  std::condition_variable cv;

  // Set by the test.
  int openError = 0;       // errno the next Open fails with
  uint32_t modem = 0;      // MS_* bits
  uint32_t errors = 0;     // CE_* flags pending until taken
  std::deque<uint8_t> input;
  bool lost = false;

  // Seen by the test.
  int opens = 0;
  std::string path;
  std::vector<DCB> applied;
  bool dtr = true;  // a tty raises both lines when it is opened
  bool rts = true;
  int purges = 0;
  std::vector<uint8_t> written;
  bool released = false;
  int alive = 0;  // devices made from this line and not yet destroyed

  void Feed(const std::vector<uint8_t>& bytes, uint32_t errs = 0) {
    std::lock_guard lock(mu);
    input.insert(input.end(), bytes.begin(), bytes.end());
    errors |= errs;
    cv.notify_all();
  }
};

class FakeSerialDevice : public SerialDevice {
 public:
  explicit FakeSerialDevice(std::shared_ptr<FakeLine> line) : line_(std::move(line)) {
    std::lock_guard lock(line_->mu);
    ++line_->alive;
  }
  ~FakeSerialDevice() override {
    std::lock_guard lock(line_->mu);
    --line_->alive;
  }

  int Open(const std::string& path) override {
    std::lock_guard lock(line_->mu);
    line_->path = path;
    if (line_->openError != 0) return line_->openError;
    ++line_->opens;
    line_->dtr = line_->rts = true;
    line_->released = false;
    return 0;
  }
  void ReleaseExclusive() override {
    std::lock_guard lock(line_->mu);
    line_->released = true;
  }
  void Wake() override {
    std::lock_guard lock(line_->mu);
    woken_ = true;
    line_->cv.notify_all();
  }
  bool ApplyLineSettings(const DCB& dcb) override {
    std::lock_guard lock(line_->mu);
    line_->applied.push_back(dcb);
    return true;
  }
  bool SetDTR(bool on) override {
    std::lock_guard lock(line_->mu);
    line_->dtr = on;
    return true;
  }
  bool SetRTS(bool on) override {
    std::lock_guard lock(line_->mu);
    line_->rts = on;
    return true;
  }
  uint32_t ModemStatus() override {
    std::lock_guard lock(line_->mu);
    return line_->modem;
  }
  uint32_t TakeErrors(uint32_t* waiting) override {
    std::lock_guard lock(line_->mu);
    if (waiting != nullptr) *waiting = static_cast<uint32_t>(line_->input.size());
    const uint32_t e = line_->errors;
    line_->errors = 0;
    return e;
  }
  bool Purge() override {
    std::lock_guard lock(line_->mu);
    ++line_->purges;
    line_->input.clear();
    return true;
  }
  bool Write(const uint8_t* data, size_t size, int) override {
    std::lock_guard lock(line_->mu);
    if (line_->lost) return false;
    line_->written.insert(line_->written.end(), data, data + size);
    return true;
  }
  WaitResult WaitInput(int timeoutMs, bool watchDevice) override {
    std::unique_lock lock(line_->mu);
    const bool ready = line_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      return woken_ || (watchDevice && (line_->lost || !line_->input.empty()));
    });
    if (!ready) return WaitResult::Timeout;
    if (woken_) return WaitResult::Woken;
    return line_->lost ? WaitResult::Lost : WaitResult::Readable;
  }
  long Read(uint8_t* buf, size_t cap) override {
    std::lock_guard lock(line_->mu);
    if (line_->lost) return -1;
    size_t n = 0;
    while (n < cap && !line_->input.empty()) {
      buf[n++] = line_->input.front();
      line_->input.pop_front();
    }
    return static_cast<long>(n);
  }
  bool Lost() const override {
    std::lock_guard lock(line_->mu);
    return line_->lost;
  }

 private:
  std::shared_ptr<FakeLine> line_;
  bool woken_ = false;  // guarded by line_->mu
};

inline SerialDeviceFactory FakeFactory(std::shared_ptr<FakeLine> line) {
  return [line] { return std::make_unique<FakeSerialDevice>(line); };
}

}  // namespace testsupport

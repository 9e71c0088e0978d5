#pragma once
// One port with the protocol component on it, as quillet-cli uses it: opened with the line
// settings of the command line, one framed exchange at a time, each ending with the answer or
// with the reason there was none. Runs on the CliLoop's thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "comport/ComPort.h"
#include "terminal/PortParametrs.h"
#include "protocol/ComKalmir.h"
#include "tools/quillet-cli/CliLoop.h"

namespace cli {

enum class Failure {
  None,
  NoAnswer,    // the line stayed quiet (or never fell quiet)
  Checksum,    // a frame came with a bad checksum (OnError 3), and no valid one
  Overlong,    // a frame too long (OnError 1), and no valid one
  Unexpected,  // a valid answer, but not to this request (another network number or code)
  ReadBack,    // outputs --set: the outputs read back differ from those written
  Broken,      // bytes came, but no whole frame (half a frame, a pulled cable)
  Unreadable,  // a valid frame from network number 255, which the protocol component cannot read
  Malformed,   // an answer to this request that its decoder cannot take (length, digits, modules)
  EchoMismatch,  // on a line that echoes, what came back of the request differs from it
};
inline constexpr size_t kFailureKinds = 10;
// "no-answer", "checksum", ... for JSON; "no answer", "bad checksum", ... for people.
const char* FailureCode(Failure f);
const char* FailureText(Failure f);

struct Reply {
  Failure failure = Failure::None;
  std::vector<uint8_t> value;    // the protocol's answer view (255 bytes), ColByte 0: none
  uint8_t colByte = 0;           // answer bytes + checksum, 0 for no answer
  std::vector<uint8_t> payload;  // the answer without its checksum
  std::vector<uint8_t> raw;      // every byte received in the exchange, as it came
  std::vector<uint8_t> frame;    // the frame sent
  double ms = 0;                 // from the request to the answer or the time-out
  bool ok() const { return failure == Failure::None; }
};

// The first valid stuffed frame in bytes as received (FF, payload with FF as FF FE, checksum,
// FF FF): its payload without the checksum. A frame whose checksum fails sets *badChecksum and the
// search goes on. Unlike the protocol component, FF FF FE at the head reads as the start marker
// and an escaped FF (an answer from network number 255).
std::optional<std::vector<uint8_t>> FindStuffedFrame(std::span<const uint8_t> raw, bool* badChecksum);

struct LineConfig {
  int32_t comNumber = 2;
  std::string device;  // the device COMn maps to (for messages)
  std::string label;   // "COM2", or the device path as given
  TPortParametrs params{};
  uint32_t timeoutMs = 900;
  bool rx1219 = false;
  TEchoMode echo = TEchoMode::Auto;  // --echo
};

class Link {
 public:
  Link(CliLoop& loop, LineConfig config);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Opens the port; false with the reason, as the program's error box gives it
  // ("COM2 (/dev/ttyS1): permission denied: ...").
  bool Open(std::string* reason);
  void Close();

  // Sends the payload as a stuffed frame and calls done once, with the answer or the failure.
  // done may start the next exchange.
  void Exchange(std::vector<uint8_t> payload, std::function<void(const Reply&)> done);
  // Drops the exchange under way: its done is not called.
  void Abandon();
  bool Busy() const { return static_cast<bool>(pending_); }
  // The time-out of the exchanges from the next one on (check: the weight's, then the I/O's).
  void SetTimeout(uint32_t ms) {
    config_.timeoutMs = ms;
    port_.SetTimeReceiveByte(ms);
  }

 private:
  void OnPacket(std::span<const uint8_t> value, uint8_t colByte);
  void Complete(Reply reply);
  // Why the exchange ended without an answer the protocol component accepted.
  Failure Unanswered() const;

  // Counts the bytes received since the last valid frame that was not this exchange's answer
  // (a late answer to the one before): such a frame leaves no broken frame behind.
  class Strays;

  CliLoop& loop_;
  LineConfig config_;
  std::unique_ptr<Strays> strays_;
  TComPort port_;
  TComKalmir kalmir_;
  std::function<void(const Reply&)> pending_;
  std::vector<uint8_t> raw_;
  // The last valid frame of the exchange that was not its answer (colByte 0: none).
  std::vector<uint8_t> stray_;
  uint8_t strayColByte_ = 0;
  std::vector<uint8_t> frame_;
  uint8_t lastError_ = 0;
  uint64_t exchangeId_ = 0;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace cli

#pragma once
// Helpers for the protocol component's tests: a real port opened on a pseudo-terminal (so its
// ReadActive, PutClearEvents and WriteBuffer are the real ones), a recorder of the component's
// events, and byte feeding on the test's own thread, which plays the main thread.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "comport/ComPort.h"
#include "protocol/ComKalmir.h"
#include "tests/support/Pty.h"
#include "tests/support/TestMainThread.h"

// Readable names of the variants in test output.
inline void PrintTo(TProtocol p, std::ostream* os) {
  static const char* const kNames[] = {"KALMIR", "BBS", "P6_43Master", "P6_43Slave"};
  const auto i = static_cast<size_t>(p);
  *os << (i < 4 ? kNames[i] : "?");
}

namespace protocoltest {

using Bytes = std::vector<uint8_t>;

// A byte stream item: a byte, or the port's clear event.
inline constexpr int kClear = -1;
using Stream = std::vector<int>;

// An open port on a pty; its receive thread is held until the test releases it. Clear events
// come only after a long quiet spell unless a test shortens TimeReceiveByte.
class PortOnPty {
 public:
  static constexpr int kComNumber = 17;
  static constexpr uint32_t kQuietForever = 600000;

  explicit PortOnPty(uint32_t timeReceiveByte = kQuietForever) {
    const std::string var = "QUILLET_COM" + std::to_string(kComNumber);
    ::setenv(var.c_str(), pty.SlavePath().c_str(), 1);
    port.SetComNumber(kComNumber);
    port.ComProp().SetBaudRate(TBaudRate::br9600);
    port.ComProp().SetByteSize(TByteSize::bs8);
    port.SetTimeReceiveByte(timeReceiveByte);
    port.SetMainThread(main);
    port.Open();
    pty.ReleaseSlave();
  }
  ~PortOnPty() {
    main->Shutdown();  // a delivery waiting for us is dropped, never run
    port.Close();
  }

  // What the port wrote to the line, read at the far end.
  Bytes Sent(size_t count) { return pty.Read(count, std::chrono::seconds(5)); }

  testsupport::Pty pty;
  std::shared_ptr<testsupport::TestMainThread> main =
      std::make_shared<testsupport::TestMainThread>();
  TComPort port;
};

// What the component reported, in order.
struct Recorder {
  enum class Buf { RBuff, P_RBuff, Other };
  struct Packet {
    Bytes value;  // all 255 bytes of Value at the time of the event
    uint8_t col;
    bool find;
    Buf buffer;
    bool putClearEvents;  // the port's switch as the handler saw it
  };
  std::vector<Packet> packets;
  Bytes errors;
  // Items of the record in arrival order: 'P' packet, 'E' error.
  std::string order;

  void Attach(TComKalmir& k) {
    k.SetOnNewPacketRead([this, &k](std::span<const uint8_t> Value, uint8_t ColByte, bool Find) {
      Buf which = Buf::Other;
      if (Value.data() == k.RBuff.View().data()) which = Buf::RBuff;
      if (Value.data() == k.P_RBuff().View().data()) which = Buf::P_RBuff;
      const bool armed = k.ComPort() != nullptr && k.ComPort()->PutClearEvents();
      packets.push_back({Bytes(Value.begin(), Value.end()), ColByte, Find, which, armed});
      order += 'P';
      EXPECT_EQ(Value.size(), 255u);
      if (afterPacket) afterPacket(packets.back());
    });
    k.SetOnError([this](uint8_t ErrCode) {
      errors.push_back(ErrCode);
      order += 'E';
    });
  }
  std::function<void(const Packet&)> afterPacket;
};

// The component's clock in tests of its answer bound: it moves only when the test moves it.
struct FakeClock {
  static inline std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  static std::chrono::steady_clock::time_point Now() { return now; }
};

// One delivery as the port makes it: the byte at index 0 of its receive buffer, Size 1.
inline void Deliver(TComKalmir& k, int item) {
  static std::array<uint8_t, 255> buffer{};
  if (item == kClear) {
    k.ReadPacket(buffer, 0, 0);
  } else {
    buffer[0] = static_cast<uint8_t>(item);
    k.ReadPacket(buffer, 1, 0);
  }
}

inline void Feed(TComKalmir& k, const Stream& items) {
  for (int item : items) Deliver(k, item);
}

inline void Feed(TComKalmir& k, const Bytes& bytes) {
  for (uint8_t b : bytes) Deliver(k, b);
}

// Test names for parameterised suites.
inline std::string VariantName(const ::testing::TestParamInfo<TProtocol>& param) {
  switch (param.param) {
    case TProtocol::KALMIR: return "KALMIR";
    case TProtocol::BBS: return "BBS";
    case TProtocol::P6_43Master: return "P6_43Master";
    case TProtocol::P6_43Slave: return "P6_43Slave";
  }
  return "unknown";
}

inline Bytes Prefix(const Bytes& v, size_t n) { return Bytes(v.begin(), v.begin() + n); }

}  // namespace protocoltest

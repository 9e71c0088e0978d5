// libFuzzer target for the protocol component's receive side.
//
// Input: the first byte chooses the variant; the rest is the received stream. 0xA5 escapes an
// operation in the next byte: 0 the clear event, 1 hold/release the port, 2 a request (its
// payload length in the byte after), 3 a delivery with Size above 1, 4 a P6_43 command request,
// 5 a variant change (to the variant in the byte after); any other value is the byte 0xA5.
// The component is bound to a real port on a pseudo-terminal so that its events are raised.
//
// Checked after every call: the receive state lies inside the 255-byte buffers; every answer
// that a framed variant accepts carries a valid checksum; answers have the designed shapes.

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>

#include "comport/ComPort.h"
#include "protocol/ComKalmir.h"
#include "protocol/Frames.h"
#include "tests/support/Pty.h"
#include "tests/support/TestMainThread.h"

namespace {

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "protocol_fuzz: violated: %s\n", what);
    std::abort();
  }
}

struct Line {
  Line() {
    ::setenv("QUILLET_COM18", pty.SlavePath().c_str(), 1);
    port.SetComNumber(18);
    port.ComProp().SetByteSize(TByteSize::bs8);
    port.SetTimeReceiveByte(3600000);  // the thread itself never makes a clear event here
    port.SetMainThread(main);
    port.Open();
    pty.ReleaseSlave();
    Require(port.Connected(), "port on a pseudo-terminal opens");
  }
  void Drain() {
    uint8_t sink[512];
    while (::read(pty.Master(), sink, sizeof sink) > 0) {
    }
  }
  testsupport::Pty pty;
  std::shared_ptr<testsupport::TestMainThread> main =
      std::make_shared<testsupport::TestMainThread>();
  TComPort port;
};

Line& TheLine() {
  static Line* line = new Line;  // lives for the whole run
  return *line;
}

class Run {
 public:
  Run(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  void Go() {
    Line& line = TheLine();
    line.port.SetReadActive(true);
    line.port.SetPutClearEvents(false);
    k_.SetComPort(&line.port);
    k_.SetProtocol(static_cast<TProtocol>(Next() % 4));
    k_.SetOnNewPacketRead([this](std::span<const uint8_t> Value, uint8_t ColByte, bool Find) {
      OnPacket(Value, ColByte, Find);
    });
    k_.SetOnError([this](uint8_t ErrCode) {
      Require(ErrCode == 1 || ErrCode == 3, "error code 1 or 3");
      Require(Framed(), "errors only from the framed variants");
    });

    while (pos_ < size_) {
      const uint8_t b = Next();
      if (b != 0xA5 || pos_ >= size_) {
        Deliver(b, 1);
      } else {
        const uint8_t op = Next();
        switch (op) {
          case 0: k_.ReadPacket(buffer_, 0, 0); break;
          case 1: line.port.SetReadActive(!line.port.ReadActive()); break;
          case 2: Request(0x10); break;
          case 3: Deliver(Next(), 2 + Next()); break;
          case 4:
            if (!commandSent_) Request(0x20), commandSent_ = true;  // waits 20 ms: once a run
            break;
          case 5: k_.SetProtocol(static_cast<TProtocol>(Next() % 4)); break;
          default: Deliver(0xA5, 1); break;
        }
      }
      CheckState();
    }
    line.Drain();
  }

 private:
  uint8_t Next() { return pos_ < size_ ? data_[pos_++] : 0; }

  bool Framed() const {
    return k_.Protocol() == TProtocol::KALMIR || k_.Protocol() == TProtocol::BBS;
  }

  void Deliver(uint8_t b, int32_t size) {
    buffer_.fill(static_cast<uint8_t>(b + 1));
    buffer_[0] = b;
    recent_.push_back(b);
    if (recent_.size() > 300) recent_.pop_front();
    k_.ReadPacket(buffer_, size, 0);
  }

  void Request(uint8_t command) {
    std::array<uint8_t, 40> payload{};
    const size_t n = std::min<size_t>(Next() % payload.size(), size_ - pos_);
    for (size_t i = 0; i < n; ++i) payload[i] = Next();
    if (n >= 2 && k_.Protocol() == TProtocol::P6_43Master) payload[1] = command;
    k_.SendValue(std::span(payload).first(n), static_cast<uint8_t>(n));
    TheLine().Drain();
  }

  void OnPacket(std::span<const uint8_t> Value, uint8_t ColByte, bool Find) {
    Require(Value.size() == 255, "Value is 255 bytes");
    if (!Find) {
      Require(ColByte == 0, "time-out delivery has ColByte 0");
      Require(k_.Protocol() != TProtocol::P6_43Slave, "no time-out delivery for the slave");
      return;
    }
    switch (k_.Protocol()) {
      case TProtocol::KALMIR:
        Require(ColByte >= 1, "answer has a checksum byte");
        Require(kalmir::Crc8ShiftIn(Value.first(ColByte)) == 0, "accepted answer verifies");
        for (size_t i = ColByte; i < Value.size(); ++i) Require(Value[i] == 0, "zeros after");
        break;
      case TProtocol::BBS: {
        Require(recent_.size() >= ColByte + 3u, "linked frame was delivered");
        const size_t start = recent_.size() - (ColByte + 3u);
        Require(recent_.back() == 0xFF, "linked frame ends with its marker");
        for (size_t i = 0; i < ColByte; ++i) {
          Require(Value[i] == recent_[start + 1 + i] || Value[i] == 0xFF, "answer byte received");
        }
        const uint8_t crc = kalmir::PayloadCrc8(Value.first(ColByte));
        Require(crc == recent_[start + 1 + ColByte] || crc == 0xFF, "accepted answer verifies");
        for (size_t i = ColByte; i < Value.size(); ++i) Require(Value[i] == 0, "zeros after");
        break;
      }
      case TProtocol::P6_43Master:
        Require((ColByte == 11 && Value[0] == 0x10) || (ColByte == 2 && Value[0] == 0xFF),
                "master answer shape");
        break;
      case TProtocol::P6_43Slave:
        Require(ColByte == 11 && Value[0] == 0x10, "slave answer shape");
        break;
    }
    if (recent_.back() & 1) Request(0x10);  // now and then the next request from the handler
  }

  void CheckState() const {
    Require(k_.ColR() >= 0 && k_.ColR() <= 255, "ColR within the buffer");
    Require(k_.doing() <= 2, "doing is a state");
    Require(k_.Sim_Col() >= 0 && k_.Sim_Col() <= 253, "Sim_Col within the buffer");
    Require(k_.FTBuffTrCol <= TComKalmir::kMaxRequestFrame, "request frame within FTBuffTr");
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool commandSent_ = false;
  TComKalmir k_;
  std::array<uint8_t, 255> buffer_{};
  std::deque<uint8_t> recent_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run(data, size).Go();
  return 0;
}

// Arbitrary byte streams, clear events, holds and requests (some from inside the handler) fed
// to every variant: the receive state stays inside the buffers, and every answer the framed
// variants accept really carries a valid checksum.

#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <random>

#include "protocol/ComKalmir.h"
#include "protocol/Frames.h"
#include "tests/unit/protocol_support.h"

namespace {

using protocoltest::Bytes;
using protocoltest::PortOnPty;

class ProtocolStream : public ::testing::TestWithParam<TProtocol> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env.port.Connected()) << env.port.LastOpenError();
    k.SetComPort(&env.port);
    k.SetProtocol(GetParam());
    k.SetOnNewPacketRead([this](std::span<const uint8_t> Value, uint8_t ColByte, bool Find) {
      CheckPacket(Value, ColByte, Find);
      if (coin(rng) < 0.2) Request();  // the owners' habit: the next request from the handler
    });
    k.SetOnError([this](uint8_t ErrCode) {
      EXPECT_TRUE(ErrCode == 1 || ErrCode == 3);
      EXPECT_TRUE(GetParam() == TProtocol::KALMIR || GetParam() == TProtocol::BBS);
      ++errors;
    });
  }

  void CheckPacket(std::span<const uint8_t> Value, uint8_t ColByte, bool Find) {
    ASSERT_EQ(Value.size(), 255u);
    if (!Find) {
      EXPECT_EQ(ColByte, 0);
      EXPECT_NE(GetParam(), TProtocol::P6_43Slave);
      ++timeOuts;
      return;
    }
    ++answers;
    switch (GetParam()) {
      case TProtocol::KALMIR: {
        // Payload and checksum, which verifies; zeros after them.
        ASSERT_GE(ColByte, 1);
        EXPECT_EQ(kalmir::Crc8ShiftIn(Value.first(ColByte)), 0);
        for (size_t i = ColByte; i < Value.size(); ++i) ASSERT_EQ(Value[i], 0);
        EXPECT_FALSE(env.port.PutClearEvents());
        break;
      }
      case TProtocol::BBS: {
        // The frame was the last ColByte + 3 bytes delivered: link, payload, checksum, marker.
        // Each answer byte is the byte received or a 0xFF put back by a link, and the checksum
        // of the answer is the checksum byte received (or 0xFF, which a link stood for).
        ASSERT_GE(recent.size(), ColByte + 3u);
        const Bytes raw(recent.end() - (ColByte + 3), recent.end());
        ASSERT_EQ(raw.back(), 0xFF);
        for (size_t i = 0; i < ColByte; ++i) {
          ASSERT_TRUE(Value[i] == raw[1 + i] || Value[i] == 0xFF);
        }
        const uint8_t crc = kalmir::PayloadCrc8(Value.first(ColByte));
        EXPECT_TRUE(crc == raw[ColByte + 1] || crc == 0xFF);
        for (size_t i = ColByte; i < Value.size(); ++i) ASSERT_EQ(Value[i], 0);
        EXPECT_FALSE(env.port.PutClearEvents());
        break;
      }
      case TProtocol::P6_43Master:
        EXPECT_TRUE((ColByte == 11 && Value[0] == 0x10) || (ColByte == 2 && Value[0] == 0xFF));
        break;
      case TProtocol::P6_43Slave:
        EXPECT_EQ(ColByte, 11);
        EXPECT_EQ(Value[0], 0x10);
        break;
    }
  }

  void CheckState() {
    ASSERT_GE(k.ColR(), 0);
    ASSERT_LE(k.ColR(), 255);
    ASSERT_LE(k.doing(), 2);
    ASSERT_GE(k.Sim_Col(), 0);
    ASSERT_LE(k.Sim_Col(), 253);
    ASSERT_LE(k.FTBuffTrCol, TComKalmir::kMaxRequestFrame);
  }

  Bytes RandomPayload(size_t max) {
    Bytes p(std::uniform_int_distribution<size_t>(1, max)(rng));
    for (auto& b : p) b = RandomByte();
    return p;
  }

  uint8_t RandomByte() {
    static const uint8_t kLikely[] = {0xFF, 0xFF, 0xFE, 0x00, 0x01, 0x10, 0x30, 0x35, 0x39, 0xC3};
    if (coin(rng) < 0.5) return kLikely[rng() % std::size(kLikely)];
    return static_cast<uint8_t>(rng());
  }

  void Request() {
    Bytes data = RandomPayload(30);
    if (GetParam() == TProtocol::P6_43Master && data.size() >= 2) {
      data[1] = coin(rng) < 0.95 ? 0x10 : 0x20;  // commands other than 0x10 wait 20 ms
    }
    const auto col = static_cast<uint8_t>(rng() % (data.size() + 2));  // 0 and too long too
    k.SendValue(data, col);
    Drain();
  }

  void Drain() {
    uint8_t sink[512];
    while (::read(env.pty.Master(), sink, sizeof sink) > 0) {
    }
  }

  void Deliver(uint8_t b, int32_t size) {
    buffer.fill(static_cast<uint8_t>(rng()));
    buffer[0] = b;
    recent.push_back(b);
    if (recent.size() > 300) recent.pop_front();
    k.ReadPacket(buffer, size, 0);
  }

  // A well-formed answer of the variant, now and then with one byte changed.
  Bytes Frame() {
    const Bytes payload = RandomPayload(40);
    Bytes f;
    switch (GetParam()) {
      case TProtocol::KALMIR: f = kalmir::BuildStuffedFrame(payload); break;
      case TProtocol::BBS: f = kalmir::BuildLinkedFrame(payload); break;
      case TProtocol::P6_43Master: f = Bytes(9, 0x42); break;
      case TProtocol::P6_43Slave: f = {0x01, 0x30, 0x31, 0x32, 0x33, 0x10}; f.resize(15, 0x42);
    }
    if (coin(rng) < 0.1) f[rng() % f.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    return f;
  }

  PortOnPty env;
  TComKalmir k;
  std::mt19937 rng{20240611u + static_cast<unsigned>(GetParam())};
  std::uniform_real_distribution<double> coin{0.0, 1.0};
  std::array<uint8_t, 255> buffer{};
  std::deque<uint8_t> recent;
  int answers = 0;
  int timeOuts = 0;
  int errors = 0;
};

TEST_P(ProtocolStream, StateStaysInsideTheBuffers) {
  env.port.SetReadActive(true);
  for (int step = 0; step < 200000 && !HasFatalFailure(); ++step) {
    const double r = coin(rng);
    if (r < 0.015) {
      for (uint8_t b : Frame()) Deliver(b, 1);
    } else if (r < 0.017) {
      // A long run without markers: frames grow past the buffer.
      const int n = 200 + static_cast<int>(rng() % 120);
      for (int i = 0; i < n; ++i) Deliver(static_cast<uint8_t>(rng() % 0xFF), 1);
    } else if (r < 0.025) {
      k.ReadPacket(buffer, 0, 0);  // the clear event
    } else if (r < 0.03) {
      env.port.SetReadActive(!env.port.ReadActive());
    } else if (r < 0.033) {
      Request();
    } else if (r < 0.045) {
      Deliver(RandomByte(), 2 + static_cast<int32_t>(rng() % 254));
    } else {
      Deliver(RandomByte(), 1);
    }
    CheckState();
  }
  // The stream did reach every path worth checking.
  EXPECT_GT(answers, 20);
  if (GetParam() != TProtocol::P6_43Slave) {
    EXPECT_GT(timeOuts, 20);
  }
  if (GetParam() == TProtocol::KALMIR || GetParam() == TProtocol::BBS) {
    EXPECT_GT(errors, 20);
  }
}

INSTANTIATE_TEST_SUITE_P(AllVariants, ProtocolStream,
                         ::testing::Values(TProtocol::KALMIR, TProtocol::BBS,
                                           TProtocol::P6_43Master, TProtocol::P6_43Slave),
                         protocoltest::VariantName);

}  // namespace

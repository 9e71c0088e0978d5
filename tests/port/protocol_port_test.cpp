// The protocol component on a real port over a pseudo-terminal, driven as the windows drive it:
// request, answer written by the far end, the next request from inside the handler, a missing
// answer ending in the time-out delivery, a broken answer followed by the time-out delivery.

#include <gtest/gtest.h>

#include <chrono>

#include "protocol/ComKalmir.h"
#include "protocol/Frames.h"
#include "tests/unit/protocol_support.h"

namespace {

using namespace std::chrono_literals;
using protocoltest::Bytes;
using protocoltest::PortOnPty;
using protocoltest::Prefix;
using protocoltest::Recorder;

// ms of silence that make the clear event: long enough that the test writes its answer first
// even on a loaded machine.
constexpr uint32_t kQuiet = 1000;
constexpr auto kDeadline = 5s;

Bytes Framed(TProtocol p, const Bytes& payload) {
  return p == TProtocol::KALMIR ? kalmir::BuildStuffedFrame(payload)
                                : kalmir::BuildLinkedFrame(payload);
}

class ProtocolOverPty : public ::testing::TestWithParam<TProtocol> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env.port.Connected()) << env.port.LastOpenErrorText();
    k.SetComPort(&env.port);
    k.SetProtocol(GetParam());
    rec.Attach(k);
  }

  bool PumpUntil(const std::function<bool()>& pred) { return env.main->PumpUntil(pred, kDeadline); }

  PortOnPty env{kQuiet};
  TComKalmir k;
  Recorder rec;
};

TEST_P(ProtocolOverPty, RequestAnswerAndTimeOutRounds) {
  const TProtocol p = GetParam();
  const Bytes weight = {0x05, 0xC3};
  const Bytes indicator = {0x05, 0xC6};
  // The requests the handler sends, one per event, as a polling window does.
  std::vector<Bytes> next = {indicator, weight};
  rec.afterPacket = [&](const Recorder::Packet&) {
    if (next.empty()) return;
    k.SendValue(next.front(), static_cast<uint8_t>(next.front().size()));
    next.erase(next.begin());
  };

  // Round 1: the request goes out, the terminal answers (an 0xFF inside, escaped or linked).
  k.SendValue(weight, 2);
  env.port.SetReadActive(true);
  EXPECT_EQ(env.Sent(Framed(p, weight).size()), Framed(p, weight));
  const Bytes answer = {0x05, 0xC3, 0x00, 0x12, 0xFF, 0x34, 0x20};
  env.pty.Write(Framed(p, answer));
  ASSERT_TRUE(PumpUntil([&] { return rec.packets.size() == 1; }));
  const auto& got = rec.packets[0];
  EXPECT_TRUE(got.find);
  if (p == TProtocol::KALMIR) {
    EXPECT_EQ(got.col, answer.size() + 1);
    Bytes withCrc = answer;
    withCrc.push_back(kalmir::PayloadCrc8(answer));
    EXPECT_EQ(Prefix(got.value, withCrc.size()), withCrc);
  } else {
    EXPECT_EQ(got.col, answer.size());
    EXPECT_EQ(Prefix(got.value, answer.size()), answer);
  }

  // Round 2: the handler's request goes out; no answer comes, the time-out delivery does.
  EXPECT_EQ(env.Sent(Framed(p, indicator).size()), Framed(p, indicator));
  ASSERT_TRUE(PumpUntil([&] { return rec.packets.size() == 2; }));
  EXPECT_FALSE(rec.packets[1].find);
  EXPECT_EQ(rec.packets[1].col, 0);

  // Round 3: a broken answer after some noise: OnError(3), then the time-out delivery.
  EXPECT_EQ(env.Sent(Framed(p, weight).size()), Framed(p, weight));
  Bytes broken = Framed(p, answer);
  broken[3] ^= 0x01;  // a payload byte, not 0xFF before or after
  broken.insert(broken.begin(), {0x00, 0x42});
  env.pty.Write(broken);
  ASSERT_TRUE(PumpUntil([&] { return rec.packets.size() == 3; }));
  EXPECT_FALSE(rec.packets[2].find);
  EXPECT_EQ(rec.errors, Bytes{3});
  EXPECT_EQ(rec.order, "PPEP");
  EXPECT_EQ(k.doing(), TComKalmir::kIdle);
  EXPECT_EQ(k.ColR(), 0);
  EXPECT_FALSE(env.port.PutClearEvents());  // the clear event has been made
}

INSTANTIATE_TEST_SUITE_P(Framed, ProtocolOverPty,
                         ::testing::Values(TProtocol::KALMIR, TProtocol::BBS),
                         protocoltest::VariantName);

TEST(ProtocolOverPtyMaster, DataRequestHoldsThePortAfterTheAnswer) {
  PortOnPty env{kQuiet};
  ASSERT_TRUE(env.port.Connected()) << env.port.LastOpenErrorText();
  TComKalmir k;
  Recorder rec;
  k.SetComPort(&env.port);
  k.SetProtocol(TProtocol::P6_43Master);
  rec.Attach(k);

  k.SendValue(Bytes{0x05, 0x10}, 2);
  EXPECT_TRUE(env.port.ReadActive());
  EXPECT_EQ(env.Sent(1), Bytes{0x10});
  env.pty.Write(Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09});
  ASSERT_TRUE(env.main->PumpUntil([&] { return rec.packets.size() == 1; }, kDeadline));
  EXPECT_EQ(rec.packets[0].col, 11);
  EXPECT_EQ(Prefix(rec.packets[0].value, 11),
            (Bytes{0x10, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09}));
  EXPECT_FALSE(env.port.ReadActive());

  // The next request releases the port; without an answer the time-out delivery follows.
  k.SendValue(Bytes{0x06, 0x10}, 2);
  EXPECT_EQ(env.Sent(1), Bytes{0x10});
  ASSERT_TRUE(env.main->PumpUntil([&] { return rec.packets.size() == 2; }, kDeadline));
  EXPECT_FALSE(rec.packets[1].find);
  EXPECT_EQ(k.NetNOld(), 0);
}

}  // namespace

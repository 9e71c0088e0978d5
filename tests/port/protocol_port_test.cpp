// The protocol component on a real port over a pseudo-terminal, driven as the windows drive it:
// request, answer written by the far end, the next request from inside the handler, a missing
// answer ending in the time-out delivery, a broken answer followed by the time-out delivery,
// and a far end that never stops sending.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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
    ASSERT_TRUE(env.port.Connected()) << env.port.LastOpenError();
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

// A far end that never stops sending (a terminal at the wrong rate, a chattering line): until it
// is destroyed, a thread writes kPiece bytes of noise every kEvery, so the line is never quiet
// for a TimeReceiveByte. The noise runs through every byte value in turn, so it holds no frame of
// either variant, only one frame too long in every kCycle bytes.
class Chatter {
 public:
  static constexpr size_t kPiece = 16;
  static constexpr auto kEvery = 2ms;
  static constexpr size_t kCycle = 256;

  explicit Chatter(int master) : thread_([this, master] { Run(master); }) {}
  ~Chatter() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  Chatter(const Chatter&) = delete;
  Chatter& operator=(const Chatter&) = delete;

 private:
  void Run(int master) {
    std::array<uint8_t, kPiece> piece{};
    uint8_t next = 0;
    std::unique_lock lock(mu_);
    while (!cv_.wait_for(lock, kEvery, [this] { return stop_; })) {
      for (auto& b : piece) b = next++;
      // A full line (the port held) drops the piece, as a line drops what nobody reads.
      if (::write(master, piece.data(), piece.size()) < 0) continue;
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

class ProtocolOnChatteringLine : public ProtocolOverPty {
 protected:
  static constexpr uint32_t kChatterQuiet = 200;  // the bound is kAnswerBound times this
  void SetUp() override {
    env.port.SetTimeReceiveByte(kChatterQuiet);
    ProtocolOverPty::SetUp();
  }
};

TEST_P(ProtocolOnChatteringLine, TimeOutDeliveriesComeAndEachNextRequestGoesOut) {
  const TProtocol p = GetParam();
  const Bytes weight = {0x05, 0xC3};
  const Bytes frame = Framed(p, weight);
  constexpr size_t kRounds = 3;
  // The handler asks again after each time-out but the last, as a polling window does.
  size_t requests = 1;
  rec.afterPacket = [&](const Recorder::Packet&) {
    if (requests == kRounds) return;
    ++requests;
    k.SendValue(weight, 2);
  };
  const auto wait = 10s;  // far beyond the bound, for a loaded machine

  Chatter chatter(env.pty.Master());
  k.SendValue(weight, 2);
  env.port.SetReadActive(true);
  for (size_t round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(env.Sent(frame.size()), frame);
    ASSERT_TRUE(env.main->PumpUntil([&] { return rec.packets.size() == round; }, wait))
        << rec.errors.size() << " frames too long, " << rec.packets.size() << " deliveries";
    EXPECT_FALSE(rec.packets.back().find);
    EXPECT_EQ(rec.packets.back().col, 0);
    EXPECT_FALSE(rec.packets.back().putClearEvents);
  }

  // No request after the last one: its exchange has ended once, and stays ended while the noise
  // goes on for longer than a bound (told by the frames too long it brings, which the far end
  // cannot send faster than this).
  const size_t errors = rec.errors.size();
  const size_t bytesInABound =
      TComKalmir::kAnswerBound * kChatterQuiet / Chatter::kEvery.count() * Chatter::kPiece;
  const size_t longerThanABound = bytesInABound / Chatter::kCycle + 1;
  ASSERT_TRUE(
      env.main->PumpUntil([&] { return rec.errors.size() >= errors + longerThanABound; }, wait));
  EXPECT_EQ(rec.packets.size(), kRounds);
  EXPECT_FALSE(env.port.PutClearEvents());
}

INSTANTIATE_TEST_SUITE_P(Framed, ProtocolOnChatteringLine,
                         ::testing::Values(TProtocol::KALMIR, TProtocol::BBS),
                         protocoltest::VariantName);

TEST(ProtocolOverPtyMaster, DataRequestHoldsThePortAfterTheAnswer) {
  PortOnPty env{kQuiet};
  ASSERT_TRUE(env.port.Connected()) << env.port.LastOpenError();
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

// The answer bound of the framed variants: a request whose answer has not been accepted within
// kAnswerBound times the port's TimeReceiveByte ends with the time-out delivery even while bytes
// keep coming. The component's clock is the test's own; bytes are fed on the test's thread,
// which plays the main thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "protocol/ComKalmir.h"
#include "protocol/Frames.h"
#include "tests/unit/protocol_support.h"

namespace {

using namespace std::chrono_literals;
using protocoltest::Bytes;
using protocoltest::Deliver;
using protocoltest::FakeClock;
using protocoltest::Feed;
using protocoltest::PortOnPty;
using protocoltest::Recorder;
using protocoltest::Stream;
using Buf = Recorder::Buf;

constexpr uint8_t kNoise = 0x55;  // never a marker: noise alone makes no frame and no error
const Bytes kWeightRequest = {0x05, 0xC3};
const Bytes kAnswer = {0x05, 0xC3, 0x45, 0x23, 0x01, 0x02};

Stream Framed(TProtocol p, const Bytes& payload) {
  const Bytes frame = p == TProtocol::KALMIR ? kalmir::BuildStuffedFrame(payload)
                                             : kalmir::BuildLinkedFrame(payload);
  return Stream(frame.begin(), frame.end());
}

// The frame with its first payload byte changed: it fails its checksum.
Stream Broken(TProtocol p, const Bytes& payload) {
  Stream s = Framed(p, payload);
  s[p == TProtocol::KALMIR ? 1 : 2] ^= 0x01;
  return s;
}

Stream Concat(std::initializer_list<Stream> parts) {
  Stream all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// What a recorder saw: 'A' an answer, 'T' the time-out delivery, '1'/'3' an error.
std::string EventsOf(const Recorder& r) {
  std::string out;
  size_t packet = 0;
  size_t error = 0;
  for (char c : r.order) {
    if (c == 'P') out += r.packets[packet++].find ? 'A' : 'T';
    if (c == 'E') out += static_cast<char>('0' + r.errors[error++]);
  }
  return out;
}

class ProtocolAnswerBound : public ::testing::TestWithParam<TProtocol> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env.port.Connected()) << env.port.LastOpenError();
    k.SetComPort(&env.port);
    k.SetProtocol(GetParam());
    k.SetClock(FakeClock::Now);
    rec.Attach(k);
    env.port.SetReadActive(true);
  }

  // Sends the weight request and reads it at the far end; returns when it was written.
  std::chrono::steady_clock::time_point Request() {
    k.SendValue(kWeightRequest, 2);
    EXPECT_EQ(env.Sent(k.FTBuffTrCol).size(), k.FTBuffTrCol);
    return FakeClock::now;
  }

  std::chrono::milliseconds Bound() const {
    return std::chrono::milliseconds(TComKalmir::kAnswerBound *
                                     std::max<uint32_t>(env.port.TimeReceiveByte(), 1));
  }

  std::string Events() const { return EventsOf(rec); }

  PortOnPty env;
  TComKalmir k;
  Recorder rec;
};

TEST_P(ProtocolAnswerBound, TimeReceiveByteSetsTheBound) {
  // 0 is waited as 1 ms, as the receive thread waits it.
  for (uint32_t quiet : {0u, 90u, 900u}) {
    SCOPED_TRACE(quiet);
    rec.packets.clear();
    rec.order.clear();
    env.port.SetTimeReceiveByte(quiet);
    const auto sent = Request();
    ASSERT_TRUE(env.port.PutClearEvents());

    FakeClock::now = sent + Bound() - 1ms;
    Feed(k, Stream{kNoise, kNoise, kNoise});
    EXPECT_EQ(Events(), "");

    FakeClock::now = sent + Bound();
    Deliver(k, kNoise);
    ASSERT_EQ(Events(), "T");
    // The same delivery as the clear event gives, the clear event disarmed first.
    EXPECT_EQ(rec.packets[0].col, 0);
    EXPECT_EQ(rec.packets[0].buffer, Buf::RBuff);
    EXPECT_FALSE(rec.packets[0].putClearEvents);
    EXPECT_FALSE(env.port.PutClearEvents());
    EXPECT_EQ(k.doing(), TComKalmir::kIdle);
    EXPECT_EQ(k.ColR(), 0);
    EXPECT_FALSE(k.FindMail);

    // The exchange has ended: more noise, however late, ends nothing more.
    FakeClock::now += 10 * Bound();
    Feed(k, Stream{kNoise, kNoise});
    EXPECT_EQ(Events(), "T");
  }
}

struct BoundCase {
  const char* name;
  Stream (*before)(TProtocol);  // bytes before the bound has passed
  Stream (*after)(TProtocol);   // bytes from the bound on
  const char* events;
};

const BoundCase kBoundCases[] = {
    {"noise", [](TProtocol) { return Stream(20, kNoise); },
     [](TProtocol) { return Stream(20, kNoise); }, "T"},
    {"broken_answer", [](TProtocol p) { return Broken(p, kAnswer); },
     [](TProtocol) { return Stream(5, kNoise); }, "3T"},
    {"answer", [](TProtocol p) { return Framed(p, kAnswer); },
     [](TProtocol) { return Stream(5, kNoise); }, "A"},
    {"noise_then_answer",
     [](TProtocol p) {
       return Concat({Stream(9, kNoise), Framed(p, kAnswer)});
     },
     [](TProtocol) { return Stream(5, kNoise); }, "A"},
    // The first half of the answer before the bound, the rest after it: the frame is abandoned
    // with the exchange.
    {"answer_under_way",
     [](TProtocol p) {
       const Stream f = Framed(p, kAnswer);
       return Stream(f.begin(), f.begin() + 4);
     },
     [](TProtocol p) {
       const Stream f = Framed(p, kAnswer);
       return Stream(f.begin() + 4, f.end());
     },
     "T"},
    // A whole answer that begins at the bound is the next frame: the time-out delivery comes
    // first, then the answer, as after the clear event of a quiet line.
    {"answer_at_the_bound", [](TProtocol) { return Stream(20, kNoise); },
     [](TProtocol p) { return Framed(p, kAnswer); }, "TA"},
};

TEST_P(ProtocolAnswerBound, WhatCameBeforeTheBound) {
  const TProtocol p = GetParam();
  env.port.SetTimeReceiveByte(250);
  for (const auto& c : kBoundCases) {
    SCOPED_TRACE(c.name);
    TComKalmir kc;
    Recorder r;
    kc.SetComPort(&env.port);
    kc.SetProtocol(p);
    kc.SetClock(FakeClock::Now);
    r.Attach(kc);
    kc.SendValue(kWeightRequest, 2);
    ASSERT_EQ(env.Sent(kc.FTBuffTrCol).size(), kc.FTBuffTrCol);
    const auto sent = FakeClock::now;

    FakeClock::now = sent + Bound() / 2;
    Feed(kc, c.before(p));
    FakeClock::now = sent + Bound();
    Feed(kc, c.after(p));
    FakeClock::now += 10 * Bound();
    Feed(kc, Stream(5, kNoise));

    EXPECT_EQ(EventsOf(r), c.events);
    EXPECT_FALSE(env.port.PutClearEvents());
  }
}

TEST_P(ProtocolAnswerBound, NextRequestFromTheTimeOutDelivery) {
  env.port.SetTimeReceiveByte(250);
  int requests = 0;
  rec.afterPacket = [&](const Recorder::Packet&) {
    if (++requests <= 2) k.SendValue(kWeightRequest, 2);
  };
  const Bytes frame = [&] {
    const Stream s = Framed(GetParam(), kWeightRequest);
    return Bytes(s.begin(), s.end());
  }();
  auto sent = Request();

  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    FakeClock::now = sent + Bound() - 1ms;
    Deliver(k, kNoise);
    EXPECT_EQ(rec.packets.size(), static_cast<size_t>(round - 1));

    // A start marker at the bound: the time-out delivery sends the next request, and the byte,
    // which came before that request, is dropped with the rest the port had read.
    FakeClock::now = sent + Bound();
    Deliver(k, 0xFF);
    ASSERT_EQ(rec.packets.size(), static_cast<size_t>(round));
    EXPECT_FALSE(rec.packets.back().find);
    if (round <= 2) {
      EXPECT_EQ(env.Sent(frame.size()), frame);
      EXPECT_TRUE(env.port.PutClearEvents());  // armed for the new request
      EXPECT_EQ(k.doing(), TComKalmir::kIdle);
      EXPECT_EQ(k.ColR(), 0);
    } else {
      // No request this time: the byte is read as the line's next byte.
      EXPECT_FALSE(env.port.PutClearEvents());
      EXPECT_EQ(k.doing(), TComKalmir::kStarted);
      EXPECT_EQ(k.ColR(), 1);
    }
    sent = FakeClock::now;
  }
}

TEST_P(ProtocolAnswerBound, OnlyWhileAnAnswerIsAwaitedAndReported) {
  env.port.SetTimeReceiveByte(250);

  // Held at the bound: nothing is reported; released, the next byte ends the exchange.
  auto sent = Request();
  env.port.SetReadActive(false);
  FakeClock::now = sent + 2 * Bound();
  Feed(k, Stream(5, kNoise));
  EXPECT_EQ(Events(), "");
  EXPECT_TRUE(env.port.PutClearEvents());
  env.port.SetReadActive(true);
  Deliver(k, kNoise);
  EXPECT_EQ(Events(), "T");

  // The owner disarms the clear event: no answer is awaited any more, even once it is armed
  // again by hand.
  sent = Request();
  env.port.SetPutClearEvents(false);
  FakeClock::now = sent + 2 * Bound();
  Deliver(k, kNoise);
  env.port.SetPutClearEvents(true);
  Feed(k, Stream(5, kNoise));
  EXPECT_EQ(Events(), "T");

  // The clear event of a quiet line ended the exchange: the bound is gone with it.
  sent = Request();
  Deliver(k, protocoltest::kClear);
  EXPECT_EQ(Events(), "TT");
  env.port.SetPutClearEvents(true);
  FakeClock::now = sent + 2 * Bound();
  Feed(k, Stream(5, kNoise));
  EXPECT_EQ(Events(), "TT");

  // A request that was not sent starts no bound.
  k.SendValue(kWeightRequest, 0);
  FakeClock::now += 2 * Bound();
  Feed(k, Stream(5, kNoise));
  EXPECT_EQ(Events(), "TT");
}

INSTANTIATE_TEST_SUITE_P(Framed, ProtocolAnswerBound,
                         ::testing::Values(TProtocol::KALMIR, TProtocol::BBS),
                         protocoltest::VariantName);

TEST(ProtocolAnswerBoundMaster, BytesAfterTheBoundStillMakeTheAnswer) {
  PortOnPty env;
  ASSERT_TRUE(env.port.Connected()) << env.port.LastOpenError();
  TComKalmir k;
  Recorder rec;
  k.SetComPort(&env.port);
  k.SetProtocol(TProtocol::P6_43Master);
  k.SetClock(FakeClock::Now);
  rec.Attach(k);
  k.SendValue(Bytes{0x05, 0x10}, 2);
  FakeClock::now +=
      10 * TComKalmir::kAnswerBound * std::chrono::milliseconds(env.port.TimeReceiveByte());
  Feed(k, Bytes(9, kNoise));
  ASSERT_EQ(rec.packets.size(), 1u);
  EXPECT_TRUE(rec.packets[0].find);
  EXPECT_EQ(rec.packets[0].col, 11);
}

}  // namespace

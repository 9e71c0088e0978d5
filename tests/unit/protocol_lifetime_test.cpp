// The protocol component destroyed by its owner's handler, as a window that closes its port and
// is destroyed from inside OnNewPacketRead or OnError destroys it: the component touches nothing
// of itself once the handler returns, the handler finishes its own call, and later deliveries of
// the port go nowhere.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "protocol/ComKalmir.h"
#include "tests/unit/protocol_support.h"

namespace {

using protocoltest::Bytes;
using protocoltest::kClear;
using protocoltest::PortOnPty;
using protocoltest::Stream;

Stream Concat(std::initializer_list<Stream> parts) {
  Stream all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

const Stream kWeightAnswer = {0xFF, 0x05, 0xC3, 0xEF, 0xFF, 0xFF};
const Stream kBbsAnswer = {0xFF, 0x04, 0x05, 0xC3, 0xEF, 0xFF};
const Stream kNine = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9};

struct DestroyCase {
  const char* name;
  TProtocol protocol;
  Bytes request;         // sent first when not empty
  Stream stream;         // ends with the event whose handler destroys the component
  char destroyedBy;      // 'P' OnNewPacketRead, 'E' OnError
  bool overdue = false;  // the stream comes after the answer bound has passed
};

const DestroyCase kDestroyCases[] = {
    {"kalmir_answer", TProtocol::KALMIR, {}, kWeightAnswer, 'P'},
    {"kalmir_time_out", TProtocol::KALMIR, {}, {0xFF, 0x05, kClear}, 'P'},
    {"kalmir_bad_checksum", TProtocol::KALMIR, {}, {0xFF, 0x05, 0xC3, 0xEE, 0xFF, 0xFF}, 'E'},
    {"kalmir_too_long", TProtocol::KALMIR, {}, Concat({{0xFF}, Stream(255, 0x01)}), 'E'},
    {"bbs_answer", TProtocol::BBS, {}, kBbsAnswer, 'P'},
    {"bbs_time_out", TProtocol::BBS, {}, {0xFF, 0x04, kClear}, 'P'},
    {"bbs_bad_checksum", TProtocol::BBS, {}, {0xFF, 0x04, 0x05, 0xC3, 0xEE, 0xFF}, 'E'},
    {"bbs_too_long", TProtocol::BBS, {}, Concat({{0xFF}, Stream(255, 0x01)}), 'E'},
    {"master_data_answer", TProtocol::P6_43Master, {0x05, 0x10}, kNine, 'P'},
    {"master_acknowledgement", TProtocol::P6_43Master, {0x07, 0x20, 0x01}, {0x55}, 'P'},
    {"master_time_out", TProtocol::P6_43Master, {0x05, 0x10}, {0x01, kClear}, 'P'},
    {"slave_data_answer", TProtocol::P6_43Slave, {}, Concat({{0x10}, kNine}), 'P'},
    {"kalmir_answer_overdue_time_out", TProtocol::KALMIR, {0x05, 0xC3}, {0x55}, 'P', true},
    {"bbs_answer_overdue_time_out", TProtocol::BBS, {0x05, 0xC3}, {0x55}, 'P', true},
};

// What the owner's handlers saw. The component is made on the heap, as a window's member is.
struct Owner {
  TComKalmir* k = new TComKalmir;
  std::string events;     // 'P' packet, 'E' error, in order
  bool finished = false;  // the destroying handler went on after the destruction
  ~Owner() { delete k; }

  void HandleEvent(char event, char destroyedBy) {
    events += event;
    if (event != destroyedBy || k == nullptr) return;
    delete k;
    k = nullptr;
  }
};

// Delivers items as the port does: through the handler the component installed in it.
void DeliverThroughPort(TComPort& port, const Stream& items) {
  std::array<uint8_t, 255> buffer{};
  for (int item : items) {
    if (item == kClear) {
      port.OnReadPacket()(buffer, 0, 0);
    } else {
      buffer[0] = static_cast<uint8_t>(item);
      port.OnReadPacket()(buffer, 1, 0);
    }
  }
}

TEST(ProtocolLifetime, HandlerDestroysTheComponent) {
  PortOnPty env;
  ASSERT_TRUE(env.port.Connected()) << env.port.LastOpenError();
  for (const auto& c : kDestroyCases) {
    SCOPED_TRACE(c.name);
    Owner owner;
    owner.k->SetComPort(&env.port);
    owner.k->SetProtocol(c.protocol);
    owner.k->SetClock(protocoltest::FakeClock::Now);
    // The handlers use what they captured after the component, which holds them, is gone.
    owner.k->SetOnNewPacketRead(
        [&owner, by = c.destroyedBy](std::span<const uint8_t>, uint8_t, bool) {
          owner.HandleEvent('P', by);
          if (owner.k == nullptr) owner.finished = true;
        });
    owner.k->SetOnError([&owner, by = c.destroyedBy](uint8_t) {
      owner.HandleEvent('E', by);
      if (owner.k == nullptr) owner.finished = true;
    });
    env.port.SetReadActive(true);
    if (!c.request.empty()) owner.k->SendValue(c.request, static_cast<uint8_t>(c.request.size()));
    if (c.overdue) protocoltest::FakeClock::now += std::chrono::hours(24);

    DeliverThroughPort(env.port, c.stream);

    EXPECT_EQ(owner.k, nullptr);
    EXPECT_EQ(owner.events, std::string(1, c.destroyedBy));
    EXPECT_TRUE(owner.finished);
    // The port outlives the component: what it delivers next reaches nobody.
    DeliverThroughPort(env.port, Concat({kWeightAnswer, kBbsAnswer, {kClear}}));
    EXPECT_EQ(owner.events.size(), 1u);
    env.port.SetReadActive(false);
  }
}

}  // namespace

// The simulator against the real protocol component on a real port: its answers are accepted
// as the windows need them, and each fault reaches the component as it promises (an answer, an
// error and the time-out delivery, or the time-out delivery alone). The simulator's account of
// each request matches what the component saw.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "comport/ComPort.h"
#include "protocol/ComKalmir.h"
#include "protocol/Frames.h"
#include "tests/support/TestMainThread.h"
#include "tools/kalmir-sim/KalmirSim.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using kalmir::KalmirSim;
using kalmir::SimFault;
using kalmir::SimOptions;

constexpr auto kDeadline = 10s;
constexpr int kComNumber = 18;

Bytes WithCrc(Bytes payload) {
  payload.push_back(kalmir::PayloadCrc8(payload));
  return payload;
}

// A started simulator, and a port with its protocol component opened on it. Events are kept
// as a string: 'P' an answer, 'T' the time-out delivery, '1'/'3' an error code.
class SimAndComponent {
 public:
  SimAndComponent(SimOptions o, uint32_t time_receive_byte) : sim(std::move(o)) {
    std::string error;
    started = sim.Start(&error);
    EXPECT_TRUE(started) << error;
    if (!started) return;
    const std::string var = "QUILLET_COM" + std::to_string(kComNumber);
    ::setenv(var.c_str(), sim.SlavePath().c_str(), 1);
    port.SetComNumber(kComNumber);
    port.ComProp().SetBaudRate(TBaudRate::br19200);
    port.ComProp().SetByteSize(TByteSize::bs8);
    port.SetTimeReceiveByte(time_receive_byte);
    port.SetMainThread(main);
    port.Open();
    EXPECT_TRUE(port.Connected()) << port.LastOpenError();
    k.SetComPort(&port);
    k.SetProtocol(TProtocol::KALMIR);
    k.SetOnNewPacketRead([this](std::span<const uint8_t> Value, uint8_t ColByte, bool Find) {
      events += Find ? 'P' : 'T';
      answers.emplace_back(Value.begin(), Value.begin() + ColByte);
      if (next) next();
    });
    k.SetOnError([this](uint8_t code) { events += static_cast<char>('0' + code); });
  }
  ~SimAndComponent() {
    main->Shutdown();
    port.Close();
    sim.Stop();
  }

  void Send(const Bytes& payload) { k.SendValue(payload, static_cast<uint8_t>(payload.size())); }
  bool PumpUntil(const std::function<bool()>& pred) { return main->PumpUntil(pred, kDeadline); }

  KalmirSim sim;
  bool started = false;
  std::shared_ptr<testsupport::TestMainThread> main =
      std::make_shared<testsupport::TestMainThread>();
  TComPort port;
  TComKalmir k;
  std::string events;
  std::vector<Bytes> answers;  // Value[0..ColByte-1] of each delivery
  std::function<void()> next;  // run at each delivery, after it was recorded
};

struct Exchange {
  Bytes request;        // payload handed to SendValue
  Bytes request_frame;  // what the terminal must have received
  Bytes answer;         // Value[0..ColByte-1]: answer bytes and checksum
};

struct ExampleCase {
  const char* name;
  uint8_t net;
  std::vector<Exchange> exchanges;
};

void PrintTo(const ExampleCase& c, std::ostream* os) { *os << c.name; }

class SimExamples : public ::testing::TestWithParam<ExampleCase> {};

TEST_P(SimExamples, TheComponentAcceptsTheAnswers) {
  const ExampleCase& c = GetParam();
  SimOptions o;
  o.net = c.net;
  o.weight.value = 12345;
  o.weight.decimals = 2;
  o.indicator.text = "123.4";
  o.indicator.lamps = 0x05;
  o.io.inputs = {0x01, 0x00, 0x00, 0x80};
  SimAndComponent t(o, 2000);
  ASSERT_TRUE(t.started && t.port.Connected());

  // Each answer sends the next request from inside the handler, as the windows do.
  size_t sent = 1;
  t.next = [&] {
    if (sent < c.exchanges.size()) t.Send(c.exchanges[sent++].request);
  };
  t.Send(c.exchanges[0].request);
  t.port.SetReadActive(true);
  ASSERT_TRUE(t.PumpUntil([&] { return t.answers.size() == c.exchanges.size(); })) << t.events;

  EXPECT_EQ(t.events, std::string(c.exchanges.size(), 'P'));
  const auto captured = t.sim.Captured();
  ASSERT_EQ(captured.size(), c.exchanges.size());
  for (size_t i = 0; i < c.exchanges.size(); ++i) {
    EXPECT_EQ(captured[i].bytes, c.exchanges[i].request_frame) << i;
    EXPECT_EQ(t.answers[i], c.exchanges[i].answer) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, SimExamples,
    ::testing::Values(
        ExampleCase{"Weight", 5,
                    {{{0x05, 0xC3}, {0xFF, 0x05, 0xC3, 0xEF, 0xFF, 0xFF},
                      WithCrc({0x05, 0xC3, 0x45, 0x23, 0x01, 0x02})}}},
        ExampleCase{"Indicator", 1,
                    {{{0x01, 0xC6}, {0xFF, 0x01, 0xC6, 0x47, 0xFF, 0xFF},
                      WithCrc({0x01, 0xC6, 0x31, 0x32, 0x33, 0x2E, 0x34, 0x05})}}},
        ExampleCase{"Inputs", 5,
                    {{{0x05, 0xC4}, {0xFF, 0x05, 0xC4, 0x99, 0xFF, 0xFF},
                      {0x05, 0xC4, 0x01, 0x00, 0x00, 0x80, 0x9F}}}},
        ExampleCase{"OutputWriteThenReadBack", 5,
                    {{{0x01, 0xD0, 0x00, 0x00, 0x81, 0x00},
                      {0xFF, 0x01, 0xD0, 0x00, 0x00, 0x81, 0x00, 0xDA, 0xFF, 0xFF},
                      WithCrc({0x05, 0xD0})},
                     {{0x05, 0xC5}, kalmir::BuildStuffedFrame(Bytes{0x05, 0xC5}),
                      WithCrc({0x05, 0xC5, 0x00, 0x00, 0x81, 0x00})}}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Faults as the component sees them ----

struct FaultCase {
  SimFault fault;
  std::string events;  // what the component reports for one request
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << kalmir::SimFaultName(c.fault) << " -> " << c.events;
}

class SimFaultAtComponent : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SimFaultAtComponent, ReportsWhatTheFaultPromises) {
  const FaultCase& c = GetParam();
  SimOptions o;
  o.net = 5;
  o.faults.kind = c.fault;
  o.faults.delay = 1000ms;  // well past the time-out: the answer comes after the time-out delivery
  o.faults.split_gap = 30ms;
  o.faults.reconnect_after = 0ms;
  SimAndComponent t(o, 300);
  ASSERT_TRUE(t.started && t.port.Connected());

  t.Send({0x05, 0xC3});
  t.port.SetReadActive(true);
  ASSERT_TRUE(t.PumpUntil([&] { return t.events.size() >= c.events.size(); })) << t.events;
  EXPECT_EQ(t.events, c.events);
  ASSERT_TRUE(t.sim.WaitForRequests(1, kDeadline));
  const auto records = t.sim.Exchanges();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].fault, c.fault);
  EXPECT_EQ(records[0].answered, c.events.find('P') != std::string::npos);
  if (records[0].answered) {
    EXPECT_EQ(t.answers.back(), WithCrc({0x05, 0xC3, 0x45, 0x23, 0x01, 0x02}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SimFaultAtComponent,
    ::testing::Values(FaultCase{SimFault::None, "P"}, FaultCase{SimFault::NoAnswer, "T"},
                      FaultCase{SimFault::BadChecksum, "3T"}, FaultCase{SimFault::Truncated, "T"},
                      FaultCase{SimFault::GarbageBefore, "P"}, FaultCase{SimFault::Split, "P"},
                      FaultCase{SimFault::Flood, "1T"}, FaultCase{SimFault::Delay, "TP"},
                      FaultCase{SimFault::Hangup, "T"}),
    [](const auto& p) {
      std::string name = kalmir::SimFaultName(p.param.fault);
      std::erase(name, '-');
      return name;
    });

// A polling cycle through every fault in turn: per request, the simulator's account (a valid
// answer sent or not) is what the component made of it (an answer or the time-out delivery).
TEST(SimFaultCycle, TheAccountPerRequestMatchesTheComponent) {
  SimOptions o;
  o.net = 5;
  o.faults.every = 2;
  o.faults.cycle = {SimFault::NoAnswer, SimFault::BadChecksum, SimFault::Truncated,
                    SimFault::GarbageBefore, SimFault::Delay, SimFault::Split, SimFault::Flood};
  o.faults.delay = 50ms;  // within the time-out: a slow but valid answer
  o.faults.split_gap = 20ms;
  o.faults.flood_bytes = 600;
  SimAndComponent t(o, 300);
  ASSERT_TRUE(t.started && t.port.Connected());

  constexpr size_t kRequests = 14;
  size_t sent = 1;
  t.next = [&] {
    if (sent < kRequests) {
      ++sent;
      t.Send({0x05, 0xC3});
    }
  };
  t.Send({0x05, 0xC3});
  t.port.SetReadActive(true);
  ASSERT_TRUE(t.PumpUntil([&] { return t.answers.size() == kRequests; })) << t.events;
  ASSERT_TRUE(t.sim.WaitForRequests(kRequests, kDeadline));

  const auto records = t.sim.Exchanges();
  ASSERT_EQ(records.size(), kRequests);
  std::string expected;
  std::string seen;
  size_t errors = 0;
  for (const auto& r : records) {
    expected += r.answered ? 'P' : 'T';
    errors += r.fault == SimFault::BadChecksum || r.fault == SimFault::Flood;
  }
  for (char e : t.events) {
    if (e == 'P' || e == 'T') seen += e;
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(t.events.size() - seen.size(), errors) << t.events;
  EXPECT_EQ(t.sim.Counters().answers, static_cast<uint64_t>(std::count(seen.begin(), seen.end(), 'P')));
  EXPECT_EQ(records[13].fault, SimFault::Flood);  // every second request, seven kinds in turn
}

}  // namespace

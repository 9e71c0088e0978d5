// The simulator on its pty, talked to byte by byte from the far end: which requests it answers
// and with what, what each fault puts on the wire, the per-request accounting, the capture,
// the link, and the pty's life (closing and reopening by the program, hang-up, reconnect).

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "protocol/Frames.h"
#include "tests/support/SimTestClient.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"
#include "tools/kalmir-sim/KalmirSim.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using kalmir::KalmirSim;
using kalmir::SimFault;
using kalmir::SimOptions;
using testsupport::SimTestClient;

using testsupport::TempDir;

constexpr auto kDeadline = 5s;

// Everything but the network number stays at the SimOptions defaults, and many tests rest on
// those: an RX-47 showing 123.45, four input modules at zero and no fault. A changed default shows
// up here as wrong expected bytes, not as a compile error.
SimOptions Terminal(uint8_t net) {
  SimOptions o;
  o.net = net;
  return o;
}

// Starts a simulator and opens the far end on it.
struct SimOnPty {
  // The client exists only when Start succeeded, so each test asserts started before it touches
  // client, which is null otherwise. It opens DevicePath, which is the link when the options name
  // one.
  explicit SimOnPty(SimOptions o) : sim(std::move(o)) {
    std::string error;
    started = sim.Start(&error);
    EXPECT_TRUE(started) << error;
    if (started) client = std::make_unique<SimTestClient>(sim.DevicePath());
  }
  // Sends the request and returns the next frame that comes back, if any.
  std::optional<kalmir::RequestParser::Frame> Ask(const Bytes& payload) {
    // A failed send is only recorded, and the read still runs, so the caller then waits for up to
    // kDeadline and gets nullopt.
    EXPECT_TRUE(client->SendRequest(payload));
    return client->ReadFrame(kDeadline);
  }
  // Members are destroyed in reverse order, so the far end goes first and the simulator after it.
  KalmirSim sim;
  bool started = false;
  std::unique_ptr<SimTestClient> client;
};

// ---- What the terminal answers ----

struct Step {
  Bytes request_frame;  // as the windows put it on the wire
  Bytes answer_frame;   // what must come back, byte for byte
};

TEST(SimAnswers, TheExampleExchangesByteForByte) {
  SimOptions o = Terminal(5);
  o.weight.value = 12345;
  o.weight.decimals = 2;
  o.io.inputs = {0x01, 0x00, 0x00, 0x80};
  SimOnPty t(o);
  ASSERT_TRUE(t.started);

  // Wraps a payload in the start marker, its checksum and the two end markers: 05 C3 becomes FF 05
  // C3 EF FF FF. An FF inside the payload goes out as FF FE.
  auto frame = [](const Bytes& payload) { return kalmir::BuildStuffedFrame(payload); };
  // The steps run in order on one simulator: the fourth reads back the outputs that the third
  // wrote. The weight travels as pairs of decimal digits, lowest pair first, then the number of
  // decimals, so 12345 with 2 decimals is 45 23 01 02.
  const Step steps[] = {
      // Weight 123.45: bytes 2..5 = 45 23 01 02.
      {{0xFF, 0x05, 0xC3, 0xEF, 0xFF, 0xFF}, frame({0x05, 0xC3, 0x45, 0x23, 0x01, 0x02})},
      // Inputs of four modules, given literally.
      {{0xFF, 0x05, 0xC4, 0x99, 0xFF, 0xFF},
       {0xFF, 0x05, 0xC4, 0x01, 0x00, 0x00, 0x80, 0x9F, 0xFF, 0xFF}},
      // Output write: first byte 01 whatever the network number; the answer carries ours.
      {{0xFF, 0x01, 0xD0, 0x00, 0x00, 0x81, 0x00, 0xDA, 0xFF, 0xFF}, frame({0x05, 0xD0})},
      // The read-back reports what was written.
      {frame({0x05, 0xC5}), frame({0x05, 0xC5, 0x00, 0x00, 0x81, 0x00})},
      // RX-47 answers the indicator request: the weight text by default, and the lamp byte.
      {frame({0x05, 0xC6}), frame({0x05, 0xC6, '1', '2', '3', '.', '4', '5', 0x04})},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(kalmir::HexBytes(s.request_frame));
    ASSERT_TRUE(t.client->Write(s.request_frame));
    // ReadUntilTail hands back all it read up to and including the expected tail, so a stray byte
    // ahead of the answer breaks the equality as well.
    EXPECT_EQ(t.client->ReadUntilTail(s.answer_frame, kDeadline), s.answer_frame);
  }
  EXPECT_EQ(t.sim.Outputs(), (Bytes{0x00, 0x00, 0x81, 0x00}));

  // Indicator text and lamps as set: 01 C6 31 32 33 2E 34 05 on network 1.
  t.sim.SetNet(1);
  // From here the indicator shows this text instead of the one made from the weight, and 05
  // replaces the default lamp byte 04.
  t.sim.SetIndicator("123.4", 0x05);
  const Bytes indicator = {0x01, 0xC6, 0x31, 0x32, 0x33, 0x2E, 0x34, 0x05};
  ASSERT_TRUE(t.client->Write(Bytes{0xFF, 0x01, 0xC6, 0x47, 0xFF, 0xFF}));
  EXPECT_EQ(t.client->ReadUntilTail(frame(indicator), kDeadline), frame(indicator));

  // Five steps and the indicator request make six. The wait comes before the counters are read, so
  // that they are compared only once the last request has been booked.
  ASSERT_TRUE(t.sim.WaitForRequests(6, kDeadline));
  const auto c = t.sim.Counters();
  EXPECT_EQ(c.frames, 6u);
  EXPECT_EQ(c.requests, 6u);
  EXPECT_EQ(c.answers, 6u);
}

// One request to a terminal with number 7. Whether answer_payload is set also gives the expected
// for_us and answered flags of the record.
struct WhoCase {
  const char* name;
  kalmir::SimType type;
  Bytes request_frame;
  std::optional<Bytes> answer_payload;  // nullopt: no answer
};

TEST(SimAnswers, AnswersOnlyWhatItsTypeAndNumberAnswer) {
  using kalmir::SimType;
  // In the last case the number itself is FF and goes out as FF FE. The simulator must still take
  // the whole as one frame, which the record's raw bytes confirm, and stay silent because the
  // number is not 7.
  const WhoCase cases[] = {
      {"other network", SimType::RX47, kalmir::BuildStuffedFrame(Bytes{0x06, 0xC3}), std::nullopt},
      {"bad checksum", SimType::RX47, {0xFF, 0x07, 0xC3, 0x00, 0xFF, 0xFF}, std::nullopt},
      {"unknown command", SimType::RX47, kalmir::BuildStuffedFrame(Bytes{0x07, 0xA1}), std::nullopt},
      {"no command", SimType::RX47, kalmir::BuildStuffedFrame(Bytes{0x07}), std::nullopt},
      {"RX-12/19 has no indicator", SimType::RX1219, kalmir::BuildStuffedFrame(Bytes{0x07, 0xC6}),
       std::nullopt},
      {"RX-12/19 reports one module", SimType::RX1219,
       kalmir::BuildStuffedFrame(Bytes{0x07, 0xC4}), Bytes{0x07, 0xC4, 0x3C}},
      {"RX-47 reports its modules", SimType::RX47, kalmir::BuildStuffedFrame(Bytes{0x07, 0xC4}),
       Bytes{0x07, 0xC4, 0x3C, 0x00, 0x00}},
      {"output write to anyone", SimType::RX1219,
       kalmir::BuildStuffedFrame(Bytes{0x01, 0xD0, 0x40}), Bytes{0x07, 0xD0}},
      {"network FF escaped", SimType::RX47, kalmir::BuildStuffedFrame(Bytes{0xFF, 0xC3}),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimOptions o = Terminal(7);
    o.type = c.type;
    // Three modules but one input byte: the RX-47 fills the rest with zeros and answers 3C 00 00,
    // while the RX-12/19 sends a single byte whatever this count says.
    o.io.modules = 3;
    o.io.inputs = {0x3C};
    SimOnPty t(o);
    ASSERT_TRUE(t.started);
    ASSERT_TRUE(t.client->Write(c.request_frame));
    // Waits for the frame and not for an answer, since the silent cases have none to wait for.
    ASSERT_TRUE(t.sim.WaitForFrames(1, kDeadline));
    // A probe after it: the first frame back answers the case, or else the probe.
    const Bytes probe = {0x07, 0xC3};
    // No case expects an answer that begins with 07 C3, so the first frame back tells clearly
    // whether the case was answered or the probe was.
    const auto first = t.Ask(probe);
    ASSERT_TRUE(first.has_value());
    if (c.answer_payload) {
      EXPECT_EQ(first->payload, *c.answer_payload);
      EXPECT_TRUE(first->checksum_ok);
    } else {
      EXPECT_EQ(Bytes(first->payload.begin(), first->payload.begin() + 2), probe);
    }
    ASSERT_TRUE(t.sim.WaitForFrames(2, kDeadline));
    // Frames that get no answer are recorded too, so there are two records in either case: the
    // request under test, then the probe.
    const auto records = t.sim.Exchanges();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].for_us, c.answer_payload.has_value());
    EXPECT_EQ(records[0].answered, c.answer_payload.has_value());
    // The record keeps the frame as it came over the wire, with markers, escapes and checksum.
    EXPECT_EQ(records[0].frame, c.request_frame);
  }
}

TEST(SimAnswers, WeightRampAndInputPatternsMove) {
  SimOptions o = Terminal(1);
  o.weight.value = 100000;
  o.weight.ramp = true;
  o.weight.ramp_period = 200ms;
  o.io.modules = 2;
  o.io.pattern = kalmir::SimInputPattern::Walk;  // one step per input answer
  SimOnPty t(o);
  ASSERT_TRUE(t.started);

  // The walking input: bit 0 of module 1, bit 1, ... on to module 2 and round again.
  for (int i = 0; i < 18; ++i) {
    const auto a = t.Ask({0x01, 0xC4});
    ASSERT_TRUE(a.has_value());
    Bytes want = {0x01, 0xC4, 0x00, 0x00};
    // Byte 2 is module 1 and byte 3 is module 2. For i = 9, (9 % 16) / 8 = 1 picks byte 3 and 1 <<
    // 1 gives 02; for i = 16 the walk is back at byte 2 with 01. The pattern steps once per
    // answer, so one more input request before or inside this loop would shift every expected
    // value.
    want[2 + (i % 16) / 8] = static_cast<uint8_t>(1u << (i % 8));
    EXPECT_EQ(a->payload, want) << i;
  }
  // Setting the inputs ends the walk: the next answer carries exactly these two bytes.
  t.sim.SetInputs({0x12, 0x34});
  EXPECT_EQ(t.Ask({0x01, 0xC4})->payload, (Bytes{0x01, 0xC4, 0x12, 0x34}));

  // The ramping weight takes different values over time, never above the one set.
  std::set<Bytes> seen;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        // Each poll is a request of its own, and the test ends as soon as three different weights
        // have been seen. A missing or short answer just means another try until the deadline.
        const auto a = t.Ask({0x01, 0xC3});
        if (!a || a->payload.size() != 6) return false;
        // Byte 4 holds the two highest digits: 100000 goes out as 00 00 10, so anything above 10
        // here would be a weight over the one set.
        EXPECT_LE(a->payload[4], 0x10);
        seen.insert(Bytes(a->payload.begin() + 2, a->payload.end()));
        return seen.size() >= 3;
      },
      kDeadline));
}

// ---- The line: echo and several terminals ----

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct EchoCase {
  const char* name;
  // Each write, and exactly what the line gives back after it (before the next write).
  std::vector<std::pair<Bytes, Bytes>> steps;
};

TEST(SimLine, EchoGivesBackEveryByteAsItComesAndTheAnswerAfterTheWholeRequest) {
  auto frame = [](const Bytes& payload) { return kalmir::BuildStuffedFrame(payload); };
  const Bytes weight = frame({0x05, 0xC3});
  const Bytes weight_answer = frame({0x05, 0xC3, 0x45, 0x23, 0x01, 0x02});
  const Bytes inputs = frame({0x05, 0xC4});
  const Bytes inputs_answer = frame({0x05, 0xC4, 0x00, 0x00, 0x00, 0x00});
  // An output write with FF in it: sent as FF FE.
  const Bytes write = frame({0x05, 0xD0, 0xFF, 0x00});
  const Bytes write_answer = frame({0x05, 0xD0});
  // The frame is FF 05 D0 FF FE and so on. These checks make sure that cutting it after four
  // bytes, as a case below does, really falls between FF and FE.
  ASSERT_EQ(write[3], 0xFF);
  ASSERT_EQ(write[4], 0xFE);
  // head and tail with the same n cut a frame in two without losing a byte; n must not exceed the
  // frame's size.
  auto head = [](const Bytes& b, size_t n) {
    return Bytes(b.begin(), b.begin() + static_cast<long>(n));
  };
  auto tail = [](const Bytes& b, size_t n) {
    return Bytes(b.begin() + static_cast<long>(n), b.end());
  };

  // In each step the answer is expected right behind the byte that completes its request, not
  // behind the whole write. Two requests in one write therefore give request, answer, request,
  // answer.
  const EchoCase cases[] = {
      {"whole request", {{weight, Cat({weight, weight_answer})}}},
      {"one byte at a time",
       {{{0xFF}, {0xFF}},
        {{0x05}, {0x05}},
        {{0xC3}, {0xC3}},
        {{0xEF}, {0xEF}},
        {{0xFF}, {0xFF}},
        {{0xFF}, Cat({{0xFF}, weight_answer})}}},
      {"split inside FF FE",
       {{head(write, 4), head(write, 4)}, {tail(write, 4), Cat({tail(write, 4), write_answer})}}},
      {"split between the end markers",
       {{head(weight, 5), head(weight, 5)},
        {tail(weight, 5), Cat({tail(weight, 5), weight_answer})}}},
      {"two requests in one write",
       {{Cat({weight, inputs}), Cat({weight, weight_answer, inputs, inputs_answer})}}},
      {"the end of one request with the start of the next",
       {{head(weight, 3), head(weight, 3)},
        {Cat({tail(weight, 3), head(inputs, 2)}),
         Cat({tail(weight, 3), weight_answer, head(inputs, 2)})},
        {tail(inputs, 2), Cat({tail(inputs, 2), inputs_answer})}}},
      {"stray bytes, another number, a bad checksum: echo only",
       {{Cat({{0x12, 0x34}, frame({0x06, 0xC3}), {0xFF, 0x05, 0xC3, 0x00, 0xFF, 0xFF}}),
         Cat({{0x12, 0x34}, frame({0x06, 0xC3}), {0xFF, 0x05, 0xC3, 0x00, 0xFF, 0xFF}})}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimOptions o = Terminal(5);
    o.echo = true;
    SimOnPty t(o);
    ASSERT_TRUE(t.started);
    // Counts the bytes sent, to be compared with the echoed counter at the end; answers must not
    // be counted there.
    size_t written = 0;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const auto& [out, back] = c.steps[i];
      SCOPED_TRACE(i);
      ASSERT_TRUE(t.client->Write(out));
      written += out.size();
      // Reading stops by length alone, and the comparison after it is exact. Surplus bytes that
      // arrive later turn up in the next step's read or in the probe's. Both sides are compared as
      // hex text so that a failure prints readably.
      const Bytes got =
          t.client->ReadUntil([&](const Bytes& b) { return b.size() >= back.size(); }, kDeadline);
      ASSERT_EQ(kalmir::HexBytes(got), kalmir::HexBytes(back));
    }
    // Nothing more follows: the next thing back is a probe's echo and answer.
    ASSERT_TRUE(t.client->Write(inputs));
    const Bytes probe = Cat({inputs, inputs_answer});
    EXPECT_EQ(kalmir::HexBytes(t.client->ReadUntil(
                  [&](const Bytes& b) { return b.size() >= probe.size(); }, kDeadline)),
              kalmir::HexBytes(probe));
    EXPECT_EQ(t.sim.Counters().echoed, written + inputs.size());
  }
}

TEST(SimLine, SeveralTerminalsOnOneLineEachAnswerTheirOwnNumber) {
  // The terminal described by the options themselves, number 0, is the first on the line; those in
  // others come after it.
  SimOptions o = Terminal(0);
  kalmir::SimTerminal five;
  five.net = 5;
  five.weight.value = 1250;
  five.weight.decimals = 1;
  kalmir::SimTerminal seven;
  seven.net = 7;
  seven.type = kalmir::SimType::RX1219;
  // A negative weight sends its digits without a sign and sets the top bit of the last byte: -3
  // with no decimals is 03 00 00 80.
  seven.weight.value = -3;
  seven.weight.decimals = 0;
  o.others = {five, seven};
  SimOnPty t(o);
  ASSERT_TRUE(t.started);

  struct LineCase {
    const char* name;
    Bytes request;
    std::optional<Bytes> answer;  // nullopt: silence
  };
  // The order matters, as all cases share one simulator: the write of 81 to terminal 5 is read
  // back by the next case, and the final checks on Outputs see what both writes left behind.
  const LineCase cases[] = {
      {"first terminal", Bytes{0x00, 0xC3}, Bytes{0x00, 0xC3, 0x45, 0x23, 0x01, 0x02}},
      {"its own weight", Bytes{0x05, 0xC3}, Bytes{0x05, 0xC3, 0x50, 0x12, 0x00, 0x01}},
      {"its own weight and type", Bytes{0x07, 0xC3}, Bytes{0x07, 0xC3, 0x03, 0x00, 0x00, 0x80}},
      {"the indicator shows its own weight", Bytes{0x05, 0xC6},
       Bytes{0x05, 0xC6, '1', '2', '5', '.', '0', 0x04}},
      {"an RX-12/19 has no indicator", Bytes{0x07, 0xC6}, std::nullopt},
      {"a number nobody has", Bytes{0x03, 0xC3}, std::nullopt},
      {"an output write to one of them", Bytes{0x05, 0xD0, 0x81}, Bytes{0x05, 0xD0}},
      {"which keeps it", Bytes{0x05, 0xC5}, Bytes{0x05, 0xC5, 0x81, 0x00, 0x00, 0x00}},
      {"while the others keep theirs", Bytes{0x00, 0xC5},
       Bytes{0x00, 0xC5, 0x00, 0x00, 0x00, 0x00}},
      {"an output write to a number nobody has: the first terminal", Bytes{0x01, 0xD0, 0x42},
       Bytes{0x00, 0xD0}},
  };
  // A running total for the whole test, because the simulator is not restarted between cases: each
  // case adds two frames, its own and the probe.
  uint64_t frames = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(t.client->SendRequest(c.request));
    ASSERT_TRUE(t.sim.WaitForFrames(++frames, kDeadline));
    // A probe after it: the first frame back answers the case, or else the probe.
    const Bytes probe = {0x07, 0xC4};
    ASSERT_TRUE(t.client->SendRequest(probe));
    ++frames;
    const auto first = t.client->ReadFrame(kDeadline);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->checksum_ok);
    if (c.answer) {
      EXPECT_EQ(kalmir::HexBytes(first->payload), kalmir::HexBytes(*c.answer));
      // The probe's answer is still on its way and has to be taken off the line here, or the next
      // case would read it as its own first frame.
      const auto probe_answer = t.client->ReadFrame(kDeadline);
      ASSERT_TRUE(probe_answer.has_value());
      EXPECT_EQ(Bytes(probe_answer->payload.begin(), probe_answer->payload.begin() + 2), probe);
    } else {
      EXPECT_EQ(Bytes(first->payload.begin(), first->payload.begin() + 2), probe);
    }
    ASSERT_TRUE(t.sim.WaitForFrames(frames, kDeadline));
    const auto records = t.sim.Exchanges();
    // The records also pile up over the cases. The last one is the probe's, so the case's is the
    // one before it.
    const auto& record = records[records.size() - 2];
    EXPECT_EQ(record.for_us, c.answer.has_value());
    if (c.answer) {
      // The record names the terminal that answered, not the number asked for: the write to number
      // 1 is booked under 0.
      EXPECT_EQ(record.net, (*c.answer)[0]);
    }
  }
  EXPECT_EQ(t.sim.Outputs(5), (Bytes{0x81, 0x00, 0x00, 0x00}));
  EXPECT_EQ(t.sim.Outputs(), (Bytes{0x42, 0x00, 0x00, 0x00}));
  EXPECT_EQ(t.sim.Outputs(0), t.sim.Outputs());
  // An RX-12/19 keeps a single output byte, where the RX-47 terminals keep four; a number that
  // nobody has gives an empty list.
  EXPECT_EQ(t.sim.Outputs(7), (Bytes{0x00}));
  EXPECT_TRUE(t.sim.Outputs(3).empty());
}

// ---- Faults ----

struct FaultCase {
  SimFault fault;
  // Checks what came before the probe's answer.
  std::function<void(const Bytes& before, const Bytes& valid)> check;
};

TEST(SimFaults, EachFaultPutsOnTheWireWhatItPromises) {
  const Bytes request = {0x05, 0xC3};
  const Bytes answer = {0x05, 0xC3, 0x45, 0x23, 0x01, 0x02};
  const FaultCase cases[] = {
      {SimFault::None, [](const Bytes& b, const Bytes& v) { EXPECT_EQ(b, v); }},
      {SimFault::NoAnswer, [](const Bytes& b, const Bytes&) { EXPECT_TRUE(b.empty()); }},
      {SimFault::BadChecksum,
       [&](const Bytes& b, const Bytes&) {
         kalmir::RequestParser p;
         kalmir::RequestParser::Frame f;
         bool got = false;
         // Feed stands on the left of the || so that it runs for each byte even after a frame was
         // found; the other way round the parser would stop being fed.
         for (uint8_t x : b) got = p.Feed(x, &f) || got;
         ASSERT_TRUE(got);
         EXPECT_FALSE(f.checksum_ok);
         EXPECT_EQ(f.payload, answer);
         // The frame's raw bytes equal everything received, so nothing was sent before or after
         // it.
         EXPECT_EQ(f.raw, b);
       }},
      {SimFault::Truncated,
       [](const Bytes& b, const Bytes& v) {
         ASSERT_FALSE(b.empty());
         // At least two bytes are missing, which is both end markers or more.
         EXPECT_LT(b.size(), v.size() - 1);  // the end marker never comes
         EXPECT_TRUE(std::equal(b.begin(), b.end(), v.begin()));
       }},
      {SimFault::GarbageBefore,
       [](const Bytes& b, const Bytes& v) {
         ASSERT_EQ(b.size(), v.size() + 8);
         EXPECT_TRUE(std::equal(v.begin(), v.end(), b.begin() + 8));
         EXPECT_EQ(std::count(b.begin(), b.begin() + 8, 0xFF), 0);  // no start marker in it
       }},
      {SimFault::Delay, [](const Bytes& b, const Bytes& v) { EXPECT_EQ(b, v); }},
      {SimFault::Split, [](const Bytes& b, const Bytes& v) { EXPECT_EQ(b, v); }},
      {SimFault::Flood,
       [](const Bytes& b, const Bytes&) {
         ASSERT_EQ(b.size(), 300u);
         EXPECT_EQ(b[0], 0xFF);
         EXPECT_EQ(std::count(b.begin() + 1, b.end(), 0xFF), 0);  // no end marker ever
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kalmir::SimFaultName(c.fault));
    SimOptions o = Terminal(5);
    o.faults.kind = c.fault;
    o.faults.delay = 150ms;
    o.faults.flood_bytes = 300;
    o.faults.split_gap = 30ms;
    SimOnPty t(o);
    ASSERT_TRUE(t.started);
    // The two times can only bound the handling from below: a loaded machine makes the span
    // longer, so the checks on it at the end of the loop do not fail by chance.
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(t.client->SendRequest(request));
    // The fault must have been played out before ClearFaults, or the request could be answered
    // without it. Clearing it then keeps the probe's answer whole.
    ASSERT_TRUE(t.sim.WaitForRequests(1, kDeadline));
    const auto handled = std::chrono::steady_clock::now();
    t.sim.ClearFaults();
    // The answer to a probe (another request) marks the end of what the fault produced.
    const Bytes probe_answer =
        kalmir::BuildStuffedFrame(Bytes{0x05, 0xC4, 0x00, 0x00, 0x00, 0x00});
    ASSERT_TRUE(t.client->SendRequest(Bytes{0x05, 0xC4}));
    Bytes got = t.client->ReadUntilTail(probe_answer, kDeadline);
    ASSERT_GE(got.size(), probe_answer.size());
    // Whatever precedes the probe's answer is what the fault left on the wire; for NoAnswer this
    // is empty.
    const Bytes before(got.begin(), got.end() - static_cast<long>(probe_answer.size()));
    c.check(before, kalmir::BuildStuffedFrame(answer));

    ASSERT_TRUE(t.sim.WaitForRequests(2, kDeadline));
    const auto records = t.sim.Exchanges();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].fault, c.fault);
    EXPECT_TRUE(records[0].handled);
    // The flag means that a valid answer went out: true for a late, split or garbage-led one,
    // false for a broken or missing one, although reply holds the bytes sent in either case.
    EXPECT_EQ(records[0].answered, kalmir::SimFaultKeepsAnswer(c.fault));
    EXPECT_EQ(records[0].reply, before);
    EXPECT_EQ(records[1].fault, SimFault::None);
    EXPECT_TRUE(records[1].answered);
    const auto counters = t.sim.Counters();
    // The probe is booked under None. In the None case that makes two requests of the same kind,
    // and otherwise one of each.
    EXPECT_EQ(counters.Faulted(c.fault), c.fault == SimFault::None ? 2u : 1u);
    EXPECT_EQ(counters.answers, kalmir::SimFaultKeepsAnswer(c.fault) ? 2u : 1u);
    if (c.fault == SimFault::Delay) {
      EXPECT_GE(handled - sent, 150ms);
    }
    if (c.fault == SimFault::Split) {
      // Two gaps at the least, so the answer went out in three or more pieces.
      EXPECT_GE(handled - sent, 2 * 30ms);
    }
  }
}

TEST(SimFaults, EveryNthAndInTurnWithAnAccountPerRequest) {
  SimOptions o = Terminal(5);
  // Requests 2, 4, 6 and 8 get a fault, taken from the cycle in turn. The fourth fault starts the
  // cycle again, so request 8 gets NoAnswer like request 2.
  o.faults.every = 2;
  o.faults.cycle = {SimFault::NoAnswer, SimFault::BadChecksum, SimFault::GarbageBefore};
  SimOnPty t(o);
  ASSERT_TRUE(t.started);
  const SimFault expected[] = {SimFault::None, SimFault::NoAnswer,     SimFault::None,
                               SimFault::BadChecksum, SimFault::None, SimFault::GarbageBefore,
                               SimFault::None, SimFault::NoAnswer};
  for (size_t i = 0; i < std::size(expected); ++i) {
    ASSERT_TRUE(t.client->SendRequest(Bytes{0x05, 0xC4}));
    // One request at a time, each handled before the next is sent. The answers are left unread, as
    // only the accounts are looked at here.
    ASSERT_TRUE(t.sim.WaitForRequests(i + 1, kDeadline));
  }
  const auto records = t.sim.Exchanges();
  ASSERT_EQ(records.size(), std::size(expected));
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].seq, i);
    EXPECT_EQ(records[i].fault, expected[i]) << i;
    EXPECT_EQ(records[i].answered, kalmir::SimFaultKeepsAnswer(expected[i])) << i;
  }
  const auto c = t.sim.Counters();
  EXPECT_EQ(c.requests, 8u);
  // Four requests without a fault and the one with garbage in front, whose answer is still valid.
  EXPECT_EQ(c.answers, 5u);
  EXPECT_EQ(c.Faulted(SimFault::NoAnswer), 2u);
  EXPECT_EQ(c.Faulted(SimFault::BadChecksum), 1u);

  t.sim.ResetRecords();
  EXPECT_TRUE(t.sim.Exchanges().empty());
  EXPECT_EQ(t.sim.Counters().requests, 0u);
}

// ---- The pty's life ----

TEST(SimPty, TheProgramMayCloseAndReopenThePort) {
  SimOnPty t(Terminal(5));
  ASSERT_TRUE(t.started);
  // Looks at the tty's exclusive flag through an fd that stays open throughout (closing an fd
  // is what the simulator reacts to).
  SimTestClient observer(t.sim.SlavePath());
  ASSERT_TRUE(observer.ok());
  // The flag belongs to the terminal and not to a descriptor, so the observer sees what another
  // open of the same device has set.
  auto exclusive = [&] {
    int excl = 0;
    EXPECT_EQ(::ioctl(observer.fd(), TIOCGEXCL, &excl), 0);
    return excl != 0;
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    SimTestClient c(t.sim.DevicePath());
    ASSERT_TRUE(c.ok());
    // An exclusive open, as the serial layer makes it: the flag must not outlive the close, or
    // the next open fails with EBUSY for anyone but root.
    ASSERT_EQ(::ioctl(c.fd(), TIOCEXCL), 0);
    EXPECT_TRUE(exclusive());
    ASSERT_TRUE(c.SendRequest(Bytes{0x05, 0xC3}));
    const auto a = c.ReadFrame(kDeadline);
    ASSERT_TRUE(a.has_value());
    EXPECT_TRUE(a->checksum_ok);
    c.Close();
    // The simulator clears the flag some time after the close, so this polls. It also keeps the
    // next round from opening the device while it is still exclusive.
    EXPECT_TRUE(testsupport::WaitFor([&] { return !exclusive(); }, kDeadline));
  }
  ASSERT_TRUE(t.sim.WaitForRequests(3, kDeadline));
  EXPECT_EQ(t.sim.Counters().answers, 3u);
  // A program closing its port is not a hang-up: the same pty goes on serving.
  EXPECT_EQ(t.sim.Counters().hangups, 0u);
}

TEST(SimPty, HangupFaultDropsTheLineAndReconnectsUnderTheLink) {
  // Declared first and so destroyed last: the directory outlives the simulator, whose link is in
  // it.
  const TempDir dir("kalmir-sim-test");
  SimOptions o = Terminal(5);
  o.link_path = dir.path + "/com2";
  o.faults.kind = SimFault::Hangup;
  o.faults.reconnect_after = 100ms;
  SimOnPty t(o);
  ASSERT_TRUE(t.started);
  const std::string first_slave = t.sim.SlavePath();
  EXPECT_EQ(std::filesystem::read_symlink(o.link_path), first_slave);

  ASSERT_TRUE(t.client->SendRequest(Bytes{0x05, 0xC3}));
  // Half an answer, then the line is gone.
  const Bytes got = t.client->ReadUntil([](const Bytes&) { return false; }, kDeadline);
  EXPECT_TRUE(t.client->HungUp());
  const Bytes valid = kalmir::BuildStuffedFrame(Bytes{0x05, 0xC3, 0x45, 0x23, 0x01, 0x02});
  EXPECT_LT(got.size(), valid.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), valid.begin()));
  ASSERT_TRUE(t.sim.WaitForRequests(1, kDeadline));
  EXPECT_FALSE(t.sim.Exchanges()[0].answered);
  EXPECT_EQ(t.sim.Counters().hangups, 1u);

  // A new pty comes up and the link follows it.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        // The path can be empty while no pty is up, hence the check before the link is compared
        // with it.
        const std::string s = t.sim.SlavePath();
        return !s.empty() && std::filesystem::read_symlink(o.link_path) == s;
      },
      kDeadline));
  // The fault applies to each request while it is set, so without this the next one would drop the
  // new line too.
  t.sim.ClearFaults();
  SimTestClient again(o.link_path);
  ASSERT_TRUE(again.ok());
  ASSERT_TRUE(again.SendRequest(Bytes{0x05, 0xC3}));
  const auto a = again.ReadFrame(kDeadline);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->raw, valid);
}

TEST(SimPty, ClosePtyIsAPulledCableAndReopenPtyPlugsItBackIn) {
  const TempDir dir("kalmir-sim-test");
  SimOptions o = Terminal(5);
  o.link_path = dir.path + "/com3";
  o.faults.kind = SimFault::Delay;
  // Far longer than kDeadline, so the answer is surely still pending when the pty is closed, and
  // the wait for the request below can only succeed because closing cuts the delay short.
  o.faults.delay = 60s;
  SimOnPty t(o);
  ASSERT_TRUE(t.started);
  // Pulled in the middle of an exchange: the answer being waited for never goes out.
  ASSERT_TRUE(t.client->SendRequest(Bytes{0x05, 0xC3}));
  // A frame counts as soon as it has been received, a request only when its handling is over.
  // Waiting for the frame puts the close in the middle of the exchange.
  ASSERT_TRUE(t.sim.WaitForFrames(1, kDeadline));
  t.sim.ClosePty();
  ASSERT_TRUE(t.sim.WaitForRequests(1, kDeadline));
  EXPECT_FALSE(t.sim.Exchanges()[0].answered);
  EXPECT_TRUE(t.sim.Exchanges()[0].reply.empty());
  EXPECT_FALSE(t.sim.PtyOpen());
  EXPECT_TRUE(t.sim.SlavePath().empty());
  t.client->ReadUntil([](const Bytes&) { return false; }, kDeadline);
  EXPECT_TRUE(t.client->HungUp());
  struct stat st{};
  EXPECT_EQ(::lstat(o.link_path.c_str(), &st), 0);  // the link stays, pointing nowhere
  EXPECT_NE(::stat(o.link_path.c_str(), &st), 0);

  std::string error;
  // Done before the line comes back, or the next answer would be held up for 60 seconds as well.
  t.sim.ClearFaults();
  ASSERT_TRUE(t.sim.ReopenPty(&error)) << error;
  EXPECT_EQ(std::filesystem::read_symlink(o.link_path), t.sim.SlavePath());
  SimTestClient again(o.link_path);
  ASSERT_TRUE(again.SendRequest(Bytes{0x05, 0xC3}));
  ASSERT_TRUE(again.ReadFrame(kDeadline).has_value());
  // ClosePty counted as one hang-up, and reopening adds none.
  EXPECT_EQ(t.sim.Counters().hangups, 1u);
}

TEST(SimPty, TheLinkReplacesAnOldLinkIsRemovedAtStopAndSparesOtherFiles) {
  const TempDir dir("kalmir-sim-test");
  const std::string link = dir.path + "/com4";
  // The old link points at nothing, as one left by a program that ended without removing it would.
  ASSERT_EQ(::symlink("/nonexistent/tty", link.c_str()), 0);
  {
    SimOptions o = Terminal(1);
    o.link_path = link;
    KalmirSim sim(o);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    EXPECT_EQ(std::filesystem::read_symlink(link), sim.SlavePath());
    EXPECT_EQ(sim.DevicePath(), link);
    sim.Stop();
    // symlink_status looks at the link itself. A check that followed it would report a leftover
    // link to a vanished pty as absent.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    sim.Stop();  // twice is harmless
  }
  // A file that is not a link is left alone, and the simulator does not start.
  { std::ofstream(link) << "keep me"; }
  SimOptions o = Terminal(1);
  o.link_path = link;
  KalmirSim sim(o);
  std::string error;
  // Start refuses and gives the reason in error; the file's content is read back below to show
  // that it was not touched.
  EXPECT_FALSE(sim.Start(&error));
  EXPECT_NE(error.find("not a symbolic link"), std::string::npos) << error;
  std::string content;
  std::getline(std::ifstream(link), content);
  EXPECT_EQ(content, "keep me");
}

TEST(SimCapture, OneLinePerFrameWithTimeAndHex) {
  const TempDir dir("kalmir-sim-test");
  SimOptions o = Terminal(5);
  o.capture_path = dir.path + "/capture.txt";
  const std::vector<Bytes> frames = {
      {0xFF, 0x05, 0xC3, 0xEF, 0xFF, 0xFF},
      {0xFF, 0x06, 0xC3, 0x00, 0xFF, 0xFF},  // not ours, bad checksum: captured all the same
      {0xFF, 0x01, 0xD0, 0x00, 0x00, 0x81, 0x00, 0xDA, 0xFF, 0xFF},
  };
  {
    SimOnPty t(o);
    ASSERT_TRUE(t.started);
    // The frames are written back to back and the answers are not read, since only the incoming
    // side is captured.
    for (const auto& f : frames) ASSERT_TRUE(t.client->Write(f));
    ASSERT_TRUE(t.sim.WaitForFrames(frames.size(), kDeadline));
    const auto captured = t.sim.Captured();
    ASSERT_EQ(captured.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(captured[i].bytes, frames[i]);
    // Stopped, and then destroyed at the end of the block, before the capture file is read back.
    t.sim.Stop();
  }
  std::ifstream in(o.capture_path);
  // Group 1 is the time to the millisecond, group 2 the frame in upper-case hex with spaces.
  const std::regex line_re(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}) ([0-9A-F ]+))");
  std::string line;
  size_t n = 0;
  while (std::getline(in, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, line_re)) << line;
    // Guards the index below against a file with too many lines; the count after the loop finds
    // one with too few.
    ASSERT_LT(n, frames.size());
    EXPECT_EQ(m[2].str(), kalmir::HexBytes(frames[n]));
    ++n;
  }
  EXPECT_EQ(n, frames.size());
}

// Options change from another thread while the simulator answers: every answer is whole and
// carries one of the weights set.
TEST(SimThreads, OptionsChangeWhileAnswering) {
  SimOnPty t(Terminal(5));
  ASSERT_TRUE(t.started);
  // Set before the other thread starts, so that the first answer already carries one of the two
  // weights and not the default.
  t.sim.SetWeight(111, 0);
  std::atomic<bool> done{false};
  std::thread changer([&] {
    // Besides changing options, the loop reads the counters and records, so that these calls too
    // run while the simulator is writing them.
    for (int i = 0; !done; ++i) {
      t.sim.SetWeight(i % 2 ? 111 : 222, 0);
      t.sim.SetInputs({static_cast<uint8_t>(i)});
      (void)t.sim.Counters();
      (void)t.sim.Exchanges();
    }
  });
  for (int i = 0; i < 50; ++i) {
    const auto a = t.Ask({0x05, 0xC3});
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(a->checksum_ok);
    // 111 goes out as 11 01 00 00 and 222 as 22 02 00 00; a mixture such as 11 02 would mean that
    // an answer was built while the weight changed.
    const Bytes weight(a->payload.begin() + 2, a->payload.end());
    EXPECT_TRUE(weight == (Bytes{0x11, 0x01, 0x00, 0x00}) || weight == (Bytes{0x22, 0x02, 0x00, 0x00}))
        << kalmir::HexBytes(weight);
  }
  // Must come before the join, as the other thread loops until it sees this.
  done = true;
  changer.join();
}

}  // namespace

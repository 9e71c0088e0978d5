// The line monitor's engine against recorded lines: what it makes of clean, late, broken,
// spoiled, noisy and echoing lines, several terminals, both framings and the RS-232 tap; the
// per-number summary, the log record and the capture's bytes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "monitor/LineMonitor.h"
#include "monitor/NetSummary.h"
#include "monitor/Pcap.h"
#include "protocol/Frames.h"

namespace {

using Bytes = std::vector<uint8_t>;
using monitor::TSide;
using std::chrono::milliseconds;

// The payload starts with the network number and the code. In this framing {01, C3} becomes FF 01
// C3 E3 FF FF: start marker, payload, checksum, two-byte end marker. The offsets and lengths used
// in the cases below rest on this layout.
Bytes Stuffed(Bytes payload) {
  return kalmir::BuildStuffedFrame(payload);
}
// An engine reads these frames when its options say TFraming::Linked, so a case built with this
// helper must set the framing field too.
Bytes Linked(Bytes payload) {
  return kalmir::BuildLinkedFrame(payload);
}
// XOR with a non-zero value is certain to change the byte, whatever the checksum was, while the
// length and both markers stay intact. The frame must have at least three bytes, or the index
// wraps below zero.
Bytes BadCrc(Bytes frame) {
  frame[frame.size() - 3] ^= 0x5A;  // the checksum byte, before the end marker
  return frame;
}
// The first argument is a copy that grows and is returned, so shared constants such as kAsk1 can
// be passed and stay unchanged.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// n must not exceed the size of b, since the iterator arithmetic is unchecked.
// Head(Stuffed(kWeight1), 5) keeps FF 01 C3 45 23: the number and the code have arrived, but
// neither checksum nor end marker.
Bytes Head(const Bytes& b, size_t n) {
  return Bytes(b.begin(), b.begin() + n);
}
// from must not exceed the size of b. Tail(Stuffed(kWeight1), 4) leaves 23 01 02, the checksum and
// FF FF; the case that uses it expects garbage:4, so the two marker bytes are not counted.
Bytes Tail(const Bytes& b, size_t from) {
  return Bytes(b.begin() + from, b.end());
}

// Weight 123.45: BCD low byte first, two decimals.
const Bytes kWeight1 = {0x01, 0xC3, 0x45, 0x23, 0x01, 0x02};
// Must stay defined above kLines: objects of one source file are initialized in order of
// definition, and that table copies this frame while it is being built.
const Bytes kAsk1 = Stuffed({0x01, 0xC3});

// One delivery to the engine. The time counts from the start of the recording, and steps are
// listed in rising time. The side is Line when requests and answers share one wire, and Master or
// Terminal when a tap hears each direction separately.
struct Step {
  int ms;
  TSide side;
  Bytes bytes;  // empty: only the time passes (Tick)
};

// A record as "outcome net code ms", a note as "garbage:N" / "wrong-rate".
std::string Describe(const monitor::THeard& h) {
  // Three forms, by what the record knows: the outcome word alone without a network number, no
  // time when responseUs is negative (as for no-answer and unasked), and the full form otherwise.
  // Microseconds are cut to whole milliseconds, so 12999 would print as 12.
  char buf[96];
  if (!h.hasNet) {
    std::snprintf(buf, sizeof buf, "%s", monitor::OutcomeWord(h.outcome));
  } else if (h.responseUs < 0) {
    std::snprintf(buf, sizeof buf, "%s %u %02X", monitor::OutcomeWord(h.outcome), h.net, h.code);
  } else {
    std::snprintf(buf, sizeof buf, "%s %u %02X %lld", monitor::OutcomeWord(h.outcome), h.net,
                  h.code, static_cast<long long>(h.responseUs / 1000));
  }
  return buf;
}

// Collects a whole run: lines for comparing with the expected text, and the full batch for tests
// that look at frames, weights or note kinds.
struct Heard {
  std::vector<std::string> lines;  // records and notes in the order given
  monitor::THeardBatch all;
};

// Plays the steps into a fresh engine, so no state passes from one run to the next. With bytewise
// set, each byte is fed by its own call but with the step's one time, which must not change the
// result. endMs has to lie after the last step.
Heard Listen(const std::vector<Step>& steps, monitor::TMonitorOptions o = {}, int endMs = 100000,
             bool bytewise = false) {
  monitor::TLineMonitor engine(o);
  Heard h;
  monitor::THeardBatch out;
  // Runs once per step, after all its bytes, even when they are fed singly. Notes therefore
  // precede records within a step in both modes, and one expected list serves both. Clearing the
  // batch keeps the next step from listing the same events again.
  auto take = [&] {
    // Notes and records of one call keep no order between them: notes first.
    for (const auto& n : out.notes) {
      h.lines.push_back(n.kind == monitor::TNoteKind::Garbage ? "garbage:" + std::to_string(n.bytes)
                                                              : std::string("wrong-rate"));
    }
    for (const auto& e : out.exchanges) h.lines.push_back(Describe(e));
    h.all.frames.insert(h.all.frames.end(), out.frames.begin(), out.frames.end());
    h.all.exchanges.insert(h.all.exchanges.end(), out.exchanges.begin(), out.exchanges.end());
    h.all.notes.insert(h.all.notes.end(), out.notes.begin(), out.notes.end());
    out.Clear();
  };
  for (const Step& s : steps) {
    const monitor::TTime t = milliseconds(s.ms);
    if (s.bytes.empty()) {
      engine.Tick(t, out);
    } else if (bytewise) {
      // The span points at the loop's own copy of the byte, so it is valid just for the duration
      // of this call.
      for (const uint8_t b : s.bytes) engine.Feed(std::span(&b, 1), t, s.side, out);
    } else {
      engine.Feed(s.bytes, t, s.side, out);
    }
    take();
  }
  // Closes what is still waiting: a request left unanswered at the end of the steps gets its
  // no-answer record here, which is why expected lists may end with one.
  engine.Finish(milliseconds(endMs), out);
  take();
  return h;
}

// One row of the table. The default framing lets rows leave the last field out.
struct LineCase {
  const char* name;
  std::vector<Step> steps;
  // Compared in exact order, with a step's notes first. In the overflow case 301 bytes arrive: 255
  // fill the buffer, the 256th overflows it and the remaining 45 are noise, yet garbage:45 is
  // listed ahead of the overflow record.
  std::vector<std::string> expected;
  monitor::TFraming framing = monitor::TFraming::Stuffed;
};

// The times are chosen around the engine's default limits. The same request after 1 ms is an echo
// and leaves the answer timed from the original; after 100 ms it is a new request and the first
// one ends as no-answer. A bad checksum is held back, so a valid answer at 20 ms replaces it. On a
// tap, an answer arriving 30 ms after the next request still belongs to the earlier one, but 60 ms
// after it no longer does. An answer delivered 2 ms before its request counts as 0 ms, not a
// negative time.
const LineCase kLines[] = {
    {"clean", {{0, TSide::Line, kAsk1}, {12, TSide::Line, Stuffed(kWeight1)}}, {"answer 1 C3 12"}},
    {"answer_in_one_read_with_its_request",
     {{0, TSide::Line, Cat(kAsk1, Stuffed(kWeight1))}},
     {"answer 1 C3 0"}},
    {"late_after_the_time_out",
     {{0, TSide::Line, kAsk1}, {600, TSide::Line, {}}, {700, TSide::Line, Stuffed(kWeight1)}},
     {"late 1 C3 700"}},
    {"no_answer_then_the_next_request_answered",
     {{0, TSide::Line, kAsk1}, {1000, TSide::Line, kAsk1}, {1010, TSide::Line, Stuffed(kWeight1)}},
     {"no-answer 1 C3", "answer 1 C3 10"}},
    {"no_answer_told_at_the_late_bound",
     {{0, TSide::Line, kAsk1}, {4999, TSide::Line, {}}, {5000, TSide::Line, {}}},
     {"no-answer 1 C3"}},
    {"broken_answer_cut_short",
     {{0, TSide::Line, kAsk1},
      {10, TSide::Line, Head(Stuffed(kWeight1), 5)},
      {600, TSide::Line, {}},
      {5000, TSide::Line, {}}},
     {"broken 1 C3 10"}},
    {"cut_short_answer_and_the_next_request_in_one_read",
     {{0, TSide::Line, kAsk1},
      {10, TSide::Line, Cat(Head(Stuffed(kWeight1), 5), kAsk1)},
      {20, TSide::Line, Stuffed(kWeight1)}},
     {"broken 1 C3 10", "answer 1 C3 10"}},
    {"bad_checksum",
     {{0, TSide::Line, kAsk1}, {10, TSide::Line, BadCrc(Stuffed(kWeight1))}},
     {"bad-checksum 1 C3 10"}},
    {"bad_checksum_then_a_valid_answer",
     {{0, TSide::Line, kAsk1},
      {10, TSide::Line, BadCrc(Stuffed(kWeight1))},
      {20, TSide::Line, Stuffed(kWeight1)}},
     {"answer 1 C3 20"}},
    {"overflow",
     {{0, TSide::Line, kAsk1}, {10, TSide::Line, Cat({0xFF}, Bytes(300, 0x01))}},
     {"garbage:45", "overflow 1 C3 10"}},
    // The receive buffer's 255 positions hold a frame of 255 bytes on the wire, not one more.
    {"longest_frame_the_buffer_holds",
     {{0, TSide::Line, kAsk1}, {10, TSide::Line, Stuffed(Cat({0x01, 0xC3}, Bytes(249, 0x01)))}},
     {"answer 1 C3 10"}},
    {"one_byte_more_overflows_it",
     {{0, TSide::Line, kAsk1}, {10, TSide::Line, Stuffed(Cat({0x01, 0xC3}, Bytes(250, 0x01)))}},
     {"overflow 1 C3 10"}},
    {"garbage_between_frames",
     {{0, TSide::Line, {0x00, 0x13, 0x37}},
      {5, TSide::Line, kAsk1},
      {15, TSide::Line, Stuffed(kWeight1)}},
     {"garbage:3", "answer 1 C3 10"}},
    {"heard_from_the_middle_of_an_answer",
     {{0, TSide::Line, Tail(Stuffed(kWeight1), 4)},
      {50, TSide::Line, kAsk1},
      {60, TSide::Line, Stuffed(kWeight1)}},
     {"garbage:4", "answer 1 C3 10"}},
    {"several_numbers",
     {{0, TSide::Line, kAsk1},
      {10, TSide::Line, Stuffed(kWeight1)},
      {20, TSide::Line, Stuffed({0x05, 0xC4})},
      {25, TSide::Line, Stuffed({0x05, 0xC4, 0x81})},
      {30, TSide::Line, Stuffed({0x07, 0xC6})},
      {600, TSide::Line, Stuffed({0x02, 0xC3})},
      {640, TSide::Line, Stuffed({0x02, 0xC3, 0, 0, 0, 0})}},
     {"answer 1 C3 10", "answer 5 C4 5", "no-answer 7 C6", "answer 2 C3 40"}},
    {"answer_of_another_number_is_not_the_answer",
     {{0, TSide::Line, kAsk1}, {10, TSide::Line, Stuffed({0x02, 0xC3, 0, 0, 0, 0})}},
     {"unasked 2 C3", "no-answer 1 C3"}},
    {"output_write_answered_by_the_terminal_s_own_number",
     {{0, TSide::Line, Stuffed({0x00, 0xD0, 0x81})}, {8, TSide::Line, Stuffed({0x03, 0xD0})}},
     {"answer 3 D0 8"}},
    {"echo_of_the_request",
     {{0, TSide::Line, kAsk1}, {1, TSide::Line, kAsk1}, {10, TSide::Line, Stuffed(kWeight1)}},
     {"echo 1 C3 1", "answer 1 C3 10"}},
    {"a_quick_retry_is_the_master_asking_again",
     {{0, TSide::Line, kAsk1}, {100, TSide::Line, kAsk1}, {110, TSide::Line, Stuffed(kWeight1)}},
     {"no-answer 1 C3", "answer 1 C3 10"}},
    {"marker_in_the_payload_is_escaped",
     {{0, TSide::Line, Stuffed({0xFF, 0xC3})},
      {10, TSide::Line, Stuffed({0xFF, 0xC3, 0xFF, 0, 0, 0})}},
     {"answer 255 C3 10"}},
    {"linked_framing",
     {{0, TSide::Line, Linked({0x01, 0xC3})},
      {9, TSide::Line, Linked({0x01, 0xC3, 0xFF, 0xFF, 0, 2})}},
     {"answer 1 C3 9"},
     monitor::TFraming::Linked},
    {"tap_two_sides",
     {{0, TSide::Terminal, Stuffed(kWeight1)},
      {100, TSide::Master, Stuffed({0x01, 0xC7})},
      {111, TSide::Terminal, Stuffed({0x01, 0xC7, 0x00})}},
     {"unasked 1 C3", "answer 1 C7 11"}},
    {"tap_answer_delivered_before_its_request",
     {{0, TSide::Terminal, Stuffed(kWeight1)},
      {2, TSide::Master, kAsk1},
      {100, TSide::Terminal, Stuffed({0x05, 0xC3, 0, 0, 0, 0})},
      {200, TSide::Master, kAsk1}},
     {"answer 1 C3 0", "unasked 5 C3", "no-answer 1 C3"}},
    // The master asks the next number right after an answer, and the master's adapter delivers
    // that request before the terminal's delivers the answer.
    {"tap_next_request_delivered_before_the_answer",
     {{0, TSide::Master, kAsk1},
      {30, TSide::Master, Stuffed({0x02, 0xC3})},
      {33, TSide::Terminal, Stuffed(kWeight1)},
      {60, TSide::Terminal, Stuffed({0x02, 0xC3, 0, 0, 0, 0})}},
     {"answer 1 C3 33", "answer 2 C3 30"}},
    {"tap_same_request_again_before_the_answer",
     {{0, TSide::Master, kAsk1},
      {30, TSide::Master, kAsk1},
      {33, TSide::Terminal, Stuffed(kWeight1)},
      {55, TSide::Terminal, Stuffed(kWeight1)}},
     {"answer 1 C3 33", "answer 1 C3 25"}},
    {"tap_spoiled_answer_delivered_after_the_next_request",
     {{0, TSide::Master, kAsk1},
      {30, TSide::Master, Stuffed({0x02, 0xC3})},
      {33, TSide::Terminal, BadCrc(Stuffed(kWeight1))},
      {60, TSide::Terminal, Stuffed({0x02, 0xC3, 0, 0, 0, 0})}},
     {"bad-checksum 1 C3 33", "answer 2 C3 30"}},
    {"tap_answer_delivered_after_the_next_request_and_its_time_out",
     {{0, TSide::Master, kAsk1},
      {480, TSide::Master, Stuffed({0x02, 0xC3})},
      {510, TSide::Terminal, Stuffed(kWeight1)}},
     {"late 1 C3 510", "no-answer 2 C3"}},
    // Past the skew the answer is no longer the previous request's.
    {"tap_answer_after_the_skew_is_not_the_previous_ones",
     {{0, TSide::Master, kAsk1},
      {30, TSide::Master, Stuffed({0x02, 0xC3})},
      {90, TSide::Terminal, Stuffed(kWeight1)},
      {700, TSide::Master, kAsk1}},
     {"no-answer 1 C3", "unasked 1 C3", "no-answer 2 C3", "no-answer 1 C3"}},
};

// Options other than the framing keep their defaults, so a change of a default time limit or skew
// can shift the expected records. EXPECT lets the remaining cases run after a mismatch, and the
// trace names the case.
TEST(MonitorEngine, RecordedLines) {
  for (const LineCase& c : kLines) {
    SCOPED_TRACE(c.name);
    monitor::TMonitorOptions o;
    o.framing = c.framing;
    EXPECT_EQ(Listen(c.steps, o).lines, c.expected);
    // The same line read a byte at a time gives the same records.
    EXPECT_EQ(Listen(c.steps, o, 100000, true).lines, c.expected) << "byte by byte";
  }
}

TEST(MonitorEngine, WeightAndCaptureOfAnExchange) {
  const Heard h = Listen({{0, TSide::Line, kAsk1}, {12, TSide::Line, Stuffed(kWeight1)}});
  // The size checks here and on the frames are ASSERTs because indexing follows; going on after a
  // wrong count would read outside the vector.
  ASSERT_EQ(h.all.exchanges.size(), 1u);
  const monitor::THeard& e = h.all.exchanges[0];
  // 123.45 has no exact binary form, hence the tolerance.
  EXPECT_NEAR(e.weight, 123.45, 1e-9);
  // request and answer hold the bytes as they were on the wire, with markers and checksum, while
  // payload is the unwrapped content.
  EXPECT_EQ(e.request, kAsk1);
  EXPECT_EQ(e.answer, Stuffed(kWeight1));
  EXPECT_EQ(e.payload, kWeight1);
  ASSERT_EQ(h.all.frames.size(), 2u);
  // Both steps were fed as TSide::Line, so the side says nothing about direction; the engine has
  // to derive it from the exchange itself.
  EXPECT_EQ(h.all.frames[0].direction, monitor::TDirection::ToTerminal);
  EXPECT_EQ(h.all.frames[1].direction, monitor::TDirection::ToMaster);
  EXPECT_EQ(h.all.frames[1].time, milliseconds(12));
  EXPECT_TRUE(h.all.frames[1].valid);

  // The log's record: request, what came, the payload; the weight for the chart.
  const auto rec = monitor::ToLogRecord(e, diag::TWindow::Weight);
  ASSERT_TRUE(rec.has_value());
  EXPECT_EQ(rec->outcome, diag::TOutcome::Answer);
  // Begin and end come from two separate calls, so the accessor has to refer to storage inside the
  // record and not return a new container each time.
  EXPECT_EQ(Bytes(rec->Request().begin(), rec->Request().end()), kAsk1);
  EXPECT_EQ(Bytes(rec->Payload().begin(), rec->Payload().end()), kWeight1);
  EXPECT_EQ(rec->responseUs, 12000);
  EXPECT_TRUE(rec->IsReading());
}

TEST(MonitorEngine, WrongRateIsToldOnceAndNothingIsTakenForAnAnswer) {
  // A line at another rate: random bytes, markers among them.
  std::mt19937 rng(7);
  // The length must remain a multiple of the 50-byte chunk below, or the last chunk would read
  // past the end. The fixed seed gives the same noise on every run.
  Bytes noise(2000);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  std::vector<Step> steps;
  // The offset doubles as the time in milliseconds: 40 chunks, 50 ms apart, from 0 to 1950.
  for (size_t i = 0; i < noise.size(); i += 50) {
    steps.push_back(
        {static_cast<int>(i), TSide::Line, Bytes(noise.begin() + i, noise.begin() + i + 50)});
  }
  const Heard h = Listen(steps);
  size_t told = 0;
  // The comparison adds 0 or 1. Other notes, such as garbage, may appear in any number.
  for (const auto& n : h.all.notes) told += n.kind == monitor::TNoteKind::WrongRate;
  EXPECT_EQ(told, 1u);
  // Chance markers in the noise may produce other records, but none may pass for a valid answer.
  for (const auto& e : h.all.exchanges) {
    EXPECT_NE(e.outcome, monitor::TOutcome::Answer);
  }
  // A clean exchange afterwards is heard, and a later bad stretch told again.
  steps.push_back({3000, TSide::Line, kAsk1});
  steps.push_back({3010, TSide::Line, Stuffed(kWeight1)});
  steps.push_back({3100, TSide::Line, noise});
  // A new engine hears everything from the start, so the two notes are one for the first stretch
  // and one for the noise after the clean exchange. That exchange is searched for, since noise
  // records may surround it.
  const Heard again = Listen(steps);
  told = 0;
  for (const auto& n : again.all.notes) told += n.kind == monitor::TNoteKind::WrongRate;
  EXPECT_EQ(told, 2u);
  EXPECT_NE(std::find(again.lines.begin(), again.lines.end(), "answer 1 C3 10"), again.lines.end());
}

// Number 1 gives four records: answers at 10 and 30 ms, a late one 960 ms after the request at 40,
// and an unasked one at 2100. Number 5 asks once and gets no answer.
TEST(MonitorSummary, CountsPerNumber) {
  const Heard h = Listen({{0, TSide::Line, kAsk1},
                          {10, TSide::Line, Stuffed(kWeight1)},
                          {20, TSide::Line, kAsk1},
                          {30, TSide::Line, Stuffed(kWeight1)},
                          {40, TSide::Line, kAsk1},
                          // A late answer and an unasked one: their weight is not the last
                          // reading, as the log's chart does not take them for one.
                          {1000, TSide::Line, Stuffed({0x01, 0xC3, 0x75, 0x00, 0x00, 0x01})},
                          {2000, TSide::Line, Stuffed({0x05, 0xC3})},
                          {2100, TSide::Line, Stuffed({0x01, 0xC3, 0x75, 0x00, 0x00, 0x01})}});
  monitor::TNetSummary s;
  for (const auto& e : h.all.exchanges) s.Add(e);
  ASSERT_EQ(s.Rows().size(), 2u);
  const monitor::TNetRow& one = s.Rows().at(1);
  // The unasked answer adds no request, so four records make three requests. It does count as a
  // failure, together with the late one.
  EXPECT_EQ(one.requests, 3u);
  EXPECT_EQ(one.answers, 2u);
  EXPECT_EQ(one.Count(monitor::TOutcome::Late), 1u);
  EXPECT_EQ(one.Count(monitor::TOutcome::Unasked), 1u);
  EXPECT_EQ(one.failures, 2u);
  // The late and unasked frames carry 75 00 00 with one decimal, 7.5, which must not replace this
  // reading.
  EXPECT_EQ(one.lastWeight, "123.45");
  // Both values come from the two proper answers, 10 ms each; the late answer's 960 ms would show
  // up in the maximum if it were included.
  EXPECT_EQ(one.MedianUs(), 10000);
  EXPECT_EQ(one.MaxUs(), 10000);
  EXPECT_EQ(s.Rows().at(5).requests, 1u);
}

// Compares whole byte sequences, since other programs read the capture. Multi-byte fields are
// written low byte first, and the file header's magic number tells readers that order.
TEST(MonitorCapture, PcapBytes) {
  const Bytes header = monitor::PcapFileHeader();
  const Bytes expected_header = {0xD4, 0xC3, 0xB2, 0xA1, 2,    0,    4, 0, 0,   0, 0, 0,
                                 0,    0,    0,    0,    0xFF, 0xFF, 0, 0, 147, 0, 0, 0};
  EXPECT_EQ(header, expected_header);
  monitor::TFrame f;
  // The microsecond count is split into whole seconds and the remainder, which are the packet
  // header's first two fields.
  f.time = std::chrono::microseconds(1700000000123456LL);
  f.direction = monitor::TDirection::ToMaster;
  f.wire = {0xFF, 0x01, 0xC3, 0x42, 0xFF, 0xFF};
  const Bytes p = monitor::PcapPacket(f);
  // Both length fields are 7 for a 6-byte frame: a direction byte goes ahead of the wire bytes, 01
  // here for ToMaster, and has to be counted in the captured and the original length alike.
  const Bytes expected = {0x00, 0xF1, 0x53, 0x65,  // 1700000000 s
                          0x40, 0xE2, 0x01, 0x00,  // 123456 us
                          7,    0,    0,    0,    7,    0,    0,   0,
                          0x01, 0xFF, 0x01, 0xC3, 0x42, 0xFF, 0xFF};
  EXPECT_EQ(p, expected);
}

}  // namespace

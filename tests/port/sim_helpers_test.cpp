// The simulator's pure parts: the terminal-side frame parser, the weight encoding, the faulty
// frame builder and the command line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/Frames.h"
#include "tools/kalmir-sim/KalmirSim.h"
#include "tools/kalmir-sim/SimCommandLine.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kalmir::RequestParser;

// Checks the simulator's frame, weight and option handling in process, with no device or child
// program. The frame tests share this helper, which feeds a stream byte by byte to one new parser,
// keeps a frame whenever Feed returns true, and reads the stray count only after the last byte.
// Some streams are written out by hand in a table; others come from BuildStuffedFrame or
// BuildBadChecksumFrame, so builder and parser are checked against each other. The weight and
// command line tests call their functions directly and compare the results with literal values.
std::vector<RequestParser::Frame> ParseAll(const Bytes& stream, uint64_t* stray = nullptr) {
  RequestParser p;
  std::vector<RequestParser::Frame> frames;
  for (uint8_t b : stream) {
    RequestParser::Frame f;
    if (p.Feed(b, &f)) frames.push_back(f);
  }
  if (stray) *stray = p.StrayBytes();
  return frames;
}

// One stream with its expected result. payloads and checksum_ok run in parallel, one entry per
// frame, and payloads hold the bytes after unescaping, without markers or checksum.
struct ParseCase {
  const char* name;
  Bytes stream;
  std::vector<Bytes> payloads;  // of the frames found, in order
  std::vector<bool> checksum_ok;
  uint64_t stray;
};

// On the wire a frame is FF, the payload, a checksum, then FF FF, and a data byte FF travels as FF
// FE. So FF 05 FF FE 10 62 FF FF yields the payload 05 FF 10 with checksum 62. In the broken case
// the stray count of 3 is the abandoned FF 05 C3.
TEST(SimRequestParser, FindsFramesInTheByteStream) {
  const ParseCase cases[] = {
      {"weight request", {0xFF, 0x05, 0xC3, 0xEF, 0xFF, 0xFF}, {{0x05, 0xC3}}, {true}, 0},
      {"noise before", {0x00, 0x11, 0xFF, 0x05, 0xC3, 0xEF, 0xFF, 0xFF}, {{0x05, 0xC3}}, {true}, 2},
      {"repeated start markers", {0xFF, 0xFF, 0xFF, 0x05, 0xC3, 0xEF, 0xFF, 0xFF}, {{0x05, 0xC3}}, {true}, 0},
      {"escaped FF inside", {0xFF, 0x05, 0xFF, 0xFE, 0x10, 0x62, 0xFF, 0xFF}, {{0x05, 0xFF, 0x10}}, {true}, 0},
      // A terminal reads an escaped FF right after the start marker as data.
      {"escaped FF first", {0xFF, 0xFF, 0xFE, 0xC3, 0x88, 0xFF, 0xFF}, {{0xFF, 0xC3}}, {true}, 0},
      {"bad checksum", {0xFF, 0x05, 0xC3, 0xEE, 0xFF, 0xFF}, {{0x05, 0xC3}}, {false}, 0},
      {"output write", {0xFF, 0x01, 0xD0, 0x00, 0x00, 0x81, 0x00, 0xDA, 0xFF, 0xFF},
       {{0x01, 0xD0, 0x00, 0x00, 0x81, 0x00}}, {true}, 0},
      {"two back to back",
       {0xFF, 0x05, 0xC3, 0xEF, 0xFF, 0xFF, 0xFF, 0x01, 0xC6, 0x47, 0xFF, 0xFF},
       {{0x05, 0xC3}, {0x01, 0xC6}}, {true, true}, 0},
      // A frame that breaks off is dropped; FF and a plain byte start the next one.
      {"broken then whole", {0xFF, 0x05, 0xC3, 0xFF, 0x05, 0xC4, 0x99, 0xFF, 0xFF},
       {{0x05, 0xC4}}, {true}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t stray = 0;
    const auto frames = ParseAll(c.stream, &stray);
    // Must stop the test on a mismatch, because the loop below indexes the expected lists by the
    // number of frames found.
    ASSERT_EQ(frames.size(), c.payloads.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].payload, c.payloads[i]);
      EXPECT_EQ(frames[i].checksum_ok, c.checksum_ok[i]);
    }
    EXPECT_EQ(stray, c.stray);
    // Only a lone frame without stray bytes can equal the whole stream. The repeated start markers
    // case passes here too, so raw keeps the extra FF bytes, and they don't count as stray.
    if (frames.size() == 1 && c.stray == 0) {
      EXPECT_EQ(frames[0].raw, c.stream);
    }
  }
}

TEST(SimRequestParser, TakesEveryFrameTheProtocolBuildsAndDropsOverlongOnes) {
  // Steps of 15 run from 0 to 255 exactly, so the last round puts FF in the first payload byte,
  // and in the second payload makes three FF bytes in a row, each needing its own escape.
  for (int first = 0; first < 256; first += 15) {
    for (const Bytes& payload : {Bytes{static_cast<uint8_t>(first), 0xC3},
                                 Bytes{0x05, static_cast<uint8_t>(first), 0xFF, 0xFF, 0x10}}) {
      const auto frames = ParseAll(kalmir::BuildStuffedFrame(payload));
      ASSERT_EQ(frames.size(), 1u);
      EXPECT_EQ(frames[0].payload, payload);
      EXPECT_TRUE(frames[0].checksum_ok);
    }
  }
  // A start marker followed by more 0x42 bytes than a frame may hold, with no end marker. The
  // parser has to give up on it and still find the good frame appended right after.
  Bytes overlong(RequestParser::kMaxFrame + 10, 0x42);
  overlong.front() = 0xFF;
  const Bytes after = kalmir::BuildStuffedFrame(Bytes{0x05, 0xC3});
  overlong.insert(overlong.end(), after.begin(), after.end());
  const auto frames = ParseAll(overlong);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].payload, (Bytes{0x05, 0xC3}));
}

TEST(SimWeight, EncodesDecodesAndPrints) {
  // The four bytes hold six decimal digits, two per byte with the lowest pair first, then a byte
  // combining the sign in bit 7, the flags and the number of decimals. For -123.45 that is 45 23
  // 01, then 0x80 | 2 = 0x82.
  struct Case {
    const char* text;
    int32_t value;
    uint8_t decimals;
    uint8_t flags;
    std::array<uint8_t, 4> bytes;
  };
  const Case cases[] = {
      {"123.45", 12345, 2, 0, {0x45, 0x23, 0x01, 0x02}},
      {"-123.45", -12345, 2, 0, {0x45, 0x23, 0x01, 0x82}},
      {"123456", 123456, 0, 0, {0x56, 0x34, 0x12, 0x00}},
      {"0.005", 5, 3, 0, {0x05, 0x00, 0x00, 0x03}},
      {"0.0999999", 999999, 7, 0, {0x99, 0x99, 0x99, 0x07}},
      {"1.5", 15, 1, 0x30, {0x15, 0x00, 0x00, 0x31}},  // lamp bits 4 and 5 kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t value = 0;
    uint8_t decimals = 0;
    ASSERT_TRUE(kalmir::ParseWeightText(c.text, &value, &decimals));
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(decimals, c.decimals);
    EXPECT_EQ(kalmir::EncodeWeight(value, decimals, c.flags), c.bytes);
    // Printing must restore the exact input text, including the zeros that the integer loses: 5
    // with three decimals becomes 0.005 again.
    EXPECT_EQ(kalmir::WeightText(value, decimals), c.text);
  }
  // Six digits at most, seven decimals at most, one point, digits only.
  for (const char* bad : {"", "-", "1234567", "1.2.3", "12a", "0.00000001", "1."}) {
    int32_t value = 0;
    uint8_t decimals = 0;
    EXPECT_FALSE(kalmir::ParseWeightText(bad, &value, &decimals)) << bad;
  }
  // Beyond six digits the magnitude is clamped; the sign and decimals stay.
  EXPECT_EQ(kalmir::EncodeWeight(-5000000, 1, 0), (std::array<uint8_t, 4>{0x99, 0x99, 0x99, 0x81}));
}

TEST(SimFrames, BadChecksumFrameFailsOnlyItsChecksum) {
  // Payloads whose true checksum is 0xFF (escaped in the frame) and ones where it is not.
  std::vector<Bytes> payloads = {{0x05, 0xC3, 0x45, 0x23, 0x01, 0x02}, {0x05, 0xD0}};
  // Searches the second payload byte for values whose checksum is FF, stopping after two finds.
  for (int b = 0; b < 256 && payloads.size() < 4; ++b) {
    const Bytes p = {0x05, static_cast<uint8_t>(b)};
    if (kalmir::PayloadCrc8(p) == 0xFF) payloads.push_back(p);
  }
  // At least one such payload must turn up, or the escaped checksum case would go untested without
  // notice.
  ASSERT_GE(payloads.size(), 3u);
  for (const auto& p : payloads) {
    SCOPED_TRACE(kalmir::HexBytes(p));
    const auto frames = ParseAll(kalmir::BuildBadChecksumFrame(p));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FALSE(frames[0].checksum_ok);
    // The payload must survive intact, so the frame differs from a good one in its checksum alone.
    EXPECT_EQ(frames[0].payload, p);
  }
}

TEST(SimCommandLine, TurnsOptionsIntoSettings) {
  // Puts a program name in front as argv[0]. The array has no null pointer at its end, so the
  // parser must rely on the count.
  auto parse = [](std::vector<const char*> args, kalmir::SimCommandLine* cl, std::string* error) {
    args.insert(args.begin(), "kalmir-sim");
    return kalmir::ParseSimCommandLine(static_cast<int>(args.size()), args.data(), cl, error);
  };
  // The same object serves every parse below. The second call expects RX47 after the first one set
  // RX1219, so a parse must begin from defaults and not from earlier results.
  kalmir::SimCommandLine cl;
  std::string error;
  ASSERT_TRUE(parse({"--link", "/tmp/com2", "--net=5", "--type", "rx1219", "--weight", "-0.005",
                     "--flags", "0x20", "--inputs", "01 00 00 80", "--fault", "split", "--every",
                     "3", "--split-gap", "40", "--capture", "-"},
                    &cl, &error))
      << error;
  // A reference into cl, so these checks have to come before the next parse overwrites it.
  const kalmir::SimOptions& o = cl.options;
  EXPECT_EQ(o.link_path, "/tmp/com2");
  EXPECT_EQ(o.net, 5);
  EXPECT_EQ(o.type, kalmir::SimType::RX1219);
  // A value starting with a minus sign is taken as the weight, not as another option: -0.005
  // becomes -5 with three decimals.
  EXPECT_EQ(o.weight.value, -5);
  EXPECT_EQ(o.weight.decimals, 3);
  EXPECT_EQ(o.weight.flags, 0x20);
  EXPECT_EQ(o.io.inputs, (Bytes{0x01, 0x00, 0x00, 0x80}));
  EXPECT_EQ(o.faults.kind, kalmir::SimFault::Split);
  EXPECT_EQ(o.faults.every, 3u);
  EXPECT_EQ(o.faults.split_gap, std::chrono::milliseconds(40));
  EXPECT_EQ(o.capture_path, "-");
  EXPECT_TRUE(o.others.empty());  // one number: one terminal
  EXPECT_FALSE(o.echo);

  // Several terminals: what is given for all applies to each, N=... to terminal N alone, in
  // whatever order they come.
  ASSERT_TRUE(parse({"--weight", "5=-1", "--net", "0,5,7", "--weight", "12.5", "--type",
                     "7=rx1219", "--ramp", "--echo"},
                    &cl, &error))
      << error;
  EXPECT_TRUE(cl.options.echo);
  // The first number in the --net list is the main terminal in options itself; the rest go to
  // others in list order.
  EXPECT_EQ(cl.options.net, 0);
  EXPECT_EQ(cl.options.type, kalmir::SimType::RX47);
  EXPECT_EQ(cl.options.weight.value, 125);
  ASSERT_EQ(cl.options.others.size(), 2u);
  const kalmir::SimTerminal& five = cl.options.others[0];
  const kalmir::SimTerminal& seven = cl.options.others[1];
  EXPECT_EQ(five.net, 5);
  EXPECT_EQ(five.type, kalmir::SimType::RX47);
  // Terminal 5 keeps its own -1 although the general 12.5 comes later on the command line, while
  // the general --ramp still reaches it.
  EXPECT_EQ(five.weight.value, -1);
  EXPECT_EQ(five.weight.decimals, 0);
  EXPECT_TRUE(five.weight.ramp);
  EXPECT_EQ(seven.net, 7);
  EXPECT_EQ(seven.type, kalmir::SimType::RX1219);
  EXPECT_EQ(seven.weight.value, 125);
  EXPECT_EQ(seven.weight.decimals, 1);

  ASSERT_TRUE(parse({"--cycle", "no-answer,bad-crc,hangup", "--inputs", "walk"}, &cl, &error));
  EXPECT_EQ(cl.options.faults.cycle,
            (std::vector<kalmir::SimFault>{kalmir::SimFault::NoAnswer, kalmir::SimFault::BadChecksum,
                                           kalmir::SimFault::Hangup}));
  EXPECT_EQ(cl.options.io.pattern, kalmir::SimInputPattern::Walk);
  // Checks only that the period is positive, leaving the default pace free to change.
  EXPECT_GT(cl.options.io.input_period.count(), 0);  // visible pace on the command line

  ASSERT_TRUE(parse({"--help"}, &cl, &error));
  EXPECT_TRUE(cl.help);

  // Covers values out of range, missing or unwanted values, unknown names, repeated or empty
  // terminal numbers, settings for a terminal not on the line, and a module count refused in
  // combination with a type.
  const std::vector<std::vector<const char*>> bad = {
      {"--net", "256"},        {"--net"},           {"--type", "rx99"},
      {"--weight", "1234567"}, {"--modules", "5"},  {"--modules", "0"},
      {"--fault", "melt"},     {"--cycle", "delay,melt"}, {"--every", "0"},
      {"--raw-weight", "45 23 01"}, {"--bogus"},   {"--ramp=1"},
      {"--type", "rx1219", "--modules", "4"},
      {"--net", "0,5,5"},      {"--net", "0,"},     {"--net", "0,256"},
      {"--net", "0,5", "--weight", "9=1"}, {"--weight", "5=1"},
      {"--net", "0,5", "--type", "5=rx99"}, {"--weight", "x=1"}, {"--echo=1"},
  };
  for (const auto& args : bad) {
    // A new string for each case, so a message left by an earlier failure can't satisfy the check
    // that an error was reported.
    std::string why;
    EXPECT_FALSE(parse(args, &cl, &why)) << args[0];
    EXPECT_FALSE(why.empty());
  }
}

}  // namespace

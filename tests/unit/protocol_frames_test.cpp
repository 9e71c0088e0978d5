// Checksums and request frames of the terminal protocol, as free functions and as the
// component's public checksum routines.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "protocol/ComKalmir.h"
#include "protocol/Frames.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Ascii(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---- CRC-8 ---------------------------------------------------------------------------------

struct Crc8Case {
  const char* name;
  Bytes payload;
  uint8_t crc;
};

const Crc8Case kCrc8Cases[] = {
    {"digits_1_to_9", Ascii("123456789"), 0xE7},
    {"abc", Ascii("abc"), 0xFD},
    {"weight_request_net5", {0x05, 0xC3}, 0xEF},
    {"indicator_request_net1", {0x01, 0xC6}, 0x47},
    {"ff_c3", {0xFF, 0xC3}, 0x88},
    {"05_ff_10", {0x05, 0xFF, 0x10}, 0x62},
    {"empty", {}, 0x00},
};

TEST(ProtocolCrc8, PayloadChecksumAndZeroOverPayloadPlusChecksum) {
  for (const auto& c : kCrc8Cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kalmir::PayloadCrc8(c.payload), c.crc);
    Bytes zeroed = c.payload;
    zeroed.push_back(0x00);
    EXPECT_EQ(kalmir::Crc8ShiftIn(zeroed), c.crc);
    Bytes checked = c.payload;
    checked.push_back(c.crc);
    EXPECT_EQ(kalmir::Crc8ShiftIn(checked), 0);
    // Any other checksum byte fails the test.
    checked.back() ^= 0x01;
    EXPECT_NE(kalmir::Crc8ShiftIn(checked), 0);
  }
}

TEST(ProtocolCrc8, CRCMakerRangeRules) {
  TComKalmir k;
  std::array<uint8_t, 256> big{};
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + 1);

  struct Case {
    const char* name;
    Bytes data;
    uint8_t bytes;
    uint8_t offset;
    uint8_t expected;
  };
  const Case cases[] = {
      {"zero_bytes_offset_0", {0x12, 0x34}, 0, 0, 0x00},
      {"zero_bytes_offset_1", {0x12, 0x34}, 0, 1, 0x00},
      {"single_zero_byte", {0x00}, 1, 0, 0x00},
      {"payload_and_zero", {0x01, 0xC6, 0x00}, 3, 0, 0x47},
      {"payload_and_checksum", {0x01, 0xC6, 0x47}, 3, 0, 0x00},
      {"offset_skips_first", {0xFF, 0x05, 0xC3, 0xEF}, 3, 1, 0x00},
      {"offset_takes_checksum_of_middle", {0xAA, 0x05, 0xC3, 0x00, 0xBB}, 3, 1, 0xEF},
      // Past the end of what the caller handed in: nothing is read.
      {"beyond_the_data", {0x05, 0xC3}, 3, 0, 0x00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(k.CRCMaker(c.data, c.bytes, c.offset), c.expected);
  }

  // The range would run past index 255.
  EXPECT_EQ(k.CRCMaker(big, 10, 250), 0);
  // The last in-range run equals the free function over the same bytes.
  EXPECT_EQ(k.CRCMaker(big, 6, 250), kalmir::Crc8ShiftIn(std::span(big).subspan(250, 6)));
  EXPECT_NE(k.CRCMaker(big, 6, 250), 0);

  // The caller's bytes are not changed.
  const Bytes before = {0x01, 0xC6, 0x00};
  Bytes data = before;
  k.CRCMaker(data, 3, 0);
  EXPECT_EQ(data, before);
}

// ---- CRC-16 --------------------------------------------------------------------------------

TEST(ProtocolCrc16, ModbusValues) {
  TComKalmir k;
  struct Case {
    const char* name;
    Bytes data;
    uint16_t crc;
  };
  const Case cases[] = {
      {"empty", {}, 0xFFFF},
      {"digits_1_to_9", Ascii("123456789"), 0x4B37},
      {"single_zero", {0x00}, 0x40BF},
      // Read coils of slave 1, address 0, count 1: the frame ends 0xFD 0xCA (lo first).
      {"read_coils_request", {0x01, 0x01, 0x00, 0x00, 0x00, 0x01}, 0xCAFD},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kalmir::Crc16Modbus(c.data), c.crc);
    EXPECT_EQ(k.CRE16Maker(c.data.data(), static_cast<uint16_t>(c.data.size())), c.crc);
  }
  EXPECT_EQ(k.CRE16Maker(nullptr, 0), 0xFFFF);
}

TEST(ProtocolCrc16, TableDrivenMatchesBitwiseReference) {
  // The bit-by-bit definition (reflected 0xA001, start 0xFFFF) against the constant tables.
  auto bitwise = [](const Bytes& data) {
    uint16_t crc = 0xFFFF;
    for (uint8_t b : data) {
      crc ^= b;
      for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                                                   : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
  };
  // Every single byte exercises every table entry once.
  for (int b = 0; b < 256; ++b) {
    const Bytes one = {static_cast<uint8_t>(b)};
    ASSERT_EQ(kalmir::Crc16Modbus(one), bitwise(one)) << "byte " << b;
  }
  std::mt19937 rng(7);
  for (int n = 0; n < 200; ++n) {
    Bytes data(rng() % 64);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    ASSERT_EQ(kalmir::Crc16Modbus(data), bitwise(data));
  }
}

// ---- Request frames ------------------------------------------------------------------------

struct FrameCase {
  const char* name;
  Bytes payload;
  Bytes stuffed;
  Bytes linked;
};

const FrameCase kFrameCases[] = {
    {"weight_request", {0x05, 0xC3}, {0xFF, 0x05, 0xC3, 0xEF, 0xFF, 0xFF},
     {0xFF, 0x04, 0x05, 0xC3, 0xEF, 0xFF}},
    {"indicator_request", {0x01, 0xC6}, {0xFF, 0x01, 0xC6, 0x47, 0xFF, 0xFF},
     {0xFF, 0x04, 0x01, 0xC6, 0x47, 0xFF}},
    {"ff_first", {0xFF, 0xC3}, {0xFF, 0xFF, 0xFE, 0xC3, 0x88, 0xFF, 0xFF},
     {0xFF, 0x01, 0x03, 0xC3, 0x88, 0xFF}},
    {"ff_middle", {0x05, 0xFF, 0x10}, {0xFF, 0x05, 0xFF, 0xFE, 0x10, 0x62, 0xFF, 0xFF},
     {0xFF, 0x02, 0x05, 0x03, 0x10, 0x62, 0xFF}},
    {"empty", {}, {0xFF, 0x00, 0xFF, 0xFF}, {0xFF, 0x02, 0x00, 0xFF}},
};

TEST(ProtocolFrames, StuffedAndLinkedRequestFrames) {
  for (const auto& c : kFrameCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kalmir::BuildStuffedFrame(c.payload), c.stuffed);
    EXPECT_EQ(kalmir::StuffedFrameLength(c.payload), c.stuffed.size());
    std::array<uint8_t, 16> out{};
    ASSERT_EQ(kalmir::BuildStuffedFrame(c.payload, out), c.stuffed.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + c.stuffed.size()), c.stuffed);

    EXPECT_EQ(kalmir::BuildLinkedFrame(c.payload), c.linked);
    out.fill(0);
    ASSERT_EQ(kalmir::BuildLinkedFrame(c.payload, out), c.linked.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + c.linked.size()), c.linked);
  }
}

TEST(ProtocolFrames, ChecksumFfIsEscapedOrLinked) {
  // Find a payload whose checksum is 0xFF, then check both frames carry it correctly.
  Bytes payload = {0x05, 0x00};
  for (int b = 0; b < 256; ++b) {
    payload[1] = static_cast<uint8_t>(b);
    if (kalmir::PayloadCrc8(payload) == 0xFF) break;
  }
  ASSERT_EQ(kalmir::PayloadCrc8(payload), 0xFF);
  ASSERT_NE(payload[1], 0xFF);
  EXPECT_EQ(kalmir::BuildStuffedFrame(payload),
            (Bytes{0xFF, 0x05, payload[1], 0xFF, 0xFE, 0xFF, 0xFF}));
  EXPECT_EQ(kalmir::BuildLinkedFrame(payload), (Bytes{0xFF, 0x03, 0x05, payload[1], 0x01, 0xFF}));
}

TEST(ProtocolFrames, TooSmallBufferAndLinkLimit) {
  const Bytes payload = {0x05, 0xFF, 0x10};
  std::array<uint8_t, 7> seven{};
  EXPECT_EQ(kalmir::BuildStuffedFrame(payload, seven), 0u);  // needs 8
  EXPECT_EQ(kalmir::BuildLinkedFrame(payload, std::span(seven).first(6)), 0u);  // needs 7

  std::array<uint8_t, 300> out{};
  const Bytes longest(kalmir::kMaxLinkedPayload, 0x11);
  EXPECT_EQ(kalmir::BuildLinkedFrame(longest, out), longest.size() + 4);
  EXPECT_EQ(out[1], longest.size() + 2);  // the link byte reaches the end marker
  const Bytes too_long(kalmir::kMaxLinkedPayload + 1, 0x11);
  EXPECT_EQ(kalmir::BuildLinkedFrame(too_long, out), 0u);
  EXPECT_TRUE(kalmir::BuildLinkedFrame(too_long).empty());
}

// Random payloads: the frames hold 0xFF only where the framing says, and undo to the payload.
TEST(ProtocolFrames, RandomPayloadsKeepTheirFramingRules) {
  std::mt19937 rng(12345);
  for (int n = 0; n < 2000; ++n) {
    Bytes payload(1 + rng() % 80);
    for (auto& b : payload) b = (rng() % 4 == 0) ? 0xFF : static_cast<uint8_t>(rng());
    const uint8_t crc = kalmir::PayloadCrc8(payload);

    // Stuffed: every inner 0xFF is followed by 0xFE; removing them gives payload + checksum.
    const Bytes stuffed = kalmir::BuildStuffedFrame(payload);
    ASSERT_GE(stuffed.size(), payload.size() + 4);
    ASSERT_EQ(stuffed.front(), 0xFF);
    ASSERT_EQ(stuffed[stuffed.size() - 1], 0xFF);
    ASSERT_EQ(stuffed[stuffed.size() - 2], 0xFF);
    Bytes unstuffed;
    for (size_t i = 1; i + 2 < stuffed.size(); ++i) {
      unstuffed.push_back(stuffed[i]);
      if (stuffed[i] == 0xFF) {
        ASSERT_EQ(stuffed[i + 1], 0xFE);
        ++i;
      }
    }
    Bytes expected = payload;
    expected.push_back(crc);
    ASSERT_EQ(unstuffed, expected);

    // Linked: no 0xFF between the markers; following the links finds every 0xFF.
    const Bytes linked = kalmir::BuildLinkedFrame(payload);
    ASSERT_EQ(linked.size(), payload.size() + 4);
    ASSERT_EQ(linked.front(), 0xFF);
    ASSERT_EQ(linked.back(), 0xFF);
    for (size_t i = 1; i + 1 < linked.size(); ++i) ASSERT_NE(linked[i], 0xFF);
    Bytes relinked = linked;
    for (size_t q = 1; q + 1 < relinked.size();) {
      const size_t next = q + relinked[q];
      relinked[q] = 0xFF;
      q = next;
    }
    Bytes inner(relinked.begin() + 2, relinked.end() - 1);
    ASSERT_EQ(inner, expected);
  }
}

}  // namespace

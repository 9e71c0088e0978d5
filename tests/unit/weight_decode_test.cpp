// The weight window's arithmetic: packed-BCD weight to display text, the indicator characters,
// and which lamp pictures an answer changes.

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "terminal/WeightDecode.h"
#include "tests/unit/weight_comma_locale.h"

namespace {

// A weight answer as the protocol hands it over: net, C3, bytes 2..5, checksum, zeros.
std::array<uint8_t, 255> WeightAnswer(std::array<uint8_t, 4> bytes) {
  std::array<uint8_t, 255> v{};
  v[0] = 0x05;
  v[1] = 0xC3;
  for (size_t i = 0; i < 4; ++i) v[2 + i] = bytes[i];
  v[6] = 0x5A;
  return v;
}

std::string TextOf(std::array<uint8_t, 4> bytes) {
  const auto v = WeightAnswer(bytes);
  return weight::WeightText(weight::BCDToInt(v, 2), v[5]);
}

TEST(WeightDecode, BCDToIntReadsSixDigitsLowByteFirst) {
  const struct {
    std::vector<uint8_t> value;
    uint16_t pos;
    int32_t expected;
  } cases[] = {
      {{0, 0, 0x45, 0x23, 0x01}, 2, 12345},
      {{0, 0, 0x56, 0x34, 0x12}, 2, 123456},
      {{0, 0, 0x99, 0x99, 0x99}, 2, 999999},
      {{0x21, 0x43, 0x65}, 0, 654321},
      {{0, 0, 0x0F, 0x00, 0x00}, 2, 15},              // a half above 9 counts with its value
      {{0, 0, 0xF0, 0x00, 0x00}, 2, 150},
      {{0, 0, 0xFF, 0xFF, 0xFF}, 2, 1666665},          // the largest result
      {{0, 0, 0x00, 0x00, 0xA0}, 2, 1000000},
      {{0, 0, 0x12, 0x34}, 2, 0},                      // the three bytes are not all there
  };
  for (const auto& c : cases) {
    EXPECT_EQ(weight::BCDToInt(c.value, c.pos), c.expected) << "pos " << c.pos;
  }
}

TEST(WeightDecode, WeightTextOfAnswers) {
  const struct {
    std::array<uint8_t, 4> bytes;  // answer bytes 2..5
    const char* text;
  } cases[] = {
      {{0x45, 0x23, 0x01, 0x02}, "123.45"},
      {{0x45, 0x23, 0x01, 0x82}, "-123.45"},
      {{0x56, 0x34, 0x12, 0x00}, "123456"},
      {{0x05, 0x00, 0x00, 0x03}, "0.005"},
      {{0x99, 0x99, 0x99, 0x07}, "0.0999999"},
      {{0x00, 0x00, 0x00, 0x82}, "0.00"},       // zero has no sign
      {{0x00, 0x00, 0x00, 0x80}, "0"},
      {{0x00, 0x00, 0x00, 0x87}, "0.0000000"},
      {{0x0F, 0x00, 0x00, 0x00}, "15"},         // the half F counts as 15
      {{0x0F, 0x00, 0x00, 0x01}, "1.5"},
      {{0xFF, 0xFF, 0xFF, 0x00}, "1666665"},
      {{0xFF, 0xFF, 0xFF, 0x87}, "-0.1666665"},
      {{0x01, 0x00, 0x00, 0x86}, "-0.000001"},
      {{0x34, 0x12, 0x00, 0x01}, "123.4"},
      {{0x34, 0x12, 0x00, 0x79}, "123.4"},      // bits 3 to 6 play no part in the text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextOf(c.bytes), c.text);
  }
}

// The text is what the quotient r / ±10^n, computed in floating point and written with n
// decimals and at most seven significant digits, gives; checked over a spread of values.
TEST(WeightDecode, WeightTextMatchesTheFloatingPointQuotient) {
  for (int32_t r = 0; r <= 1666665; r += 997) {
    for (uint8_t status = 0; status < 8; ++status) {
      for (const uint8_t sign : {uint8_t{0}, uint8_t{0x80}}) {
        double d = 1;
        for (int i = 0; i < status; ++i) d *= 10;
        if (sign != 0) d = -d;
        char buf[32];
        const auto res = std::to_chars(buf, buf + sizeof buf, r / d, std::chars_format::fixed, status);
        std::string expected(buf, res.ptr);
        if (expected.starts_with("-") && expected.find_first_not_of("-0.") == std::string::npos) {
          expected.erase(0, 1);  // zero after rounding is written without a sign
        }
        ASSERT_EQ(weight::WeightText(r, static_cast<uint8_t>(status | sign)), expected)
            << "r " << r << " status " << int(status | sign);
      }
    }
  }
}

TEST(WeightDecode, WeightTextUsesThePointInACommaLocale) {
  testsupport::CommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma could be set up";
  EXPECT_EQ(TextOf({0x45, 0x23, 0x01, 0x02}), "123.45");
  EXPECT_EQ(TextOf({0x00, 0x00, 0x00, 0x82}), "0.00");
  EXPECT_EQ(TextOf({0x99, 0x99, 0x99, 0x07}), "0.0999999");
}

TEST(WeightDecode, IndicatorTextAndLampByte) {
  // 01 C6 "123.4" lamp byte 05, checksum: ColByte 9.
  std::array<uint8_t, 255> v{0x01, 0xC6, '1', '2', '3', '.', '4', 0x05, 0x77};
  EXPECT_EQ(weight::IndicatorText(v, 9), "123.4");
  EXPECT_EQ(weight::IndicatorLampByte(v, 9), 0x05);

  // Network number, C6, lamp byte, checksum: no characters.
  std::array<uint8_t, 255> bare{0x01, 0xC6, 0x0A, 0x33};
  EXPECT_EQ(weight::IndicatorText(bare, 4), "");
  EXPECT_EQ(weight::IndicatorLampByte(bare, 4), 0x0A);

  // One character; bytes above 0x7F are passed on as they are.
  std::array<uint8_t, 255> one{0x01, 0xC6, 0xC0, 0x01, 0x44};
  EXPECT_EQ(weight::IndicatorText(one, 5), std::string(1, '\xC0'));

  // The longest answer reads no further than the buffer.
  std::array<uint8_t, 255> full{};
  full.fill('8');
  EXPECT_EQ(weight::IndicatorText(full, 255).size(), 251u);
  EXPECT_EQ(weight::IndicatorLampByte(full, 255), '8');
}

// Handed fewer bytes than ColByte says (the log keeps only an answer's payload), the decoders
// read only the bytes there.
TEST(WeightDecode, DecodersReadOnlyTheBytesThere) {
  const struct {
    std::vector<uint8_t> value;
    uint8_t colByte;
    std::string text;
    uint8_t lampByte;
    int32_t digits;  // BCDToInt of bytes 2..4
  } cases[] = {
      {{}, 5, "", 0, 0},
      {{}, 255, "", 0, 0},
      {{0x01}, 9, "", 0, 0},
      {{0x01, 0xC6}, 9, "", 0, 0},
      {{0x01, 0xC6, '1'}, 9, "1", 0, 0},
      {{0x01, 0xC6, '1', '2'}, 9, "12", 0, 0},
      {{0x01, 0xC6, 0x31, 0x32, 0x05}, 6, "12", 0x05, 53231},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value.size() << " bytes, ColByte " << int(c.colByte));
    const std::span<const uint8_t> value(c.value);
    EXPECT_EQ(weight::IndicatorText(value, c.colByte), c.text);
    EXPECT_EQ(weight::IndicatorLampByte(value, c.colByte), c.lampByte);
    EXPECT_EQ(weight::BCDToInt(value, 2), c.digits);
  }
}

std::vector<weight::LampLoad> Loads(const weight::LampLoads& l) { return {l.begin(), l.end()}; }

// RX-12/19: bit 4 clear lights "С" (Image4); bit 5 set lights "Н" (Image2) and puts out "Б"
// (Image3), clear the other way round; ">0<" (Image1) is left alone.
TEST(WeightDecode, StatusByteDrivesTheLampsStepByStep) {
  using L = weight::LampLoad;
  const struct {
    uint8_t status;
    std::vector<L> loads;  // pictures loaded, in order
    TLamp after;
  } steps[] = {
      // From all out: "Н" and "С" lit; "Б" gets its unlit picture as the pair changes.
      {0x20, {L{4, true}, L{2, true}, L{3, false}}, TLamp{false, true, false, true}},
      {0x20, {}, TLamp{false, true, false, true}},  // the same byte again loads nothing
      {0x10, {L{4, false}, L{3, true}, L{2, false}}, TLamp{false, false, true, false}},
      {0x17, {}, TLamp{false, false, true, false}},  // decimals and sign play no part
      {0x00, {L{4, true}}, TLamp{false, false, true, true}},
      {0xB0, {L{4, false}, L{2, true}, L{3, false}}, TLamp{false, true, false, false}},
  };
  TLamp lamp;
  for (const auto& s : steps) {
    EXPECT_EQ(Loads(weight::StatusLamps(lamp, s.status)), s.loads) << "status " << int(s.status);
    EXPECT_EQ(lamp, s.after) << "status " << int(s.status);
  }

  TLamp zeroLit{true, false, false, false};
  weight::StatusLamps(zeroLit, 0x10);
  EXPECT_TRUE(zeroLit.L1) << "\">0<\" is not driven by the status byte";
}

// RX-47: lamp byte bit 0 ">0<" (Image1), bit 1 "Н" (Image2), bit 2 "Б" (Image3), bit 3 "С"
// (Image4); a picture only for a lamp that changes.
TEST(WeightDecode, IndicatorLampByteDrivesTheLamps) {
  using L = weight::LampLoad;
  const struct {
    uint8_t lampByte;
    std::vector<L> loads;
    TLamp after;
  } steps[] = {
      {0x05, {L{1, true}, L{3, true}}, TLamp{true, false, true, false}},
      {0x05, {}, TLamp{true, false, true, false}},
      {0xF5, {}, TLamp{true, false, true, false}},  // bits 4 to 7 are not used
      {0x0A, {L{1, false}, L{2, true}, L{3, false}, L{4, true}}, TLamp{false, true, false, true}},
      {0x00, {L{2, false}, L{4, false}}, TLamp{}},
  };
  TLamp lamp;
  for (const auto& s : steps) {
    EXPECT_EQ(Loads(weight::IndicatorLamps(lamp, s.lampByte)), s.loads) << "byte " << int(s.lampByte);
    EXPECT_EQ(lamp, s.after) << "byte " << int(s.lampByte);
  }
}

}  // namespace

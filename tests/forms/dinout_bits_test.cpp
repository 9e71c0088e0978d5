// The discrete I/O window's bit arithmetic: module bytes of the output boxes, lamp pictures,
// module counts of answers, command codes and the output write payload.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/DInOutBits.h"

namespace {

using dinout::kModules;
using dinout::kRows;

// Boxes "1".."8" from top to bottom; true = checked.
std::array<bool, kRows> Boxes(std::initializer_list<int> checked) {
  std::array<bool, kRows> b{};
  for (int k : checked) b[static_cast<size_t>(k - 1)] = true;
  return b;
}

TEST(DInOutBitsTest, OutputBoxesMakeTheModuleByteTopBoxHighBit) {
  const struct {
    std::initializer_list<int> checked;
    uint8_t byte;
  } cases[] = {
      {{}, 0x00},       {{1}, 0x80},          {{8}, 0x01},         {{1, 8}, 0x81},
      {{2}, 0x40},      {{3}, 0x20},          {{4}, 0x10},         {{5}, 0x08},
      {{6}, 0x04},      {{7}, 0x02},          {{1, 2, 3, 4, 5, 6, 7, 8}, 0xFF},
      {{2, 4, 6, 8}, 0x55},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dinout::ModuleByteFromOutputs(Boxes(c.checked)), c.byte)
        << "byte " << std::hex << int(c.byte);
  }
}

TEST(DInOutBitsTest, OutputAndInputBitsReadOppositeEnds) {
  // Row k from the top: the input lamp's bit and the output box's bit.
  const uint8_t inputs[kRows] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
  const uint8_t outputs[kRows] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
  for (int k = 1; k <= kRows; ++k) {
    const auto row = static_cast<size_t>(k - 1);
    EXPECT_EQ(dinout::InputMask(k), inputs[row]) << "input " << k;
    EXPECT_EQ(dinout::OutputMask(k), outputs[row]) << "output " << k;
    // Output box k and input lamp 9 - k share a bit.
    EXPECT_EQ(dinout::OutputMask(k), dinout::InputMask(9 - k));
  }
  // 0x80: the bottom lamp and the top box; 0x01: the top lamp and the bottom box.
  EXPECT_TRUE(dinout::InputBit(0x80, 8));
  EXPECT_TRUE(dinout::OutputBit(0x80, 1));
  EXPECT_TRUE(dinout::InputBit(0x01, 1));
  EXPECT_TRUE(dinout::OutputBit(0x01, 8));
  EXPECT_FALSE(dinout::InputBit(0x01, 8));
  EXPECT_FALSE(dinout::OutputBit(0x01, 1));
  // Reading the boxes back from a byte gives the boxes that made it.
  for (int v = 0; v < 256; ++v) {
    std::array<bool, kRows> boxes{};
    for (int k = 1; k <= kRows; ++k) boxes[static_cast<size_t>(k - 1)] = dinout::OutputBit(uint8_t(v), k);
    ASSERT_EQ(dinout::ModuleByteFromOutputs(boxes), v);
  }
}

TEST(DInOutBitsTest, ClearBitLightsTheLampSetBitDarkensIt) {
  EXPECT_EQ(std::string(dinout::LampPictureForBit(false)), "Red_on");
  EXPECT_EQ(std::string(dinout::LampPictureForBit(true)), "Red_off");
}

TEST(DInOutBitsTest, ModulesToShowNeverNegativeAndAtMostFour) {
  const struct {
    int colByte;
    int modules;
  } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 2},
               {6, 3}, {7, 4}, {8, 4}, {10, 4}, {255, 4}};
  for (const auto& c : cases) {
    EXPECT_EQ(dinout::ModulesToShow(uint8_t(c.colByte)), c.modules) << "ColByte " << c.colByte;
  }
}

TEST(DInOutBitsTest, CommandCodeOnlyFromAnAnswerThatHoldsOne) {
  std::array<uint8_t, 255> value{};
  value[0] = 0x05;
  value[1] = 0xC4;
  EXPECT_EQ(dinout::CommandCode(value, 3), 0xC4);
  EXPECT_EQ(dinout::CommandCode(value, 7), 0xC4);
  // Too short: the byte at index 1 is the checksum or lies past the answer.
  EXPECT_EQ(dinout::CommandCode(value, 2), 0);
  EXPECT_EQ(dinout::CommandCode(value, 1), 0);
  EXPECT_EQ(dinout::CommandCode(value, 0), 0);
  // A view shorter than its ColByte claims is not read past its end.
  EXPECT_EQ(dinout::CommandCode(std::span<const uint8_t>(value).first(1), 3), 0);
  EXPECT_EQ(dinout::AnswerModuleByte(std::span<const uint8_t>(value).first(3), 2), 0);
}

TEST(DInOutBitsTest, AnswerModuleBytesFollowTheCommandCode) {
  const std::vector<uint8_t> answer = {0x05, 0xC4, 0x01, 0x00, 0x00, 0x80, 0x9F};
  EXPECT_EQ(dinout::AnswerModuleByte(answer, 1), 0x01);
  EXPECT_EQ(dinout::AnswerModuleByte(answer, 2), 0x00);
  EXPECT_EQ(dinout::AnswerModuleByte(answer, 4), 0x80);
}

TEST(DInOutBitsTest, OutputWriteAlwaysAddressedToOne) {
  const std::array<uint8_t, kModules> bytes = {0x40, 0x00, 0x81, 0x00};
  std::array<uint8_t, 6> payload{};
  payload.fill(0xEE);
  ASSERT_EQ(dinout::BuildOutputWrite(bytes, /*rx47=*/true, payload), 6);
  EXPECT_EQ(payload, (std::array<uint8_t, 6>{0x01, 0xD0, 0x40, 0x00, 0x81, 0x00}));
  payload.fill(0xEE);
  ASSERT_EQ(dinout::BuildOutputWrite(bytes, /*rx47=*/false, payload), 3);
  EXPECT_EQ(payload, (std::array<uint8_t, 6>{0x01, 0xD0, 0x40, 0x00, 0x00, 0x00}));
}

TEST(DInOutBitsTest, TwoModuleBytesOrFewerMeanRx1219) {
  for (int c = 0; c <= 5; ++c) EXPECT_TRUE(dinout::LooksLikeRx1219(uint8_t(c))) << c;
  for (int c = 6; c <= 255; ++c) EXPECT_FALSE(dinout::LooksLikeRx1219(uint8_t(c))) << c;
}

}  // namespace

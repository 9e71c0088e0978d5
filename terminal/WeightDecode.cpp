// The weight window's arithmetic (see WeightDecode.h).

#include "terminal/WeightDecode.h"

#include <algorithm>
#include <charconv>

namespace weight {

int32_t BCDToInt(std::span<const uint8_t> Value, uint16_t Pos) {
  if (static_cast<size_t>(Pos) + 2 >= Value.size()) return 0;
  auto hi = [](uint8_t b) { return static_cast<int32_t>(b >> 4); };
  auto lo = [](uint8_t b) { return static_cast<int32_t>(b & 0x0F); };
  const uint8_t b0 = Value[Pos];
  const uint8_t b1 = Value[Pos + 1u];
  const uint8_t b2 = Value[Pos + 2u];
  return 100000 * hi(b2) + 10000 * lo(b2) + 1000 * hi(b1) + 100 * lo(b1) + 10 * hi(b0) + lo(b0);
}

std::string WeightText(int32_t r, uint8_t status) {
  const unsigned decimals = status & 0x07u;
  const bool negative = (status & 0x80u) != 0;
  if (r < 0) r = 0;  // BCDToInt gives 0..1666665

  // r has at most seven digits, so r / 10^n with n decimals is exact in decimal: the text is
  // the digits of r with the point put in. That is what rounding the quotient to seven
  // significant digits gives, without floating point and without the C library's locale.
  char digits[16];
  const auto res = std::to_chars(digits, digits + sizeof digits, r);
  std::string d(digits, res.ptr);
  if (d.size() < decimals + 1) d.insert(0, decimals + 1 - d.size(), '0');

  std::string text;
  text.reserve(d.size() + 2);
  if (negative && r != 0) text += '-';  // a zero weight has no sign
  text.append(d, 0, d.size() - decimals);
  if (decimals > 0) {
    text += '.';
    text.append(d, d.size() - decimals, decimals);
  }
  return text;
}

std::string IndicatorText(std::span<const uint8_t> Value, uint8_t ColByte) {
  std::string text;
  if (ColByte < 5 || Value.size() < 3) return text;
  const size_t last = std::min<size_t>(static_cast<size_t>(ColByte) - 3, Value.size() - 1);
  for (size_t i = 2; i <= last; ++i) text += static_cast<char>(Value[i]);
  return text;
}

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

uint8_t IndicatorLampByte(std::span<const uint8_t> Value, uint8_t ColByte) {
  if (ColByte < 2 || static_cast<size_t>(ColByte) - 2 >= Value.size()) return 0;
  return Value[static_cast<size_t>(ColByte) - 2];
}

LampLoads StatusLamps(TLamp& lamp, uint8_t status) {
  LampLoads loads;
  const bool bit4 = (status & 0x10u) != 0;
  const bool bit5 = (status & 0x20u) != 0;
  // "С": lit while bit 4 is clear.
  if (bit4 && lamp.L4) {
    loads.Add(4, false);
    lamp.L4 = false;
  } else if (!bit4 && !lamp.L4) {
    loads.Add(4, true);
    lamp.L4 = true;
  }
  // "Н" and "Б" change together; the pair is set whenever the lamp to light is not lit yet.
  if (bit5 && !lamp.L2) {
    loads.Add(2, true);
    loads.Add(3, false);
    lamp.L2 = true;
    lamp.L3 = false;
  }
  if (!bit5 && !lamp.L3) {
    loads.Add(3, true);
    loads.Add(2, false);
    lamp.L3 = true;
    lamp.L2 = false;
  }
  return loads;
}

LampLoads IndicatorLamps(TLamp& lamp, uint8_t lampByte) {
  LampLoads loads;
  bool* fields[4] = {&lamp.L1, &lamp.L2, &lamp.L3, &lamp.L4};
  for (uint8_t bit = 0; bit < 4; ++bit) {
    const bool set = (lampByte >> bit & 1u) != 0;
    bool& lit = *fields[bit];
    if (set != lit) {
      loads.Add(static_cast<uint8_t>(bit + 1), set);
      lit = set;
    }
  }
  return loads;
}

uint8_t DecodableCommand(std::span<const uint8_t> Value, uint8_t ColByte) {
  if (ColByte < 3 || Value.size() < 2) return 0;  // no code at all
  const uint8_t command = Value[1];
  if (command == kWeightCommand && ColByte < kWeightAnswerColByte) return 0;
  if (command == kIndicatorCommand && ColByte < kIndicatorAnswerColByte) return 0;
  return command;
}

}  // namespace weight

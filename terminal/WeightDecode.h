#pragma once
// The arithmetic of the weight window, apart from the window: the packed-BCD weight of a 0xC3
// answer as display text, the characters of a 0xC6 answer (Latin-1, and as UTF-8), and which
// lamp pictures change for a status or lamp byte. Qt-free; the window and the tests call these
// directly.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Which of the four lamps are lit: L1 ">0<", L2 "Н", L3 "Б", L4 "С" (Image1..Image4).
struct TLamp {
  bool L1 = false;
  bool L2 = false;
  bool L3 = false;
  bool L4 = false;

  friend bool operator==(const TLamp&, const TLamp&) = default;
};

namespace weight {

// Command codes of the two requests the window sends.
inline constexpr uint8_t kWeightCommand = 0xC3;
inline constexpr uint8_t kIndicatorCommand = 0xC6;

// ColByte of the shortest answers the decoders read in full: a weight answer is network number,
// code, three BCD bytes and the status byte; an indicator answer at least network number, code
// and the lamp byte; ColByte counts the checksum byte too.
inline constexpr uint8_t kWeightAnswerColByte = 7;
inline constexpr uint8_t kIndicatorAnswerColByte = 4;

// The command code of an answer (Value[1]) when the answer is long enough for its decoder, else
// 0: a weight or indicator answer too short to hold its fields is treated like an answer with
// another code (not shown). Codes of other answers are returned as they are.
uint8_t DecodableCommand(std::span<const uint8_t> Value, uint8_t ColByte);

// Six packed-BCD digits in Value[Pos] (tens, units), Value[Pos+1] (thousands, hundreds) and
// Value[Pos+2] (hundred-thousands, ten-thousands). Halves are not checked: a half above 9 counts
// with its value, so the result lies in 0..1666665. 0 when the three bytes are not in Value.
int32_t BCDToInt(std::span<const uint8_t> Value, uint16_t Pos);

// The display text of a weight answer from its BCD value r (BCDToInt of bytes 2..4) and its
// status byte (byte 5): r / 10^n with exactly n = status & 7 decimals, the point as decimal
// separator whatever the locale, a minus sign when bit 7 is set and the value is not zero.
std::string WeightText(int32_t r, uint8_t status);

// The terminal's indicator characters of an indicator answer: Value[2]..Value[ColByte-3], one
// byte each (the caller shows each byte as the character with that code), as far as Value holds
// them; empty for ColByte below 5.
std::string IndicatorText(std::span<const uint8_t> Value, uint8_t ColByte);

// The terminal's characters (IndicatorText) as UTF-8: each byte is the Latin-1 character with
// its code, as the window shows it. Every text made from them (the log, its CSV, JSON) uses this.
std::string Latin1ToUtf8(std::string_view bytes);

// One picture to load: Image<image> gets "lamp_on" (on) or "lamp_off".
struct LampLoad {
  uint8_t image = 0;  // 1..4
  bool on = false;
  friend bool operator==(const LampLoad&, const LampLoad&) = default;
};

// The loads one answer causes, in order. Unchanged lamps cause none.
struct LampLoads {
  std::array<LampLoad, 4> items{};
  size_t count = 0;

  void Add(uint8_t image, bool on) { items[count++] = LampLoad{image, on}; }
  const LampLoad* begin() const { return items.data(); }
  const LampLoad* end() const { return items.data() + count; }
};

// RX-12/19: the status byte of a weight answer drives "С" (lit while bit 4 is clear) and the
// pair "Н"/"Б" (bit 5 set lights "Н" and puts out "Б", clear the other way round); ">0<" is not
// touched. Updates lamp and returns the pictures to load.
LampLoads StatusLamps(TLamp& lamp, uint8_t status);

// RX-47: the lamp byte of an indicator answer: bit 0 ">0<", bit 1 "Н", bit 2 "Б", bit 3 "С",
// each lit while its bit is set. Updates lamp and returns the pictures to load.
LampLoads IndicatorLamps(TLamp& lamp, uint8_t lampByte);

// The lamp byte of an indicator answer (Value[ColByte-2]); 0 when ColByte is below 2.
uint8_t IndicatorLampByte(std::span<const uint8_t> Value, uint8_t ColByte);

}  // namespace weight

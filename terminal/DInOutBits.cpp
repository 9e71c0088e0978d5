// The discrete I/O window's bit arithmetic (see DInOutBits.h).

#include "terminal/DInOutBits.h"

namespace dinout {

// Translates between the window's boxes and lamps and the bytes of the I/O messages, keeping no
// state between calls; for example, boxes 1 and 8 checked give 0x81.
uint8_t ModuleByteFromOutputs(const std::array<bool, kRows>& checked) {
  uint8_t b = 0;
  for (int k = 1; k <= kRows; ++k) {
    if (checked[static_cast<size_t>(k - 1)]) b = static_cast<uint8_t>(b | OutputMask(k));
  }
  return b;
}

const char* LampPictureForBit(bool set) { return set ? kLampSet : kLampClear; }

// ColByte 5 gives 2 modules; 9 would give 6 and is capped at 4.
int ModulesToShow(uint8_t ColByte) {
  if (ColByte <= 3) return 0;
  const int n = ColByte - 3;
  return n < kModules ? n : kModules;
}

uint8_t CommandCode(std::span<const uint8_t> Value, uint8_t ColByte) {
  if (!HasCommandCode(ColByte) || Value.size() < 2) return 0;
  return Value[1];
}

// Module 1 is at index 2, after address and command; a module beyond the answer reads as 0.
uint8_t AnswerModuleByte(std::span<const uint8_t> Value, int m) {
  const size_t i = static_cast<size_t>(m) + 1;
  return i < Value.size() ? Value[i] : 0;
}

int BuildOutputWrite(const std::array<uint8_t, kModules>& moduleBytes, bool rx47,
                     std::array<uint8_t, 6>& payload) {
  payload.fill(0);
  payload[0] = kWriteAddress;
  payload[1] = kCmdWrite;
  if (!rx47) {
    payload[2] = moduleBytes[0];
    return 3;
  }
  for (size_t m = 0; m < moduleBytes.size(); ++m) payload[m + 2] = moduleBytes[m];
  return 6;
}

}  // namespace dinout

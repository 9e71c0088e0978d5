#pragma once
// The bit arithmetic of the discrete I/O window, apart from any widget: module bytes of the
// output check boxes, the lamp picture of an input bit, and how many modules an answer reports.
//
// Within a module byte, input k (1 = top lamp) is bit k - 1, and output k (1 = top box) is
// bit 8 - k: the byte's most significant bit is the top output box and the bottom input lamp.

#include <array>
#include <cstdint>
#include <span>

namespace dinout {

inline constexpr int kModules = 4;      // I/O modules the window shows
inline constexpr int kRows = 8;         // inputs and outputs per module
inline constexpr uint8_t kCmdInputs = 0xC4;   // input poll
inline constexpr uint8_t kCmdOutputs = 0xC5;  // output read-back
inline constexpr uint8_t kCmdWrite = 0xD0;    // output write
// The output write is addressed to 1 whatever the network number is.
inline constexpr uint8_t kWriteAddress = 0x01;

// Lamp pictures in the program's resources.
inline constexpr char kLampClear[] = "Red_on";  // a clear input bit
inline constexpr char kLampSet[] = "Red_off";   // a set input bit, and a lamp with no reading

// The mask of input k (1..8) and of output k (1..8) within a module byte.
constexpr uint8_t InputMask(int k) { return static_cast<uint8_t>(1u << (k - 1)); }
constexpr uint8_t OutputMask(int k) { return static_cast<uint8_t>(1u << (8 - k)); }

constexpr bool InputBit(uint8_t moduleByte, int k) { return (moduleByte & InputMask(k)) != 0; }
constexpr bool OutputBit(uint8_t moduleByte, int k) { return (moduleByte & OutputMask(k)) != 0; }

// The module byte for eight output boxes, checked[0] being box "1" (top).
uint8_t ModuleByteFromOutputs(const std::array<bool, kRows>& checked);

// The picture that shows an input bit.
const char* LampPictureForBit(bool set);

// How many module bytes an answer of ColByte bytes carries that the window can show. The
// answer is network number, command code, module bytes, checksum: ColByte - 3 modules. An
// answer too short to hold even the command code and checksum (ColByte 0 to 2) carries none;
// bytes beyond the fourth module are not shown.
int ModulesToShow(uint8_t ColByte);

// Whether an answer of ColByte bytes is long enough to hold a command code (network number,
// command code and checksum at least).
constexpr bool HasCommandCode(uint8_t ColByte) { return ColByte >= 3; }

// The answer's command code, or 0 when it has none (too short): never read past the answer.
uint8_t CommandCode(std::span<const uint8_t> Value, uint8_t ColByte);

// The module byte of module m (1..ModulesToShow) of an answer.
uint8_t AnswerModuleByte(std::span<const uint8_t> Value, int m);

// An RX-47 answer to the input poll with ColByte 5 or less (at most two module bytes) is taken
// as the sign of an RX-12/19 terminal.
constexpr bool LooksLikeRx1219(uint8_t ColByte) { return ColByte <= 5; }

// The output write payload: 01 D0 and the module bytes (four for RX-47, one for RX-12/19).
// Returns the payload length (6 or 3); the rest of the buffer is zero.
int BuildOutputWrite(const std::array<uint8_t, kModules>& moduleBytes, bool rx47,
                     std::array<uint8_t, 6>& payload);

}  // namespace dinout

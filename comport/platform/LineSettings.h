#pragma once
// The line-settings record mapped onto termios: raw mode, receiver on, modem lines ignored,
// no flow control, no hang-up on close, one byte wakes a read; then rate, data bits, parity
// and stop bits, each only when the device can take it.

#include <termios.h>

#include <cstdint>

struct DCB;

struct LinePlan {
  bool rateOk = false;    // a rate the device takes
  bool sizeOk = false;    // 5..8 data bits
  bool parityOk = false;  // none, odd, even, mark, space
  bool stopOk = false;    // one, one and a half, two
  // A rate without a termios constant (14400, 56000): set through termios2 afterwards.
  uint32_t customRate = 0;
};

// Changes t to the record's settings; settings that are refused leave t's bits as they were.
LinePlan PlanLineSettings(const DCB& dcb, termios& t);

// termios2 (in a file of its own: <asm/termbits.h> and <termios.h> do not mix).
bool SetCustomRate(int fd, uint32_t rate);
// The output rate in bits per second, whatever way it was set; false when it cannot be read.
bool GetLineRate(int fd, uint32_t& rate);

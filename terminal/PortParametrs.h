#pragma once
// The five-byte settings record kept in "Param.dat": the same in memory and in the file.

#include <cstdint>

#include "comport/ComPort.h"

#pragma pack(push, 1)
struct TPortParametrs {
  TBaudRate Speed = TBaudRate::br110;
  TParity Parity = TParity::ptNONE;
  TStopbits StopBits = TStopbits::sb1BITS;
  uint8_t Name = 0;    // port number - 1 (0 for COM1 .. 18 for COM19), 255: none chosen
  uint8_t NetNum = 0;  // the terminal's network number
};
#pragma pack(pop)
static_assert(sizeof(TPortParametrs) == 5);

// Copies the stored settings into a port before it is opened: rate, parity and stop bits,
// always 8 data bits, port number Name + 1.
inline void ApplyPortParametrs(const TPortParametrs& p, TComPort& port) {
  port.ComProp().SetBaudRate(p.Speed);
  port.ComProp().SetByteSize(TByteSize::bs8);
  port.ComProp().SetParity(p.Parity);
  port.ComProp().SetStopbits(p.StopBits);
  port.SetComNumber(static_cast<int32_t>(p.Name) + 1);
}

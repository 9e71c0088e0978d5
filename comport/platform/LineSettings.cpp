#include "comport/platform/LineSettings.h"

#include "comport/ComPort.h"

namespace {

struct RateConstant {
  uint32_t bps;
  speed_t constant;
};

// The rates of the port's table that termios names; 14400 and 56000 have no constant.
constexpr RateConstant kRateConstants[] = {
    {110, B110},     {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},
    {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600},
    {115200, B115200},
};

bool IsTableRate(uint32_t bps) {
  for (uint32_t r : kBaudRates) {
    if (r == bps) return true;
  }
  return false;
}

}  // namespace

LinePlan PlanLineSettings(const DCB& dcb, termios& t) {
  LinePlan plan;

  // Raw: bytes pass unchanged in both directions.
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                 IXANY | INPCK | IUCLC | IMAXBEL);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~(CRTSCTS | HUPCL);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;

  // Rate. Only the rates of the table; 0 (a damaged setting) would mean "hang up" to termios.
  if (IsTableRate(dcb.BaudRate)) {
    plan.rateOk = true;
    bool named = false;
    for (const RateConstant& rc : kRateConstants) {
      if (rc.bps == dcb.BaudRate) {
        cfsetispeed(&t, rc.constant);
        cfsetospeed(&t, rc.constant);
        named = true;
        break;
      }
    }
    if (!named) plan.customRate = dcb.BaudRate;
  }

  // Data bits 5..8; 9 (bs9) and anything else is refused.
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  if (dcb.ByteSize >= 5 && dcb.ByteSize <= 8) {
    plan.sizeOk = true;
    t.c_cflag = (t.c_cflag & ~CSIZE) | kSizes[dcb.ByteSize - 5];
  }

  // Parity: 0 none, 1 odd, 2 even, 3 mark, 4 space. Received parity is not checked.
  if (dcb.Parity <= 4) {
    plan.parityOk = true;
    t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    switch (dcb.Parity) {
      case 1: t.c_cflag |= PARENB | PARODD; break;
      case 2: t.c_cflag |= PARENB; break;
      case 3: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
      case 4: t.c_cflag |= PARENB | CMSPAR; break;
      default: break;
    }
  }

  // Stop bits: 0 one; 1 one and a half and 2 two both set CSTOPB (a UART sends 1.5 with
  // 5 data bits when asked for two).
  if (dcb.StopBits <= 2) {
    plan.stopOk = true;
    if (dcb.StopBits == 0) {
      t.c_cflag &= ~CSTOPB;
    } else {
      t.c_cflag |= CSTOPB;
    }
  }
  return plan;
}

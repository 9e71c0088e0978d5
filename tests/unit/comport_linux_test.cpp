// The Linux side of the port: the settings record mapped onto termios, the driver's error
// counters and modem lines mapped onto the port's flags.

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include "comport/ComPort.h"
#include "comport/platform/LineSettings.h"
#include "comport/platform/LinuxSerialDevice.h"

namespace {

// What a device has before the settings: cooked, 9600 8N1, hang-up on close, flow control.
termios Before() {
  // Zero-initialised, so any flag or c_cc entry not set below starts at 0; a test that finds VMIN
  // at 1 therefore knows the plan put it there.
  termios t{};
  t.c_iflag = ICRNL | IXON | BRKINT;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
  // Must come before the speed calls: Linux keeps the speed bits inside c_cflag, so assigning it
  // afterwards would wipe B9600. CLOCAL and CREAD are left out so that a test can see them being
  // added.
  t.c_cflag = CS8 | HUPCL | CRTSCTS;
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  return t;
}

// One row of the rate table. Either constant or custom is nonzero, never both: 19200 has B19200
// and custom 0, while 14400 has constant 0 and custom 14400.
struct RateCase {
  TBaudRate rate;
  speed_t constant;  // 0: set through termios2
  uint32_t custom;
};

class LineRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(LineRates, EveryRateOfTheTable) {
  TComProp prop;
  prop.SetBaudRate(GetParam().rate);
  termios t = Before();
  const LinePlan plan = PlanLineSettings(prop.DCB(), t);
  EXPECT_TRUE(plan.rateOk);
  EXPECT_EQ(plan.customRate, GetParam().custom);
  // For a custom rate the termios speed must stay at the B9600 that Before() set; 56000, for
  // instance, shows up only in plan.customRate.
  EXPECT_EQ(cfgetospeed(&t), GetParam().constant != 0 ? GetParam().constant : B9600);
  EXPECT_EQ(cfgetispeed(&t), cfgetospeed(&t));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineRates,
    ::testing::Values(RateCase{TBaudRate::br110, B110, 0}, RateCase{TBaudRate::br300, B300, 0},
                      RateCase{TBaudRate::br600, B600, 0}, RateCase{TBaudRate::br1200, B1200, 0},
                      RateCase{TBaudRate::br2400, B2400, 0}, RateCase{TBaudRate::br4800, B4800, 0},
                      RateCase{TBaudRate::br9600, B9600, 0}, RateCase{TBaudRate::br14400, 0, 14400},
                      RateCase{TBaudRate::br19200, B19200, 0},
                      RateCase{TBaudRate::br38400, B38400, 0},
                      RateCase{TBaudRate::br56000, 0, 56000},
                      RateCase{TBaudRate::br57600, B57600, 0},
                      RateCase{TBaudRate::br115200, B115200, 0}));

TEST(LineSettings, RawModeWithoutFlowControlOrHangUp) {
  termios t = Before();
  PlanLineSettings(TComProp().DCB(), t);
  EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF | BRKINT | INPCK | ISTRIP), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
  EXPECT_EQ(t.c_cflag & (HUPCL | CRTSCTS), 0u);
  // With VMIN 1 and VTIME 0 a blocking read waits for at least one byte and has no timeout.
  EXPECT_EQ(t.c_cc[VMIN], 1);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST(LineSettings, DataBitsParityStopBits) {
  struct Case {
    uint8_t byteSize, parity, stopBits;
    // Compared for equality under the mask, so a bit left over from the earlier state fails as
    // surely as a missing one.
    tcflag_t expected;  // of CSIZE | PARENB | PARODD | CMSPAR | CSTOPB
    bool sizeOk, parityOk, stopOk;
  };
  const tcflag_t before = CS8;  // what Before() has; refused settings keep it
  const Case cases[] = {
      {5, 0, 0, CS5, true, true, true},
      {6, 1, 0, CS6 | PARENB | PARODD, true, true, true},
      {7, 2, 0, CS7 | PARENB, true, true, true},
      {8, 3, 0, CS8 | PARENB | PARODD | CMSPAR, true, true, true},
      {8, 4, 0, CS8 | PARENB | CMSPAR, true, true, true},
      {5, 0, 1, CS5 | CSTOPB, true, true, true},  // one and a half
      {8, 0, 2, CS8 | CSTOPB, true, true, true},
      // Refused: bs9, codes outside the enumerations (a damaged settings file).
      {9, 0, 0, before, false, true, true},
      {4, 0, 0, before, false, true, true},
      {0, 0, 0, before, false, true, true},
      {8, 5, 0, CS8, true, false, true},
      {8, 255, 0, CS8, true, false, true},
      {8, 0, 3, CS8, true, true, false},
      {8, 0, 255, CS8, true, true, false},
  };
  // CSIZE is a field of several bits, not a single flag. Seven data bits set by OR alone over the
  // CS8 of Before() would still read as CS8, and this comparison would catch it.
  const tcflag_t mask = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
  for (const Case& c : cases) {
    // The codes go straight into the record, so the table can hold values that no enumerator of
    // TComProp stands for.
    DCB d = TComProp().DCB();
    d.ByteSize = c.byteSize;
    d.Parity = c.parity;
    d.StopBits = c.stopBits;
    termios t = Before();
    const LinePlan plan = PlanLineSettings(d, t);
    // The casts make the codes print as numbers; a uint8_t would be streamed as a character.
    SCOPED_TRACE(::testing::Message() << int(c.byteSize) << "/" << int(c.parity) << "/"
                                      << int(c.stopBits));
    EXPECT_EQ(t.c_cflag & mask, c.expected);
    EXPECT_EQ(plan.sizeOk, c.sizeOk);
    EXPECT_EQ(plan.parityOk, c.parityOk);
    EXPECT_EQ(plan.stopOk, c.stopOk);
  }
}

TEST(LineSettings, RateOutsideTheTableIsRefusedAndNeverHangsUp) {
  for (uint32_t rate : {0u, 250u, 128000u}) {
    DCB d = TComProp().DCB();
    d.BaudRate = rate;
    termios t = Before();
    const LinePlan plan = PlanLineSettings(d, t);
    EXPECT_FALSE(plan.rateOk) << rate;
    EXPECT_EQ(plan.customRate, 0u);
    EXPECT_EQ(cfgetospeed(&t), B9600) << rate;  // B0 would drop the line
  }
  TComProp damaged;
  // An ordinal past the thirteen rates must end in the same refusal as the raw numbers above, this
  // time by way of TComProp's own conversion.
  damaged.SetBaudRate(static_cast<TBaudRate>(200));
  termios t = Before();
  EXPECT_FALSE(PlanLineSettings(damaged.DCB(), t).rateOk);
}

TEST(LinuxDevice, ErrorCountersBecomeFlags) {
  struct Case {
    // A pointer to member lets each row name the counter to raise, so one loop serves them all.
    int serial_icounter_struct::*counter;
    uint32_t flag;
  };
  const Case cases[] = {
      {&serial_icounter_struct::overrun, CE_OVERRUN},
      {&serial_icounter_struct::parity, CE_RXPARITY},
      {&serial_icounter_struct::frame, CE_FRAME},
      {&serial_icounter_struct::brk, CE_BREAK},
      {&serial_icounter_struct::buf_overrun, CE_RXOVER},
      {&serial_icounter_struct::rx, 0},  // bytes received are no error
  };
  // The baseline is deliberately not zero: three framing errors already counted must raise
  // nothing, since only growth between two readings matters.
  serial_icounter_struct before{};
  before.rx = 10;
  before.frame = 3;
  EXPECT_EQ(ErrorFlags(before, before), 0u);
  uint32_t all = 0;
  serial_icounter_struct now = before;
  for (const Case& c : cases) {
    serial_icounter_struct one = before;
    // A step of two still gives the single flag: frame going from 3 to 5 yields just CE_FRAME.
    one.*c.counter += 2;
    EXPECT_EQ(ErrorFlags(before, one), c.flag);
    // Unlike one, now keeps its increments from row to row, so after the loop every listed counter
    // has grown and the flags must appear together.
    now.*c.counter += 1;
    all |= c.flag;
  }
  EXPECT_EQ(ErrorFlags(before, now), all);
}

TEST(LinuxDevice, ModemLinesBecomeStatusBits) {
  struct Case {
    int lines;
    uint32_t bits;
  };
  const Case cases[] = {
      {0, 0},
      {TIOCM_CTS, MS_CTS_ON},
      {TIOCM_DSR, MS_DSR_ON},
      {TIOCM_RNG, MS_RING_ON},
      {TIOCM_CAR, MS_RLSD_ON},
      {TIOCM_DTR | TIOCM_RTS, 0},  // outputs are not reported
      {TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CAR | TIOCM_DTR,
       MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON},
  };
  for (const Case& c : cases) EXPECT_EQ(ModemStatusBits(c.lines), c.bits) << c.lines;
}

}  // namespace

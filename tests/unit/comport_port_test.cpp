// TComPort and TComProp against a fake device: what reaches the device, the modem lines, the
// error flags, the settings record, the configuration dialog, and the rules of the properties.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "comport/ComPort.h"
#include "comport/ReadThread.h"
#include "tests/support/FakeSerialDevice.h"
#include "tests/support/TestMainThread.h"
#include "tests/support/WaitFor.h"

using namespace std::chrono_literals;
using testsupport::FakeLine;

namespace {

class FakePort : public ::testing::Test {
 protected:
  void SetUp() override {
    TComPort::SetDeviceFactory(testsupport::FakeFactory(line));
    port = std::make_unique<TComPort>();
    port->SetMainThread(mainThread);
  }
  void TearDown() override {
    port.reset();
    TComPort::SetDeviceFactory({});
    TComPort::SetCommDialogHook({});
    // The receive thread ends by itself once closed; let it go before the next test.
    EXPECT_TRUE(testsupport::WaitFor([] { return TReadThread::Running() == 0; }, 5s,
                                     [this] { mainThread->Pump(1ms); }));
  }

  DCB LastApplied() {
    std::lock_guard lock(line->mu);
    return line->applied.empty() ? DCB{} : line->applied.back();
  }
  size_t AppliedCount() {
    std::lock_guard lock(line->mu);
    return line->applied.size();
  }
  int AliveDevices() {
    std::lock_guard lock(line->mu);
    return line->alive;
  }

  std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
  std::shared_ptr<testsupport::TestMainThread> mainThread =
      std::make_shared<testsupport::TestMainThread>();
  std::unique_ptr<TComPort> port;
};

}  // namespace

TEST(ComProp, InitialRecord) {
  const TComProp prop;
  const DCB d = prop.DCB();
  EXPECT_EQ(d.DCBlength, 28u);
  EXPECT_EQ(d.BaudRate, 110u);
  EXPECT_EQ(d.ByteSize, 5);
  EXPECT_EQ(d.Parity, 0);
  EXPECT_EQ(d.StopBits, 0);
  EXPECT_EQ(d.Flags, 1u);
  EXPECT_EQ(d.XonLim, 0);
  EXPECT_EQ(d.XoffLim, 0);
  EXPECT_EQ(d.XonChar, 0);
  EXPECT_EQ(d.XoffChar, 0);
  EXPECT_EQ(d.ErrorChar, 0);
  EXPECT_EQ(d.EofChar, 0);
  EXPECT_EQ(d.EvtChar, 0);
}

TEST(ComProp, RecordOfEverySetting) {
  TComProp prop;
  // The thirteen rates of the settings dialog, in the order of their ordinals.
  const uint32_t rates[] = {110,   300,   600,   1200,  2400,  4800,  9600,
                            14400, 19200, 38400, 56000, 57600, 115200};
  for (size_t i = 0; i < std::size(rates); ++i) {
    prop.SetBaudRate(static_cast<TBaudRate>(i));
    EXPECT_EQ(prop.DCB().BaudRate, rates[i]) << "ordinal " << i;
  }
  prop.SetByteSize(TByteSize::bs8);
  prop.SetParity(TParity::ptSPACE);
  prop.SetStopbits(TStopbits::sb2BITS);
  const DCB d = prop.DCB();
  EXPECT_EQ(d.ByteSize, 8);
  EXPECT_EQ(d.Parity, 4);
  EXPECT_EQ(d.StopBits, 2);
}

TEST(ComProp, OrdinalsOutsideTheEnumerationGiveNoUsableSetting) {
  // A damaged settings file can carry any byte; the record must not read past the rate table.
  TComProp prop;
  prop.SetBaudRate(static_cast<TBaudRate>(13));
  EXPECT_EQ(prop.DCB().BaudRate, 0u);
  prop.SetBaudRate(static_cast<TBaudRate>(255));
  EXPECT_EQ(prop.DCB().BaudRate, 0u);
  prop.SetByteSize(static_cast<TByteSize>(251));  // 251 + 5 wraps to 0
  EXPECT_EQ(prop.DCB().ByteSize, 0);
}

TEST(ComProp, WritingTheRecord) {
  struct Case {
    uint32_t rate;
    TBaudRate expected;
  };
  const Case cases[] = {
      {250, TBaudRate::br110},       {19200, TBaudRate::br19200}, {14400, TBaudRate::br14400},
      {56000, TBaudRate::br56000},   {115200, TBaudRate::br115200}, {110, TBaudRate::br110},
      {0, TBaudRate::br110},         {128000, TBaudRate::br110},
  };
  for (const Case& c : cases) {
    TComProp prop;
    prop.SetBaudRate(TBaudRate::br9600);
    DCB d{};
    d.BaudRate = c.rate;
    d.ByteSize = 7;
    d.Parity = 3;
    d.StopBits = 1;
    d.Flags = 0xFFFF;  // flow control and the rest are not taken over
    prop.SetDCB(d);
    EXPECT_EQ(prop.BaudRate(), c.expected) << c.rate;
    EXPECT_EQ(prop.ByteSize(), TByteSize::bs7);
    EXPECT_EQ(prop.Parity(), TParity::ptMARK);
    EXPECT_EQ(prop.Stopbits(), TStopbits::sb1HALFBITS);
    EXPECT_EQ(prop.DCB().Flags, 1u);
  }
  // No range check, in 8-bit arithmetic: 4 data bits give ordinal 255.
  TComProp prop;
  DCB d{};
  d.ByteSize = 4;
  prop.SetDCB(d);
  EXPECT_EQ(static_cast<int>(prop.ByteSize()), 255);
}

TEST(ComPortNames, TwoFormsOfTheName) {
  struct Case {
    int32_t n;
    const char* full;
    const char* shortName;
  };
  const Case cases[] = {{1, "\\\\.\\COM1", "COM1"},
                        {3, "\\\\.\\COM3", "COM3"},
                        {12, "\\\\.\\COM12", "COM12"},
                        {19, "\\\\.\\COM19", "COM19"}};
  for (const Case& c : cases) {
    TComPort port;
    port.SetComNumber(c.n);
    EXPECT_EQ(port.GetComName(true), c.full);
    EXPECT_EQ(port.GetComName(false), c.shortName);
  }
  // Four characters of prefix before "COM12", no more (no terminating zero kept in the name).
  TComPort port;
  port.SetComNumber(12);
  EXPECT_EQ(port.GetComName(true).size(), 9u);
}

TEST(ComPortNames, DevicePathFollowsTheEnvironment) {
  TComPort port;
  port.SetComNumber(13);
  unsetenv("QUILLET_COM13");
  EXPECT_EQ(port.DevicePath(), "/dev/ttyS12");
  setenv("QUILLET_COM13", "/dev/ttyUSB0", 1);
  EXPECT_EQ(port.DevicePath(), "/dev/ttyUSB0");
  setenv("QUILLET_COM13", "", 1);  // empty counts as unset
  EXPECT_EQ(port.DevicePath(), "/dev/ttyS12");
  unsetenv("QUILLET_COM13");
  port.SetComNumber(1);
  EXPECT_EQ(port.DevicePath(), "/dev/ttyS0");
  port.SetComNumber(0);
  EXPECT_EQ(port.DevicePath(), "");
}

TEST_F(FakePort, SettingsReachTheDeviceAtOpenOnly) {
  port->SetComNumber(4);
  port->ComProp().SetBaudRate(TBaudRate::br56000);
  port->ComProp().SetByteSize(TByteSize::bs7);
  port->ComProp().SetParity(TParity::ptMARK);
  port->ComProp().SetStopbits(TStopbits::sb2BITS);
  port->Open();
  ASSERT_TRUE(port->Connected());
  EXPECT_EQ(line->path, port->DevicePath());
  ASSERT_EQ(AppliedCount(), 1u);
  DCB d = LastApplied();
  EXPECT_EQ(d.BaudRate, 56000u);
  EXPECT_EQ(d.ByteSize, 7);
  EXPECT_EQ(d.Parity, 3);
  EXPECT_EQ(d.StopBits, 2);
  EXPECT_EQ(d.Flags, 1u);

  // Changing the settings of an open port changes nothing on the device...
  port->ComProp().SetBaudRate(TBaudRate::br14400);
  EXPECT_EQ(AppliedCount(), 1u);
  // ...until the next open.
  port->Close();
  port->Open();
  ASSERT_EQ(AppliedCount(), 2u);
  EXPECT_EQ(LastApplied().BaudRate, 14400u);
}

TEST_F(FakePort, BothModemLinesOffAfterOpenAndSwitchedOnlyWhileOpen) {
  port->ToggleDTR(true);  // closed: nothing happens, no device exists
  EXPECT_EQ(line->opens, 0);
  port->Open();
  ASSERT_TRUE(port->Connected());
  EXPECT_FALSE(line->dtr);
  EXPECT_FALSE(line->rts);
  port->ToggleDTR(true);
  port->ToggleRTS(false);
  EXPECT_TRUE(line->dtr);
  EXPECT_FALSE(line->rts);
  port->ToggleRTS(true);
  port->ToggleDTR(false);
  EXPECT_FALSE(line->dtr);
  EXPECT_TRUE(line->rts);
  port->Close();
  port->ToggleDTR(true);
  EXPECT_FALSE(line->dtr);
}

TEST_F(FakePort, ModemStateAndErrorState) {
  uint32_t code = 77;
  COMSTAT st = port->GetState(code);  // closed: zeros
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(st.cbInQue, 0u);
  line->modem = MS_CTS_ON | MS_RLSD_ON;
  EXPECT_EQ(port->GetModemState(), 0u);
  EXPECT_EQ(port->GetBaseAddress(), 0);

  port->Open();
  ASSERT_TRUE(port->Connected());
  EXPECT_EQ(port->GetModemState(), MS_CTS_ON | MS_RLSD_ON);
  line->Feed({1, 2, 3}, CE_FRAME | CE_OVERRUN);
  st = port->GetState(code);
  EXPECT_EQ(code, CE_FRAME | CE_OVERRUN);
  EXPECT_EQ(st.cbInQue, 3u);
  port->GetState(code);  // reading clears the flags
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(port->GetBaseAddress(), 0);
}

TEST_F(FakePort, ErrorFlagsTravelWithTheirBytesAndTheClearEvent) {
  std::vector<std::pair<int32_t, uint32_t>> got;  // Size, ErrCode
  port->SetOnReadPacket([&](std::span<const uint8_t>, int32_t size, uint32_t err) {
    got.emplace_back(size, err);
  });
  port->SetTimeReceiveByte(30);
  port->Open();
  ASSERT_TRUE(port->Connected());
  line->Feed({7, 8, 9}, CE_RXPARITY);
  port->SetPutClearEvents(true);
  port->SetReadActive(true);
  ASSERT_TRUE(mainThread->PumpUntil([&] { return got.size() == 4; }, 5s));
  const std::vector<std::pair<int32_t, uint32_t>> expected = {
      {1, CE_RXPARITY}, {1, CE_RXPARITY}, {1, CE_RXPARITY}, {0, CE_RXPARITY}};
  EXPECT_EQ(got, expected);
}

TEST_F(FakePort, AThrowingHandlerEndsOnlyItsOwnCall) {
  std::vector<uint8_t> seen;
  port->SetOnReadPacket([&](std::span<const uint8_t> buf, int32_t size, uint32_t) {
    if (size == 1) seen.push_back(buf[0]);
    if (size == 1 && buf[0] == 2) throw std::runtime_error("bad text");
  });
  port->Open();
  line->Feed({1, 2, 3});
  port->SetReadActive(true);
  ASSERT_TRUE(mainThread->PumpUntil([&] { return seen.size() == 3; }, 5s));
  EXPECT_EQ(seen, (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(FakePort, OpenFailureIsRememberedWithItsReason) {
  line->openError = EACCES;
  port->Open();
  EXPECT_FALSE(port->Connected());
  EXPECT_FALSE(port->ReadActive());
  EXPECT_EQ(port->LastOpenError(), EACCES);
  EXPECT_EQ(port->LastOpenReason().code, TOpenReason::TCode::Access);
  EXPECT_TRUE(testsupport::WaitFor([] { return TReadThread::Running() == 0; }, 5s,
                                   [this] { mainThread->Pump(1ms); }));
  EXPECT_FALSE(port->WriteBuffer("x", 1));
  port->Close();  // does nothing
  EXPECT_FALSE(port->Connect());

  line->openError = 0;
  EXPECT_TRUE(port->Connect());
  EXPECT_EQ(port->LastOpenError(), 0);
  EXPECT_EQ(port->LastOpenReason(), TOpenReason{});
}

TEST(ComPortErrors, ReasonsForTheUser) {
  using TCode = TOpenReason::TCode;
  struct Case {
    int err;
    TCode code;
  };
  const Case cases[] = {
      {0, TCode::None},           {ENOENT, TCode::NoDevice},      {ENODEV, TCode::NoDevice},
      {ENXIO, TCode::NoDevice},   {EBUSY, TCode::InUse},          {EWOULDBLOCK, TCode::InUse},
      {EACCES, TCode::Access},    {EPERM, TCode::Access},         {ENOTTY, TCode::NotSerial},
      {EISDIR, TCode::NotSerial}, {EIO, TCode::NotResponding},
  };
  for (const Case& c : cases) {
    const TOpenReason r = OpenReasonOf(c.err);
    EXPECT_EQ(r.code, c.code) << c.err;
    EXPECT_EQ(r.error, c.err);
    EXPECT_TRUE(r.errorText.empty()) << c.err;  // the words are the caller's
  }
  // Any other errno is the system's, with its text.
  EXPECT_EQ(OpenReasonOf(EMFILE).code, TCode::System);
  EXPECT_EQ(OpenReasonOf(EMFILE).errorText, std::strerror(EMFILE));
}

TEST_F(FakePort, ConnectAndConnectedOpenOnce) {
  EXPECT_TRUE(port->Connect());
  EXPECT_TRUE(port->Connect());  // open already: nothing changes
  port->Open();
  port->SetConnected(true);
  EXPECT_EQ(line->opens, 1);
  EXPECT_EQ(TReadThread::Running(), 1);
  EXPECT_FALSE(port->ReadActive());  // a port opens held
  port->SetConnected(false);
  EXPECT_FALSE(port->Connected());
  EXPECT_FALSE(port->ReadActive());
  EXPECT_TRUE(line->released);
  port->SetConnected(true);
  EXPECT_EQ(line->opens, 2);
}

TEST_F(FakePort, ReadActiveNeedsAThread) {
  port->SetReadActive(true);
  EXPECT_FALSE(port->ReadActive());
  port->Open();
  EXPECT_FALSE(port->ReadActive());
  port->SetReadActive(true);
  EXPECT_TRUE(port->ReadActive());
  port->SetReadActive(true);
  EXPECT_TRUE(port->ReadActive());
  port->SetReadActive(false);
  EXPECT_FALSE(port->ReadActive());
  port->SetReadActive(true);
  port->Close();
  EXPECT_FALSE(port->ReadActive());
}

TEST_F(FakePort, InBufSizeIsTakenOnlyWhileClosedAndNotZero) {
  EXPECT_EQ(port->InBufSize(), 255u);
  port->SetInBufSize(0);
  EXPECT_EQ(port->InBufSize(), 255u);
  port->Open();
  port->SetInBufSize(1000);
  EXPECT_EQ(port->InBufSize(), 255u);
  port->Close();
  port->SetInBufSize(1000);
  EXPECT_EQ(port->InBufSize(), 1000u);

  size_t seen = 0;
  port->SetOnReadPacket([&](std::span<const uint8_t> buf, int32_t, uint32_t) { seen = buf.size(); });
  port->Open();
  port->SetReadActive(true);
  line->Feed({1});
  ASSERT_TRUE(mainThread->PumpUntil([&] { return seen != 0; }, 5s));
  EXPECT_EQ(seen, 1000u);
}

TEST_F(FakePort, WriteBufferEmptiesTheQueuesFirst) {
  port->Open();
  line->Feed({1, 2, 3});
  const uint8_t frame[] = {0xFF, 0x01, 0xC3, 0x00, 0xFF, 0xFF};
  EXPECT_TRUE(port->WriteBuffer(frame, sizeof frame));
  EXPECT_EQ(line->purges, 1);
  EXPECT_TRUE(line->input.empty());
  EXPECT_EQ(line->written, std::vector<uint8_t>(std::begin(frame), std::end(frame)));
  line->lost = true;
  EXPECT_FALSE(port->WriteBuffer(frame, sizeof frame));
  EXPECT_TRUE(port->Connected());  // stays open until its owner closes it
}

TEST_F(FakePort, CommDialog) {
  // No dialog installed: nothing happens.
  EXPECT_FALSE(port->CommDialog());
  EXPECT_EQ(port->ComProp().BaudRate(), TBaudRate::br110);

  std::string shownFor;
  DCB shown{};
  bool confirm = false;
  TComPort::SetCommDialogHook([&](const std::string& name, DCB& config) {
    shownFor = name;
    shown = config;
    config.BaudRate = 57600;
    config.ByteSize = 7;
    config.Parity = 2;
    config.StopBits = 2;
    config.Flags |= 0x3000;  // RTS handshake chosen in the dialog: not kept
    return confirm;
  });
  port->SetComNumber(3);
  port->ComProp().SetBaudRate(TBaudRate::br19200);
  port->ComProp().SetByteSize(TByteSize::bs8);

  // Cancelled: false and nothing changes.
  EXPECT_FALSE(port->CommDialog());
  EXPECT_EQ(shownFor, "COM3");
  EXPECT_EQ(shown.BaudRate, 19200u);
  EXPECT_EQ(shown.ByteSize, 8);
  EXPECT_EQ(port->ComProp().BaudRate(), TBaudRate::br19200);
  EXPECT_EQ(port->ComProp().ByteSize(), TByteSize::bs8);

  // Confirmed on an open port: taken over and applied at once.
  port->Open();
  ASSERT_EQ(AppliedCount(), 1u);
  confirm = true;
  EXPECT_TRUE(port->CommDialog());
  EXPECT_EQ(port->ComProp().BaudRate(), TBaudRate::br57600);
  EXPECT_EQ(port->ComProp().ByteSize(), TByteSize::bs7);
  EXPECT_EQ(port->ComProp().Parity(), TParity::ptEVEN);
  EXPECT_EQ(port->ComProp().Stopbits(), TStopbits::sb2BITS);
  ASSERT_EQ(AppliedCount(), 2u);
  EXPECT_EQ(LastApplied().BaudRate, 57600u);
  EXPECT_EQ(LastApplied().Flags, 1u);
  EXPECT_FALSE(line->rts);

  // Confirmed on a closed port: settings only.
  port->Close();
  EXPECT_TRUE(port->CommDialog());
  EXPECT_EQ(AppliedCount(), 2u);
}

TEST_F(FakePort, DestroyClosesAndGivesUpTheDevice) {
  port->Open();
  port->SetReadActive(true);
  ASSERT_TRUE(port->Connected());
  port.reset();
  EXPECT_TRUE(line->released);
  EXPECT_TRUE(testsupport::WaitFor([&] { std::lock_guard l(line->mu); return line->alive == 0; },
                                   5s, [&] { mainThread->Pump(1ms); }));
}

TEST_F(FakePort, AHandlerMayCloseAndDestroyItsPort) {
  // A window's handler that closes the port and then destroys the window owning it: the
  // delivery under way must leave the destroyed port alone, and the handler itself stays
  // valid until it returns.
  using Ending = std::function<void(std::unique_ptr<TComPort>&)>;
  struct Case {
    const char* name;
    bool clearEvent;  // the first delivery is the clear event, else a byte
    Ending end;
  };
  const Ending destroy = [](std::unique_ptr<TComPort>& p) { p.reset(); };
  const Ending closeThenDestroy = [](std::unique_ptr<TComPort>& p) {
    p->Close();
    p.reset();
  };
  const Ending reopenThenDestroy = [](std::unique_ptr<TComPort>& p) {
    p->Close();
    p->Open();
    p.reset();
  };
  const Case cases[] = {
      {"destroy", false, destroy},
      {"close, destroy", false, closeThenDestroy},
      {"close, open again, destroy", false, reopenThenDestroy},
      {"destroy", true, destroy},
      {"close, destroy", true, closeThenDestroy},
      {"close, open again, destroy", true, reopenThenDestroy},
  };
  static constexpr int32_t kReturned = -1;  // recorded by the handler after the port is gone
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.name << (c.clearEvent ? " on the clear event" : " on a byte"));
    port = std::make_unique<TComPort>();
    port->SetMainThread(mainThread);
    port->SetTimeReceiveByte(10);
    std::vector<int32_t> seen;
    port->SetOnReadPacket([this, &seen, &c](std::span<const uint8_t>, int32_t size, uint32_t) {
      seen.push_back(size);
      c.end(port);
      seen.push_back(kReturned);
    });
    port->Open();
    ASSERT_TRUE(port->Connected());
    if (c.clearEvent) {
      port->SetPutClearEvents(true);
    } else {
      line->Feed({1, 2, 3});
    }
    port->SetReadActive(true);
    ASSERT_TRUE(mainThread->PumpUntil([&] { return port == nullptr; }, 5s));

    // Every thread of the port ends and lets its device go; nothing more is delivered.
    ASSERT_TRUE(testsupport::WaitFor([] { return TReadThread::Running() == 0; }, 5s,
                                     [&] { mainThread->Pump(1ms); }));
    EXPECT_TRUE(testsupport::WaitFor([&] { return AliveDevices() == 0; }, 5s,
                                     [&] { mainThread->Pump(1ms); }));
    EXPECT_TRUE(line->released);
    EXPECT_EQ(seen, (std::vector<int32_t>{c.clearEvent ? 0 : 1, kReturned}));
    std::lock_guard l(line->mu);
    line->input.clear();
  }
}

TEST_F(FakePort, SettingsOutsideTheirEnumerationsKeepThePortClosed) {
  // A damaged settings file can hold any ordinal. Opened with it, the line would keep whatever
  // it had before while the port looked open: the open fails instead, naming the setting.
  using TSetting = TOpenReason::TSetting;
  struct Case {
    uint8_t rate, byteSize, parity, stopBits;  // ordinals
    bool opens;
    TSetting setting;  // the one named, when it does not open
    unsigned value;
  };
  const Case cases[] = {
      {13, 3, 0, 0, false, TSetting::BaudRate, 13},
      {255, 3, 0, 0, false, TSetting::BaudRate, 255},
      {6, 5, 0, 0, false, TSetting::ByteSize, 5},
      {6, 255, 0, 0, false, TSetting::ByteSize, 255},
      {6, 3, 5, 0, false, TSetting::Parity, 5},
      {6, 3, 255, 0, false, TSetting::Parity, 255},
      {6, 3, 0, 3, false, TSetting::StopBits, 3},
      {6, 3, 0, 255, false, TSetting::StopBits, 255},
      {255, 3, 255, 255, false, TSetting::BaudRate, 255},  // the first one is named
      {6, 255, 255, 255, false, TSetting::ByteSize, 255},
      // The ends of the enumerations open as before, even nine data bits, which the device
      // may refuse (a refused setting is ignored).
      {0, 0, 0, 0, true, {}, 0},
      {12, 4, 4, 2, true, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.rate) << "/" << int(c.byteSize) << "/"
                                      << int(c.parity) << "/" << int(c.stopBits));
    port->ComProp().SetBaudRate(static_cast<TBaudRate>(c.rate));
    port->ComProp().SetByteSize(static_cast<TByteSize>(c.byteSize));
    port->ComProp().SetParity(static_cast<TParity>(c.parity));
    port->ComProp().SetStopbits(static_cast<TStopbits>(c.stopBits));
    const int opensBefore = line->opens;
    const size_t appliedBefore = AppliedCount();
    port->Open();
    if (c.opens) {
      ASSERT_TRUE(port->Connected());
      EXPECT_EQ(port->LastOpenError(), 0);
      EXPECT_EQ(port->LastOpenReason(), TOpenReason{});
      ASSERT_EQ(AppliedCount(), appliedBefore + 1);
      const DCB d = LastApplied();
      EXPECT_EQ(d.BaudRate, c.rate == 0 ? 110u : 115200u);  // the two ends
      EXPECT_EQ(d.ByteSize, c.byteSize + 5);
      EXPECT_EQ(d.Parity, c.parity);
      EXPECT_EQ(d.StopBits, c.stopBits);
      port->Close();
      continue;
    }
    EXPECT_FALSE(port->Connected());
    EXPECT_FALSE(port->ReadActive());
    EXPECT_EQ(port->LastOpenError(), EINVAL);
    const TOpenReason r = port->LastOpenReason();
    EXPECT_EQ(r.code, TOpenReason::TCode::InvalidSetting);
    EXPECT_EQ(r.setting, c.setting);
    EXPECT_EQ(r.value, c.value);
    // Nothing was opened, applied or left behind.
    EXPECT_EQ(line->opens, opensBefore);
    EXPECT_EQ(AppliedCount(), appliedBefore);
    EXPECT_EQ(AliveDevices(), 0);
    EXPECT_TRUE(testsupport::WaitFor([] { return TReadThread::Running() == 0; }, 5s,
                                     [this] { mainThread->Pump(1ms); }));
    EXPECT_FALSE(port->WriteBuffer("x", 1));
  }

  // The reason belongs to the last open only: a later failure of the device names its own.
  port->ComProp().SetBaudRate(TBaudRate::br9600);
  port->ComProp().SetByteSize(TByteSize::bs8);
  port->ComProp().SetParity(TParity::ptNONE);
  port->ComProp().SetStopbits(TStopbits::sb1BITS);
  line->openError = EBUSY;
  port->Open();
  EXPECT_FALSE(port->Connected());
  EXPECT_EQ(port->LastOpenError(), EBUSY);
  EXPECT_EQ(port->LastOpenReason().code, TOpenReason::TCode::InUse);
}

// The line's echo taken off where the port receives: each kind of line, the bytes fed in the
// pieces a device might hand them over, what the handler gets (-1: the clear event) and what
// the port says it saw of the request.
TEST_F(FakePort, EchoIsTakenOffBeforeTheHandler) {
  using Bytes = std::vector<uint8_t>;
  const Bytes request = {0xFF, 0x01, 0xC3, 0x5A, 0xFF, 0xFF};
  // The answer begins as the request does: on a line without echo those bytes are held until
  // one differs, and must still reach the handler in order.
  const Bytes answer = {0xFF, 0x01, 0xC3, 0x12, 0x34, 0x56, 0x00, 0x9C, 0xFF, 0xFF};
  const auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const auto ints = [](const Bytes& b, bool clear) {
    std::vector<int> v(b.begin(), b.end());
    if (clear) v.push_back(-1);
    return v;
  };
  Bytes differs = request;
  differs[3] = 0x5B;
  struct Case {
    const char* name;
    TEchoMode mode;
    std::vector<Bytes> pieces;      // fed one after the other, each read on its own
    std::vector<Bytes> afterQuiet;  // fed after the clear event
    std::vector<int> expected;
    TEchoSeen seen;
  };
  const Bytes r1(request.begin(), request.begin() + 2), r2(request.begin() + 2, request.end());
  std::vector<int> late{-1};  // the clear event, then the answer
  late.insert(late.end(), answer.begin(), answer.end());
  const std::vector<Case> cases = {
      {"no echo", TEchoMode::Auto, {answer}, {}, ints(answer, true), TEchoSeen::None},
      {"no echo, answer split", TEchoMode::Auto,
       {Bytes(answer.begin(), answer.begin() + 2), Bytes(answer.begin() + 2, answer.end())}, {},
       ints(answer, true), TEchoSeen::None},
      {"full echo", TEchoMode::Auto, {cat({request, answer})}, {}, ints(answer, true),
       TEchoSeen::Whole},
      {"echo split across reads", TEchoMode::Auto,
       {r1, cat({r2, {0xFF}}), Bytes(answer.begin() + 1, answer.end())}, {}, ints(answer, true),
       TEchoSeen::Whole},
      {"echo then silence", TEchoMode::On, {request}, {}, ints({}, true), TEchoSeen::Whole},
      // Not yet known to echo: the request back and then silence may be an answer equal to it.
      {"request back then silence, line not known to echo", TEchoMode::Auto, {request}, {},
       ints(request, true), TEchoSeen::None},
      {"echo then a late answer", TEchoMode::On, {request}, {answer}, late, TEchoSeen::Whole},
      {"echo that differs", TEchoMode::On, {cat({differs, answer})}, {}, ints({}, true),
       TEchoSeen::Mismatch},
      {"echo cut short", TEchoMode::On, {r1}, {}, ints({}, true), TEchoSeen::Mismatch},
      {"echo off: all delivered", TEchoMode::Off, {cat({request, answer})}, {},
       ints(cat({request, answer}), true), TEchoSeen::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port = std::make_unique<TComPort>();
    port->SetMainThread(mainThread);
    std::vector<int> got;
    std::vector<TEchoSeen> events;
    port->SetOnReadPacket([&](std::span<const uint8_t> buf, int32_t size, uint32_t) {
      got.push_back(size == 0 ? -1 : buf[0]);
    });
    port->SetOnEcho([&](TEchoSeen seen, std::span<const uint8_t>) { events.push_back(seen); });
    port->SetTimeReceiveByte(30);
    port->SetEchoMode(c.mode);
    port->Open();
    ASSERT_TRUE(port->Connected());
    ASSERT_TRUE(port->WriteBuffer(request.data(), static_cast<uint16_t>(request.size())));
    port->SetPutClearEvents(true);
    port->SetReadActive(true);
    for (const Bytes& piece : c.pieces) {
      line->Feed(piece);
      ASSERT_TRUE(mainThread->PumpUntil(
          [&] {
            std::lock_guard lock(line->mu);
            return line->input.empty();
          },
          5s));
    }
    ASSERT_TRUE(mainThread->PumpUntil([&] { return !got.empty() && got.back() == -1; }, 5s));
    size_t more = 0;
    for (const Bytes& piece : c.afterQuiet) {
      line->Feed(piece);
      more += piece.size();
    }
    const size_t total = got.size() + more;
    ASSERT_TRUE(mainThread->PumpUntil([&] { return got.size() >= total; }, 5s));
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(port->LastEcho(), c.seen);
    EXPECT_EQ(events, c.seen == TEchoSeen::None ? std::vector<TEchoSeen>{}
                                                : std::vector<TEchoSeen>{c.seen});
    port->Close();
  }
}

// «авто» learns from the first exchange: on a line found to echo, the next request coming back
// different is a mismatch, and one coming back with nothing after it is no answer; on a line
// found without echo, bytes like the request are delivered as they come.
TEST_F(FakePort, EchoLearnedOnceAndKeptUntilTheNextOpening) {
  using Bytes = std::vector<uint8_t>;
  const Bytes request = {0xFF, 0x01, 0xC3, 0x5A, 0xFF, 0xFF};
  const Bytes answer = {0xFF, 0x01, 0xC3, 0x12, 0xFF, 0xFF};
  std::vector<int> got;
  port->SetOnReadPacket([&](std::span<const uint8_t> buf, int32_t size, uint32_t) {
    got.push_back(size == 0 ? -1 : buf[0]);
  });
  port->SetTimeReceiveByte(30);
  const auto exchange = [&](const Bytes& in) {
    got.clear();
    EXPECT_TRUE(port->WriteBuffer(request.data(), static_cast<uint16_t>(request.size())));
    port->SetPutClearEvents(true);
    port->SetReadActive(true);
    line->Feed(in);
    EXPECT_TRUE(mainThread->PumpUntil([&] { return !got.empty() && got.back() == -1; }, 5s));
  };
  port->Open();
  EXPECT_FALSE(port->LineEchoes());
  Bytes echoed = request;
  echoed.insert(echoed.end(), answer.begin(), answer.end());
  exchange(echoed);
  EXPECT_TRUE(port->LineEchoes());
  Bytes garbled = echoed;
  garbled[2] = 0x00;
  exchange(garbled);
  EXPECT_EQ(got, std::vector<int>{-1});
  EXPECT_EQ(port->LastEcho(), TEchoSeen::Mismatch);
  exchange(request);  // the echo and then silence: no answer, the echo seen
  EXPECT_EQ(got, std::vector<int>{-1});
  EXPECT_EQ(port->LastEcho(), TEchoSeen::Whole);
  // A new opening learns anew: this line has no echo.
  port->Close();
  port->Open();
  EXPECT_FALSE(port->LineEchoes());
  exchange(answer);
  exchange(answer);
  std::vector<int> expected(answer.begin(), answer.end());
  expected.push_back(-1);
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(port->LineEchoes());
}

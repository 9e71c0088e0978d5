#include "comport/ComPort.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <new>
#include <system_error>

#include "comport/ReadThread.h"
#include "comport/ports/PortNames.h"
#include "comport/platform/SerialDevice.h"

namespace {

SerialDeviceFactory& DeviceFactory() {
  static SerialDeviceFactory factory;
  return factory;
}

CommDialogHook& DialogHook() {
  static CommDialogHook hook;
  return hook;
}

// The write bound: 4 ms a byte plus 20 ms.
constexpr int kWriteMsPerByte = 4;
constexpr int kWriteMsConstant = 20;

}  // namespace

// Why the port must not open with these settings: the first one outside its enumeration (a
// damaged settings file). Opened anyway, the line would keep whatever it had before while the
// port looked open. A value inside its enumeration that the device refuses (nine data bits) is
// no reason: the device keeps its own setting for it.
TOpenReason InvalidLineSetting(const TComProp& prop) {
  using TSetting = TOpenReason::TSetting;
  struct Setting {
    TSetting setting;
    unsigned value;
    unsigned count;  // values of the enumeration
  };
  const Setting settings[] = {
      {TSetting::BaudRate, static_cast<unsigned>(prop.BaudRate()),
       static_cast<unsigned>(kBaudRates.size())},
      {TSetting::ByteSize, static_cast<unsigned>(prop.ByteSize()),
       static_cast<unsigned>(TByteSize::bs9) + 1},
      {TSetting::Parity, static_cast<unsigned>(prop.Parity()),
       static_cast<unsigned>(TParity::ptSPACE) + 1},
      {TSetting::StopBits, static_cast<unsigned>(prop.Stopbits()),
       static_cast<unsigned>(TStopbits::sb2BITS) + 1},
  };
  TOpenReason r;
  for (const Setting& s : settings) {
    if (s.value >= s.count) {
      r.code = TOpenReason::TCode::InvalidSetting;
      r.error = EINVAL;
      r.setting = s.setting;
      r.value = s.value;
      return r;
    }
  }
  return r;
}

// ---------------------------------------------------------------- TComProp

::DCB TComProp::DCB() const {
  ::DCB d{};
  d.DCBlength = sizeof(::DCB);
  // An ordinal outside the table (a damaged settings file) gives no rate: the device refuses it.
  const auto rate = static_cast<size_t>(FBaudRate);
  d.BaudRate = rate < kBaudRates.size() ? kBaudRates[rate] : 0;
  d.Flags = 1;  // fBinary only: no flow control, DTR and RTS disabled
  d.ByteSize = static_cast<uint8_t>(static_cast<uint8_t>(FByteSize) + 5);
  d.Parity = static_cast<uint8_t>(FParity);
  d.StopBits = static_cast<uint8_t>(FStopbits);
  return d;
}

void TComProp::SetDCB(const ::DCB& Value) {
  FBaudRate = TBaudRate::br110;
  for (size_t i = 0; i < kBaudRates.size(); ++i) {
    if (kBaudRates[i] == Value.BaudRate) {
      FBaudRate = static_cast<TBaudRate>(i);
      break;
    }
  }
  FByteSize = static_cast<TByteSize>(static_cast<uint8_t>(Value.ByteSize - 5));
  FParity = static_cast<TParity>(Value.Parity);
  FStopbits = static_cast<TStopbits>(Value.StopBits);
}

// ---------------------------------------------------------------- TComPort

TComPort::TComPort() = default;

// Every thread the port ever had is stopped by the time the port is gone (CloseDevice stops
// the current one, and each earlier one was stopped when its port closed), so none touches it.
TComPort::~TComPort() {
  CloseDevice();
}

void TComPort::SetDeviceFactory(SerialDeviceFactory Factory) { DeviceFactory() = std::move(Factory); }

void TComPort::SetCommDialogHook(CommDialogHook Hook) { DialogHook() = std::move(Hook); }

const TReadPacketEvent& TComPort::OnReadPacket() const {
  static const TReadPacketEvent kNone;
  return FOnReadPacket ? *FOnReadPacket : kNone;
}

void TComPort::SetOnReadPacket(TReadPacketEvent Value) {
  // The handler running now, if any, is held by its delivery until it returns.
  FOnReadPacket = Value ? std::make_shared<const TReadPacketEvent>(std::move(Value)) : nullptr;
}

void TComPort::Open() { OpenDevice(); }

void TComPort::Close() { CloseDevice(); }

bool TComPort::Connect() {
  OpenDevice();
  return Connected();
}

bool TComPort::Connected() const { return FDevice != nullptr; }

void TComPort::SetConnected(bool Value) {
  if (Value) {
    OpenDevice();
  } else {
    CloseDevice();
  }
}

void TComPort::SetComNumber(int32_t Value) {
  if (Value == FComNumber) return;
  if (Connected()) {
    CloseDevice();
    FComNumber = Value;
    OpenDevice();
  } else {
    FComNumber = Value;
  }
}

void TComPort::SetInBufSize(uint32_t Value) {
  if (Connected() || Value == 0) return;
  FInBufSize = Value;
}

bool TComPort::ReadActive() const { return FReadThread != nullptr && !FReadThread->Held(); }

void TComPort::SetReadActive(bool Value) {
  if (!FReadThread) return;
  FReadThread->SetHeld(!Value);
}

std::string TComPort::GetComName(bool FullName) const {
  char buf[32];
  std::snprintf(buf, sizeof buf, FullName ? "\\\\.\\COM%-d" : "COM%-d", FComNumber);
  return buf;
}

std::string TComPort::DevicePath() const { return portnames::ComDevicePath(FComNumber); }

bool TComPort::DeviceLost() const { return FDevice != nullptr && FDevice->Lost(); }

std::shared_ptr<MainThread> TComPort::Dispatcher() const {
  return FMainThread ? FMainThread : MainThread::Installed();
}

bool TComPort::Reconnect() {
  if (!Connected()) return false;
  if (!FDevice->Lost()) return true;
  const std::string path = DevicePath();
  const NodeStamp now = StampOf(path);
  if (!now.valid || now == FOpenedNode) return false;  // nothing there, or the lost one still
  // Unix98 pseudo-terminal slaves (majors 136-143): a number freed is soon another terminal's.
  constexpr uint32_t kPtsFirstMajor = 136, kPtsLastMajor = 143;
  if (portnames::ComOverridden(FComNumber) && now.rdevMajor >= kPtsFirstMajor &&
      now.rdevMajor <= kPtsLastMajor) {
    return false;
  }
  if (InvalidLineSetting(FComProp).code != TOpenReason::TCode::None) return false;

  std::unique_ptr<SerialDevice> made =
      DeviceFactory() ? DeviceFactory()() : MakeSystemSerialDevice();
  if (!made) return false;
  if (const int err = made->Open(path); err != 0) {
    FLastOpenError = err;
    FLastOpenHolders = made->OpenFailureHolders();
    return false;
  }

  // The lost device and its thread go (without waiting: this may be one of its deliveries);
  // the new one takes their place as an open would.
  const bool held = FReadThread == nullptr || FReadThread->Held();
  const bool dtr = FDtr, rts = FRts;
  CloseDevice();
  FLastOpenError = 0;
  FLastOpenHolders.clear();
  FLastInvalidSetting = {};
  FOpenedNode = now;
  std::shared_ptr<SerialDevice> device(std::move(made));
  FDevice = device;
  FEcho.Restart();  // whether this line echoes is learned anew
  ApplyLineSettings();
  FDevice->SetDTR(dtr);
  FDevice->SetRTS(rts);
  FDtr = dtr;
  FRts = rts;
  if (!StartReadThread(device)) return false;
  if (!held) FReadThread->SetHeld(false);
  return true;
}

bool TComPort::StartReadThread(const std::shared_ptr<SerialDevice>& device) {
  try {
    // FCount of the thread is a signed 32-bit count.
    if (FInBufSize > static_cast<uint32_t>(INT32_MAX)) throw std::bad_alloc();
    FReadThread = TReadThread::Create(this, device, Dispatcher(), FInBufSize);
  } catch (const std::bad_alloc&) {
    FLastOpenError = kNoMemoryError;
  } catch (const std::system_error& e) {
    FLastOpenError = e.code().value() != 0 ? e.code().value() : kNoThreadError;
  }
  if (FReadThread) return true;
  device->ReleaseExclusive();
  FDevice.reset();
  return false;
}

TOpenReason TComPort::LastOpenReason() const {
  if (FLastInvalidSetting.code != TOpenReason::TCode::None) return FLastInvalidSetting;
  TOpenReason r = OpenReasonOf(FLastOpenError);
  if (!FLastOpenHolders.empty()) {
    r.code = TOpenReason::TCode::HeldBy;
    r.holders = FLastOpenHolders;
  }
  return r;
}

void TComPort::OpenDevice() {
  if (Connected()) return;

  FLastOpenHolders.clear();
  FLastInvalidSetting = InvalidLineSetting(FComProp);
  if (FLastInvalidSetting.code != TOpenReason::TCode::None) {
    FLastOpenError = EINVAL;
    return;
  }

  std::unique_ptr<SerialDevice> made =
      DeviceFactory() ? DeviceFactory()() : MakeSystemSerialDevice();
  if (!made) {
    FLastOpenError = kNoDeviceError;
    return;
  }
  const std::string path = DevicePath();
  FLastOpenError = made->Open(path);
  if (FLastOpenError != 0) {  // nothing stays open; the caller reads Connected
    FLastOpenHolders = made->OpenFailureHolders();
    return;
  }
  FOpenedNode = StampOf(path);

  std::shared_ptr<SerialDevice> device(std::move(made));
  FDevice = device;
  FEcho.Restart();  // whether this line echoes is learned anew
  ApplyLineSettings();
  StartReadThread(device);
}

void TComPort::CloseDevice() {
  if (!Connected()) return;
  // The thread may be inside a delivery that called us: stop it without waiting. It keeps
  // the device until it is out of every call on it; the exclusive claim goes at once.
  if (FReadThread) {
    FReadThread->Stop();
    FReadThread.reset();
  } else {
    FDevice->ReleaseExclusive();
  }
  FDevice.reset();
}

void TComPort::ApplyLineSettings() {
  if (!FDevice) return;
  const ::DCB dcb = FComProp.DCB();
  FDevice->ApplyLineSettings(dcb);  // a refused setting is ignored
  // DTR and RTS follow the record's control fields; the record built from ComProp disables
  // both, so both lines are off after every open.
  const uint32_t dtrControl = (dcb.Flags >> 4) & 3;
  const uint32_t rtsControl = (dcb.Flags >> 12) & 3;
  if (dtrControl <= 1) {
    FDtr = dtrControl == 1;
    FDevice->SetDTR(FDtr);
  }
  if (rtsControl <= 1) {
    FRts = rtsControl == 1;
    FDevice->SetRTS(FRts);
  }
}

bool TComPort::WriteBuffer(const void* Buf, uint16_t size) {
  if (!FDevice) return false;
  // Unread received bytes are dropped: every write starts with empty queues.
  if (FReadThread) {
    FReadThread->Purge();
  } else {
    FDevice->Purge();
  }
  if (FDevice->Lost()) return false;
  // What comes back from here on is compared with what is written (the line's echo).
  FEcho.Written(std::span(static_cast<const uint8_t*>(Buf), size));
  if (size == 0) return true;
  return FDevice->Write(static_cast<const uint8_t*>(Buf), size,
                        kWriteMsPerByte * size + kWriteMsConstant);
}

COMSTAT TComPort::GetState(uint32_t& CodeError) {
  COMSTAT st{};
  CodeError = 0;
  if (!FDevice) return st;
  CodeError = FDevice->TakeErrors(&st.cbInQue);
  return st;
}

void TComPort::ToggleDTR(bool State) {
  if (!FDevice) return;
  FDtr = State;
  FDevice->SetDTR(State);
}

void TComPort::ToggleRTS(bool State) {
  if (!FDevice) return;
  FRts = State;
  FDevice->SetRTS(State);
}

uint32_t TComPort::GetModemState() { return FDevice ? FDevice->ModemStatus() : 0; }

// The escape code 10 has no meaning on this platform; nothing reads the value.
uint16_t TComPort::GetBaseAddress() { return 0; }

bool TComPort::CommDialog() {
  const CommDialogHook& hook = DialogHook();
  if (!hook) return false;
  ::DCB config = FComProp.DCB();
  if (!hook(GetComName(false), config)) return false;
  FComProp.SetDCB(config);
  ApplyLineSettings();
  return true;
}

// The ports whose device is there now, by their COM numbers.
void TComPort::EnumComPorts(std::vector<std::string>& Ports) {
  for (const auto& p : portnames::ListComPorts()) {
    if (p.number > 0 && p.present) Ports.push_back("COM" + std::to_string(p.number));
  }
}

void TComPort::EnumComPortsEx(std::vector<std::string>& Ports) {
  for (const auto& p : portnames::ListComPorts()) {
    if (p.number <= 0 || !p.present) continue;
    std::string entry = "COM" + std::to_string(p.number);
    if (!p.description.empty()) entry += " " + p.description;
    Ports.push_back(std::move(entry));
  }
}

#pragma once
// TComPort: one serial port of the system, its line settings (TComProp) and its receive
// thread (TReadThread), which hands every received byte, and the one-shot clear event,
// to the main thread through OnReadPacket.
//
// Properties follow one pattern: X() reads, SetX(v) writes.
// Everything public is called on the main thread only.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "comport/Component.h"
#include "comport/LineEcho.h"
#include "comport/MainThread.h"
#include "comport/OpenReason.h"

class SerialDevice;
class TReadThread;

// ---- Line setting enumerations: one byte each; their ordinals are stored in Param.dat. ----
// A byte read from a damaged file may hold a value outside the enumeration; the port does not
// open with such a value (see LastOpenReason).

enum class TBaudRate : uint8_t {
  br110, br300, br600, br1200, br2400, br4800, br9600, br14400, br19200, br38400, br56000,
  br57600, br115200
};
inline constexpr std::array<uint32_t, 13> kBaudRates = {
    110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200};

enum class TByteSize : uint8_t { bs5, bs6, bs7, bs8, bs9 };
enum class TParity : uint8_t { ptNONE, ptODD, ptEVEN, ptMARK, ptSPACE };
enum class TStopbits : uint8_t { sb1BITS, sb1HALFBITS, sb2BITS };

// The line-settings record, laid out as the 28-byte record of the system the tool was designed
// on (its field names too), so CommDialog and the DCB property keep their meaning.
struct DCB {
  uint32_t DCBlength = 0;
  uint32_t BaudRate = 0;
  uint32_t Flags = 0;  // bit 0: fBinary
  uint16_t wReserved = 0;
  uint16_t XonLim = 0;
  uint16_t XoffLim = 0;
  uint8_t ByteSize = 0;
  uint8_t Parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
  uint8_t StopBits = 0;  // 0 one, 1 one and a half, 2 two
  char XonChar = 0;
  char XoffChar = 0;
  char ErrorChar = 0;
  char EofChar = 0;
  char EvtChar = 0;
  uint16_t wReserved1 = 0;
};
static_assert(sizeof(DCB) == 28);

// Device state as GetState reports it; only cbInQue is used by the system.
struct COMSTAT {
  uint32_t Flags = 0;
  uint32_t cbInQue = 0;
  uint32_t cbOutQue = 0;
};

// Communication error flags (ErrCode of a delivery, CodeError of GetState).
inline constexpr uint32_t CE_RXOVER = 0x0001;    // input buffer overflow
inline constexpr uint32_t CE_OVERRUN = 0x0002;   // character buffer overrun
inline constexpr uint32_t CE_RXPARITY = 0x0004;  // parity error
inline constexpr uint32_t CE_FRAME = 0x0008;     // framing error
inline constexpr uint32_t CE_BREAK = 0x0010;     // break condition

// Modem input lines (GetModemState).
inline constexpr uint32_t MS_CTS_ON = 0x0010;
inline constexpr uint32_t MS_DSR_ON = 0x0020;
inline constexpr uint32_t MS_RING_ON = 0x0040;
inline constexpr uint32_t MS_RLSD_ON = 0x0080;

class TComProp {
 public:
  TBaudRate BaudRate() const { return FBaudRate; }
  void SetBaudRate(TBaudRate v) { FBaudRate = v; }
  TByteSize ByteSize() const { return FByteSize; }
  void SetByteSize(TByteSize v) { FByteSize = v; }
  TParity Parity() const { return FParity; }
  void SetParity(TParity v) { FParity = v; }
  TStopbits Stopbits() const { return FStopbits; }
  void SetStopbits(TStopbits v) { FStopbits = v; }

  // Reading builds the line-settings record from the four settings; writing takes over rate
  // (a rate outside the table gives br110), data bits, parity and stop bits.
  ::DCB DCB() const;
  void SetDCB(const ::DCB& Value);

 private:
  TBaudRate FBaudRate = TBaudRate::br110;
  TByteSize FByteSize = TByteSize::bs5;
  TParity FParity = TParity::ptNONE;
  TStopbits FStopbits = TStopbits::sb1BITS;
};

// The first line setting of prop outside its enumeration (a damaged settings file), as the
// reason the port will not open with it; code None when every one is inside.
TOpenReason InvalidLineSetting(const TComProp& prop);

// The port's byte delivery. Buffer is the receive thread's whole buffer (InBufSize bytes);
// Size is the count of valid bytes at its start: 1 for a byte, 0 for the clear event.
using TReadPacketEvent =
    std::function<void(std::span<const uint8_t> Buffer, int32_t Size, uint32_t ErrCode)>;

// The port took an echo off, or found what came back differs from the request it wrote: how
// (Whole or Mismatch), and the bytes of the request that came back (a mismatch ends with the one
// that differs).
using TEchoEvent = std::function<void(TEchoSeen Seen, std::span<const uint8_t> Came)>;

// Creates the platform device for a port. Tests install a fake one.
using SerialDeviceFactory = std::function<std::unique_ptr<SerialDevice>()>;

// The configuration dialog for CommDialog: gets the short port name and the current record,
// returns true when the user confirmed, with the record changed to the user's choice.
using CommDialogHook = std::function<bool(const std::string& ShortName, ::DCB& Config)>;

class TComPort : public TComponent {
 public:
  TComPort();
  ~TComPort() override;

  void Open();
  void Close();
  bool Connect();
  bool Connected() const;
  void SetConnected(bool Value);

  int32_t ComNumber() const { return FComNumber; }
  void SetComNumber(int32_t Value);
  TComProp& ComProp() { return FComProp; }
  const TComProp& ComProp() const { return FComProp; }
  uint32_t InBufSize() const { return FInBufSize; }
  void SetInBufSize(uint32_t Value);
  bool PutClearEvents() const { return OutClearMess.load(); }
  void SetPutClearEvents(bool Value) { OutClearMess.store(Value); }
  uint32_t TimeReceiveByte() const { return TimeOutChar.load(); }
  void SetTimeReceiveByte(uint32_t Value) { TimeOutChar.store(Value); }
  const TReadPacketEvent& OnReadPacket() const;
  // A handler may replace itself, close its port, even destroy it: it stays alive until it
  // returns, and the delivery under way does not touch the port again.
  void SetOnReadPacket(TReadPacketEvent Value);

  // The line's echo (see LineEcho.h): Auto learns whether it echoes after each opening, Off never
  // takes an echo off, On always does. Bytes taken off are never delivered.
  TEchoMode EchoMode() const { return FEcho.Mode(); }
  void SetEchoMode(TEchoMode Value) { FEcho.SetMode(Value); }
  // Whether echoes are taken off now (On, or Auto on a line found to echo).
  bool LineEchoes() const { return FEcho.Echoes(); }
  // What came back of the last request written: nothing taken off, its echo, or a mismatch.
  TEchoSeen LastEcho() const { return FEcho.Seen(); }
  // Told on the main thread as an echo ends, before the next byte is delivered.
  void SetOnEcho(TEchoEvent Value) { FOnEcho = std::move(Value); }

  bool ReadActive() const;
  void SetReadActive(bool Value);

  // "\\.\COMn" (FullName) or "COMn".
  std::string GetComName(bool FullName) const;
  // The device path COMn maps to: $QUILLET_COM<n> when set, else the COM number arbiter's (the
  // on-board /dev/ttyS<n-1>, or wherever the adapter with number n is now).
  std::string DevicePath() const;

  // True once the open port's device has been found gone (hang-up, adapter pulled). The port
  // stays open: its receive thread keeps only its time-outs, writes return False.
  bool DeviceLost() const;
  // For an open port whose device is lost: when a device has come back at the port's path since
  // it was opened (a new device node or link there, or the adapter with this COM number back
  // under any node name), opens that one in place of the lost one with the same line settings,
  // modem lines, byte handler, armed clear event and hold. Nothing changes when nothing came back
  // or it will not open (LastOpenError then says why), nor for a pseudo-terminal named directly
  // by $QUILLET_COM<n> (its number is reused by unrelated terminals). True when the port's
  // device is a live one afterwards. May be called from a handler of the port.
  bool Reconnect();

  bool WriteBuffer(const void* Buf, uint16_t size);
  COMSTAT GetState(uint32_t& CodeError);
  void ToggleDTR(bool State);
  void ToggleRTS(bool State);

  uint32_t GetModemState();
  uint16_t GetBaseAddress();
  bool CommDialog();
  static void EnumComPorts(std::vector<std::string>& Ports);
  static void EnumComPortsEx(std::vector<std::string>& Ports);

  // Why the last Open failed: the errno of the failing step (0 after a successful open), and
  // the reason as data for the user's words: the errno's meaning, the programs that hold the
  // device in use. A line setting outside its enumeration gives EINVAL and the reason names the
  // setting and its ordinal; the device is not opened then.
  int LastOpenError() const { return FLastOpenError; }
  TOpenReason LastOpenReason() const;

  // Seams. The device factory and the dialog are process-wide; the main-thread dispatcher
  // can be set per port (default: MainThread::Installed() at the time of opening).
  static void SetDeviceFactory(SerialDeviceFactory Factory);
  static void SetCommDialogHook(CommDialogHook Hook);
  void SetMainThread(std::shared_ptr<MainThread> Dispatcher) { FMainThread = std::move(Dispatcher); }

 private:
  friend class TReadThread;
  void OpenDevice();
  void CloseDevice();
  void ApplyLineSettings();

  // What was at the device path when the device was opened (the link or the node itself): a
  // device that comes back is a new one there.
  struct NodeStamp {
    bool valid = false;
    uint64_t dev = 0, ino = 0;
    int64_t ctimeSec = 0, ctimeNsec = 0;
    uint32_t mode = 0, rdevMajor = 0;
    bool operator==(const NodeStamp&) const = default;
  };
  static NodeStamp StampOf(const std::string& path);
  std::shared_ptr<MainThread> Dispatcher() const;
  // Starts the receive thread of the device just opened; on failure the device is given up
  // and FLastOpenError says why.
  bool StartReadThread(const std::shared_ptr<SerialDevice>& device);

  int32_t FComNumber = 1;
  NodeStamp FOpenedNode;
  bool FDtr = false, FRts = false;  // the modem lines as last set
  // Shared with the delivery that calls it, so that it outlives its replacement, or the port.
  std::shared_ptr<const TReadPacketEvent> FOnReadPacket;
  TLineEcho FEcho;  // main thread: written by WriteBuffer, read by the deliveries
  TEchoEvent FOnEcho;
  uint32_t FInBufSize = 255;
  TComProp FComProp;
  std::atomic<bool> OutClearMess{false};
  std::atomic<uint32_t> TimeOutChar{90};
  int FLastOpenError = 0;
  std::vector<deviceholder::Holder> FLastOpenHolders;  // who holds the device, when found
  TOpenReason FLastInvalidSetting;  // InvalidSetting when the settings refused the open
  std::shared_ptr<MainThread> FMainThread;
  // The open device and its receive thread share ownership of the device, so that the fd is
  // closed only once the thread can no longer touch it.
  std::shared_ptr<SerialDevice> FDevice;
  std::shared_ptr<TReadThread> FReadThread;
};

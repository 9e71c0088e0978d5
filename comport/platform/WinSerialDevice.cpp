// The serial device on Windows (see WinSerialDevice.h), and the port's other calls into Win32:
// the receive thread's priority, GetLastError's numbers sorted and worded.

// <windows.h> names its line-settings record DCB, as the port does; here it goes by another name.
#define DCB WinDCB
#include <windows.h>
#undef DCB

#include <algorithm>
#include <string>

#include "base/WinText.h"
#include "comport/platform/WinSerialDevice.h"

namespace {

// The CE_ flags the port reports (the same bits as the system's).
constexpr DWORD kErrorFlags = CE_RXOVER | CE_OVERRUN | CE_RXPARITY | CE_FRAME | CE_BREAK;

HANDLE H(void* h) {
  return static_cast<HANDLE>(h);
}

void CloseIfOpen(void*& h) {
  if (h != nullptr) CloseHandle(H(h));
  h = nullptr;
}

}  // namespace

void RaiseReceivePriority() {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
}

WinSerialDevice::~WinSerialDevice() {
  CloseAll();
}

void WinSerialDevice::CloseAll() {
  auto* ov = static_cast<OVERLAPPED*>(waitOverlapped_);
  if (waitPending_ && file_ != nullptr) {
    // The wait must be over before its record goes.
    DWORD n = 0;
    CancelIoEx(H(file_), ov);
    GetOverlappedResult(H(file_), ov, &n, TRUE);
  }
  waitPending_ = false;
  haveByte_ = false;
  delete ov;
  waitOverlapped_ = nullptr;
  CloseIfOpen(file_);
  CloseIfOpen(wake_);
  CloseIfOpen(waitEvent_);
  CloseIfOpen(readEvent_);
  CloseIfOpen(writeEvent_);
}

int WinSerialDevice::Open(const std::string& path) {
  CloseAll();
  lost_.store(false);
  errors_.store(0);
  if (path.empty()) return ERROR_FILE_NOT_FOUND;

  // No sharing: a port is one program's at a time (another gets ERROR_ACCESS_DENIED).
  HANDLE h = CreateFileW(wintext::Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  file_ = h;
  auto fail = [this](DWORD err) {
    CloseAll();
    return static_cast<int>(err);
  };
  // A file or a device that is no port has no line settings.
  WinDCB d{};
  d.DCBlength = sizeof d;
  if (!GetCommState(h, &d)) {
    // A file's handle takes no device request at all: Windows says "invalid handle", Wine too.
    const DWORD err = GetLastError();
    return fail(err == ERROR_INVALID_HANDLE ? ERROR_INVALID_FUNCTION : err);
  }
  SetupComm(h, 4096, 4096);
  // Reads return at once until a wait asks otherwise; a write's bound is kept here, not by the
  // driver.
  timeoutsMs_ = -2;
  if (!SetReadTimeout(-1)) return fail(ERROR_INVALID_FUNCTION);
  for (void** e : {&wake_, &waitEvent_, &readEvent_, &writeEvent_}) {
    *e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (*e == nullptr) return fail(GetLastError());
  }
  waitOverlapped_ = new OVERLAPPED{};
  return 0;
}

void WinSerialDevice::Failed(unsigned long error) {
  switch (TranslateErrno(static_cast<int>(error))) {
    case SerialErrorKind::Gone:
    case SerialErrorKind::NoDevice:
    case SerialErrorKind::Busy:  // what many USB drivers answer once their adapter is pulled
      lost_.store(true, std::memory_order_relaxed);
      break;
    default:
      break;
  }
}

void WinSerialDevice::Wake() {
  if (wake_ != nullptr) SetEvent(H(wake_));
}

bool WinSerialDevice::ApplyLine(uint32_t rate, uint8_t byteSize, uint8_t parity, uint8_t stopBits) {
  if (file_ == nullptr || Lost()) return false;
  WinDCB d{};
  d.DCBlength = sizeof d;
  if (!GetCommState(H(file_), &d)) return false;
  // Raw bytes, no flow control of any kind, errors not replacing bytes; the modem lines are
  // left to SetDTR and SetRTS (ENABLE keeps what they are set to).
  d.fBinary = TRUE;
  d.fOutxCtsFlow = FALSE;
  d.fOutxDsrFlow = FALSE;
  d.fDsrSensitivity = FALSE;
  d.fOutX = FALSE;
  d.fInX = FALSE;
  d.fErrorChar = FALSE;
  d.fNull = FALSE;
  d.fAbortOnError = FALSE;
  d.fDtrControl = DTR_CONTROL_ENABLE;
  d.fRtsControl = RTS_CONTROL_ENABLE;
  // Each setting on its own, so that one the driver refuses leaves the others applied.
  bool ok = SetCommState(H(file_), &d) != 0;
  auto apply = [this, &d](auto change) {
    WinDCB next = d;
    change(next);
    if (!SetCommState(H(file_), &next)) return false;
    d = next;
    return true;
  };
  ok = apply([rate](WinDCB& x) { x.BaudRate = rate; }) && ok;
  ok = byteSize >= 5 && byteSize <= 8 && apply([byteSize](WinDCB& x) { x.ByteSize = byteSize; }) &&
       ok;
  ok = parity <= SPACEPARITY && apply([parity](WinDCB& x) {
         x.Parity = parity;
         x.fParity = parity != NOPARITY;
       }) &&
       ok;
  ok = stopBits <= TWOSTOPBITS && apply([stopBits](WinDCB& x) { x.StopBits = stopBits; }) && ok;
  return ok;
}

bool WinSerialDevice::LineNow(uint32_t* rate, uint8_t* byteSize, uint8_t* parity,
                              uint8_t* stopBits) const {
  WinDCB d{};
  d.DCBlength = sizeof d;
  if (file_ == nullptr || !GetCommState(H(file_), &d)) return false;
  *rate = d.BaudRate;
  *byteSize = d.ByteSize;
  *parity = d.Parity;
  *stopBits = d.StopBits;
  return true;
}

bool WinSerialDevice::Escape(unsigned function) {
  // A device without modem lines refuses (a pseudo-terminal under Wine: ERROR_NOT_SUPPORTED).
  if (file_ == nullptr || Lost()) return false;
  return EscapeCommFunction(H(file_), function) != 0;
}

bool WinSerialDevice::SetDTR(bool on) {
  return Escape(on ? SETDTR : CLRDTR);
}
bool WinSerialDevice::SetRTS(bool on) {
  return Escape(on ? SETRTS : CLRRTS);
}

uint32_t WinSerialDevice::ModemStatus() {
  DWORD status = 0;
  if (file_ == nullptr || Lost() || !GetCommModemStatus(H(file_), &status)) return 0;
  return status & (MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON);
}

uint32_t WinSerialDevice::TakeErrors(uint32_t* waiting) {
  if (waiting != nullptr) *waiting = 0;
  std::lock_guard lock(readMu_);
  uint32_t flags = errors_.exchange(0);
  if (file_ == nullptr || Lost()) return flags;
  DWORD errs = 0;
  COMSTAT st{};
  if (!ClearCommError(H(file_), &errs, &st)) {
    Failed(GetLastError());
    return flags;
  }
  if (waiting != nullptr) *waiting = st.cbInQue;
  return flags | (errs & kErrorFlags);
}

bool WinSerialDevice::Purge() {
  if (file_ == nullptr || Lost()) return false;
  {
    std::lock_guard lock(readMu_);
    haveByte_ = false;
  }
  return PurgeComm(H(file_), PURGE_RXCLEAR | PURGE_TXCLEAR) != 0;
}

bool WinSerialDevice::Write(const uint8_t* data, size_t size, int timeoutMs) {
  if (file_ == nullptr || Lost()) return false;
  if (size > MAXDWORD) return false;
  OVERLAPPED ov{};
  ov.hEvent = H(writeEvent_);
  ResetEvent(ov.hEvent);
  DWORD n = 0;
  if (WriteFile(H(file_), data, static_cast<DWORD>(size), &n, &ov)) return n == size;
  const DWORD err = GetLastError();
  if (err != ERROR_IO_PENDING) {
    Failed(err);
    return false;
  }
  if (WaitForSingleObject(ov.hEvent, static_cast<DWORD>(std::max(timeoutMs, 0))) != WAIT_OBJECT_0) {
    // Out of time: the rest is taken back before the record goes.
    CancelIoEx(H(file_), &ov);
    GetOverlappedResult(H(file_), &ov, &n, TRUE);
    return false;
  }
  if (!GetOverlappedResult(H(file_), &ov, &n, FALSE)) {
    Failed(GetLastError());
    return false;
  }
  return n == size;
}

bool WinSerialDevice::SetReadTimeout(int ms) {
  if (ms == timeoutsMs_) return true;
  // -1: a read returns at once with what the driver holds, even nothing. Else it returns with
  // the first byte that comes, or with nothing once ms have passed.
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = MAXDWORD;
  if (ms >= 0) {
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = static_cast<DWORD>(std::clamp(ms, 1, 0x7ffffffe));
  }
  if (!SetCommTimeouts(H(file_), &t)) {
    timeoutsMs_ = -2;
    Failed(GetLastError());
    return false;
  }
  timeoutsMs_ = ms;
  return true;
}

bool WinSerialDevice::FinishWaitRead(bool cancel) {
  if (!waitPending_) return false;
  auto* ov = static_cast<OVERLAPPED*>(waitOverlapped_);
  if (cancel) CancelIoEx(H(file_), ov);
  DWORD n = 0;
  const bool ok = GetOverlappedResult(H(file_), ov, &n, TRUE) != 0;
  waitPending_ = false;
  if (!ok) {
    const DWORD err = GetLastError();
    if (err != ERROR_OPERATION_ABORTED) Failed(err);
    return false;
  }
  if (n == 1) haveByte_ = true;
  return n == 1;
}

SerialDevice::WaitResult WinSerialDevice::WaitInput(int timeoutMs, bool watchDevice) {
  if (wake_ == nullptr) return WaitResult::Woken;
  if (file_ == nullptr || Lost()) watchDevice = false;
  timeoutMs = std::max(timeoutMs, 0);
  if (!watchDevice) {
    return WaitForSingleObject(H(wake_), static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0
               ? WaitResult::Woken
               : WaitResult::Timeout;
  }
  if (haveByte_) return WaitResult::Readable;
  if (WaitForSingleObject(H(wake_), 0) == WAIT_OBJECT_0) return WaitResult::Woken;
  auto* ov = static_cast<OVERLAPPED*>(waitOverlapped_);
  const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    const int left = now >= until ? 0 : static_cast<int>(until - now);
    if (!waitPending_) {
      if (!SetReadTimeout(left == 0 ? -1 : left))
        return Lost() ? WaitResult::Lost : WaitResult::Timeout;
      *ov = OVERLAPPED{};
      ov->hEvent = H(waitEvent_);
      ResetEvent(ov->hEvent);
      DWORD n = 0;
      if (ReadFile(H(file_), &waitByte_, 1, &n, ov)) {
        if (n == 1) {
          haveByte_ = true;
          return WaitResult::Readable;
        }
        if (left == 0) return WaitResult::Timeout;
        continue;  // the driver's time ran out before ours
      }
      const DWORD err = GetLastError();
      if (err != ERROR_IO_PENDING) {
        Failed(err);
        return Lost() ? WaitResult::Lost : WaitResult::Timeout;
      }
      waitPending_ = true;
    }
    const HANDLE handles[2] = {H(wake_), ov->hEvent};
    const DWORD r = WaitForMultipleObjects(2, handles, FALSE, static_cast<DWORD>(left));
    if (r == WAIT_OBJECT_0) return WaitResult::Woken;  // the read is ended by the close
    // Done, or out of time: either way the read ends here, keeping a byte that came meanwhile.
    if (FinishWaitRead(r != WAIT_OBJECT_0 + 1)) return WaitResult::Readable;
    if (Lost()) return WaitResult::Lost;
    if (r != WAIT_OBJECT_0 + 1 || GetTickCount64() >= until) return WaitResult::Timeout;
  }
}

long WinSerialDevice::Read(uint8_t* buf, size_t cap) {
  std::lock_guard lock(readMu_);
  if (file_ == nullptr || Lost()) return -1;
  if (cap == 0) return 0;
  long got = 0;
  if (haveByte_) {
    buf[0] = waitByte_;
    haveByte_ = false;
    got = 1;
    ++buf;
    --cap;
  }
  if (cap == 0 || !SetReadTimeout(-1)) return got > 0 ? got : (Lost() ? -1 : 0);
  OVERLAPPED ov{};
  ov.hEvent = H(readEvent_);
  ResetEvent(ov.hEvent);
  DWORD n = 0;
  const DWORD want = static_cast<DWORD>(std::min<size_t>(cap, MAXDWORD));
  if (!ReadFile(H(file_), buf, want, &n, &ov)) {
    DWORD err = GetLastError();
    // The time-outs make the read return at once; it may still report that as pending.
    if (err == ERROR_IO_PENDING) {
      if (GetOverlappedResult(H(file_), &ov, &n, TRUE)) return got + static_cast<long>(n);
      err = GetLastError();
    }
    Failed(err);
    if (got > 0) return got;
    return Lost() ? -1 : 0;
  }
  return got + static_cast<long>(n);
}

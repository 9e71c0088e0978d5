#include "comport/platform/LinuxSerialDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>

#include "comport/ComPort.h"
#include "comport/ports/DeviceHolder.h"
#include "comport/platform/LineSettings.h"

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point until) {
  // Rounded up: a wait must never end before its time.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
  if (left.count() <= 0) return 0;
  return left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
}

}  // namespace

const int kNoMemoryError = ENOMEM;
const int kNoThreadError = EAGAIN;
const int kNoDeviceError = ENODEV;

std::unique_ptr<SerialDevice> MakeSystemSerialDevice() {
  return std::make_unique<LinuxSerialDevice>();
}

// One step above normal; a user without the right to raise it keeps the normal priority.
void RaiseReceivePriority() {
  const id_t tid = static_cast<id_t>(::gettid());
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, tid);
  if (errno == 0) ::setpriority(PRIO_PROCESS, tid, now - 1);
}

// What a port's device node is: the same node, or another one made in its place meanwhile.
TComPort::NodeStamp TComPort::StampOf(const std::string& path) {
  NodeStamp s;
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return s;
  s.valid = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.ctimeSec = st.st_ctim.tv_sec;
  s.ctimeNsec = st.st_ctim.tv_nsec;
  s.mode = st.st_mode;
  s.rdevMajor = S_ISCHR(st.st_mode) ? major(st.st_rdev) : 0;
  return s;
}

uint32_t ErrorFlags(const serial_icounter_struct& before, const serial_icounter_struct& now) {
  uint32_t flags = 0;
  if (now.buf_overrun != before.buf_overrun) flags |= CE_RXOVER;
  if (now.overrun != before.overrun) flags |= CE_OVERRUN;
  if (now.parity != before.parity) flags |= CE_RXPARITY;
  if (now.frame != before.frame) flags |= CE_FRAME;
  if (now.brk != before.brk) flags |= CE_BREAK;
  return flags;
}

uint32_t ModemStatusBits(int lines) {
  uint32_t ms = 0;
  if (lines & TIOCM_CTS) ms |= MS_CTS_ON;
  if (lines & TIOCM_DSR) ms |= MS_DSR_ON;
  if (lines & TIOCM_RNG) ms |= MS_RING_ON;
  if (lines & TIOCM_CAR) ms |= MS_RLSD_ON;
  return ms;
}

LinuxSerialDevice::~LinuxSerialDevice() { CloseAll(); }

void LinuxSerialDevice::CloseAll() {
  // A claim not yet given up is given up here: the tty may stay open elsewhere (a simulator
  // keeps its end open), and its exclusive flag would outlive us.
  ReleaseExclusive();
  if (fd_ >= 0) {
    ::close(fd_);  // also drops the flock
    fd_ = -1;
  }
  if (wake_ >= 0) {
    ::close(wake_);
    wake_ = -1;
  }
}

int LinuxSerialDevice::Open(const std::string& path) {
  CloseAll();
  lost_.store(false);
  hangupSeen_.store(false);
  holders_.clear();
  if (path.empty()) return ENOENT;

  auto fail = [this, &path](int err) {
    CloseAll();
    // In use: name the program that holds it, when it can be found.
    const SerialErrorKind kind = TranslateErrno(err);
    if (kind == SerialErrorKind::Busy || kind == SerialErrorKind::NoData) {
      holders_ = deviceholder::FindHolders(path);
    }
    return err;
  };

  // Only a character device can be a terminal. Anything else that exists (a socket, a FIFO, a
  // regular file, a folder) is not opened at all: open() would call a socket "no such device
  // or address", a folder "is a directory", and the rest would be opened for nothing.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  if (!S_ISCHR(st.st_mode)) return ENOTTY;

  // O_NONBLOCK also keeps a FIFO put in the device's place meanwhile from blocking the open.
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return fail(errno);
  // What was opened must be a terminal: the node may have been replaced since the look above,
  // and many character devices are none (tcgetattr fails with ENOTTY there).
  if (::fstat(fd_, &st) != 0) return fail(errno);
  if (!S_ISCHR(st.st_mode)) return fail(ENOTTY);
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) return fail(errno);
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return fail(errno);
  locked_ = true;
  if (::ioctl(fd_, TIOCEXCL) != 0) return fail(errno);
  exclusive_ = true;
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_ < 0) return fail(errno);

  std::lock_guard lock(countersMu_);
  haveCounters_ = ::ioctl(fd_, TIOCGICOUNT, &counters_) == 0;
  return 0;
}

void LinuxSerialDevice::ReleaseExclusive() {
  if (fd_ < 0) return;
  // Only once: after that the flag may belong to whoever opened the device next.
  if (exclusive_) {
    ::ioctl(fd_, TIOCNXCL);
    exclusive_ = false;
  }
  if (locked_) {
    ::flock(fd_, LOCK_UN);
    locked_ = false;
  }
}

void LinuxSerialDevice::Wake() {
  if (wake_ < 0) return;
  const uint64_t one = 1;
  // Fails only when the counter is saturated, which still leaves it readable.
  [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
}

bool LinuxSerialDevice::ApplyLineSettings(const DCB& dcb) {
  if (fd_ < 0) return false;
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) return false;
  const LinePlan plan = PlanLineSettings(dcb, t);
  bool ok = ::tcsetattr(fd_, TCSANOW, &t) == 0;
  if (plan.customRate != 0) ok = SetCustomRate(fd_, plan.customRate) && ok;
  return ok && plan.rateOk && plan.sizeOk && plan.parityOk && plan.stopOk;
}

bool LinuxSerialDevice::ModemLine(int bit, bool on) {
  if (fd_ < 0 || Lost()) return false;
  return ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

bool LinuxSerialDevice::SetDTR(bool on) { return ModemLine(TIOCM_DTR, on); }
bool LinuxSerialDevice::SetRTS(bool on) { return ModemLine(TIOCM_RTS, on); }

uint32_t LinuxSerialDevice::ModemStatus() {
  int lines = 0;
  if (fd_ < 0 || Lost() || ::ioctl(fd_, TIOCMGET, &lines) != 0) return 0;
  return ModemStatusBits(lines);
}

uint32_t LinuxSerialDevice::TakeErrors(uint32_t* waiting) {
  if (waiting != nullptr) {
    int n = 0;
    *waiting = (fd_ >= 0 && !Lost() && ::ioctl(fd_, FIONREAD, &n) == 0 && n > 0)
                   ? static_cast<uint32_t>(n)
                   : 0;
  }
  std::lock_guard lock(countersMu_);
  if (!haveCounters_ || fd_ < 0 || Lost()) return 0;
  serial_icounter_struct now{};
  if (::ioctl(fd_, TIOCGICOUNT, &now) != 0) return 0;
  const uint32_t flags = ErrorFlags(counters_, now);
  counters_ = now;
  return flags;
}

bool LinuxSerialDevice::Purge() {
  if (fd_ < 0 || Lost()) return false;
  return ::tcflush(fd_, TCIOFLUSH) == 0;
}

bool LinuxSerialDevice::Write(const uint8_t* data, size_t size, int timeoutMs) {
  if (fd_ < 0 || Lost()) return false;
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    const SerialErrorKind kind = n < 0 ? TranslateErrno(errno) : SerialErrorKind::NoData;
    if (kind == SerialErrorKind::Interrupted) continue;
    if (kind != SerialErrorKind::NoData) {
      if (kind == SerialErrorKind::Gone || kind == SerialErrorKind::NoDevice) MarkLost();
      return false;
    }
    const int left = MsLeft(until);
    if (left == 0) return false;
    pollfd p{fd_, POLLOUT, 0};
    const int r = ::poll(&p, 1, left);
    if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLOUT)) {
      MarkLost();
      return false;
    }
  }
  return true;
}

SerialDevice::WaitResult LinuxSerialDevice::WaitInput(int timeoutMs, bool watchDevice) {
  if (wake_ < 0) return WaitResult::Woken;
  if (fd_ < 0 || Lost()) watchDevice = false;
  if (timeoutMs < 0) timeoutMs = 0;
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  pollfd p[2] = {{wake_, POLLIN, 0}, {fd_, POLLIN, 0}};
  for (;;) {
    const int r = ::poll(p, watchDevice ? 2 : 1, MsLeft(until));
    if (r < 0) {
      if (TranslateErrno(errno) == SerialErrorKind::Interrupted) continue;
      return WaitResult::Timeout;
    }
    if (r == 0) return WaitResult::Timeout;
    if (p[0].revents != 0) return WaitResult::Woken;
    const short ev = p[1].revents;
    if (ev & POLLIN) {
      // Data, or a hang-up that a read reports (read() 0 or EIO).
      if (ev & (POLLHUP | POLLERR)) hangupSeen_.store(true, std::memory_order_relaxed);
      return WaitResult::Readable;
    }
    if (ev & (POLLHUP | POLLERR | POLLNVAL)) {
      MarkLost();
      return WaitResult::Lost;
    }
  }
}

long LinuxSerialDevice::Read(uint8_t* buf, size_t cap) {
  if (fd_ < 0 || Lost()) return -1;
  for (;;) {
    const ssize_t n = ::read(fd_, buf, cap);
    if (n > 0) return static_cast<long>(n);
    if (n == 0) {  // VMIN=1: an empty read is a hang-up
      MarkLost();
      return -1;
    }
    const SerialErrorKind kind = TranslateErrno(errno);
    if (kind == SerialErrorKind::Interrupted) continue;
    if (kind == SerialErrorKind::NoData && !hangupSeen_.load(std::memory_order_relaxed)) return 0;
    MarkLost();
    return -1;
  }
}

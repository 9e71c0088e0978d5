#pragma once
// The far end of a line for tests and benchmarks that talk to a terminal byte by byte: the device
// opened raw, and a reader that waits, with a deadline, until the terminal's answer has ended.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace testsupport {

// Opens a device (a pseudo-terminal's slave) for reading and writing, raw, with its queues
// emptied; `flags` are added to the open's (O_NONBLOCK). -1 when it cannot be opened.
inline int OpenRawLine(const std::string& path, int flags = 0) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | flags);
  if (fd < 0) return -1;
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  ::tcsetattr(fd, TCSANOW, &t);
  ::tcflush(fd, TCIOFLUSH);
  return fd;
}

// Reads until one frame has ended (or `frames` frames, one after the other: an echoing line's
// request, then the answer): its start marker (FF), at least one other byte, and the end marker
// (FF FF). False when none ended within the deadline. Bytes after the end stay unread only if
// they came in a later read.
inline bool ReadFrameEnd(int fd, std::chrono::milliseconds deadline, int frames = 1) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + deadline;
  bool started = false;
  bool body = false;
  bool lastFF = false;
  uint8_t buf[256];
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) continue;
    for (ssize_t i = 0; i < n; ++i) {
      const uint8_t b = buf[i];
      if (!started) {
        started = b == 0xFF;
        continue;
      }
      if (b == 0xFF) {
        if (lastFF && body) {
          if (--frames <= 0) return true;
          started = body = lastFF = false;
          continue;
        }
        lastFF = true;
      } else {
        body = true;
        lastFF = false;
      }
    }
  }
}

}  // namespace testsupport

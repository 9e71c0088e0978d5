#pragma once
// The far end of the simulator for tests that talk to it byte by byte: opens the device path
// raw, writes request frames and reads what comes back, always with a deadline.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/Frames.h"
#include "tools/kalmir-sim/KalmirSim.h"

namespace testsupport {

class SimTestClient {
 public:
  using Bytes = std::vector<uint8_t>;

  explicit SimTestClient(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    termios t{};
    if (::tcgetattr(fd_, &t) == 0) {
      ::cfmakeraw(&t);
      ::tcsetattr(fd_, TCSANOW, &t);
    }
  }
  ~SimTestClient() { Close(); }
  SimTestClient(const SimTestClient&) = delete;
  SimTestClient& operator=(const SimTestClient&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // True once the line hung up (the simulator closed its pty).
  bool HungUp() const { return hung_up_; }

  bool Write(std::span<const uint8_t> bytes) {
    size_t off = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (off < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + off, bytes.size() - off);
      if (n > 0) {
        off += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      if (std::chrono::steady_clock::now() > until) return false;
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 50);
    }
    return true;
  }
  bool SendRequest(std::span<const uint8_t> payload) {
    return Write(kalmir::BuildStuffedFrame(payload));
  }

  // Reads until pred(received so far) holds, the line hangs up, or the deadline passes.
  template <class Pred>
  Bytes ReadUntil(Pred pred, std::chrono::milliseconds deadline) {
    Bytes out;
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!pred(out) && !hung_up_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      uint8_t buf[4096];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n > 0) {
        out.insert(out.end(), buf, buf + n);
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        hung_up_ = true;
      }
    }
    return out;
  }

  // Reads until the bytes end with `tail`.
  Bytes ReadUntilTail(const Bytes& tail, std::chrono::milliseconds deadline) {
    return ReadUntil(
        [&](const Bytes& got) {
          return got.size() >= tail.size() &&
                 std::equal(tail.begin(), tail.end(), got.end() - static_cast<long>(tail.size()));
        },
        deadline);
  }

  // The next complete frame (answers are framed like requests). Bytes read past it are kept
  // for the next call.
  std::optional<kalmir::RequestParser::Frame> ReadFrame(std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      while (pos_ < pending_.size()) {
        kalmir::RequestParser::Frame f;
        if (parser_.Feed(pending_[pos_++], &f)) return f;
      }
      pending_.clear();
      pos_ = 0;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (hung_up_ || left.count() <= 0) return std::nullopt;
      pending_ = ReadUntil([](const Bytes& got) { return !got.empty(); }, left);
    }
  }

 private:
  int fd_ = -1;
  bool hung_up_ = false;
  kalmir::RequestParser parser_;
  Bytes pending_;
  size_t pos_ = 0;
};

}  // namespace testsupport

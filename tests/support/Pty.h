#pragma once
// A pseudo-terminal pair for tests: the slave is the "serial device" the code under test opens
// by path, the master is the far end of the cable (closing it is a pulled cable).

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

class Pty {
 public:
  Pty() {
    int slave = -1;
    char name[256] = {};
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    path_ = name;
    // Raw on both ends, so bytes pass unchanged; keep the slave open until the device under
    // test has opened it, so the line does not hang up in between.
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    slave_keep_ = slave;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    CloseMaster();
    ReleaseSlave();
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& SlavePath() const { return path_; }
  int Master() const { return master_; }

  // Drop the test's own hold on the slave (after the code under test has opened it).
  void ReleaseSlave() {
    if (slave_keep_ >= 0) ::close(slave_keep_), slave_keep_ = -1;
  }
  void CloseMaster() {
    if (master_ >= 0) ::close(master_), master_ = -1;
  }

  void Write(const std::vector<uint8_t>& bytes) { Write(bytes.data(), bytes.size()); }
  // Writes every byte, waiting for room in the line's queue when it is full.
  void Write(const uint8_t* data, size_t size) {
    size_t off = 0;
    while (off < size) {
      ssize_t n = ::write(master_, data + off, size - off);
      if (n > 0) {
        off += static_cast<size_t>(n);
      } else {
        pollfd p{master_, POLLOUT, 0};
        ::poll(&p, 1, 100);
      }
    }
  }

  // Reads what arrives at the far end until `count` bytes came or the deadline passed.
  std::vector<uint8_t> Read(size_t count, std::chrono::milliseconds deadline) {
    std::vector<uint8_t> out;
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (out.size() < count) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      uint8_t buf[512];
      ssize_t n = ::read(master_, buf, std::min(sizeof buf, count - out.size()));
      if (n > 0) out.insert(out.end(), buf, buf + n);
    }
    return out;
  }

 private:
  int master_ = -1;
  int slave_keep_ = -1;
  std::string path_;
};

}  // namespace testsupport

// The simulator's listening posts: ptys on which a listener hears the line as it goes by (the
// bus in line order, or an RS-232 tap's two directions apart). Nothing written to a post reaches
// the line: it is counted, so a test can prove that a listener wrote nothing.

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "tools/kalmir-sim/SimEngine.h"

namespace kalmir {

bool KalmirSim::Impl::OpenTaps(std::string* error) {
  std::array<std::string, kTapKinds> paths;
  {
    std::lock_guard lock(mu);
    paths = {opt.tap_path, opt.tap_requests_path, opt.tap_answers_path};
  }
  for (size_t k = 0; k < kTapKinds; ++k) {
    if (paths[k].empty()) continue;
    const int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (m < 0 || ::grantpt(m) != 0 || ::unlockpt(m) != 0 ||
        ::ptsname_r(m, name, sizeof name) != 0) {
      *error = ErrnoText("posix_openpt (listening post)", errno);
      if (m >= 0) ::close(m);
      return false;
    }
    const int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s < 0) {
      *error = ErrnoText(name, errno);
      ::close(m);
      return false;
    }
    termios t{};
    if (::tcgetattr(s, &t) == 0) {
      ::cfmakeraw(&t);
      t.c_cflag |= CLOCAL | CREAD;
      t.c_cflag &= ~HUPCL;
      ::tcsetattr(s, TCSANOW, &t);
    }
    ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);
    if (!PublishLinkAt(paths[k], name, error)) {
      ::close(s);
      ::close(m);
      return false;
    }
    taps[k] = TapPty{m, s, paths[k]};
  }
  return true;
}

void KalmirSim::Impl::CloseTaps() {
  for (TapPty& t : taps) {
    if (t.master < 0) continue;
    CloseFd(t.master);
    CloseFd(t.slave);
    char buf[256] = {};
    const ssize_t n = ::readlink(t.link.c_str(), buf, sizeof buf - 1);
    if (n > 0 && std::string(buf, static_cast<size_t>(n)).rfind("/dev/pts/", 0) == 0) {
      ::unlink(t.link.c_str());
    }
    t = TapPty{};
  }
}

void KalmirSim::Impl::TapLine(std::span<const uint8_t> bytes, bool answers) {
  uint64_t dropped = 0;
  for (const size_t k :
       {static_cast<size_t>(kTapLine), static_cast<size_t>(answers ? kTapAnswers : kTapRequests)}) {
    if (taps[k].master < 0) continue;
    // Never held up by a listener: what the post cannot take now is lost, as on a real line.
    const ssize_t n = ::write(taps[k].master, bytes.data(), bytes.size());
    dropped += bytes.size() - static_cast<size_t>(n < 0 ? 0 : n);
  }
  if (dropped == 0) return;
  std::lock_guard lock(mu);
  counters.tap_dropped += dropped;
}

void KalmirSim::Impl::ReadTap(size_t kind) {
  uint8_t buf[4096];
  const ssize_t n = ::read(taps[kind].master, buf, sizeof buf);
  if (n <= 0) return;
  std::lock_guard lock(mu);
  counters.tap_written += static_cast<uint64_t>(n);
}

}  // namespace kalmir

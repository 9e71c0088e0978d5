// The simulator's pty life: opening, closing and reopening the pty, the link that follows it, and
// the engine thread that reads request bytes from it and writes replies to it.

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tools/kalmir-sim/SimEngine.h"

namespace kalmir {

namespace {

// A write that makes no progress for this long is given up (nobody reads the slave).
constexpr milliseconds kWriteStall{2000};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The pty and the link

bool KalmirSim::Impl::OpenPty(std::string* error) {
  int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0) {
    *error = ErrnoText("posix_openpt", errno);
    return false;
  }
  char name[128] = {};
  if (::grantpt(m) != 0 || ::unlockpt(m) != 0 || ::ptsname_r(m, name, sizeof name) != 0) {
    *error = ErrnoText("grantpt/unlockpt/ptsname", errno);
    ::close(m);
    return false;
  }
  int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (s < 0) {
    *error = ErrnoText(name, errno);
    ::close(m);
    return false;
  }
  // Raw, so that bytes pass both ways unchanged until the program under test sets its own mode.
  termios t{};
  if (::tcgetattr(s, &t) == 0) {
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~HUPCL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(s, TCSANOW, &t);
  }
  ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);

  std::string link;
  {
    std::lock_guard lock(mu);
    link = link_path;
  }
  if (!link.empty() && !PublishLink(name, error)) {
    ::close(s);
    ::close(m);
    return false;
  }
  // A program that opens the port exclusively (TIOCEXCL) leaves the flag on the tty after it
  // closes, since our own fd keeps the tty alive, and its next open would fail with EBUSY for
  // anyone but root. Every close of the slave by someone else clears it again.
  int n = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (n >= 0 && ::inotify_add_watch(n, name, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    CloseFd(n);
  }

  master = m;
  slave = s;
  notify = n;
  parser.Reset();
  std::lock_guard lock(mu);
  slave_path = name;
  return true;
}

void KalmirSim::Impl::ClosePtyFds(bool count_hangup) {
  heardAhead.clear();
  if (master < 0) return;
  CloseFd(notify);
  CloseFd(master);
  CloseFd(slave);
  parser.Reset();
  std::lock_guard lock(mu);
  slave_path.clear();
  if (count_hangup) ++counters.hangups;
  cv.notify_all();
}

// A symbolic link at path to target, made beside it and renamed over it: whoever opens the path
// sees either the old target or the new one, never nothing. A path that is no link is left alone.
bool PublishLinkAt(const std::string& path, const std::string& target, std::string* error) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    *error = path + " exists and is not a symbolic link; not replacing it";
    return false;
  }
  const std::string tmp = path + ".kalmir-sim-" + std::to_string(::getpid()) + ".tmp";
  ::unlink(tmp.c_str());
  if (::symlink(target.c_str(), tmp.c_str()) != 0) {
    *error = ErrnoText(("symlink " + tmp).c_str(), errno);
    return false;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    *error = ErrnoText(("rename to " + path).c_str(), errno);
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool KalmirSim::Impl::PublishLink(const std::string& target, std::string* error) {
  std::string link;
  {
    std::lock_guard lock(mu);
    link = link_path;
  }
  return PublishLinkAt(link, target, error);
}

void KalmirSim::Impl::RemoveLink() {
  std::string link;
  std::string target;
  {
    std::lock_guard lock(mu);
    link = link_path;
  }
  if (link.empty()) return;
  // Remove it only while it is still ours: a link into /dev/pts/ that nobody else re-pointed
  // (after a hang-up it dangles, and is ours all the same).
  char buf[256] = {};
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return;
  target.assign(buf, static_cast<size_t>(n));
  if (target.rfind("/dev/pts/", 0) == 0) ::unlink(link.c_str());
}

// ---------------------------------------------------------------------------------------------
// The engine

void KalmirSim::Impl::Run() {
  for (;;) {
    if (!ProcessCommands()) return;
    pollfd fds[3 + kTapKinds];
    nfds_t count = 0;
    fds[count++] = {wake, POLLIN, 0};
    const nfds_t master_at = count;
    if (master >= 0) fds[count++] = {master, POLLIN, 0};
    const nfds_t notify_at = count;
    if (notify >= 0) fds[count++] = {notify, POLLIN, 0};
    std::array<nfds_t, kTapKinds> tap_at{};
    for (size_t k = 0; k < kTapKinds; ++k) {
      tap_at[k] = count;
      if (taps[k].master >= 0) fds[count++] = {taps[k].master, POLLIN, 0};
    }
    int timeout = heardAhead.empty() ? -1 : 0;  // bytes heard while answering come first
    if (reconnect_at) {
      const auto left = std::chrono::ceil<milliseconds>(*reconnect_at - Clock::now());
      timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
    }
    const int r = ::poll(fds, count, timeout);
    if (r < 0 && errno != EINTR) return;
    if (r <= 0 && !heardAhead.empty() && master >= 0) {
      ReadMaster();
      continue;
    }
    if (r <= 0) {
      if (reconnect_at && Clock::now() >= *reconnect_at) {
        reconnect_at.reset();
        std::string ignored;
        if (master < 0) OpenPty(&ignored);
      }
      continue;
    }
    if (fds[0].revents & POLLIN) DrainWake();
    if (notify_at < count && (fds[notify_at].revents & POLLIN)) {
      char buf[4096];
      while (::read(notify, buf, sizeof buf) > 0) {
      }
      if (slave >= 0) ::ioctl(slave, TIOCNXCL);
    }
    for (size_t k = 0; k < kTapKinds; ++k) {
      if (taps[k].master >= 0 && tap_at[k] < count && (fds[tap_at[k]].revents & POLLIN)) ReadTap(k);
    }
    if (master_at < count && master >= 0 &&
        (fds[master_at].revents & (POLLIN | POLLHUP | POLLERR))) {
      ReadMaster();
    }
  }
}

bool KalmirSim::Impl::ProcessCommands() {
  bool do_close;
  bool do_reopen;
  {
    std::lock_guard lock(mu);
    if (stop_req) return false;
    do_close = close_req;
    do_reopen = reopen_req;
  }
  if (do_close) {
    ClosePtyFds(true);
    reconnect_at.reset();
    std::lock_guard lock(mu);
    close_req = false;
    cv.notify_all();
  }
  if (do_reopen) {
    std::string error;
    bool ok = true;
    if (master < 0) ok = OpenPty(&error);
    reconnect_at.reset();
    std::lock_guard lock(mu);
    reopen_req = false;
    reopen_ok = ok;
    reopen_error = error;
    cv.notify_all();
  }
  return true;
}

void KalmirSim::Impl::ReadMaster() {
  uint8_t buf[4096];
  // Bytes heard while answering were echoed then: they come first, and only once.
  const size_t ahead = std::min(heardAhead.size(), sizeof buf);
  std::copy_n(heardAhead.begin(), ahead, buf);
  heardAhead.erase(heardAhead.begin(), heardAhead.begin() + static_cast<std::ptrdiff_t>(ahead));
  const ssize_t n = ahead > 0 ? static_cast<ssize_t>(ahead) : ::read(master, buf, sizeof buf);
  if (n <= 0) {
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // Our own slave fd keeps the line up, so this should not happen; if it does, do not spin.
    Pause(milliseconds(50));
    return;
  }
  bool echo;
  {
    std::lock_guard lock(mu);
    echo = opt.echo;
    echoGarbled = opt.echo_garbled;
    echoSplit = opt.echo_split;
  }
  // An echoing line gives back every byte as it goes by: what came up to the end of a request
  // goes back before its answer, the rest after it.
  const std::span<const uint8_t> heard(buf, static_cast<size_t>(n));
  if (ahead == 0) TapLine(heard, false);  // bytes heard while answering went to the taps then
  size_t echoed = ahead;
  for (size_t i = 0; i < heard.size(); ++i) {
    RequestParser::Frame frame;
    if (parser.Feed(heard[i], &frame)) {
      if (echo && i + 1 > echoed) {
        Echo(heard.subspan(echoed, i + 1 - echoed));
        echoed = i + 1;
      }
      HandleFrame(std::move(frame));
      // Hung up while answering, or about to be closed or stopped: the rest is lost.
      if (master < 0 || AbortPending()) {
        echoed = heard.size();
        break;
      }
    }
  }
  if (echo && echoed < heard.size()) Echo(heard.subspan(echoed));
  std::lock_guard lock(mu);
  counters.stray_bytes = parser.StrayBytes();
}

void KalmirSim::Impl::Echo(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> written;
  echoing = true;
  if (echoGarbled && bytes.size() >= 3) {
    std::vector<uint8_t> garbled(bytes.begin(), bytes.end());
    garbled[2] ^= 0x01;
    WriteAll(garbled, &written);
  } else if (echoSplit && bytes.size() >= 2) {
    const size_t half = bytes.size() / 2;
    if (WriteAll(bytes.first(half), &written) && Pause(milliseconds(20))) {
      WriteAll(bytes.subspan(half), &written);
    }
  } else {
    WriteAll(bytes, &written);
  }
  echoing = false;
  std::lock_guard lock(mu);
  counters.echoed += written.size();
}

bool KalmirSim::Impl::Pause(milliseconds period) {
  const auto until = Clock::now() + period;
  for (;;) {
    if (AbortPending()) return false;
    const auto left = std::chrono::ceil<milliseconds>(until - Clock::now());
    if (left.count() <= 0) return true;
    pollfd p{wake, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) > 0) DrainWake();
  }
}

bool KalmirSim::Impl::PauseHearing(milliseconds period) {
  const auto until = Clock::now() + period;
  for (;;) {
    if (AbortPending()) return false;
    const auto left = std::chrono::ceil<milliseconds>(until - Clock::now());
    if (left.count() <= 0) return true;
    pollfd p[2] = {{wake, POLLIN, 0}, {master, POLLIN, 0}};
    const nfds_t count = master >= 0 ? 2 : 1;
    if (::poll(p, count, static_cast<int>(left.count())) <= 0) continue;
    if (p[0].revents & POLLIN) DrainWake();
    if (count == 2 && (p[1].revents & (POLLHUP | POLLERR)) && !(p[1].revents & POLLIN)) {
      return Pause(std::chrono::duration_cast<milliseconds>(until - Clock::now()));
    }
    if (count == 2 && (p[1].revents & POLLIN)) {
      uint8_t buf[4096];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) {
        TapLine(std::span<const uint8_t>(buf, static_cast<size_t>(n)), false);
        Echo(std::span<const uint8_t>(buf, static_cast<size_t>(n)));
        heardAhead.insert(heardAhead.end(), buf, buf + n);
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        return Pause(std::chrono::duration_cast<milliseconds>(until - Clock::now()));
      }
    }
  }
}

bool KalmirSim::Impl::WriteAll(std::span<const uint8_t> bytes, std::vector<uint8_t>* written) {
  size_t off = 0;
  auto last_progress = Clock::now();
  while (off < bytes.size()) {
    if (AbortPending() || master < 0) return false;
    const ssize_t n = ::write(master, bytes.data() + off, bytes.size() - off);
    if (n > 0) {
      if (!echoing) TapLine(bytes.subspan(off, static_cast<size_t>(n)), true);
      written->insert(written->end(), bytes.begin() + static_cast<std::ptrdiff_t>(off),
                      bytes.begin() + static_cast<std::ptrdiff_t>(off + static_cast<size_t>(n)));
      off += static_cast<size_t>(n);
      last_progress = Clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    if (Clock::now() - last_progress > kWriteStall) return false;
    pollfd p[2] = {{master, POLLOUT, 0}, {wake, POLLIN, 0}};
    if (::poll(p, 2, 100) > 0 && (p[1].revents & POLLIN)) DrainWake();
  }
  return true;
}

}  // namespace kalmir

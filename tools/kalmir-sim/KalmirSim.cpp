// The simulator's engine: one thread owns the pty and answers request frames in order.
//
// Threads: the engine thread alone touches the pty fds, the parser and the capture file while
// it runs. Everything the caller may read or change (options, outputs, records, counters,
// commands) lives under one mutex. Commands that must act on the fds (close, reopen, stop) are
// posted under the mutex and signalled through an eventfd, which also cuts short every wait of
// the engine (answer delays, split gaps, a blocked write).

#include "tools/kalmir-sim/KalmirSim.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

#include "comport/platform/LineSettings.h"
#include "protocol/Frames.h"

namespace kalmir {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint8_t kCmdWeight = 0xC3;
constexpr uint8_t kCmdInputs = 0xC4;
constexpr uint8_t kCmdOutputsRead = 0xC5;
constexpr uint8_t kCmdIndicator = 0xC6;
constexpr uint8_t kCmdOutputsWrite = 0xD0;
constexpr int kMaxModules = 16;
// A write that makes no progress for this long is given up (nobody reads the slave).
constexpr milliseconds kWriteStall{2000};

std::string ErrnoText(const char* what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int ModuleCount(const SimOptions& o) {
  if (o.type == SimType::RX1219) return 1;
  return std::clamp(o.io.modules, 0, kMaxModules);
}

bool Answers(const SimOptions& o, uint8_t command) {
  switch (command) {
    case kCmdWeight:
    case kCmdInputs:
    case kCmdOutputsRead:
    case kCmdOutputsWrite:
      return true;
    case kCmdIndicator:
      return o.type == SimType::RX47;
    default:
      return false;
  }
}

std::string LocalTimestamp(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  const auto ms = std::chrono::duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms));
  return buf;
}

// Whether the program's side of the line is set to the terminal's rate (whatever way it was set:
// termios or termios2).
bool LineMatches(const SimOptions& o, int slave) {
  if (o.line_rate == 0) return true;
  uint32_t rate = 0;
  return slave >= 0 && GetLineRate(slave, rate) && rate == o.line_rate;
}

}  // namespace

struct KalmirSim::Impl {
  // ---- Shared with callers, under mu ----
  std::mutex life_mu;  // Start and Stop, one at a time
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  SimOptions opt;
  bool running = false;
  std::string slave_path;
  std::string link_path;  // as published at Start
  std::vector<uint8_t> outputs;
  uint64_t fault_count = 0;  // answerable requests since the faults were set
  size_t cycle_pos = 0;
  uint64_t input_steps = 0;
  Clock::time_point start_time;
  std::deque<SimExchange> records;
  SimCounters counters;
  uint64_t generation = 0;  // bumped by ResetRecords
  uint64_t next_seq = 0;
  bool stop_req = false;
  bool close_req = false;
  bool reopen_req = false;
  bool reopen_ok = false;
  std::string reopen_error;

  // ---- The engine's own (Start/Stop touch them only while no engine runs) ----
  int master = -1;
  int slave = -1;
  int notify = -1;
  int wake = -1;
  std::FILE* capture = nullptr;
  bool capture_owned = false;
  RequestParser parser;
  std::optional<Clock::time_point> reconnect_at;
  std::thread thread;

  // ---- Commands ----
  void Signal() const {
    if (wake >= 0) {
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
    }
  }
  void DrainWake() const {
    uint64_t v;
    [[maybe_unused]] ssize_t n = ::read(wake, &v, sizeof v);
  }
  bool AbortPending() const {
    std::lock_guard lock(mu);
    return stop_req || close_req;
  }

  // ---- The pty ----
  bool OpenPty(std::string* error);
  void ClosePtyFds(bool count_hangup);
  bool PublishLink(const std::string& target, std::string* error);
  void RemoveLink();

  // ---- The engine ----
  void Run();
  bool ProcessCommands();  // false: stop
  void ReadMaster();
  void HandleFrame(RequestParser::Frame frame);
  bool Pause(milliseconds period);
  bool WriteAll(std::span<const uint8_t> bytes, std::vector<uint8_t>* written);
  std::vector<uint8_t> AnswerPayload(const SimOptions& o, const std::vector<uint8_t>& request,
                                     Clock::time_point now);
  void CaptureLine(const SimExchange& e);
};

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

bool KalmirSim::Impl::PublishLink(const std::string& target, std::string* error) {
  std::string link;
  {
    std::lock_guard lock(mu);
    link = link_path;
  }
  struct stat st{};
  if (::lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    *error = link + " exists and is not a symbolic link; not replacing it";
    return false;
  }
  // A new link beside the old one, renamed over it: whoever opens the path sees either the old
  // target or the new one, never nothing.
  const std::string tmp = link + ".kalmir-sim-" + std::to_string(::getpid()) + ".tmp";
  ::unlink(tmp.c_str());
  if (::symlink(target.c_str(), tmp.c_str()) != 0) {
    *error = ErrnoText(("symlink " + tmp).c_str(), errno);
    return false;
  }
  if (::rename(tmp.c_str(), link.c_str()) != 0) {
    *error = ErrnoText(("rename to " + link).c_str(), errno);
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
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
    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = {wake, POLLIN, 0};
    const nfds_t master_at = count;
    if (master >= 0) fds[count++] = {master, POLLIN, 0};
    const nfds_t notify_at = count;
    if (notify >= 0) fds[count++] = {notify, POLLIN, 0};
    int timeout = -1;
    if (reconnect_at) {
      const auto left = std::chrono::ceil<milliseconds>(*reconnect_at - Clock::now());
      timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
    }
    const int r = ::poll(fds, count, timeout);
    if (r < 0 && errno != EINTR) return;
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
    if (master_at < count && master >= 0 && (fds[master_at].revents & (POLLIN | POLLHUP | POLLERR))) {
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
  const ssize_t n = ::read(master, buf, sizeof buf);
  if (n <= 0) {
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // Our own slave fd keeps the line up, so this should not happen; if it does, do not spin.
    Pause(milliseconds(50));
    return;
  }
  for (ssize_t i = 0; i < n; ++i) {
    RequestParser::Frame frame;
    if (parser.Feed(buf[i], &frame)) {
      HandleFrame(std::move(frame));
      // Hung up while answering, or about to be closed or stopped: the rest is lost.
      if (master < 0 || AbortPending()) break;
    }
  }
  std::lock_guard lock(mu);
  counters.stray_bytes = parser.StrayBytes();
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

bool KalmirSim::Impl::WriteAll(std::span<const uint8_t> bytes, std::vector<uint8_t>* written) {
  size_t off = 0;
  auto last_progress = Clock::now();
  while (off < bytes.size()) {
    if (AbortPending() || master < 0) return false;
    const ssize_t n = ::write(master, bytes.data() + off, bytes.size() - off);
    if (n > 0) {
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

std::vector<uint8_t> KalmirSim::Impl::AnswerPayload(const SimOptions& o,
                                                    const std::vector<uint8_t>& request,
                                                    Clock::time_point now) {
  // Called under mu: reads and changes the terminal's state.
  const uint8_t command = request[1];
  const int modules = ModuleCount(o);
  std::vector<uint8_t> answer{o.net, command};
  switch (command) {
    case kCmdWeight: {
      std::array<uint8_t, 4> bytes;
      if (o.weight.raw) {
        bytes = *o.weight.raw;
      } else {
        int32_t value = o.weight.value;
        if (o.weight.ramp) {
          const auto period = std::max<int64_t>(1, o.weight.ramp_period.count());
          const auto t = std::chrono::duration_cast<milliseconds>(now - start_time).count();
          const double phase = static_cast<double>(t % period) / static_cast<double>(period);
          const double f = phase < 0.5 ? 2.0 * phase : 2.0 * (1.0 - phase);
          value = static_cast<int32_t>(std::lround(value * f));
        }
        bytes = EncodeWeight(value, o.weight.decimals, o.weight.flags);
      }
      answer.insert(answer.end(), bytes.begin(), bytes.end());
      break;
    }
    case kCmdIndicator: {
      std::string text;
      if (o.indicator.text) {
        text = *o.indicator.text;
      } else if (o.weight.raw) {
        text = "";
      } else {
        text = WeightText(o.weight.value, o.weight.decimals);
      }
      answer.insert(answer.end(), text.begin(), text.end());
      answer.push_back(o.indicator.lamps);
      break;
    }
    case kCmdInputs: {
      std::vector<uint8_t> in(static_cast<size_t>(modules), 0);
      for (size_t i = 0; i < in.size() && i < o.io.inputs.size(); ++i) in[i] = o.io.inputs[i];
      uint64_t step = input_steps;
      if (o.io.input_period.count() > 0) {
        step = static_cast<uint64_t>(
            std::chrono::duration_cast<milliseconds>(now - start_time).count() /
            o.io.input_period.count());
      } else {
        ++input_steps;
      }
      if (o.io.pattern == SimInputPattern::Walk && modules > 0) {
        const uint64_t bit = step % (8 * static_cast<uint64_t>(modules));
        std::fill(in.begin(), in.end(), 0);
        in[bit / 8] = static_cast<uint8_t>(1u << (bit % 8));
      } else if (o.io.pattern == SimInputPattern::Count) {
        for (auto& b : in) b = static_cast<uint8_t>(b + step);
      }
      answer.insert(answer.end(), in.begin(), in.end());
      break;
    }
    case kCmdOutputsRead:
      outputs.resize(static_cast<size_t>(std::max(modules, static_cast<int>(outputs.size()))), 0);
      answer.insert(answer.end(), outputs.begin(), outputs.begin() + modules);
      break;
    case kCmdOutputsWrite:
      // The module bytes as given; a terminal with fewer modules keeps what fits.
      for (size_t i = 2; i < request.size() && i - 2 < static_cast<size_t>(kMaxModules); ++i) {
        if (outputs.size() <= i - 2) outputs.resize(i - 1, 0);
        outputs[i - 2] = request[i];
      }
      break;
  }
  return answer;
}

void KalmirSim::Impl::CaptureLine(const SimExchange& e) {
  if (!capture) return;
  const std::string line = LocalTimestamp(e.time) + " " + HexBytes(e.frame) + "\n";
  std::fputs(line.c_str(), capture);
  std::fflush(capture);
}

void KalmirSim::Impl::HandleFrame(RequestParser::Frame frame) {
  const auto now = Clock::now();
  SimOptions o;
  SimExchange record;
  std::vector<uint8_t> answer;
  uint64_t gen;
  SimOptions line_opt;
  {
    std::lock_guard lock(mu);
    line_opt = opt;
  }
  // Read before the record is made: the program may change its settings right after the request.
  const bool line_ok = LineMatches(line_opt, slave);
  {
    std::lock_guard lock(mu);
    o = opt;
    gen = generation;
    record.seq = next_seq++;
    record.time = std::chrono::system_clock::now();
    record.checksum_ok = frame.checksum_ok;
    record.line_ok = line_ok;
    record.for_us = line_ok && frame.checksum_ok && frame.payload.size() >= 2 &&
                    (frame.payload[0] == o.net || frame.payload[1] == kCmdOutputsWrite) &&
                    Answers(o, frame.payload[1]);
    ++counters.frames;
    if (!frame.checksum_ok) ++counters.bad_frames;
    if (!line_ok) ++counters.wrong_line;
    if (record.for_us) {
      ++counters.requests;
      answer = AnswerPayload(o, frame.payload, now);
      ++fault_count;
      const SimFaults& f = o.faults;
      if (f.every > 0 && fault_count % f.every == 0) {
        record.fault = f.cycle.empty() ? f.kind : f.cycle[cycle_pos++ % f.cycle.size()];
      }
      ++counters.faulted[static_cast<size_t>(record.fault)];
    } else {
      record.handled = true;
    }
    record.frame = std::move(frame.raw);
    record.payload = std::move(frame.payload);
    CaptureLine(record);
    if (o.keep_exchanges > 0) {
      records.push_back(record);
      while (records.size() > o.keep_exchanges) records.pop_front();
    }
    cv.notify_all();
  }
  if (!record.for_us) return;

  const SimFaults& f = o.faults;
  const std::vector<uint8_t> valid = BuildStuffedFrame(answer);
  std::vector<uint8_t> reply;
  bool answered = false;
  bool ok = Pause(o.answer_delay);
  if (ok) {
    switch (record.fault) {
      case SimFault::None:
        answered = WriteAll(valid, &reply);
        break;
      case SimFault::NoAnswer:
        break;
      case SimFault::BadChecksum:
        WriteAll(BuildBadChecksumFrame(answer), &reply);
        break;
      case SimFault::Truncated: {
        const size_t keep = std::max<size_t>(1, valid.size() / 2);
        WriteAll(std::span(valid).first(keep), &reply);
        break;
      }
      case SimFault::GarbageBefore: {
        std::vector<uint8_t> garbage(f.garbage_bytes);
        for (size_t i = 0; i < garbage.size(); ++i) {
          garbage[i] = static_cast<uint8_t>((0x11 + 37 * i) % 0xFF);  // never 0xFF
        }
        answered = WriteAll(garbage, &reply) && WriteAll(valid, &reply);
        break;
      }
      case SimFault::Delay:
        answered = Pause(f.delay) && WriteAll(valid, &reply);
        break;
      case SimFault::Split: {
        const size_t pieces = std::clamp<size_t>(f.split_pieces, 2, valid.size());
        answered = true;
        size_t off = 0;
        for (size_t p = 0; p < pieces && answered; ++p) {
          const size_t end = valid.size() * (p + 1) / pieces;
          if (p > 0) answered = Pause(f.split_gap);
          if (answered) answered = WriteAll(std::span(valid).subspan(off, end - off), &reply);
          off = end;
        }
        break;
      }
      case SimFault::Flood: {
        std::vector<uint8_t> flood(std::max<uint32_t>(1, f.flood_bytes));
        flood[0] = 0xFF;
        for (size_t i = 1; i < flood.size(); ++i) flood[i] = static_cast<uint8_t>((i - 1) % 0xFF);
        WriteAll(flood, &reply);
        break;
      }
      case SimFault::Hangup: {
        const size_t keep = std::max<size_t>(1, valid.size() / 2);
        WriteAll(std::span(valid).first(keep), &reply);
        // Give the far end a moment to read the half answer before the line drops, as bytes
        // already on the wire would reach it.
        const auto until = Clock::now() + milliseconds(200);
        int waiting = 1;
        while (Pause(milliseconds(2)) && Clock::now() < until &&
               ::ioctl(slave, FIONREAD, &waiting) == 0 && waiting > 0) {
        }
        ClosePtyFds(true);
        if (f.reconnect_after.count() > 0) reconnect_at = Clock::now() + f.reconnect_after;
        break;
      }
    }
  }

  std::lock_guard lock(mu);
  if (gen != generation) return;  // the records were reset meanwhile
  ++counters.handled;
  if (answered) ++counters.answers;
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (it->seq == record.seq) {
      it->handled = true;
      it->answered = answered;
      it->reply = std::move(reply);
      break;
    }
    if (it->seq < record.seq) break;
  }
  cv.notify_all();
}

// ---------------------------------------------------------------------------------------------
// The public face

KalmirSim::KalmirSim(SimOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->opt = std::move(options);
}

KalmirSim::~KalmirSim() { Stop(); }

bool KalmirSim::Start(std::string* error) {
  std::string local_error;
  if (!error) error = &local_error;
  Impl& d = *impl_;
  std::lock_guard life(d.life_mu);
  std::string capture_path;
  {
    std::lock_guard lock(d.mu);
    if (d.running) {
      *error = "already running";
      return false;
    }
    d.link_path = d.opt.link_path;
    capture_path = d.opt.capture_path;
    d.outputs = d.opt.io.outputs;
    d.outputs.resize(std::max<size_t>(d.outputs.size(), static_cast<size_t>(ModuleCount(d.opt))), 0);
    d.records.clear();
    d.counters = {};
    ++d.generation;
    d.next_seq = 0;
    d.fault_count = 0;
    d.cycle_pos = 0;
    d.input_steps = 0;
    d.start_time = Clock::now();
    d.stop_req = d.close_req = d.reopen_req = false;
  }
  d.wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (d.wake < 0) {
    *error = ErrnoText("eventfd", errno);
    return false;
  }
  if (!capture_path.empty()) {
    if (capture_path == "-") {
      d.capture = stdout;
      d.capture_owned = false;
    } else {
      d.capture = std::fopen(capture_path.c_str(), "w");
      d.capture_owned = true;
      if (!d.capture) {
        *error = ErrnoText(capture_path.c_str(), errno);
        CloseFd(d.wake);
        return false;
      }
    }
  }
  if (!d.OpenPty(error)) {
    if (d.capture && d.capture_owned) std::fclose(d.capture);
    d.capture = nullptr;
    CloseFd(d.wake);
    return false;
  }
  {
    std::lock_guard lock(d.mu);
    d.running = true;
  }
  d.thread = std::thread([&d] { d.Run(); });
  return true;
}

void KalmirSim::Stop() {
  Impl& d = *impl_;
  std::lock_guard life(d.life_mu);
  {
    std::lock_guard lock(d.mu);
    if (!d.running) return;
    d.stop_req = true;
    d.Signal();
  }
  if (d.thread.joinable()) d.thread.join();
  {
    // From here on no caller signals the engine or waits for it.
    std::lock_guard lock(d.mu);
    d.running = false;
    d.close_req = d.reopen_req = false;
    d.cv.notify_all();
  }
  d.ClosePtyFds(false);
  d.reconnect_at.reset();
  d.RemoveLink();
  if (d.capture && d.capture_owned) std::fclose(d.capture);
  d.capture = nullptr;
  CloseFd(d.wake);
}

bool KalmirSim::Running() const {
  std::lock_guard lock(impl_->mu);
  return impl_->running;
}

std::string KalmirSim::SlavePath() const {
  std::lock_guard lock(impl_->mu);
  return impl_->slave_path;
}

std::string KalmirSim::LinkPath() const {
  std::lock_guard lock(impl_->mu);
  return impl_->running ? impl_->link_path : impl_->opt.link_path;
}

std::string KalmirSim::DevicePath() const {
  std::lock_guard lock(impl_->mu);
  const std::string& link = impl_->running ? impl_->link_path : impl_->opt.link_path;
  return link.empty() ? impl_->slave_path : link;
}

SimOptions KalmirSim::Options() const {
  std::lock_guard lock(impl_->mu);
  return impl_->opt;
}

void KalmirSim::SetOptions(const SimOptions& options) {
  std::lock_guard lock(impl_->mu);
  const bool faults_changed =
      options.faults.kind != impl_->opt.faults.kind ||
      options.faults.cycle != impl_->opt.faults.cycle ||
      options.faults.every != impl_->opt.faults.every;
  impl_->opt = options;
  if (faults_changed) {
    impl_->fault_count = 0;
    impl_->cycle_pos = 0;
  }
}

void KalmirSim::SetNet(uint8_t net) {
  std::lock_guard lock(impl_->mu);
  impl_->opt.net = net;
}

void KalmirSim::SetType(SimType type) {
  std::lock_guard lock(impl_->mu);
  impl_->opt.type = type;
}

void KalmirSim::SetWeight(int32_t value, uint8_t decimals, uint8_t flags) {
  std::lock_guard lock(impl_->mu);
  SimWeight& w = impl_->opt.weight;
  w.value = value;
  w.decimals = decimals;
  w.flags = flags;
  w.raw.reset();
}

void KalmirSim::SetWeightRaw(std::array<uint8_t, 4> bytes) {
  std::lock_guard lock(impl_->mu);
  impl_->opt.weight.raw = bytes;
}

void KalmirSim::SetIndicator(std::string text, uint8_t lamps) {
  std::lock_guard lock(impl_->mu);
  impl_->opt.indicator.text = std::move(text);
  impl_->opt.indicator.lamps = lamps;
}

void KalmirSim::SetModules(int modules) {
  std::lock_guard lock(impl_->mu);
  impl_->opt.io.modules = modules;
}

void KalmirSim::SetInputs(std::vector<uint8_t> inputs) {
  std::lock_guard lock(impl_->mu);
  impl_->opt.io.inputs = std::move(inputs);
  impl_->opt.io.pattern = SimInputPattern::Fixed;
}

void KalmirSim::SetFaults(const SimFaults& faults) {
  std::lock_guard lock(impl_->mu);
  impl_->opt.faults = faults;
  impl_->fault_count = 0;
  impl_->cycle_pos = 0;
}

void KalmirSim::SetFault(SimFault kind, uint32_t every) {
  std::lock_guard lock(impl_->mu);
  impl_->opt.faults.kind = kind;
  impl_->opt.faults.cycle.clear();
  impl_->opt.faults.every = every;
  impl_->fault_count = 0;
  impl_->cycle_pos = 0;
}

void KalmirSim::SetAnswerDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(impl_->mu);
  impl_->opt.answer_delay = delay;
}

std::vector<uint8_t> KalmirSim::Outputs() const {
  std::lock_guard lock(impl_->mu);
  std::vector<uint8_t> out = impl_->outputs;
  out.resize(static_cast<size_t>(ModuleCount(impl_->opt)), 0);
  return out;
}

void KalmirSim::SetOutputs(std::vector<uint8_t> outputs) {
  std::lock_guard lock(impl_->mu);
  impl_->outputs = std::move(outputs);
}

void KalmirSim::ClosePty() {
  Impl& d = *impl_;
  std::unique_lock lock(d.mu);
  if (!d.running) return;
  d.close_req = true;
  d.Signal();
  d.cv.wait(lock, [&] { return !d.close_req || !d.running; });
}

bool KalmirSim::ReopenPty(std::string* error) {
  Impl& d = *impl_;
  std::unique_lock lock(d.mu);
  if (!d.running) {
    if (error) *error = "not running";
    return false;
  }
  d.reopen_req = true;
  d.Signal();
  d.cv.wait(lock, [&] { return !d.reopen_req || !d.running; });
  if (!d.running) {
    if (error) *error = "stopped";
    return false;
  }
  if (!d.reopen_ok && error) *error = d.reopen_error;
  return d.reopen_ok;
}

bool KalmirSim::PtyOpen() const {
  std::lock_guard lock(impl_->mu);
  return !impl_->slave_path.empty();
}

SimCounters KalmirSim::Counters() const {
  std::lock_guard lock(impl_->mu);
  return impl_->counters;
}

std::vector<SimExchange> KalmirSim::Exchanges() const {
  std::lock_guard lock(impl_->mu);
  return {impl_->records.begin(), impl_->records.end()};
}

std::vector<CapturedFrame> KalmirSim::Captured() const {
  std::lock_guard lock(impl_->mu);
  std::vector<CapturedFrame> out;
  out.reserve(impl_->records.size());
  for (const auto& r : impl_->records) out.push_back({r.time, r.frame});
  return out;
}

void KalmirSim::ResetRecords() {
  std::lock_guard lock(impl_->mu);
  impl_->records.clear();
  impl_->counters = {};
  ++impl_->generation;
  impl_->cv.notify_all();
}

bool KalmirSim::WaitForRequests(uint64_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->counters.handled >= n; });
}

bool KalmirSim::WaitForFrames(uint64_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->counters.frames >= n; });
}

}  // namespace kalmir

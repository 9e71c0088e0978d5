#pragma once
// A program run as a child process by tests and benchmarks: started with its arguments, its
// standard output and error read on pipes (whole, or line by line with the time each came), its
// exit waited for with a deadline, and ended if it still runs when the helper goes.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

struct ChildOptions {
  std::string cwd;            // the child's working directory; empty: this process's
  std::string stdout_path;    // an existing file standard output is written to instead of the pipe
  bool read_stderr = true;    // false: standard error stays this process's own
  int stop_signal = SIGKILL;  // sent by the destructor to a child still running
};

// How a finished program ended and what it wrote.
struct ChildResult {
  int code = -1;  // exit code, or 128 + signal
  std::string out;
  std::string err;
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
};

class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;
  using Ms = std::chrono::milliseconds;

  // argv[0] is the program's path.
  explicit ChildProcess(std::vector<std::string> argv, const ChildOptions& options = {})
      : stop_signal_(options.stop_signal) {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    if (options.read_stderr && ::pipe2(err, O_CLOEXEC) != 0) {
      ::close(out[0]);
      ::close(out[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.stdout_path.empty()) {
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, options.stdout_path.c_str(), O_WRONLY, 0);
    }
    if (err[1] >= 0) posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    started_ = Clock::now();
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (err[1] >= 0) ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
    // The exit wakes the wait for output at once; without a pidfd it is looked for every 10 ms.
    if (pid_ > 0) pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  }
  ~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, stop_signal_);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {out_, err_, pidfd_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  Clock::time_point StartTime() const { return started_; }

  void Signal(int sig) {
    if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
  }
  // The reader of standard output goes away, as `head -1` does once it has its line.
  void CloseOutput() { CloseFd(out_); }

  // The next line of standard output without its newline, and when the last read of standard
  // output returned (the line's own read when lines are read as they come). False at the end of
  // the output or the deadline; `line` then holds what came of an unfinished line.
  bool ReadLine(std::string* line, Ms deadline, Clock::time_point* arrived = nullptr) {
    const auto until = Clock::now() + deadline;
    for (;;) {
      const size_t nl = out_text_.find('\n', taken_);
      if (nl != std::string::npos) {
        *line = out_text_.substr(taken_, nl - taken_);
        taken_ = nl + 1;
        if (arrived != nullptr) *arrived = out_at_;
        return true;
      }
      if (out_ < 0 || Clock::now() >= until) {
        *line = out_text_.substr(taken_);
        return false;
      }
      Pump(Left(until));
    }
  }

  // Waits until standard output holds n lines not yet read; false at the deadline or the end of
  // the output.
  bool WaitForLines(size_t n, Ms deadline) {
    const auto until = Clock::now() + deadline;
    for (;;) {
      const auto lines =
          std::count(out_text_.begin() + static_cast<long>(taken_), out_text_.end(), '\n');
      if (static_cast<size_t>(lines) >= n) return true;
      if (out_ < 0 || Clock::now() >= until) return false;
      Pump(Left(until));
    }
  }

  // Waits for the exit, reading the pipes meanwhile: the wait status, or nothing at the deadline.
  std::optional<int> Wait(Ms deadline) {
    const auto until = Clock::now() + deadline;
    while (!reaped_) {
      if (pid_ <= 0 || Clock::now() >= until) return std::nullopt;
      Pump(Left(until));
    }
    return status_;
  }

  // Standard output not yet taken by ReadLine, and standard error, with whatever is still to come
  // at once (after the exit: all of it).
  std::string Err() {
    while (Pump(0)) {
    }
    return err_text_;
  }
  std::string Out() {
    while (Pump(0)) {
    }
    return out_text_.substr(taken_);
  }

  // Waits for the exit (killing the program at the deadline) and tells how it ended and what it
  // wrote.
  ChildResult Finish(Ms deadline = std::chrono::seconds(30)) {
    if (!Wait(deadline) && pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      Reap(0);
    }
    ChildResult r;
    r.out = Out();
    r.err = Err();
    if (reaped_) r.code = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    return r;
  }

 private:
  static int Left(Clock::time_point until) {
    const auto left = std::chrono::ceil<Ms>(until - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1000));
  }
  static void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  void Reap(int flags) {
    if (::waitpid(pid_, &status_, flags) == pid_) {
      reaped_ = true;
      CloseFd(pidfd_);
    }
  }

  // Waits up to timeout_ms for output or the exit; reads what came (a pipe at its end is closed)
  // and reaps the child once it has ended. True when bytes came.
  bool Pump(int timeout_ms) {
    const bool lookForExit = pid_ > 0 && !reaped_;
    if (lookForExit && pidfd_ < 0) timeout_ms = std::min(timeout_ms, 10);
    pollfd p[3] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {lookForExit ? pidfd_ : -1, POLLIN, 0}};
    const int ready = ::poll(p, 3, timeout_ms);
    bool any = false;
    for (int i = 0; ready > 0 && i < 2; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? out_text_ : err_text_).append(buf, static_cast<size_t>(n));
        if (i == 0) out_at_ = Clock::now();
        any = true;
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        CloseFd(i == 0 ? out_ : err_);
      }
    }
    if (lookForExit && (pidfd_ < 0 || (ready > 0 && p[2].revents != 0))) Reap(WNOHANG);
    return any;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  int pidfd_ = -1;
  int stop_signal_;
  bool reaped_ = false;
  int status_ = 0;
  Clock::time_point started_{};
  Clock::time_point out_at_{};
  std::string out_text_;
  size_t taken_ = 0;  // what ReadLine has taken of out_text_
  std::string err_text_;
};

}  // namespace testsupport

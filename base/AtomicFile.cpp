// The one file writer: a regular file written aside and renamed over, a link followed, a FIFO or
// device written into (see AtomicFile.h).

#include "base/AtomicFile.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <random>
#include <utility>
#include <vector>

#include "base/SmallFile.h"

namespace files {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own walk

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool Allowed(const std::string& path, int mode, int* err) {
  if (::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0) return true;
  *err = errno;
  return false;
}

// A write into a FIFO whose reader went away gives EPIPE, not a SIGPIPE that ends the program:
// the signal is held for the call and taken back if the call raised it.
ssize_t WriteWithoutSigpipe(const TWriteCall& write, int fd, const void* data, size_t size) {
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  const ssize_t n = write ? write(fd, data, size) : ::write(fd, data, size);
  const int err = errno;
  if (n < 0 && err == EPIPE && !wasPending) {
    const struct timespec now {};
    while (::sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return n;
}

}  // namespace

int ResolveTarget(const std::string& path, std::string* resolved) {
  std::string at = path;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *resolved = at;
      return 0;
    }
    // A link to a device, FIFO or folder is opened through the link: the kernel follows links
    // that name no path, such as /dev/stdout's /proc/self/fd/1 to a pipe.
    struct stat reached {};
    if (::stat(at.c_str(), &reached) == 0 && !S_ISREG(reached.st_mode)) {
      *resolved = at;
      return 0;
    }
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n < 0) return errno;
    if (static_cast<size_t>(n) >= target.size()) continue;  // it changed meanwhile: read again
    std::string next(target.data(), static_cast<size_t>(n));
    if (next.empty()) return ENOENT;
    if (next[0] != '/') {
      const size_t slash = at.rfind('/');
      if (slash != std::string::npos) next = at.substr(0, slash + 1) + next;
    }
    at = std::move(next);
  }
  return ELOOP;
}

int CheckWritable(const std::string& path) {
  if (path.empty()) return ENOENT;
  std::string target;
  if (const int err = ResolveTarget(path, &target); err != 0) return err;
  if (!target.empty() && target.back() == '/') return EISDIR;
  int err = 0;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!Allowed(target, W_OK, &err)) return err;
    if (!S_ISREG(st.st_mode)) return 0;  // written into, its folder untouched
  } else if (errno != ENOENT) {
    return errno;
  }
  // A regular or new file: its temporary file is made in the folder.
  const std::string folder = FolderOf(target);
  if (::stat(folder.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (!Allowed(folder, W_OK | X_OK, &err)) return err;
  return 0;
}

TAtomicFile::TAtomicFile(std::string path, TWriteCall write)
    : path_(std::move(path)), write_(std::move(write)) {}

TAtomicFile::~TAtomicFile() {
  Cancel();
}

bool TAtomicFile::Fail(int error) {
  errno_ = error;
  error_ = ErrorText(error);
  Cancel();
  return false;
}

bool TAtomicFile::Open() {
  Cancel();
  error_.clear();
  errno_ = 0;
  direct_ = false;
  if (const int err = CheckWritable(path_); err != 0) return Fail(err);
  if (const int err = ResolveTarget(path_, &target_); err != 0) return Fail(err);

  struct stat existing {};
  const bool exists = ::stat(target_.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    // A FIFO, a device: written into as it is. Nothing waits for a reader or a carrier.
    const int fd = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Fail(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
      ::close(fd);
      return Fail(err);
    }
    fd_ = fd;
    direct_ = true;
    return true;
  }

  // A name of its own beside the file; the mode of a new file is what the umask leaves.
  std::random_device random;
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = target_ + '.';
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      temp_ = std::move(name);
      if (exists) {
        // A file saved over keeps its owner and group where this user may give them (root
        // may; a member of the group may keep the group), and then its permissions.
        if (::fchown(fd_, existing.st_uid, existing.st_gid) != 0 && errno == EPERM &&
            ::fchown(fd_, static_cast<uid_t>(-1), existing.st_gid) != 0 && errno != EPERM) {
          return Fail(errno);
        }
        if (::fchmod(fd_, existing.st_mode & 07777) != 0) return Fail(errno);
      }
      return true;
    }
    if (errno != EEXIST) return Fail(errno);
  }
  return Fail(EEXIST);
}

bool TAtomicFile::Write(std::string_view bytes) {
  if (fd_ < 0) return Fail(EBADF);
  while (!bytes.empty()) {
    const ssize_t n = direct_  ? WriteWithoutSigpipe(write_, fd_, bytes.data(), bytes.size())
                      : write_ ? write_(fd_, bytes.data(), bytes.size())
                               : ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (direct_ && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // A FIFO or terminal that is full: wait until it takes more, for a bounded time.
        struct pollfd p {
          fd_, POLLOUT, 0
        };
        const int ready = ::poll(&p, 1, kStalledWriteMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Fail(errno);
        if (ready == 0) return Fail(ETIMEDOUT);
        continue;
      }
      return Fail(errno);
    }
    if (n == 0) return Fail(EIO);  // a file never takes nothing without a reason
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool TAtomicFile::Commit() {
  if (fd_ < 0) return Fail(EBADF);
  if (direct_) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return Fail(errno);
    return true;
  }
  // A file system may report a full disk only when the data goes to disk, or at the close.
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return Fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) return Fail(errno);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return Fail(errno);
  temp_.clear();
  // The rename itself on disk; a folder that cannot be synced changes nothing of the file.
  const int folder = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

void TAtomicFile::Cancel() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

}  // namespace files

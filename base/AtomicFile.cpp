// A file written aside and renamed over its name once complete (see AtomicFile.h).

#include "base/AtomicFile.h"

#include "base/SmallFile.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <utility>

namespace files {

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

TAtomicFile::TAtomicFile(std::string path, TWriteCall write)
    : path_(std::move(path)), write_(std::move(write)) {}

TAtomicFile::~TAtomicFile() { Cancel(); }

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
  // A link is followed: the file it names is replaced, the link stays.
  struct stat existing {};
  bool exists = ::lstat(path_.c_str(), &existing) == 0;
  if (exists && S_ISLNK(existing.st_mode)) {
    char target[PATH_MAX];
    if (::realpath(path_.c_str(), target) != nullptr) path_ = target;
    exists = ::stat(path_.c_str(), &existing) == 0;
  }
  if (exists && S_ISDIR(existing.st_mode)) return Fail(EISDIR);

  // A name of its own beside the chosen one; the mode of a new file is what the umask leaves.
  std::random_device random;
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = path_ + '.';
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      temp_ = std::move(name);
      // A file saved over keeps its permissions.
      if (exists && ::fchmod(fd_, existing.st_mode & 07777) != 0) return Fail(errno);
      return true;
    }
    if (errno != EEXIST) return Fail(errno);
  }
  return Fail(EEXIST);
}

bool TAtomicFile::Write(std::string_view bytes) {
  if (fd_ < 0) return Fail(EBADF);
  while (!bytes.empty()) {
    const ssize_t n =
        write_ ? write_(fd_, bytes.data(), bytes.size()) : ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (n == 0) return Fail(EIO);  // a regular file never takes nothing without a reason
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool TAtomicFile::Commit() {
  if (fd_ < 0) return Fail(EBADF);
  // A file system may report a full disk only when the data goes to disk, or at the close.
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return Fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) return Fail(errno);
  if (::rename(temp_.c_str(), path_.c_str()) != 0) return Fail(errno);
  temp_.clear();
  // The rename itself on disk; a folder that cannot be synced changes nothing of the file.
  const int folder = ::open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

// The one file writer and the small-file reader on Windows (see AtomicFile.h and SmallFile.h):
// a file is written aside under a temporary name beside it and put in its place once complete
// and on disk, by ReplaceFileW over an existing file (which keeps its attributes and security)
// or MoveFileExW for a new one. A device name (\\.\..., NUL, CON) is written into directly. A
// folder, a missing folder and a read-only file are refused before any work. Windows has no
// symbolic links of the kind a shell's `>` follows here, no owners to keep and no FIFOs.

#include <windows.h>
#undef ReplaceFile  // <windows.h>'s name for ReplaceFileA, and SmallFile.h's own function
// After <windows.h>:
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#include "base/AtomicFile.h"
#include "base/SmallFile.h"
#include "base/WinText.h"

namespace files {

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// A name that reaches a device rather than a file.
bool IsDeviceName(const std::string& path) {
  if (path.rfind("\\\\.\\", 0) == 0) return true;
  const DWORD attributes = GetFileAttributesW(wintext::Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DEVICE) != 0;
}

// GetLastError's number as the errno the writer's callers know.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return EISDIR;
    default:
      return EIO;
  }
}

}  // namespace

std::string ErrorText(int err) {
  return std::strerror(err);
}

int ResolveTarget(const std::string& path, std::string* resolved) {
  *resolved = path;
  return 0;
}

int CheckWritable(const std::string& path) {
  if (path.empty()) return ENOENT;
  if (path.back() == '/' || path.back() == '\\') return EISDIR;
  if (IsDeviceName(path)) return 0;
  const DWORD attributes = GetFileAttributesW(wintext::Widen(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EISDIR;
    if (attributes & FILE_ATTRIBUTE_READONLY) return EACCES;
  } else if (const DWORD err = GetLastError();
             err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) {
    return ErrnoOf(err);
  }
  const DWORD folder = GetFileAttributesW(wintext::Widen(FolderOf(path)).c_str());
  if (folder == INVALID_FILE_ATTRIBUTES) return ErrnoOf(GetLastError());
  if (!(folder & FILE_ATTRIBUTE_DIRECTORY)) return ENOTDIR;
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
  target_ = path_;
  if (IsDeviceName(target_)) {
    const int fd = _wopen(wintext::Widen(target_).c_str(), _O_WRONLY | _O_BINARY);
    if (fd < 0) return Fail(errno);
    fd_ = fd;
    direct_ = true;
    return true;
  }
  std::random_device random;
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = target_ + '.';
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    const int fd =
        _wopen(wintext::Widen(name).c_str(),
               _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      fd_ = fd;
      temp_ = std::move(name);
      return true;
    }
    if (errno != EEXIST) return Fail(errno);
  }
  return Fail(EEXIST);
}

bool TAtomicFile::Write(std::string_view bytes) {
  if (fd_ < 0) return Fail(EBADF);
  while (!bytes.empty()) {
    const unsigned chunk = static_cast<unsigned>(std::min<size_t>(bytes.size(), 1u << 30));
    const ssize_t n = write_ ? write_(fd_, bytes.data(), chunk) : _write(fd_, bytes.data(), chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (n == 0) return Fail(EIO);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool TAtomicFile::Commit() {
  if (fd_ < 0) return Fail(EBADF);
  const int fd = fd_;
  fd_ = -1;
  if (direct_) {
    if (_close(fd) != 0) return Fail(errno);
    return true;
  }
  // A full disk may show only when the data goes to disk.
  if (_commit(fd) != 0) {
    const int err = errno;
    _close(fd);
    return Fail(err);
  }
  if (_close(fd) != 0) return Fail(errno);
  const std::wstring from = wintext::Widen(temp_), to = wintext::Widen(target_);
  const bool replaced =
      ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                   nullptr) ||
      MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!replaced) {
    const DWORD err = GetLastError();
    Fail(ErrnoOf(err));
    error_ = wintext::SystemErrorText(err);
    return false;
  }
  temp_.clear();
  return true;
}

void TAtomicFile::Cancel() {
  if (fd_ >= 0) {
    _close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    _wunlink(wintext::Widen(temp_).c_str());
    temp_.clear();
  }
}

ReadStatus ReadSmallFile(const std::string& path, size_t maxBytes, std::string* text, int* err,
                         bool prefix) {
  text->clear();
  *err = 0;
  const std::wstring name = wintext::Widen(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *err = ErrnoOf(GetLastError());
    return *err == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    *err = EISDIR;
    return ReadStatus::Failed;
  }
  if (attributes & FILE_ATTRIBUTE_DEVICE) {
    *err = EINVAL;
    return ReadStatus::Failed;
  }
  const int fd = _wopen(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    *err = errno;
    return *err == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
  }
  struct _stat64 st {};
  if (_fstat64(fd, &st) != 0) {
    *err = errno;
  } else if (!prefix && static_cast<unsigned long long>(st.st_size) > maxBytes) {
    *err = EFBIG;
  }
  char buf[16384];
  while (*err == 0 && text->size() < maxBytes + (prefix ? 0 : 1)) {
    const unsigned want = static_cast<unsigned>(std::min(sizeof buf, maxBytes + 1 - text->size()));
    const int n = _read(fd, buf, want);
    if (n < 0) *err = errno;
    if (n <= 0) break;
    text->append(buf, static_cast<size_t>(n));
  }
  _close(fd);
  if (*err == 0 && text->size() > maxBytes) {
    if (prefix) {
      text->resize(maxBytes);
    } else {
      *err = EFBIG;
    }
  }
  if (*err != 0) text->clear();
  return *err == 0 ? ReadStatus::Read : ReadStatus::Failed;
}

int ReplaceFile(const std::string& path, std::string_view bytes, bool inPlaceWhenFolderRefuses) {
  (void)inPlaceWhenFolderRefuses;  // a folder that takes no new file takes no rename either
  TAtomicFile file(path);
  if (!file.Open()) return file.ErrorNumber();
  if (!file.Write(bytes) || !file.Commit()) return file.ErrorNumber();
  return 0;
}

}  // namespace files

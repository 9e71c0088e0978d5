// Small files read whole and replaced whole (see SmallFile.h).

#include "base/SmallFile.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/AtomicFile.h"

namespace files {

// The buffer lives only for this call; the return type copies the text into a string before it
// goes.
std::string ErrorText(int err) {
  char text[256];
  // The GNU strerror_r: returns the text, in text or a static string.
  return strerror_r(err, text, sizeof text);
}

ReadStatus ReadSmallFile(const std::string& path, size_t maxBytes, std::string* text, int* err,
                         bool prefix) {
  text->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *err = errno;
    return *err == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
  }
  struct stat st {};
  *err = 0;
  // The checks look at the open descriptor, not the name, so they describe the very file that is
  // read even if another is renamed over it meanwhile.
  if (::fstat(fd, &st) != 0) {
    *err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    *err = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    *err = EINVAL;
  } else if (!prefix && static_cast<unsigned long long>(st.st_size) > maxBytes) {
    *err = EFBIG;
  }
  char buf[16384];
  // Without prefix the loop goes one byte past the limit: with maxBytes 100 it runs until 101
  // bytes are in, and that extra byte shows the file is too long even where st_size said less, as
  // for files in /proc that report 0.
  while (*err == 0 && text->size() < maxBytes + (prefix ? 0 : 1)) {
    const size_t want = std::min(sizeof buf, maxBytes + 1 - text->size());
    const ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) *err = errno;
    if (n <= 0) break;
    text->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (*err == 0 && text->size() > maxBytes) {
    if (prefix) {
      text->resize(maxBytes);
    } else {
      *err = EFBIG;  // it grew while it was read
    }
  }
  if (*err != 0) text->clear();
  return *err == 0 ? ReadStatus::Read : ReadStatus::Failed;
}

namespace {

// The file is truncated as it is opened, so a later failure leaves it empty or partly written.
// There is no O_CREAT: a missing file gives ENOENT.
int RewriteInPlace(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno;
  int err = 0;
  while (err == 0 && !bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) err = n < 0 ? errno : EIO;
    if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (err == 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) err = errno;
  // The descriptor is closed after a failure too, but the first error is the one returned.
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  return err;
}

}  // namespace

int ReplaceFile(const std::string& path, std::string_view bytes, bool inPlaceWhenFolderRefuses) {
  TAtomicFile file(path);
  if (!file.Open()) {
    const int err = file.ErrorNumber();
    // Open fails before the old file is touched, so rewriting can still start from here. Other
    // errors, such as ENOSPC, return with the old content whole rather than risk truncating it.
    if (inPlaceWhenFolderRefuses && (err == EACCES || err == EPERM || err == EROFS) &&
        ::access(path.c_str(), W_OK) == 0) {
      return RewriteInPlace(path, bytes);
    }
    return err;
  }
  if (!file.Write(bytes) || !file.Commit()) return file.ErrorNumber();
  return 0;
}

}  // namespace files

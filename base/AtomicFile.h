#pragma once
// TAtomicFile: a file written aside under a temporary name beside the chosen one and renamed
// over it only once complete and on disk. A save that fails leaves nothing new behind, and a
// file already under the chosen name as it was. Every failure keeps the system's own reason
// ("No space left on device"), taken from the call that failed. Qt-free.

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace files {

// The write call a file uses: write(2) when empty; tests stand in for a full disk with it.
using TWriteCall = std::function<ssize_t(int fd, const void* data, size_t size)>;

class TAtomicFile {
 public:
  explicit TAtomicFile(std::string path, TWriteCall write = {});
  ~TAtomicFile();  // what was not committed is removed
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  // Creates the temporary file beside the chosen name (with the permissions of a file already
  // there). False, with Error set, when it cannot be created.
  bool Open();
  // Writes all of bytes: a short write is continued, so the call that writes nothing says why.
  bool Write(std::string_view bytes);
  // Puts what was written on disk and renames it over the chosen name.
  bool Commit();
  // Removes the temporary file; the chosen name is left as it was.
  void Cancel();
  // Why the last call failed, as the system says it.
  const std::string& Error() const { return error_; }
  // The errno of that failure (0 for none).
  int ErrorNumber() const { return errno_; }

 private:
  bool Fail(int error);

  std::string path_;
  std::string temp_;
  TWriteCall write_;
  int fd_ = -1;
  std::string error_;
  int errno_ = 0;
};

}  // namespace files

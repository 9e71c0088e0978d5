#pragma once
// TAtomicFile: the one writer of every file the program writes, reaching a name as a shell's `>`
// would. A regular file (or a new one) is written aside under a temporary name beside it and
// renamed over it only once complete and on disk, keeping its mode and, where permitted, its
// owner and group; a save that fails leaves nothing new behind and the old file as it was. A
// symbolic link is followed: the link stays, the file it names is replaced (or made, when it
// names none yet). A FIFO, a device or anything else that is not a regular file is written into
// directly and never replaced. A folder, a missing folder, one that takes no new file and a file
// that may not be written are refused before any work. Every failure keeps the system's own
// reason ("No space left on device"), taken from the call that failed. Qt-free.

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace files {

// The write call a file uses: write(2) when empty; tests stand in for a full disk with it.
using TWriteCall = std::function<ssize_t(int fd, const void* data, size_t size)>;

// The name a write to path reaches: symbolic links of the last component followed (a relative
// target taken from the link's folder), up to 40 of them (ELOOP beyond). A link that names
// nothing gives the name it points to, which a write then makes; a link to anything but a
// regular file is left to the kernel to follow (/dev/stdout to a pipe names no path). 0, or the
// errno that stopped the walk; *resolved is path itself when nothing is to follow.
int ResolveTarget(const std::string& path, std::string* resolved);

// Why a write to path would be refused, known without writing anything: 0 when it may be
// written, else EISDIR (a folder), ENOENT (no such folder), ENOTDIR, EACCES or EROFS (the file,
// or for a regular or new file its folder, may not be written), ELOOP.
int CheckWritable(const std::string& path);

// How long a FIFO or device that takes nothing may keep a write waiting, in milliseconds.
inline constexpr int kStalledWriteMs = 10000;

class TAtomicFile {
 public:
  explicit TAtomicFile(std::string path, TWriteCall write = {});
  ~TAtomicFile();  // what was not committed is removed
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  // Checks the name (see CheckWritable), then creates the temporary file beside the file it
  // reaches, or opens a FIFO or device for writing without waiting (a FIFO nobody reads is
  // refused at once: ENXIO). False, with Error set, when it cannot.
  bool Open();
  // Writes all of bytes: a short write is continued, so the call that writes nothing says why.
  // A FIFO or device that takes nothing for kStalledWriteMs fails with ETIMEDOUT; one whose
  // reader went away with EPIPE (no signal).
  bool Write(std::string_view bytes);
  // Puts what was written on disk and renames it over the chosen name (a FIFO or device: closes).
  bool Commit();
  // Removes the temporary file; the chosen name is left as it was.
  void Cancel();
  // Why the last call failed, as the system says it.
  const std::string& Error() const { return error_; }
  // The errno of that failure (0 for none).
  int ErrorNumber() const { return errno_; }
  // Whether Open reached a FIFO or device, written into directly.
  bool Direct() const { return direct_; }

 private:
  bool Fail(int error);

  std::string path_;
  std::string target_;
  std::string temp_;
  TWriteCall write_;
  int fd_ = -1;
  bool direct_ = false;
  std::string error_;
  int errno_ = 0;
};

}  // namespace files

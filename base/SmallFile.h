#pragma once
// Small files read whole, telling a missing file from one that is there but cannot be read, and
// replaced whole through the atomic file writer. For the settings record, the COM numbers file
// and the like. Qt-free.

#include <cstddef>
#include <string>
#include <string_view>

namespace files {

enum class ReadStatus { Read, Missing, Failed };

// Reads the regular file at path into *text, opened read-only and never created; O_NONBLOCK, so
// a FIFO of that name does not hang the caller. Missing: no such file (ENOENT). Failed, with
// *err: anything else that is not read: not a regular file (EISDIR for a folder, EINVAL for the
// rest), no permission, a read error, or more than maxBytes (EFBIG). With prefix, only the
// first maxBytes are read and a longer file is no failure. *text is empty unless Read.
ReadStatus ReadSmallFile(const std::string& path, size_t maxBytes, std::string* text, int* err,
                         bool prefix = false);

// Replaces the file at path by one holding exactly bytes, written aside and renamed over it once
// complete and on disk (a file saved over keeps its permissions; a new one gets the umask's).
// inPlaceWhenFolderRefuses: in a folder that takes no new file (no permission, read-only) the
// file itself is rewritten, as it can be. 0, or the errno of the call that failed; on failure the
// old file is whole (unless it was rewritten in place) and no temporary file is left.
int ReplaceFile(const std::string& path, std::string_view bytes,
                bool inPlaceWhenFolderRefuses = false);

// The system's text for an errno ("No space left on device").
std::string ErrorText(int err);

}  // namespace files

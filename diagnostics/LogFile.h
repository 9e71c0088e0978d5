#pragma once
// The file the log is saved to: the atomic file writer of base/ (written aside, renamed over the
// chosen name once complete and on disk; the system's reason for any failure).

#include "base/AtomicFile.h"

namespace diag {

using TWriteCall = files::TWriteCall;
using TLogFile = files::TAtomicFile;

}  // namespace diag

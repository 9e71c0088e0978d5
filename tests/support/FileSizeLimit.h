#pragma once
// A disk that fills up, for tests: while a FileSizeLimit lives, a write of this process past the
// given size fails with EFBIG (SIGXFSZ is ignored meanwhile), as a full disk would stop it.

#include <signal.h>
#include <sys/resource.h>

namespace testsupport {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &before_) != 0) return;
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before_;
    small.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() {
    if (previous_ == SIG_ERR) return;
    ::setrlimit(RLIMIT_FSIZE, &before_);
    ::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // Whether the limit is in force.
  bool ok() const { return ok_; }

 private:
  struct rlimit before_ {};
  void (*previous_)(int) = SIG_ERR;
  bool ok_ = false;
};

}  // namespace testsupport

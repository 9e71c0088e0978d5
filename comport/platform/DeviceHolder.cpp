/*
 * Finds which other process has a character device open, and words the answer for the user.
 * FindHolder takes the device number behind the path once, then compares it with the open
 * descriptors of one process after another and stops at the first match. Pid 0 means no holder was
 * found, and HolderText turns that into an empty text.
 */
#include "comport/platform/DeviceHolder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace deviceholder {
namespace {

// Closes a directory stream on every way out.
struct Dir {
  explicit Dir(const std::string& path) : d(::opendir(path.c_str())) {}
  ~Dir() {
    if (d != nullptr) ::closedir(d);
  }
  // A copy would close the same stream a second time.
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  DIR* d;
};

// Sorts process and descriptor entries from the rest of a listing: "1234" passes, "." and "self"
// do not.
bool AllDigits(const char* s) {
  if (*s == '\0') return false;
  for (; *s != '\0'; ++s) {
    if (*s < '0' || *s > '9') return false;
  }
  return true;
}

}  // namespace

Holder FindHolder(const std::string& path, const std::string& procRoot) {
  struct stat device {};
  if (::stat(path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return {};
  const pid_t self = ::getpid();
  Dir proc(procRoot);
  if (proc.d == nullptr) return {};
  while (const dirent* p = ::readdir(proc.d)) {
    if (!AllDigits(p->d_name)) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(p->d_name));
    if (pid == self) continue;
    const std::string fdDir = procRoot + "/" + p->d_name + "/fd";
    Dir fds(fdDir);
    if (fds.d == nullptr) continue;  // gone meanwhile, or another user's
    while (const dirent* f = ::readdir(fds.d)) {
      if (!AllDigits(f->d_name)) continue;
      // stat follows the descriptor's link to what is open: the device, wherever its node is.
      struct stat st {};
      if (::stat((fdDir + "/" + f->d_name).c_str(), &st) != 0) continue;
      if (!S_ISCHR(st.st_mode) || st.st_rdev != device.st_rdev) continue;
      Holder h;
      h.pid = pid;
      std::ifstream comm(procRoot + "/" + p->d_name + "/comm");
      std::getline(comm, h.name);
      // The process may have ended since the match; it is still reported, because pid alone marks
      // a find.
      if (h.name.empty()) h.name = "?";
      return h;
    }
  }
  return {};
}

std::string HolderText(const Holder& holder) {
  if (holder.pid == 0) return {};
  return "занят программой " + holder.name + " (PID " + std::to_string(holder.pid) + ")";
}

}  // namespace deviceholder

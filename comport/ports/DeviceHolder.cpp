#include "comport/ports/DeviceHolder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/Utf8.h"

namespace deviceholder {
namespace {

// Closes a directory stream on every way out.
struct Dir {
  explicit Dir(const std::string& path) : d(::opendir(path.c_str())) {}
  ~Dir() {
    if (d != nullptr) ::closedir(d);
  }
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  DIR* d;
};

bool AllDigits(const char* s) {
  if (*s == '\0') return false;
  for (; *s != '\0'; ++s) {
    if (*s < '0' || *s > '9') return false;
  }
  return true;
}

// The text of a symbolic link, "" when it cannot be read.
std::string LinkText(const std::string& link) {
  char buf[4096];
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  return n > 0 && static_cast<size_t>(n) < sizeof buf ? std::string(buf, static_cast<size_t>(n))
                                                       : std::string();
}

// The names the device is open by, as /proc/<pid>/fd shows them: its path with every link
// resolved, and the path as given.
struct DeviceNames {
  std::string given;
  std::string real;
  bool Is(const std::string& link) const { return !link.empty() && (link == real || link == given); }
};

// Whether process `pid` has a descriptor open on the device.
bool HasOpen(const std::string& procRoot, const std::string& pid, const DeviceNames& device) {
  const std::string fdDir = procRoot + "/" + pid + "/fd";
  Dir fds(fdDir);
  if (fds.d == nullptr) return false;  // gone meanwhile, or another user's
  while (const dirent* f = ::readdir(fds.d)) {
    if (AllDigits(f->d_name) && device.Is(LinkText(fdDir + "/" + f->d_name))) return true;
  }
  return false;
}

// The pids of the locks /proc/locks lists on the inode of `node`; waiters ("->") are left out.
// A line: "1: FLOCK  ADVISORY  WRITE 1234 00:1b:3 0 EOF", the device of the file system in hex
// and the inode in decimal.
std::vector<pid_t> LockOwners(const std::string& procRoot, const struct stat& node) {
  std::vector<pid_t> out;
  std::ifstream locks(procRoot + "/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream words(line);
    std::string id, kind, mode, access, pid, where;
    if (!(words >> id >> kind) || kind == "->") continue;
    if (!(words >> mode >> access >> pid >> where)) continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    char tail = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%llu%c", &major, &minor, &inode, &tail) != 3) continue;
    if (::makedev(major, minor) != node.st_dev || inode != node.st_ino) continue;
    const long n = std::atol(pid.c_str());  // -1 for a lock of an open file description
    if (n > 0) out.push_back(static_cast<pid_t>(n));
  }
  return out;
}

Holder Named(const std::string& procRoot, pid_t pid) {
  Holder h;
  h.pid = pid;
  std::ifstream comm(procRoot + "/" + std::to_string(pid) + "/comm", std::ios::binary);
  // The whole name, a line break in it too (a process may name itself anything): the kernel
  // ends it with one more, which is not part of it.
  std::string name{std::istreambuf_iterator<char>(comm), std::istreambuf_iterator<char>()};
  if (!name.empty() && name.back() == '\n') name.pop_back();
  // The kernel keeps 15 bytes of a name, which may end inside a letter.
  h.name = utf8::Valid(name, true);
  if (h.name.empty()) h.name = "?";
  return h;
}

}  // namespace

std::vector<Holder> FindHolders(const std::string& path, const std::string& procRoot) {
  struct stat device {};
  if (::stat(path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return {};
  DeviceNames names{path, path};
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    names.real = real;
    std::free(real);
  }
  const pid_t self = ::getpid();

  std::vector<pid_t> pids;
  for (pid_t pid : LockOwners(procRoot, device)) {
    // The owner may have ended and left the descriptor to others; then it holds nothing.
    if (pid != self && HasOpen(procRoot, std::to_string(pid), names)) pids.push_back(pid);
  }
  if (pids.empty()) {
    Dir proc(procRoot);
    if (proc.d == nullptr) return {};
    while (const dirent* p = ::readdir(proc.d)) {
      if (!AllDigits(p->d_name)) continue;
      const pid_t pid = static_cast<pid_t>(std::atol(p->d_name));
      if (pid != self && HasOpen(procRoot, p->d_name, names)) pids.push_back(pid);
    }
  }
  std::sort(pids.begin(), pids.end());
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());

  std::vector<Holder> out;
  out.reserve(pids.size());
  for (pid_t pid : pids) out.push_back(Named(procRoot, pid));
  return out;
}

}  // namespace deviceholder

#pragma once
// Who holds a device: the owner of its lock in /proc/locks, else the processes with a descriptor
// open on it in /proc/*/fd. Only the processes this user may look into can be found (all of them
// for root). Nothing on the way may hang, so that the GUI thread can ask: the descriptors' links
// are read as text (readlink), and never followed to what they point at, which may sit on a file
// system that does not answer.

#include <sys/types.h>

#include <string>
#include <vector>

namespace deviceholder {

struct Holder {
  pid_t pid = 0;
  std::string name;  // the program's name (/proc/<pid>/comm), valid UTF-8
  bool operator==(const Holder&) const = default;
};

// The processes other than this one that hold the device at path, by pid: the owners of a lock
// on its node (flock or fcntl) that still have it open; when there are none, every process that
// has it open. Empty when none is found. procRoot is "/proc" but for tests.
std::vector<Holder> FindHolders(const std::string& path, const std::string& procRoot = "/proc");

}  // namespace deviceholder

#pragma once
// Who holds a device: the processes with a descriptor open on it, found in /proc/*/fd as fuser
// finds them. Only the processes this user may look into can be found (all of them for root).

#include <sys/types.h>

#include <string>

namespace deviceholder {

struct Holder {
  pid_t pid = 0;
  std::string name;  // the program's name (/proc/<pid>/comm)
};

// The first process other than this one with the device at path open; pid 0 when none is found.
Holder FindHolder(const std::string& path, const std::string& procRoot = "/proc");

// "занят программой minicom (PID 1234)"; "" for pid 0.
std::string HolderText(const Holder& holder);

}  // namespace deviceholder

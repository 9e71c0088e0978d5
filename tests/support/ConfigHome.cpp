// Every test program keeps its configuration (COM number assignments, the program's settings) in
// a fresh folder of its own, made under the one it was given ($XDG_CONFIG_HOME, else /tmp) before
// main and removed at exit. CTest runs each test in a process of its own, so tests running side by
// side (ctest -j) never share a configuration, and what one test leaves there no other one reads.
// Child processes (the built program, quillet-cli) inherit it.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

class OwnConfigHome {
 public:
  OwnConfigHome() {
    const char* given = ::getenv("XDG_CONFIG_HOME");
    const std::string parent = given != nullptr && *given != '\0' ? given : "/tmp";
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    std::string tmpl = parent + "/test-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) return;
    dir_ = tmpl;
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  ~OwnConfigHome() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  OwnConfigHome(const OwnConfigHome&) = delete;
  OwnConfigHome& operator=(const OwnConfigHome&) = delete;

 private:
  std::string dir_;
};

const OwnConfigHome ownConfigHome;

}  // namespace

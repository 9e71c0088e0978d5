#pragma once
// A temporary directory for a test, removed with its contents when the test is done.

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace testsupport {

struct TempDir {
  // /tmp/<prefix>-XXXXXX; path stays empty when it cannot be made.
  explicit TempDir(const std::string& prefix = "quillet-test") {
    std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
    if (::mkdtemp(tmpl.data()) != nullptr) path = tmpl;
  }
  ~TempDir() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string path;
};

}  // namespace testsupport

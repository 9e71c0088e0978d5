#pragma once
// A C library locale whose decimal separator is the comma, for tests that must show that a
// number is written with the point whatever the user's locale. Uses an installed locale when
// there is one; otherwise compiles a tiny one (LC_NUMERIC only) into a temporary directory and
// points LOCPATH at it. Restores the previous LC_NUMERIC and LOCPATH. Qt-free.

#include <stdlib.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace testsupport {

class CommaLocale {
 public:
  CommaLocale() {
    if (const char* cur = std::setlocale(LC_NUMERIC, nullptr)) previous_ = cur;
    if (const char* lp = getenv("LOCPATH")) previousLocPath_ = std::string(lp);

    for (const char* name : {"ru_RU.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
      if (TrySet(name)) return;
    }
    // None installed: build one. localedef writes only what the definition holds.
    char dir[] = "/tmp/quillet-locale-XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    const std::string def = dir_ + "/comma.def";
    if (FILE* f = std::fopen(def.c_str(), "w")) {
      std::fputs(
          "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
          "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n",
          f);
      std::fclose(f);
    }
    const std::string cmd = "localedef -c -i '" + def + "' -f ANSI_X3.4-1968 '" + dir_ +
                            "/comma' >/dev/null 2>&1";
    [[maybe_unused]] const int rc = std::system(cmd.c_str());  // checked by TrySet below
    setenv("LOCPATH", dir_.c_str(), 1);
    TrySet("comma");
  }

  ~CommaLocale() {
    std::setlocale(LC_NUMERIC, previous_.c_str());
    if (previousLocPath_) {
      setenv("LOCPATH", previousLocPath_->c_str(), 1);
    } else {
      unsetenv("LOCPATH");
    }
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }

  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  // Whether the C library now writes numbers with a comma (printf("%.2f", 1.5) gives "1,50").
  bool Active() const { return active_; }

 private:
  bool TrySet(const char* name) {
    if (std::setlocale(LC_NUMERIC, name) == nullptr) return false;
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", 1.5);
    active_ = std::string(text) == "1,50";
    if (!active_) std::setlocale(LC_NUMERIC, previous_.c_str());
    return active_;
  }

  std::string previous_ = "C";
  std::optional<std::string> previousLocPath_;
  std::string dir_;
  bool active_ = false;
};

}  // namespace testsupport

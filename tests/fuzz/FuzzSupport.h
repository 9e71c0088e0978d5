#pragma once
// What the libFuzzer targets share: a violated property aborts with its name, the input is read
// as a stream of choices, text is checked for well-formed UTF-8 by the table of well-formed byte
// sequences (independent of any decoder under test), and files are written to a folder of the
// process's own.

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzzsupport {

// A property that must hold: prints what was violated and aborts, which libFuzzer reports as a
// crash with the input that caused it.
// Standard error as it was before any QuietStderr (-1: not redirected).
inline int& RealStderr() {
  static int fd = -1;
  return fd;
}

inline void RemoveScratch();

inline void Require(bool ok, const char* what) {
  if (!ok) {
    std::fflush(stderr);
    ::dprintf(RealStderr() >= 0 ? RealStderr() : 2, "fuzz: violated: %s\n", what);
    RemoveScratch();
    std::abort();
  }
}

// The fuzzer's bytes read as choices; past the end every read gives 0 or an empty piece.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Empty() const { return pos_ >= size_; }
  size_t Left() const { return size_ - pos_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  bool Bit() { return (Byte() & 1) != 0; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  uint32_t U32() { return static_cast<uint32_t>(U16()) | static_cast<uint32_t>(U16()) << 16; }
  uint64_t U64() { return static_cast<uint64_t>(U32()) | static_cast<uint64_t>(U32()) << 32; }
  // Up to n bytes.
  std::string Bytes(size_t n) {
    const size_t k = n < Left() ? n : Left();
    std::string s(reinterpret_cast<const char*>(data_ + pos_), k);
    pos_ += k;
    return s;
  }
  // A piece of length given by the next byte (0..255).
  std::string Piece() { return Bytes(Byte()); }
  // The bytes up to the next `end` (not included, and consumed) or to the end of the input.
  std::string Until(char end) {
    std::string s;
    while (pos_ < size_) {
      const char c = static_cast<char>(data_[pos_++]);
      if (c == end) break;
      s += c;
    }
    return s;
  }
  std::string Rest() { return Bytes(Left()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The length of the well-formed UTF-8 sequence at text[i], 0 when none starts there (the table
// of well-formed byte sequences: no overlong forms, no surrogates, nothing above U+10FFFF).
inline size_t Utf8SequenceAt(std::string_view text, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  auto in = [&](size_t k, unsigned lo, unsigned hi) {
    return k < text.size() && at(k) >= lo && at(k) <= hi;
  };
  const unsigned b = at(i);
  if (b <= 0x7F) return 1;
  if (b >= 0xC2 && b <= 0xDF) return in(i + 1, 0x80, 0xBF) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    const unsigned lo = b == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = b == 0xED ? 0x9F : 0xBF;
    return in(i + 1, lo, hi) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    const unsigned lo = b == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = b == 0xF4 ? 0x8F : 0xBF;
    return in(i + 1, lo, hi) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

inline bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8SequenceAt(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// The code point of the well-formed sequence of n bytes at text[i].
inline char32_t Utf8CodePoint(std::string_view text, size_t i, size_t n) {
  const auto b = [&](size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(text[i + k]));
  };
  switch (n) {
    case 1:
      return b(0);
    case 2:
      return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    case 3:
      return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    default:
      return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
  }
}

// The bytes below 0x80, in order: no replacement of an invalid sequence may swallow one, since
// none of them is a continuation byte.
inline std::string AsciiOf(std::string_view text) {
  std::string s;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x80) s += c;
  }
  return s;
}

// The scratch folder's path, "" until ScratchDir made it.
inline std::string& ScratchPath() {
  static std::string path;
  return path;
}

// Removes the scratch folder and what is in it (files, links, FIFOs, empty folders).
inline void RemoveScratch() {
  const std::string& dir = ScratchPath();
  if (dir.empty()) return;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = dir + "/" + name;
      if (::unlink(path.c_str()) != 0) ::rmdir(path.c_str());
    }
    ::closedir(d);
  }
  ::rmdir(dir.c_str());
}

// A folder of this process's own for the files a target writes, in $TMPDIR, else in memory
// (/dev/shm) where there is one, else in /tmp; removed at exit and when a property is violated.
inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    if ((tmp == nullptr || tmp[0] != '/') && ::access("/dev/shm", W_OK | X_OK) == 0) {
      base = "/dev/shm";
    }
    std::string tmpl = base + "/quillet-fuzz-XXXXXX";
    Require(::mkdtemp(tmpl.data()) != nullptr, "a scratch folder can be made");
    ScratchPath() = tmpl;
    std::atexit(RemoveScratch);
    return tmpl;
  }();
  return dir;
}

// Writes the whole text to path (created or truncated).
inline void WriteFile(const std::string& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Require(fd >= 0, "a scratch file can be written");
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    Require(n > 0, "a scratch file takes its bytes");
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

// The whole file into *text; false when it cannot be opened.
inline bool ReadFile(const std::string& path, std::string* text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text->clear();
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// Standard error sent to /dev/null while it lives (warnings the code under test prints for
// every new damaged file would bury the fuzzer's own report).
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = ::dup(2);
    RealStderr() = saved_;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, 2);
      ::close(null);
    }
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, 2);
      ::close(saved_);
    }
    RealStderr() = -1;
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace fuzzsupport

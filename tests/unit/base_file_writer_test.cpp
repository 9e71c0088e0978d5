// The one file writer against every kind of name it may be given: a new or regular file, a link
// to one or to nothing, a FIFO, the system's devices, a folder, a missing or closed folder and a
// write-protected file. Each row says what the name is afterwards.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "base/AtomicFile.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class FileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  // A row may leave the folder write-protected; the folder goes with the fixture.
  void TearDown() override { ::chmod(dir_.c_str(), 0700); }
  static std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // What the folder holds, so that a refused or failed write is seen to leave nothing behind.
  std::string Listing() const {
    std::string names;
    for (const auto& e : fs::directory_iterator(dir_)) names += e.path().filename().string() + " ";
    return names;
  }
  testsupport::TempDir temp_{"quillet-writer"};
  const std::string dir_ = temp_.path;
};

constexpr uid_t kOtherUid = 4321;
constexpr gid_t kOtherGid = 4322;

TEST_F(FileWriterTest, EachKindOfTargetIsReachedAsAShellRedirectionWould) {
  const bool root = ::geteuid() == 0;
  const std::string bytes = "written\n";
  struct Case {
    const char* kind;
    std::string name;            // the name given to the writer
    std::function<void()> make;  // makes it
    int check;                   // CheckWritable's answer
    int error;                   // Open-Write-Commit's errno, 0 when written
    std::function<void()> then;  // what the name is afterwards
    bool needsNonRoot = false;   // root may write what the row refuses
  };
  int reader = -1;
  const std::string d = dir_ + "/";
  // /dev/stdout of a program whose output goes into a pipe: a link the kernel follows.
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_NONBLOCK), 0);
  const std::string stdoutLink = "/proc/self/fd/" + std::to_string(pipe[1]);
  const auto isReg = [](const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  };
  const auto isChr = [](const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
  };
  const Case cases[] = {
      {"new file", d + "new.txt", [] {}, 0, 0,
       [&] {
         EXPECT_TRUE(isReg(d + "new.txt"));
         EXPECT_EQ(Read(d + "new.txt"), bytes);
       }},
      {"regular file: mode, owner and group kept", d + "old.txt",
       [&] {
         Put(d + "old.txt", "old");
         ASSERT_EQ(::chmod((d + "old.txt").c_str(), 0604), 0);
         if (root) {
           ASSERT_EQ(::chown((d + "old.txt").c_str(), kOtherUid, kOtherGid), 0);
         }
       },
       0, 0,
       [&] {
         EXPECT_EQ(Read(d + "old.txt"), bytes);
         struct stat st {};
         ASSERT_EQ(::stat((d + "old.txt").c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 07777, 0604u);
         if (root) {
           EXPECT_EQ(st.st_uid, kOtherUid);
           EXPECT_EQ(st.st_gid, kOtherGid);
         }
       }},
      {"link to a file: the link kept, its file replaced", d + "link",
       [&] {
         Put(d + "real.txt", "old");
         ASSERT_EQ(::symlink("real.txt", (d + "link").c_str()), 0);
       },
       0, 0,
       [&] {
         struct stat st {};
         ASSERT_EQ(::lstat((d + "link").c_str(), &st), 0);
         EXPECT_TRUE(S_ISLNK(st.st_mode));
         EXPECT_EQ(Read(d + "real.txt"), bytes);
       }},
      {"dangling link: its file made", d + "dangling",
       [&] {
         ASSERT_EQ(::mkdir((d + "sub").c_str(), 0755), 0);
         ASSERT_EQ(::symlink("sub/made.txt", (d + "dangling").c_str()), 0);
       },
       0, 0,
       [&] {
         struct stat st {};
         ASSERT_EQ(::lstat((d + "dangling").c_str(), &st), 0);
         EXPECT_TRUE(S_ISLNK(st.st_mode));
         EXPECT_TRUE(isReg(d + "sub/made.txt"));
         EXPECT_EQ(Read(d + "sub/made.txt"), bytes);
       }},
      {"FIFO with a reader: written into", d + "fifo",
       [&] {
         ASSERT_EQ(::mkfifo((d + "fifo").c_str(), 0644), 0);
         reader = ::open((d + "fifo").c_str(), O_RDONLY | O_NONBLOCK);
         ASSERT_GE(reader, 0);
       },
       0, 0,
       [&] {
         char buf[64] = {};
         EXPECT_EQ(::read(reader, buf, sizeof buf), static_cast<ssize_t>(bytes.size()));
         EXPECT_EQ(std::string(buf), bytes);
         ::close(reader);
         struct stat st {};
         ASSERT_EQ(::lstat((d + "fifo").c_str(), &st), 0);
         EXPECT_TRUE(S_ISFIFO(st.st_mode));
       }},
      {"FIFO nobody reads: refused at once", d + "lonely",
       [&] { ASSERT_EQ(::mkfifo((d + "lonely").c_str(), 0644), 0); }, 0, ENXIO,
       [&] {
         struct stat st {};
         ASSERT_EQ(::lstat((d + "lonely").c_str(), &st), 0);
         EXPECT_TRUE(S_ISFIFO(st.st_mode));
       }},
      {"/proc/self/fd of a pipe: written into the pipe", stdoutLink, [] {}, 0, 0,
       [&] {
         char buf[64] = {};
         EXPECT_EQ(::read(pipe[0], buf, sizeof buf), static_cast<ssize_t>(bytes.size()));
         EXPECT_EQ(std::string(buf), bytes);
       }},
      {"/dev/null stays a device", "/dev/null", [] {}, 0, 0,
       [&] { EXPECT_TRUE(isChr("/dev/null")); }},
      {"/dev/full says the disk is full", "/dev/full", [] {}, 0, ENOSPC,
       [&] { EXPECT_TRUE(isChr("/dev/full")); }},
      {"folder", d + "folder", [&] { ASSERT_EQ(::mkdir((d + "folder").c_str(), 0755), 0); }, EISDIR,
       EISDIR, [] {}},
      {"link to a folder", d + "tofolder",
       [&] { ASSERT_EQ(::symlink("folder", (d + "tofolder").c_str()), 0); }, EISDIR, EISDIR, [] {}},
      {"missing folder", d + "missing/x.txt", [] {}, ENOENT, ENOENT, [] {}},
      {"a file as folder", d + "new.txt/x.txt", [] {}, ENOTDIR, ENOTDIR, [] {}},
      {"links in a loop", d + "loop",
       [&] { ASSERT_EQ(::symlink("loop", (d + "loop").c_str()), 0); }, ELOOP, ELOOP, [] {}},
      {"write-protected file", d + "ro.txt",
       [&] {
         Put(d + "ro.txt", "old");
         ASSERT_EQ(::chmod((d + "ro.txt").c_str(), 0444), 0);
       },
       EACCES, EACCES, [&] { EXPECT_EQ(Read(d + "ro.txt"), "old"); }, true},
      {"closed folder", d + "closed/x.txt",
       [&] { ASSERT_EQ(::mkdir((d + "closed").c_str(), 0555), 0); }, EACCES, EACCES, [] {}, true},
  };
  // Root writes a write-protected file and into a closed folder, as its shell would: those rows
  // are written by a child that gave up root.
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  struct Result {
    int check = -1, error = -1;
    bool written = false;
  };
  const auto attempt = [&](const Case& c) {
    Result r;
    r.check = files::CheckWritable(c.name);
    files::TAtomicFile file(c.name);
    r.written = file.Open() && file.Write(bytes) && file.Commit();
    r.error = file.ErrorNumber();
    return r;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    c.make();
    const std::string before = Listing();
    const auto start = std::chrono::steady_clock::now();
    Result r;
    if (c.needsNonRoot && root) {
      int answer[2];
      ASSERT_EQ(::pipe(answer), 0);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(answer[0]);
        if (::setgid(kOtherGid) != 0 || ::setuid(kOtherUid) != 0) ::_exit(1);
        const Result got = attempt(c);
        ::_exit(::write(answer[1], &got, sizeof got) == sizeof got ? 0 : 1);
      }
      ::close(answer[1]);
      ASSERT_EQ(::read(answer[0], &r, sizeof r), static_cast<ssize_t>(sizeof r));
      ::close(answer[0]);
      int status = 0;
      ::waitpid(child, &status, 0);
    } else {
      r = attempt(c);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "it waited";
    EXPECT_EQ(r.check, c.check) << ::strerror(c.check);
    EXPECT_EQ(r.written, c.error == 0);
    EXPECT_EQ(r.error, c.error) << ::strerror(r.error);
    if (c.error != 0) {
      EXPECT_EQ(Listing(), before) << "a refused or failed write leaves nothing";
    }
    c.then();
  }
  ::close(pipe[0]);
  ::close(pipe[1]);
}

// The reason is the system's own words for the errno.
TEST_F(FileWriterTest, ARefusalSaysTheSystemsReason) {
  files::TAtomicFile file(dir_);
  EXPECT_FALSE(file.Open());
  EXPECT_EQ(file.Error(), ::strerror(EISDIR));
}

}  // namespace

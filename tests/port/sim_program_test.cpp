// The built kalmir-sim program as a user runs it: it prints its device path, answers there,
// ends cleanly on SIGTERM or SIGINT and takes its link away; --help and bad options.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "protocol/Frames.h"
#include "tests/support/WaitFor.h"
#include "tools/kalmir-sim/SimTestClient.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr auto kDeadline = 10s;

struct TempDir {
  TempDir() {
    char tmpl[] = "/tmp/kalmir-sim-prog-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string path;
};

// The program as a child process with its standard output and error on pipes.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    args.insert(args.begin(), KALMIR_SIM_PROGRAM);
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }

  bool started() const { return pid_ > 0; }

  // The next line of standard output (without its newline), or what came before the deadline.
  std::string ReadLine(std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      const size_t nl = out_text_.find('\n');
      if (nl != std::string::npos) {
        std::string line = out_text_.substr(0, nl);
        out_text_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadInto(out_, &out_text_, static_cast<int>(left.count()))) {
        return out_text_;
      }
    }
  }

  // Waits for the exit; returns the wait status, or -1 at the deadline.
  int Wait(std::chrono::milliseconds deadline) {
    int status = -1;
    const bool done = testsupport::WaitFor(
        [&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, deadline);
    if (!done) return -1;
    exited_ = true;
    return status;
  }

  // Everything still to come on both pipes (after the exit).
  std::string Out() {
    while (ReadInto(out_, &out_text_, 0)) {
    }
    return out_text_;
  }
  std::string Err() {
    while (ReadInto(err_, &err_text_, 0)) {
    }
    return err_text_;
  }

  pid_t pid() const { return pid_; }

 private:
  static bool ReadInto(int fd, std::string* text, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    text->append(buf, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool exited_ = false;
  std::string out_text_;
  std::string err_text_;
};

class SimProgram : public ::testing::TestWithParam<int> {};

TEST_P(SimProgram, AnswersOnItsLinkAndRemovesItOnTheStopSignal) {
  TempDir dir;
  const std::string link = dir.path + "/com2";
  const std::string capture = dir.path + "/frames.txt";
  Child child({"--link", link, "--net", "5", "--weight", "-0.005", "--capture", capture});
  ASSERT_TRUE(child.started());
  // The first line is the path, once the link is in place.
  ASSERT_EQ(child.ReadLine(kDeadline), link);
  ASSERT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link).string().rfind("/dev/pts/", 0), 0u);

  {
    kalmir::SimTestClient client(link);
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(client.Write(Bytes{0xFF, 0x05, 0xC3, 0xEF, 0xFF, 0xFF}));
    const auto answer = client.ReadFrame(kDeadline);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->checksum_ok);
    EXPECT_EQ(answer->payload, (Bytes{0x05, 0xC3, 0x05, 0x00, 0x00, 0x83}));
  }

  ASSERT_EQ(::kill(child.pid(), GetParam()), 0);
  const int status = child.Wait(kDeadline);
  ASSERT_NE(status, -1) << "still running";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  EXPECT_NE(child.Err().find("1 requests, 1 answers"), std::string::npos) << child.Err();
  std::string line;
  std::getline(std::ifstream(capture), line);
  EXPECT_NE(line.find(" FF 05 C3 EF FF FF"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Signals, SimProgram, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& p) {
                           return std::string(p.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

TEST(SimProgramCommandLine, HelpAndBadOptions) {
  {
    Child child({"--help"});
    ASSERT_TRUE(child.started());
    const int status = child.Wait(kDeadline);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string out = child.Out();
    for (const char* word : {"Usage: kalmir-sim", "--link", "--fault", "--capture", "QUILLET_COM2"}) {
      EXPECT_NE(out.find(word), std::string::npos) << word;
    }
  }
  {
    Child child({"--net", "300"});
    const int status = child.Wait(kDeadline);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(child.Err().find("--net"), std::string::npos) << child.Err();
    EXPECT_TRUE(child.Out().empty());
  }
  {
    // A link path that holds a file: refused, the file kept, nothing printed as a path.
    TempDir dir;
    const std::string file = dir.path + "/com2";
    { std::ofstream(file) << "data"; }
    Child child({"--link", file});
    const int status = child.Wait(kDeadline);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(child.Err().find("not a symbolic link"), std::string::npos) << child.Err();
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
  }
}

}  // namespace

// The built kalmir-sim program as a user runs it: it prints its device path, answers there,
// ends cleanly on SIGTERM or SIGINT and takes its link away; --help and bad options.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "protocol/Frames.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SimTestClient.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using testsupport::TempDir;

constexpr auto kDeadline = 10s;

// The program as a child process with its standard output and error on pipes.
testsupport::ChildProcess Sim(std::vector<std::string> args) {
  args.insert(args.begin(), KALMIR_SIM_PROGRAM);
  return testsupport::ChildProcess(std::move(args));
}

class SimProgram : public ::testing::TestWithParam<int> {};

TEST_P(SimProgram, AnswersOnItsLinkAndRemovesItOnTheStopSignal) {
  const TempDir dir("kalmir-sim-prog");
  const std::string link = dir.path + "/com2";
  const std::string capture = dir.path + "/frames.txt";
  testsupport::ChildProcess child =
      Sim({"--link", link, "--net", "5", "--weight", "-0.005", "--capture", capture});
  ASSERT_TRUE(child.Started());
  // The first line is the path, once the link is in place.
  std::string first;
  child.ReadLine(&first, kDeadline);
  ASSERT_EQ(first, link);
  ASSERT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link).string().rfind("/dev/pts/", 0), 0u);

  {
    testsupport::SimTestClient client(link);
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(client.Write(Bytes{0xFF, 0x05, 0xC3, 0xEF, 0xFF, 0xFF}));
    const auto answer = client.ReadFrame(kDeadline);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->checksum_ok);
    EXPECT_EQ(answer->payload, (Bytes{0x05, 0xC3, 0x05, 0x00, 0x00, 0x83}));
  }

  ASSERT_EQ(::kill(child.Pid(), GetParam()), 0);
  const int status = child.Wait(kDeadline).value_or(-1);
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

// Several terminals on an echoing line: the program hears its request back, then the answer of
// the terminal it asked, with that terminal's weight; a number nobody has gets its echo only.
TEST(SimProgramLine, SeveralTerminalsOnAnEchoingLine) {
  testsupport::ChildProcess child =
      Sim({"--net", "0,5,7", "--weight", "1", "--weight", "5=12.5", "--echo", "--quiet"});
  ASSERT_TRUE(child.Started());
  std::string path;
  child.ReadLine(&path, kDeadline);
  ASSERT_FALSE(path.empty());
  testsupport::SimTestClient client(path);
  ASSERT_TRUE(client.ok());

  struct Case {
    uint8_t net;
    Bytes weight;  // bytes 2..5 of the answer; empty: silence
  };
  const Case cases[] = {
      {5, {0x25, 0x01, 0x00, 0x01}}, {3, {}}, {7, {0x01, 0x00, 0x00, 0x00}},
      {0, {0x01, 0x00, 0x00, 0x00}}, {8, {}},
  };
  Bytes expected;
  for (const auto& c : cases) {
    const Bytes request = kalmir::BuildStuffedFrame(Bytes{c.net, 0xC3});
    ASSERT_TRUE(client.Write(request));
    expected.insert(expected.end(), request.begin(), request.end());
    if (!c.weight.empty()) {
      Bytes payload = {c.net, 0xC3};
      payload.insert(payload.end(), c.weight.begin(), c.weight.end());
      const Bytes answer = kalmir::BuildStuffedFrame(payload);
      expected.insert(expected.end(), answer.begin(), answer.end());
    }
  }
  // The last request is silent: a probe marks the end of the line's bytes.
  const Bytes probe = kalmir::BuildStuffedFrame(Bytes{0x07, 0xC5});
  const Bytes probe_answer = kalmir::BuildStuffedFrame(Bytes{0x07, 0xC5, 0, 0, 0, 0});
  ASSERT_TRUE(client.Write(probe));
  expected.insert(expected.end(), probe.begin(), probe.end());
  expected.insert(expected.end(), probe_answer.begin(), probe_answer.end());
  const Bytes got =
      client.ReadUntil([&](const Bytes& b) { return b.size() >= expected.size(); }, kDeadline);
  EXPECT_EQ(kalmir::HexBytes(got), kalmir::HexBytes(expected));

  ASSERT_EQ(::kill(child.Pid(), SIGTERM), 0);
  const int status = child.Wait(kDeadline).value_or(-1);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SimProgramCommandLine, HelpAndBadOptions) {
  {
    testsupport::ChildProcess child = Sim({"--help"});
    ASSERT_TRUE(child.Started());
    const int status = child.Wait(kDeadline).value_or(-1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string out = child.Out();
    for (const char* word : {"Usage: kalmir-sim", "--link", "--fault", "--capture", "QUILLET_COM2",
                             "--echo", "5=12.5"}) {
      EXPECT_NE(out.find(word), std::string::npos) << word;
    }
  }
  {
    testsupport::ChildProcess child = Sim({"--net", "300"});
    const int status = child.Wait(kDeadline).value_or(-1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(child.Err().find("--net"), std::string::npos) << child.Err();
    EXPECT_TRUE(child.Out().empty());
  }
  {
    // A link path that holds a file: refused, the file kept, nothing printed as a path.
    const TempDir dir("kalmir-sim-prog");
    const std::string file = dir.path + "/com2";
    { std::ofstream(file) << "data"; }
    testsupport::ChildProcess child = Sim({"--link", file});
    const int status = child.Wait(kDeadline).value_or(-1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(child.Err().find("not a symbolic link"), std::string::npos) << child.Err();
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
  }
}

}  // namespace

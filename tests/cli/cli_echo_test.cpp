// quillet-cli on a line that echoes, as many two-wire RS-485 adapters do: each kind of line
// against each command that talks to the terminal, with the exit code and the reason expected.
// The simulated terminal (network number 5) writes every request back before answering. Each
// command is a new opening of the port: with «auto» it learns the echo from an answer that
// follows it, so a terminal that never answers (or only late) is tried with the echo set on.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/WaitFor.h"
#include "tools/kalmir-sim/KalmirSim.h"

#ifndef QUILLET_CLI_PROGRAM
#error "QUILLET_CLI_PROGRAM must name the quillet-cli program"
#endif

namespace {

using namespace std::chrono_literals;

struct LineKind {
  const char* name;
  bool echo, garbled, split;
  std::chrono::milliseconds delay;  // before each answer
  bool silent;                      // the terminal never answers
  const char* echoOption;           // --echo
  int code;                         // every command's exit code
  const char* reason;               // on standard error when it is 1
};

// gtest names a case by its line kind.
[[maybe_unused]] void PrintTo(const LineKind& k, std::ostream* os) {
  *os << k.name;
}

class CliEcho : public ::testing::TestWithParam<LineKind> {};

TEST_P(CliEcho, EveryCommandGivesTheLinesOutcome) {
  const LineKind& k = GetParam();
  kalmir::SimOptions o;
  o.net = 5;
  o.weight.value = 12345;
  o.weight.decimals = 2;
  o.indicator.text = "123.45";
  o.io.inputs = {0x01, 0x00, 0x00, 0x80};
  o.io.outputs = {0x00, 0x00, 0x81, 0x00};
  o.echo = k.echo;
  o.echo_garbled = k.garbled;
  o.echo_split = k.split;
  o.answer_delay = k.delay;
  kalmir::KalmirSim sim(o);
  std::string error;
  ASSERT_TRUE(sim.Start(&error)) << error;
  if (k.silent) sim.SetFault(kalmir::SimFault::NoAnswer);
  const std::string net = "5";
  const std::vector<std::string> line = {"--port", sim.SlavePath(), "--timeout",
                                         "150",    "--echo",        k.echoOption};
  const std::vector<std::vector<std::string>> commands = {
      {"weight", "--net", net},
      {"send", "--net", net, "C3"},
      {"outputs", "--set", "12", "--net", net},
      {"scan", "--rate", "19200", "--net", "4-5"},
      {"check", "--seconds", "1", "--net", net},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> argv = {QUILLET_CLI_PROGRAM};
    argv.insert(argv.end(), line.begin(), line.end());
    argv.insert(argv.end(), command.begin(), command.end());
    const testsupport::ChildResult r = testsupport::ChildProcess(argv).Finish();
    EXPECT_EQ(r.code, k.code) << r.out << r.err;
    // A late answer is over before the next command begins: it is no answer of that one.
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return sim.Counters().handled == sim.Counters().requests; }, 5s));
    if (k.code == 0) continue;
    // The scan names no reason per try; the others say it, the check as a finding.
    if (command[0] == "scan") continue;
    const std::string said = r.out + r.err;
    EXPECT_NE(said.find(k.reason), std::string::npos) << said;
  }
  // The echo reached the program, or the line was quiet.
  EXPECT_EQ(sim.Counters().echoed > 0, k.echo);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CliEcho,
    ::testing::Values(
        LineKind{"NoEcho", false, false, false, 0ms, false, "auto", 0, ""},
        LineKind{"FullEcho", true, false, false, 0ms, false, "auto", 0, ""},
        LineKind{"EchoSplitAcrossReads", true, false, true, 0ms, false, "auto", 0, ""},
        LineKind{"EchoOn", true, false, false, 0ms, false, "on", 0, ""},
        LineKind{"EchoThenSilence", true, false, false, 0ms, true, "on", 1, "no answer"},
        LineKind{"EchoThatDiffers", true, true, false, 0ms, false, "on", 1, "echo mismatch"},
        LineKind{"EchoThenALateAnswer", true, false, false, 400ms, false, "on", 1, "no answer"}),
    [](const ::testing::TestParamInfo<LineKind>& p) { return std::string(p.param.name); });

}  // namespace

namespace {

// «auto» cannot tell a request that came back whole and then silence from a terminal that
// answers with the request's own bytes; what it passes on is named for what it likely is.
TEST(CliEchoNotYetLearnt, ASilentTerminalsEchoIsNamedForWhatItIs) {
  kalmir::SimOptions o;
  o.net = 5;
  o.echo = true;
  kalmir::KalmirSim sim(o);
  std::string error;
  ASSERT_TRUE(sim.Start(&error)) << error;
  sim.SetFault(kalmir::SimFault::NoAnswer);
  struct Case {
    std::vector<std::string> command;
    int code;
    const char* said;  // on standard error
  };
  const Case cases[] = {
      {{"weight"}, 1, "malformed answer: 2 bytes, a weight answer has 6 (the request's own bytes"},
      {{"outputs", "--set", "12"},
       1,
       "unexpected answer: network number 1, asked 5 (the request's"},
      {{"send", "C3"}, 0, "send: the answer is the request's own bytes"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.command[0]);
    std::vector<std::string> argv = {QUILLET_CLI_PROGRAM, "--port", sim.SlavePath(), "--net", "5",
                                     "--timeout",         "150"};
    argv.insert(argv.end(), k.command.begin(), k.command.end());
    const testsupport::ChildResult r = testsupport::ChildProcess(argv).Finish();
    EXPECT_EQ(r.code, k.code) << r.out << r.err;
    EXPECT_NE(r.err.find(k.said), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--echo on"), std::string::npos) << r.err;
    // Said outright, the echo is taken off and the silence is what it is.
    argv.insert(argv.begin() + 1, {"--echo", "on"});
    const testsupport::ChildResult on = testsupport::ChildProcess(argv).Finish();
    EXPECT_EQ(on.code, 1) << on.out << on.err;
    EXPECT_NE(on.err.find("no answer"), std::string::npos) << on.err;
  }
}

}  // namespace

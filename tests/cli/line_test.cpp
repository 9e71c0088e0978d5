// quillet-cli on a line with several terminals (the simulator playing numbers 0, 5 and 7 on one
// pty): poll --net A,B,C asking them in turn, each keeping its own cycle, with a summary per
// number (at the count and at Ctrl+C), a number nobody has failing only itself; scan --all
// listing every terminal of the line with its type.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/MiniJson.h"
#include "tools/kalmir-sim/KalmirSim.h"

#ifndef QUILLET_CLI_PROGRAM
#error "QUILLET_CLI_PROGRAM must name the quillet-cli program"
#endif

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::Json;
using testsupport::JsonReader;
using Result = testsupport::ChildResult;

ChildProcess Cli(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {QUILLET_CLI_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return ChildProcess(std::move(argv));
}

std::vector<Json> JsonLines(const Result& r) {
  std::vector<Json> out;
  for (const std::string& line : r.Lines()) {
    const auto v = JsonReader::Parse(line);
    EXPECT_TRUE(v.has_value()) << "not JSON: " << line;
    out.push_back(v.value_or(Json{}));
  }
  return out;
}

// kalmir-sim --net 0,5,7 --weight 5=12.5 --type 7=rx1219: two RX-47 and an RX-12/19. The
// parameter: whether the line echoes.
class SeveralTerminals : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    kalmir::SimOptions o;
    o.net = 0;
    o.weight.value = 12345;
    o.weight.decimals = 2;
    kalmir::SimTerminal five;
    five.net = 5;
    five.weight.value = 125;
    five.weight.decimals = 1;
    kalmir::SimTerminal seven;
    seven.net = 7;
    seven.type = kalmir::SimType::RX1219;
    o.others = {five, seven};
    o.echo = GetParam();
    sim_ = std::make_unique<kalmir::KalmirSim>(std::move(o));
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
  }
  std::vector<std::string> Line(std::vector<std::string> more) const {
    std::vector<std::string> a = {"--port", sim_->SlavePath(), "--timeout", "300"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }

  std::unique_ptr<kalmir::KalmirSim> sim_;
};

struct Exchange {
  int net;
  const char* request;
  std::optional<std::string> value;  // the weight or the indicator text; none: no answer
};

TEST_P(SeveralTerminals, PollAsksEachNumberInTurnAndSumsUpEach) {
  struct Case {
    std::vector<std::string> args;    // --net and --type
    std::vector<Exchange> exchanges;  // --count is their number
    int code;
  };
  const Case cases[] = {
      // Each number its own weight; an RX-47 asked weight then indicator, an RX-12/19 weight
      // only, each keeping its own cycle while the others are asked in between.
      {{"--net", "0,5,7", "--type", "7=rx1219"},
       {{0, "weight", "123.45"},
        {5, "weight", "12.5"},
        {7, "weight", "123.45"},
        {0, "indicator", "123.45"},
        {5, "indicator", "12.5"},
        {7, "weight", "123.45"}},
       0},
      // Nobody has 9: its exchanges fail, the terminals after it answer; exit 1.
      {{"--net", "5,9,0", "--type", "rx1219"},
       {{5, "weight", "12.5"},
        {9, "weight", std::nullopt},
        {0, "weight", "123.45"},
        {5, "weight", "12.5"},
        {9, "weight", std::nullopt},
        {0, "weight", "123.45"}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = {"poll", "--count", std::to_string(c.exchanges.size()),
                                     "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Cli(Line(args)).Finish();
    EXPECT_EQ(r.code, c.code) << r.err;
    const auto lines = JsonLines(r);
    std::vector<int> nets;
    for (const Exchange& e : c.exchanges) {
      if (std::find(nets.begin(), nets.end(), e.net) == nets.end()) nets.push_back(e.net);
    }
    ASSERT_EQ(lines.size(), c.exchanges.size() + nets.size() + 1) << r.out;
    for (size_t i = 0; i < c.exchanges.size(); ++i) {
      const Exchange& e = c.exchanges[i];
      const Json& j = lines[i];
      EXPECT_EQ(j["seq"].number, i + 1);
      EXPECT_EQ(j["net"].number, e.net) << i;
      EXPECT_EQ(j["request"].text, e.request) << i;
      EXPECT_EQ(j["ok"].boolean, e.value.has_value()) << i;
      if (e.value) {
        EXPECT_EQ(j[std::string(e.request) == "weight" ? "weight" : "text"].text, *e.value) << i;
      } else {
        EXPECT_EQ(j["reason"].text, "no-answer") << i;
      }
    }
    // A summary per number, in the order given, then the line's.
    int answers = 0;
    for (size_t k = 0; k < nets.size(); ++k) {
      const Json& s = lines[c.exchanges.size() + k];
      int asked = 0;
      int answered = 0;
      for (const Exchange& e : c.exchanges) {
        if (e.net != nets[k]) continue;
        ++asked;
        answered += e.value ? 1 : 0;
      }
      answers += answered;
      EXPECT_TRUE(s["summary"].boolean);
      EXPECT_EQ(s["net"].number, nets[k]);
      EXPECT_EQ(s["exchanges"].number, asked);
      EXPECT_EQ(s["answers"].number, answered);
      EXPECT_EQ(s["failures"]["no-answer"].number, asked - answered);
    }
    const Json& total = lines.back();
    EXPECT_TRUE(total["summary"].boolean);
    EXPECT_EQ(total["net"].type, Json::Type::Null);
    ASSERT_EQ(total["nets"].items.size(), nets.size());
    for (size_t k = 0; k < nets.size(); ++k) EXPECT_EQ(total["nets"][k].number, nets[k]);
    EXPECT_EQ(total["exchanges"].number, c.exchanges.size());
    EXPECT_EQ(total["answers"].number, answers);
  }

  // The same in text: each line names its number, the failing one is told in its summary line.
  const Result r = Cli(Line({"poll", "--net", "5,9", "--type", "rx1219", "--count", "2"})).Finish();
  EXPECT_EQ(r.code, 1) << r.err;
  const auto lines = r.Lines();
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[0], "#1 net 5 weight: 12.5  [Б С]");
  EXPECT_EQ(lines[1], "#2 net 9 weight: no answer");
  EXPECT_EQ(lines[2].rfind("poll net 5: 1 exchanges, 1 answers, 0 failed, ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3].rfind("poll net 9: 1 exchanges, 0 answers, 1 failed (no answer 1), ", 0), 0u)
      << lines[3];
  EXPECT_EQ(lines[4].rfind("poll: 2 exchanges, 1 answers, 1 failed (no answer 1), ", 0), 0u)
      << lines[4];
}

TEST_P(SeveralTerminals, PollEndedByCtrlCSumsUpEachNumber) {
  ChildProcess c = Cli(Line({"poll", "--net", "0,5,7", "--type", "7=rx1219", "--json"}));
  ASSERT_TRUE(c.WaitForLines(4, 10s));
  c.Signal(SIGINT);
  const Result r = c.Finish();
  EXPECT_EQ(r.code, 130) << r.err;
  const auto lines = JsonLines(r);
  ASSERT_GE(lines.size(), 8u) << r.out;
  const size_t first = lines.size() - 4;
  double sum = 0;
  for (size_t k = 0; k < 3; ++k) {
    const Json& s = lines[first + k];
    EXPECT_TRUE(s["summary"].boolean);
    EXPECT_EQ(s["net"].number, std::vector<int>({0, 5, 7})[k]);
    EXPECT_EQ(s["answers"].number, s["exchanges"].number);
    EXPECT_GE(s["exchanges"].number, 1);
    sum += s["exchanges"].number;
  }
  EXPECT_EQ(lines.back()["exchanges"].number, sum);
  EXPECT_EQ(sum, static_cast<double>(first));  // every exchange line counted once
}

TEST_P(SeveralTerminals, ScanAllListsEveryTerminalOfTheLine) {
  const std::string port = sim_->SlavePath();
  // The search's own time-out (100 ms): a shorter one loses a terminal whose answer a loaded
  // machine delays.
  const std::vector<std::string> scan = {"scan",  "--port", port,  "--rate",
                                         "19200", "--net",  "0-9", "--all"};
  struct Terminal {
    int net;
    const char* type;
    const char* weight;
  };
  const Terminal expected[] = {{0, "rx47", "123.45"}, {5, "rx47", "12.5"}, {7, "rx1219", "123.45"}};

  std::vector<std::string> json = scan;
  json.push_back("--json");
  Result r = Cli(json).Finish();
  EXPECT_EQ(r.code, 0) << r.err;
  auto lines = JsonLines(r);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i]["net"].number, expected[i].net);
    EXPECT_EQ(lines[i]["type"].text, expected[i].type);
    EXPECT_EQ(lines[i]["weight"].text, expected[i].weight);
  }
  EXPECT_EQ(lines[3]["found"].number, 3);
  EXPECT_EQ(lines[3]["tries"].number, 10);

  r = Cli(scan).Finish();
  EXPECT_EQ(r.code, 0) << r.err;
  const auto text = r.Lines();
  ASSERT_EQ(text.size(), 3u) << r.out;
  EXPECT_EQ(text[0], "found: " + port + " 19200 none net 0 RX-47 weight 123.45");
  EXPECT_EQ(text[1], "found: " + port + " 19200 none net 5 RX-47 weight 12.5");
  EXPECT_EQ(text[2], "found: " + port + " 19200 none net 7 RX-12/19 weight 123.45");
  EXPECT_NE(r.err.find("3 terminals found, 10 tries"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Line, SeveralTerminals, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Echo" : "NoEcho"; });

TEST(SeveralTerminalsUsage, ListsOfNumbersAndTheirTypesArePollsAlone) {
  const std::vector<std::vector<std::string>> refused = {
      {"weight", "--net", "0,5"},
      {"scan", "--net", "0,5"},
      {"check", "--net", "0,5"},
      {"poll", "--net", "0,5,5"},
      {"poll", "--net", "0,,5"},
      {"poll", "--net", "0,5,"},
      {"poll", "--net", "0,256"},
      {"poll", "--net", "0-3,5"},
      // A type per number names a number of poll's list.
      {"poll", "--net", "0,5", "--type", "7=rx1219"},
      {"poll", "--net", "5", "--type", "5=rx1219"},
      {"weight", "--type", "5=rx1219"},
      {"poll", "--net", "0,5", "--type", "5=rx99"},
  };
  for (const auto& args : refused) {
    const Result r = Cli(args).Finish();
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_EQ(r.code, 2) << shown << "\n" << r.err;
    EXPECT_FALSE(r.err.empty());
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

}  // namespace

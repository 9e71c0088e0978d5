// quillet-cli check as a test station runs it, against the simulated terminal on a
// pseudo-terminal: a sound terminal passes (exit 0) in text, JSON and JUnit, with as many
// exchanges as the terminal counted and no output write; faulty ones fail (exit 1) naming the
// failing step; --outputs-walk sets each output alone and leaves the outputs as they were, also
// when a signal or a failure stops it midway. The JUnit file is read by libxml2's parser.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/MiniJson.h"
#include "tests/support/WaitFor.h"
#include "tools/kalmir-sim/KalmirSim.h"

#ifndef QUILLET_CLI_PROGRAM
#error "QUILLET_CLI_PROGRAM must name the quillet-cli program"
#endif

namespace {

using namespace std::chrono_literals;
using testsupport::Json;
using testsupport::JsonReader;

using Result = testsupport::ChildResult;

// quillet-cli running with args, its standard output and error read through pipes.
class Child : public testsupport::ChildProcess {
 public:
  explicit Child(const std::vector<std::string>& args) : ChildProcess(Argv(args)) {}
  Result Finish(std::chrono::milliseconds deadline = 60s) { return ChildProcess::Finish(deadline); }

 private:
  // Static because it runs while the base class is being constructed, before this object may be
  // used.
  static std::vector<std::string> Argv(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {QUILLET_CLI_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
};

// Returns only when the program has finished, so what the simulator recorded can be compared
// without waiting.
Result RunCli(const std::vector<std::string>& args) {
  return Child(args).Finish();
}

// A line that does not parse fails the test but still yields an empty value, so the remaining
// checks run and report as well.
Json ParseLine(const std::string& line) {
  const auto v = JsonReader::Parse(line);
  EXPECT_TRUE(v.has_value()) << "not JSON: " << line;
  return v.value_or(Json{});
}

// ---- the JUnit file, as a station's framework reads it ----

struct JUnitCase {
  std::string name;
  // Empty optional when the case has no failure element; a failure with an empty message still
  // counts as one.
  std::optional<std::string> failure;  // its message
  bool skipped = false;
  std::string out;  // system-out
};
struct JUnitFile {
  bool parsed = false;
  std::string error;
  std::string suite;
  // The counts start at -1, which no file read by ReadJUnit leaves in place, so an unread file
  // cannot pass for one with zero tests.
  int tests = -1;
  int failures = -1;
  std::map<std::string, std::string> properties;
  std::vector<JUnitCase> cases;
  // Keeps the order of the file, so the result can be compared directly with a list of step names
  // in running order.
  std::vector<std::string> Failed() const {
    std::vector<std::string> names;
    for (const auto& c : cases)
      if (c.failure) names.push_back(c.name);
    return names;
  }
};

// libxml2 returns a copy that the caller must release with xmlFree, so it is moved into a string
// first. A missing attribute reads as empty text, like an attribute without a value.
std::string Prop(xmlNode* node, const char* name) {
  xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (v == nullptr) return {};
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}
std::string Content(xmlNode* node) {
  xmlChar* v = xmlNodeGetContent(node);
  if (v == nullptr) return {};
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}
// The type is tested first because the children of an element also include text nodes, such as the
// white space between tags.
bool Named(xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE &&
         xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// Strictly: a document that is not well-formed is an error, not recovered.
JUnitFile ReadJUnit(const std::string& path) {
  JUnitFile f;
  xmlDoc* doc =
      xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) {
    // The parser was told to print nothing, so its last error is fetched here for the message of
    // the failing assertion.
    const xmlError* e = xmlGetLastError();
    f.error = e != nullptr && e->message != nullptr ? e->message : "not XML";
    return f;
  }
  xmlNode* root = xmlDocGetRootElement(doc);
  if (root != nullptr && Named(root, "testsuite")) {
    f.parsed = true;
    f.suite = Prop(root, "name");
    // The leading zero lets a missing attribute read as 0 where std::stoi would throw on empty
    // text; "4" becomes "04", which is still 4 in base ten.
    f.tests = std::stoi("0" + Prop(root, "tests"));
    f.failures = std::stoi("0" + Prop(root, "failures"));
    for (xmlNode* c = root->children; c != nullptr; c = c->next) {
      if (Named(c, "properties")) {
        for (xmlNode* p = c->children; p != nullptr; p = p->next)
          if (Named(p, "property")) f.properties[Prop(p, "name")] = Prop(p, "value");
      }
      if (!Named(c, "testcase")) continue;
      JUnitCase tc;
      tc.name = Prop(c, "name");
      for (xmlNode* k = c->children; k != nullptr; k = k->next) {
        // Assigning the message sets the optional even when the text is empty, which is what marks
        // the case as failed.
        if (Named(k, "failure")) tc.failure = Prop(k, "message");
        if (Named(k, "skipped")) tc.skipped = true;
        if (Named(k, "system-out")) tc.out = Content(k);
      }
      f.cases.push_back(tc);
    }
  } else {
    f.error = "no testsuite element";
  }
  // Every name and text was copied into strings above, so nothing in the result points into the
  // document being freed.
  xmlFreeDoc(doc);
  return f;
}

// Gives each test its own folder and its own simulated terminal. A test starts the simulator with
// StartSim, runs the program with the arguments from Line, and then compares its output with what
// the simulator recorded.
class CheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number and the test name keep tests that run at the same time out of each
    // other's folders.
    dir_ = std::filesystem::temp_directory_path() /
           ("quillet-check-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier process with the same number would spoil the tests that list the
    // folder's files.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void StartSim(kalmir::SimOptions o) {
    // Replaces any simulator already there, so tests that loop over cases get a fresh one, with
    // empty records and its starting outputs, for each case.
    sim_ = std::make_unique<kalmir::KalmirSim>(std::move(o));
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
  }
  // The options that reach the simulator, a short time-out and one second of weight polling.
  std::vector<std::string> Line(std::vector<std::string> more, std::string port = "") const {
    // The extra options go last, after "check --seconds 1", so a test can give --seconds again and
    // have the later value count. An empty port means the simulator's own.
    std::vector<std::string> a = {"--port",    port.empty() ? sim_->SlavePath() : port,
                                  "--net",     "5",
                                  "--timeout", "100",
                                  "check",     "--seconds",
                                  "1"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  // The sound terminal that the tests start from, and then spoil in one respect. The expected
  // texts depend on these values: 12345 with two decimals shows as 123.45, and lamps 0x05 has bits
  // 0 and 2 set, which are ">0<" and "Б".
  static kalmir::SimOptions Rx47() {
    kalmir::SimOptions o;
    o.net = 5;
    o.weight.value = 12345;
    o.weight.decimals = 2;
    o.indicator.text = "<a & \"b\" 'c'>";  // characters XML must escape
    o.indicator.lamps = 0x05;
    // Inputs count from the low bit: 0x01 in the first module is 1.1 and 0x80 in the fourth is
    // 4.8. Outputs count from the high bit, as the walk test spells out; 0x81 reads the same
    // either way.
    o.io.inputs = {0x01, 0x00, 0x00, 0x80};
    o.io.outputs = {0x00, 0x00, 0x81, 0x00};
    return o;
  }
  // The output writes the simulator received (their module bytes), in order.
  std::vector<std::vector<uint8_t>> Writes() const {
    std::vector<std::vector<uint8_t>> writes;
    for (const auto& e : sim_->Exchanges()) {
      // A payload is the network number, the command code and then the data, so the module bytes
      // of a write (0xD0) begin at index 2. The size test keeps shorter payloads from being
      // indexed.
      if (e.payload.size() >= 2 && e.payload[1] == 0xD0)
        writes.emplace_back(e.payload.begin() + 2, e.payload.end());
    }
    return writes;
  }
  std::string JUnitPath() const { return (dir_ / "check.xml").string(); }

  std::filesystem::path dir_;
  std::unique_ptr<kalmir::KalmirSim> sim_;
};

// Cuts "weight: passed, ..." down to "weight: passed", leaving out figures that vary with timing.
// A line without a comma comes back whole.
std::string StartOf(const std::string& line) {
  return line.substr(0, line.find(','));
}

// ---- a sound terminal ----

TEST_F(CheckTest, ASoundTerminalPassesInTextJsonAndJUnitWithoutWritingAnOutput) {
  kalmir::SimOptions o = Rx47();
  const std::string link = (dir_ / "com <&\"'>").string();  // characters XML must escape
  o.link_path = link;
  StartSim(o);
  Result r = RunCli(Line({}));
  EXPECT_EQ(r.code, 0) << r.err << r.out;
  auto lines = r.Lines();
  // Four steps and the closing line; asserted, because the lines are indexed below.
  ASSERT_EQ(lines.size(), 5u) << r.out;
  // The number of weight exchanges depends on how fast the polling went, so only the verdict and
  // the weights are compared, while the single-exchange steps are compared in full.
  EXPECT_EQ(StartOf(lines[0]), "weight: passed");
  EXPECT_NE(lines[0].find("first 123.45, last 123.45, least 123.45, greatest 123.45"),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[1],
            "indicator: passed, 1 exchange, 1 answer, 0 failed; <a & \"b\" 'c'>  [Б >0<]");
  EXPECT_EQ(lines[2], "inputs: passed, 1 exchange, 1 answer, 0 failed; 01 00 00 80  set: 1.1 4.8");
  EXPECT_EQ(lines[3], "outputs: passed, 1 exchange, 1 answer, 0 failed; 00 00 81 00  set: 3.1 3.8");
  EXPECT_EQ(lines[4], "check passed: 4 steps, no findings");

  // JSON: one object per step and a last one; the exchanges are the terminal's own count.
  sim_->ResetRecords();
  // The second run reaches the same terminal through the link, so the awkward characters of its
  // name end up in the JUnit file.
  r = RunCli(Line({"--json", "--junit", JUnitPath()}, link));
  EXPECT_EQ(r.code, 0) << r.err;
  lines = r.Lines();
  ASSERT_EQ(lines.size(), 5u) << r.out;
  const std::vector<std::string> steps = {"weight", "indicator", "inputs", "outputs"};
  double exchanges = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Json j = ParseLine(lines[i]);
    EXPECT_EQ(j["command"].text, "check") << lines[i];
    EXPECT_EQ(j["net"].number, 5) << lines[i];
    EXPECT_TRUE(j["ok"].boolean) << lines[i];
    // The last object is the summary and has no step of its own, so it is left out of the sum.
    if (i < steps.size()) {
      EXPECT_EQ(j["step"].text, steps[i]);
      EXPECT_EQ(j["answers"].number, j["exchanges"].number) << lines[i];
      EXPECT_TRUE(j["findings"].items.empty()) << lines[i];
      exchanges += j["exchanges"].number;
    }
  }
  const Json weight = ParseLine(lines[0]);
  // A lower bound only, since the exact count depends on the machine's speed.
  EXPECT_GE(weight["exchanges"].number, 5) << "a second of polling";
  EXPECT_EQ(weight["greatest"].text, "123.45");
  const Json summary = ParseLine(lines.back());
  EXPECT_TRUE(summary["summary"].boolean);
  EXPECT_EQ(summary["steps"].number, 4);
  // The sum over the steps must equal the requests that the terminal heard since ResetRecords, so
  // a request that no step accounts for would show up here.
  EXPECT_EQ(exchanges, static_cast<double>(sim_->Counters().requests));
  EXPECT_EQ(sim_->Counters().answers, sim_->Counters().requests);
  EXPECT_TRUE(Writes().empty()) << "no output write without --outputs-walk";
  EXPECT_EQ(sim_->Outputs(), (std::vector<uint8_t>{0x00, 0x00, 0x81, 0x00}));

  const JUnitFile f = ReadJUnit(JUnitPath());
  ASSERT_TRUE(f.parsed) << f.error;
  EXPECT_EQ(f.suite, "quillet-cli check");
  // The parser has undone the escaping, so the value must equal the raw path, quotes and angle
  // brackets included.
  EXPECT_EQ(f.properties.at("port"), link);
  EXPECT_EQ(f.properties.at("net"), "5");
  EXPECT_EQ(f.tests, 4);
  EXPECT_EQ(f.failures, 0);
  ASSERT_EQ(f.cases.size(), 4u);
  for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(f.cases[i].name, steps[i]);
  EXPECT_TRUE(f.Failed().empty());
  // Case 1 is the indicator step, whose text carries the characters that need escaping.
  EXPECT_NE(f.cases[1].out.find("<a & \"b\" 'c'>  [Б >0<]"), std::string::npos) << f.cases[1].out;
  // Written through a temporary file that is gone.
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  // The link is listed too because the simulator is still running; any other name would be a
  // leftover of the writing.
  EXPECT_EQ(files, (std::vector<std::string>{"check.xml", "com <&\"'>"}));
}

// ---- faulty terminals ----

TEST_F(CheckTest, AFaultyTerminalFailsNamingTheFailingStepsInTextJsonAndJUnit) {
  // One faulty terminal with everything expected of it. Both the text and the JSON run are checked
  // against the same lists, so their order matters.
  struct Case {
    const char* what;
    kalmir::SimOptions sim;
    std::vector<std::string> args;
    std::vector<std::string> steps;     // every step, in order
    std::vector<std::string> failed;    // the failing ones
    std::vector<std::string> findings;  // the start of each finding
  };
  std::vector<Case> cases;
  {
    kalmir::SimOptions o = Rx47();
    // Read digit by digit these bytes would still give a believable weight: 0x4A counts as 4 * 10
    // + 10 = 50, which makes 12350, or 123.50 with two decimals. The check has to reject the
    // answer all the same.
    o.weight.raw = std::array<uint8_t, 4>{0x4A, 0x23, 0x01, 0x02};  // a half above 9
    cases.push_back({"weight digits that are not BCD",
                     o,
                     {},
                     {"weight", "indicator", "inputs", "outputs"},
                     {"weight"},
                     {"weight: answers rejected: "}});
  }
  {
    kalmir::SimOptions o = Rx47();
    // For this type the check has no indicator step, hence three steps instead of four.
    o.type = kalmir::SimType::RX1219;
    o.faults.kind = kalmir::SimFault::BadChecksum;
    cases.push_back({"an RX-12/19 whose every answer has a bad checksum",
                     o,
                     {"--type", "rx1219"},
                     {"weight", "inputs", "outputs"},
                     {"weight", "inputs", "outputs"},
                     {"weight: no answer at all (requests: ",
                      "inputs: no answer at all (requests: 1, each a bad checksum)",
                      "outputs: no answer at all (requests: 1, each a bad checksum)"}});
  }
  {
    kalmir::SimOptions o = Rx47();
    // The terminal still answers, so the findings must speak of rejected answers and not of
    // missing ones.
    o.io.modules = 0;  // I/O answers without module bytes
    cases.push_back({"I/O answers without module bytes",
                     o,
                     {},
                     {"weight", "indicator", "inputs", "outputs"},
                     {"inputs", "outputs"},
                     {"inputs: answers rejected: 1 (malformed answer: no module bytes",
                      "outputs: answers rejected: 1 (malformed answer: no module bytes"}});
  }
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    StartSim(k.sim);
    Result r = RunCli(Line(k.args));
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    const auto lines = r.Lines();
    // In text each finding has a line of its own between the steps and the closing line.
    ASSERT_EQ(lines.size(), k.steps.size() + k.findings.size() + 1) << r.out;
    for (size_t i = 0; i < k.steps.size(); ++i) {
      const bool failed = std::count(k.failed.begin(), k.failed.end(), k.steps[i]) > 0;
      EXPECT_EQ(StartOf(lines[i]), k.steps[i] + (failed ? ": FAILED" : ": passed")) << lines[i];
    }
    for (size_t i = 0; i < k.findings.size(); ++i) {
      // rfind with position 0 matches only at the start of the line, so the varying rest of a
      // finding is not compared.
      EXPECT_EQ(lines[k.steps.size() + i].rfind("finding: " + k.findings[i], 0), 0u)
          << lines[k.steps.size() + i];
    }
    EXPECT_EQ(lines.back(), "check failed: " + std::to_string(k.failed.size()) + " of " +
                                std::to_string(k.steps.size()) + " steps, " +
                                std::to_string(k.findings.size()) +
                                (k.findings.size() == 1 ? " finding" : " findings"));

    std::vector<std::string> args = k.args;
    args.insert(args.end(), {"--json", "--junit", JUnitPath()});
    r = RunCli(Line(args));
    EXPECT_EQ(r.code, 1) << r.err;
    const auto json = r.Lines();
    // In JSON the findings sit inside the step objects and again in the summary, so there are no
    // extra lines for them.
    ASSERT_EQ(json.size(), k.steps.size() + 1) << r.out;
    std::vector<std::string> failedJson;
    for (size_t i = 0; i < k.steps.size(); ++i) {
      const Json j = ParseLine(json[i]);
      EXPECT_EQ(j["step"].text, k.steps[i]);
      EXPECT_EQ(j["net"].number, 5);
      if (!j["ok"].boolean) {
        failedJson.push_back(j["step"].text);
        EXPECT_FALSE(j["findings"].items.empty()) << json[i];
      }
    }
    EXPECT_EQ(failedJson, k.failed);
    const Json summary = ParseLine(json.back());
    EXPECT_FALSE(summary["ok"].boolean);
    EXPECT_EQ(summary["findings"].items.size(), k.findings.size());

    const JUnitFile f = ReadJUnit(JUnitPath());
    ASSERT_TRUE(f.parsed) << f.error;
    EXPECT_EQ(f.tests, static_cast<int>(k.steps.size()));
    EXPECT_EQ(f.failures, static_cast<int>(k.failed.size()));
    EXPECT_EQ(f.Failed(), k.failed);
    size_t n = 0;
    for (const auto& c : f.cases) {
      if (!c.failure) continue;
      // The message is the step's findings, the reason and the figures with it.
      EXPECT_EQ(c.failure->rfind(c.name + ": ", 0), 0u) << *c.failure;
      // A finding belongs to the case whose name stands before its colon. With the colon in the
      // comparison, "outputs" cannot claim a finding of "outputs-walk".
      for (const auto& finding : k.findings)
        if (finding.rfind(c.name + ":", 0) == 0) {
          ++n;
          EXPECT_NE(c.failure->find(finding), std::string::npos) << *c.failure;
        }
    }
    // Makes sure that every expected finding was matched to some failed case, which the loop alone
    // would not notice.
    EXPECT_EQ(n, k.findings.size());
  }
}

// ---- answers that come late ----

// A terminal that stalls on one request answers it after the time-out, when the next request is
// on the line; its own answer follows at once. The late answer is no step's answer: only the
// step it was late for fails, and the outputs are restored (and said to be) after a late one.
TEST_F(CheckTest, ALateAnswerFailsOnlyItsOwnStep) {
  struct Case {
    const char* what;
    uint8_t command;     // the command whose answer comes late
    // The read-back case needs 2 here, because the first 0xC5 request is the outputs step's own.
    size_t nth;          // its request of that command, from 1
    bool walk;           // with --outputs-walk
    std::string failed;  // the one step that fails
  };
  const Case cases[] = {
      {"the indicator, before the inputs", 0xC6, 1, false, "indicator"},
      {"the inputs, before the outputs", 0xC4, 1, false, "inputs"},
      {"the walk's first write, before its restore", 0xD0, 1, true, "outputs-walk"},
      {"the walk's first read-back, before its restore", 0xC5, 2, true, "outputs-walk"},
  };
  const std::vector<uint8_t> start = {0x00, 0x00, 0x81, 0x00};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    kalmir::SimOptions o = Rx47();
    // Later than the time-out, earlier than the next exchange's.
    o.faults.commands = {k.command};
    // For nth = 2 the cycle is None, Delay and then None up to 1000 entries. The long tail keeps
    // the pattern from coming round again, so just one answer is late.
    o.faults.cycle.assign(k.nth - 1, kalmir::SimFault::None);
    o.faults.cycle.push_back(kalmir::SimFault::Delay);
    o.faults.cycle.resize(1000, kalmir::SimFault::None);
    // With a time-out of 300 ms the answer misses its own request and arrives about 150 ms into
    // the next one, which would itself run out only at about 600 ms.
    o.faults.delay = 450ms;
    StartSim(o);
    // Written out instead of taken from Line, whose time-out of 100 ms would not fit the delay
    // above.
    std::vector<std::string> args = {"--port", sim_->SlavePath(), "--net",     "5", "--timeout",
                                     "300",    "check",           "--seconds", "1"};
    if (k.walk) args.push_back("--outputs-walk");
    const Result r = RunCli(args);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    // The late answer must be dropped quietly, not reported as an unexpected answer to the
    // following request.
    EXPECT_EQ(r.out.find("unexpected"), std::string::npos) << r.out;
    const auto lines = r.Lines();
    const std::vector<std::string> steps = {"weight", "indicator", "inputs", "outputs",
                                            "outputs-walk"};
    // Strictly more than the number of steps, as at least the closing line follows them; this also
    // covers the indexing below.
    ASSERT_GT(lines.size(), k.walk ? 5u : 4u) << r.out;
    for (size_t i = 0; i < (k.walk ? 5u : 4u); ++i) {
      EXPECT_EQ(StartOf(lines[i]), steps[i] + (steps[i] == k.failed ? ": FAILED" : ": passed"))
          << lines[i];
    }
    if (k.walk) {
      EXPECT_NE(lines[4].find("outputs restored to 00 00 81 00"), std::string::npos) << lines[4];
      EXPECT_EQ(sim_->Outputs(), start);
    }
    // The total is left open because it is four steps without the walk and five with it.
    EXPECT_EQ(lines.back().rfind("check failed: 1 of ", 0), 0u) << lines.back();
  }
}

// ---- the outputs walk ----

TEST_F(CheckTest, TheOutputsWalkSetsEachOutputAloneAndRestoresTheOutputs) {
  StartSim(Rx47());
  const std::vector<uint8_t> start = {0x00, 0x00, 0x81, 0x00};
  const Result r = RunCli(Line({"--outputs-walk", "--json"}));
  EXPECT_EQ(r.code, 0) << r.err << r.out;
  const auto lines = r.Lines();
  ASSERT_EQ(lines.size(), 6u) << r.out;
  const Json walk = ParseLine(lines[4]);
  EXPECT_EQ(walk["step"].text, "outputs-walk");
  EXPECT_TRUE(walk["ok"].boolean);
  EXPECT_TRUE(walk["restored"].boolean);
  // Four modules of eight outputs each.
  EXPECT_EQ(walk["outputs_set"].number, 32);

  const auto writes = Writes();
  // One write for each of the 32 outputs and a last one that restores the starting state.
  ASSERT_EQ(writes.size(), 33u);
  for (size_t i = 0; i < 32; ++i) {
    std::vector<uint8_t> alone(4, 0);
    // For i = 9 this is module byte 1 with 0x80 >> 1 = 0x40, the second output of the second
    // module; all other bits must be clear.
    alone[i / 8] = static_cast<uint8_t>(0x80 >> (i % 8));  // output k of a module is bit 8 - k
    EXPECT_EQ(writes[i], alone) << "write " << i;
  }
  EXPECT_EQ(writes.back(), start);
  EXPECT_EQ(sim_->Outputs(), start);
}

// Stops the walk once it is under way, by a signal or by one unanswered request, and checks that
// the last write puts the starting outputs back. The text and the JUnit file must both name the
// walk as the step that did not pass.
TEST_F(CheckTest, TheOutputsAreRestoredWhenASignalOrAFailureStopsTheWalkMidway) {
  const std::vector<uint8_t> start = {0x00, 0x00, 0x81, 0x00};
  struct Case {
    int sig;  // 0: a failure instead
    int code;
  };
  // A signal ends the program with 128 plus its number, as shells report it: 130 for SIGINT (2),
  // 143 for SIGTERM (15) and 129 for SIGHUP (1). A plain failure gives 1.
  for (const Case& k : {Case{SIGINT, 130}, Case{SIGTERM, 143}, Case{SIGHUP, 129}, Case{0, 1}}) {
    SCOPED_TRACE("signal " + std::to_string(k.sig));
    kalmir::SimOptions o = Rx47();
    o.answer_delay = 10ms;  // a walk long enough to be stopped in
    StartSim(o);
    // A time-out the steps before the walk meet on a loaded machine too: only the walk may fail.
    std::vector<std::string> args = Line({"--outputs-walk", "--junit", JUnitPath()});
    *(std::find(args.begin(), args.end(), "--timeout") + 1) = "1000";
    Child c(args);
    // Waits for real writes instead of sleeping, so the stop falls inside the walk however slow
    // the machine is. Three writes leave 29 outputs still to come.
    ASSERT_TRUE(testsupport::WaitFor([&] { return Writes().size() >= 3; }, 30s));
    if (k.sig != 0) {
      c.Signal(k.sig);
    } else {
      // The next request goes unanswered, those after it are answered again.
      kalmir::SimFaults f;
      // Only the first request after SetFaults stays unanswered. The padding keeps the silence
      // from coming round again, which the restoring write depends on.
      f.cycle = {kalmir::SimFault::NoAnswer};
      f.cycle.resize(1000, kalmir::SimFault::None);
      sim_->SetFaults(f);
    }
    const Result r = c.Finish();
    EXPECT_EQ(r.code, k.code) << r.err << r.out;
    const auto writes = Writes();
    // The three writes waited for above and at least the restoring one.
    ASSERT_GE(writes.size(), 4u);
    // A complete walk makes 33 writes, so fewer shows that it really stopped early.
    EXPECT_LT(writes.size(), 33u) << "the walk went on to its end";
    EXPECT_EQ(writes.back(), start);
    EXPECT_EQ(sim_->Outputs(), start);
    const auto lines = r.Lines();
    ASSERT_GE(lines.size(), 6u) << r.out;
    const std::string walk = lines[4];
    // The text tells an interruption from a failure, while the JUnit file below lists both as a
    // failure.
    EXPECT_EQ(walk.rfind(k.sig != 0 ? "outputs-walk: interrupted" : "outputs-walk: FAILED", 0), 0u)
        << walk;
    EXPECT_NE(walk.find("outputs restored to 00 00 81 00"), std::string::npos) << walk;
    const JUnitFile f = ReadJUnit(JUnitPath());
    ASSERT_TRUE(f.parsed) << f.error;
    EXPECT_EQ(f.Failed(), std::vector<std::string>{"outputs-walk"});
  }
}

// A signal while the weight is polled must end the whole check and not just the step: no later
// step begins, yet the text and the JUnit file still report what was done.
TEST_F(CheckTest, ASignalDuringThePollingEndsTheCheckAtOnceWithWhatWasDone) {
  StartSim(Rx47());
  // This --seconds follows the one from Line and replaces it.
  Child c(Line({"--seconds", "600", "--junit", JUnitPath()}));  // only the signal ends it
  // Three requests show that the polling has begun, so the signal cannot arrive before there is a
  // step to interrupt.
  ASSERT_TRUE(sim_->WaitForRequests(3, 30s));
  c.Signal(SIGTERM);
  // Far below the 600 seconds asked for, so a program that ignored the signal would not get
  // through.
  const Result r = c.Finish(10s);
  EXPECT_EQ(r.code, 143) << r.err;
  const auto lines = r.Lines();
  // The begun step and the closing line; steps that were never started get no line.
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(StartOf(lines[0]), "weight: interrupted");
  EXPECT_EQ(lines[1], "check interrupted: 1 step begun, 1 failed");
  EXPECT_TRUE(Writes().empty());
  const JUnitFile f = ReadJUnit(JUnitPath());
  ASSERT_TRUE(f.parsed) << f.error;
  EXPECT_EQ(f.Failed(), std::vector<std::string>{"weight"});
  EXPECT_EQ(f.cases.at(0).failure.value_or(""), "interrupted");
}

// Without a valid reading of the outputs there is no state to restore, so the walk must not write
// at all, even though it was asked for.
TEST_F(CheckTest, TheWalkIsNotRunWhenTheOutputsCouldNotBeReadFirst) {
  kalmir::SimOptions o = Rx47();
  o.io.modules = 0;
  StartSim(o);
  const Result r = RunCli(Line({"--outputs-walk", "--junit", JUnitPath()}));
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_TRUE(Writes().empty());
  const JUnitFile f = ReadJUnit(JUnitPath());
  ASSERT_TRUE(f.parsed) << f.error;
  // The walk keeps its place as the fifth case, marked as skipped, so the reader of the file sees
  // that it did not run. It does not count as a failure of its own.
  ASSERT_EQ(f.cases.size(), 5u);
  EXPECT_TRUE(f.cases[4].skipped);
  EXPECT_FALSE(f.cases[4].failure);
}

// The JUnit file's name reached as a shell's `>` would: a device stays a device and takes the
// document (or says why not: exit 4), and a folder is refused before the port is touched.
TEST_F(CheckTest, TheJUnitFileIsWrittenIntoADeviceAndAFolderIsRefusedBeforeTheTerminalIsAsked) {
  const std::string folder = (dir_ / "adir").string();
  std::filesystem::create_directories(folder);
  struct Case {
    std::string junit;
    int code;
    bool asked;  // the terminal heard a request
  } cases[] = {{"/dev/null", 0, true}, {"/dev/full", 4, true}, {folder, 4, false}};
  StartSim(Rx47());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.junit);
    // The three runs share one simulator, so its records are cleared to make the check for
    // requests speak of this run alone.
    sim_->ResetRecords();
    const Result r = RunCli(Line({"--junit", c.junit}));
    EXPECT_EQ(r.code, c.code) << r.err << r.out;
    EXPECT_EQ(!sim_->Exchanges().empty(), c.asked);
    if (c.code != 0) {
      EXPECT_NE(r.err.find("--junit: " + c.junit + ": "), std::string::npos) << r.err;
    }
    std::error_code ec;
    // symlink_status does not follow links. If the program had put a regular file or a link in the
    // device's place, the type would no longer be that of a character device.
    const auto kind = std::filesystem::symlink_status(c.junit, ec).type();
    EXPECT_EQ(kind, c.junit == folder ? std::filesystem::file_type::directory
                                      : std::filesystem::file_type::character);
  }
  // A default-made iterator is the end of a listing, so a distance of 0 means that the folder is
  // empty.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 0)
      << "something was left in the folder";
}

// ---- usage and the JUnit file's place ----

TEST(CheckUsage, OptionsOfCheckAndAJUnitFileThatCannotBeMade) {
  // The first three give an option of check to another command, the next two give --seconds a
  // value it cannot take, and the last leaves --junit without its value.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"weight", "--seconds", "3"},
                                               {"poll", "--outputs-walk"},
                                               {"inputs", "--junit", "x.xml"},
                                               {"check", "--seconds", "0"},
                                               {"check", "--seconds", "x"},
                                               {"check", "--junit"}}) {
    const Result r = RunCli(args);
    // Exit 2 stands for wrong usage, apart from 1 for a failed check and 4 for a file that cannot
    // be written.
    EXPECT_EQ(r.code, 2) << args[0] << " " << args[1];
    EXPECT_TRUE(r.out.empty());
  }
  // Known before the port is opened (there is none here): nothing written, the reason told.
  const Result r =
      RunCli({"--port", "/nonexistent/ttyQ9", "check", "--junit", "/nonexistent/dir/x.xml"});
  // Neither the port nor the folder exists, so an error that names the JUnit path shows that the
  // file was looked at first.
  EXPECT_EQ(r.code, 4) << r.err;
  EXPECT_NE(r.err.find("/nonexistent/dir/x.xml"), std::string::npos) << r.err;
  const Result help = RunCli({"--help"});
  for (const char* word : {"check", "--seconds", "--outputs-walk", "--junit"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

}  // namespace

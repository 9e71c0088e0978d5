// quillet-cli as a script runs it, against the simulated terminal on a pseudo-terminal: every
// command in text and in JSON (the JSON parsed here), the exit codes, the outputs written and
// read back, free-form requests with 0xFF bytes, polling with --count and ended by SIGINT, the
// settings file, and the search finding a terminal by rate and network number.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "protocol/Frames.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MiniJson.h"
#include "tests/support/Pty.h"
#include "tests/support/TempDir.h"
#include "tools/kalmir-sim/KalmirSim.h"
#include "tools/quillet-cli/Json.h"
#include "tools/quillet-cli/Printable.h"
#include "tools/quillet-cli/ReasonText.h"

#ifndef QUILLET_CLI_PROGRAM
#error "QUILLET_CLI_PROGRAM must name the quillet-cli program"
#endif

namespace {

using namespace std::chrono_literals;
using testsupport::Json;
using testsupport::JsonReader;

using testsupport::ChildOptions;
using testsupport::ChildProcess;
using Result = testsupport::ChildResult;

// quillet-cli started with these arguments.
ChildProcess Cli(const std::vector<std::string>& args, const ChildOptions& options = {}) {
  // The program's own path goes first as argv[0], and the arguments follow in the order given. The
  // child is handed back still running, so a test can wait for lines, signal it or close its
  // output before calling Finish.
  std::vector<std::string> argv = {QUILLET_CLI_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return ChildProcess(std::move(argv), options);
}

// Runs the program to its end and gives back its exit code, standard output and standard error.
// The child inherits this process's environment, which is how the QUILLET_COMn variables set by
// some tests reach it.
Result RunCli(const std::vector<std::string>& args, const std::string& cwd = "") {
  ChildOptions options;
  options.cwd = cwd;
  return Cli(args, options).Finish();
}

Json ParseLine(const std::string& line) {
  const auto v = JsonReader::Parse(line);
  // A check that fails here does not end the test, because gtest's ASSERT macros need a function
  // that returns nothing. The empty Json returned instead lets the caller's field checks run and
  // fail without reading an empty optional.
  EXPECT_TRUE(v.has_value()) << "not JSON: " << line;
  return v.value_or(Json{});
}

// A JSON value written back compactly (numbers as they were written), to hold against the text
// a test expects.
std::string Written(const Json& j) {
  // Works by recursion, one call for each nested value. The test table can then hold a field as a
  // literal such as [1,0,0,128], and the comparison covers the type too: the number 5 gives 5, the
  // string gives "5" with its quotes.
  switch (j.type) {
    case Json::Type::Null:
      return "null";
    case Json::Type::Bool:
      return j.boolean ? "true" : "false";
    case Json::Type::Number:
      return j.text;
    case Json::Type::String:
      // The text is not escaped again, so a string holding a quote or a backslash would not come
      // back as valid JSON. The expected values held against it have neither.
      return "\"" + j.text + "\"";
    case Json::Type::Array: {
      std::string s = "[";
      for (size_t i = 0; i < j.items.size(); ++i) s += (i > 0 ? "," : "") + Written(j.items[i]);
      return s + "]";
    }
    case Json::Type::Object: {
      std::string s = "{";
      for (const auto& [key, value] : j.fields) {
        // The opening brace alone makes the size 1, so a larger size means a field is already
        // there and a comma is due. Two fields come out as {"a":1,"b":2}.
        s += (s.size() > 1 ? ",\"" : "\"") + key + "\":" + Written(value);
      }
      return s + "}";
    }
  }
  // Reached only if the type is none of the six above; the empty string then matches no expected
  // JSON value.
  return {};
}

// Holds one simulated terminal and the path of its device. StartSim has to run before Line, which
// copies the path into the arguments. gtest builds a new fixture for each test, so faults and
// outputs set in one do not carry over to another.
class CliTest : public ::testing::Test {
 protected:
  // May be called again within a test: the new simulator is built first, then the old one is
  // destroyed by the assignment, and path_ follows the new device. A failed ASSERT here leaves
  // only this helper, not the test that called it, and path_ then keeps its earlier value.
  void StartSim(kalmir::SimOptions o) {
    sim_ = std::make_unique<kalmir::KalmirSim>(std::move(o));
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    path_ = sim_->SlavePath();
  }
  // The options that reach the simulator: its device, its network number, a short time-out.
  std::vector<std::string> Line(std::vector<std::string> more, int net = 5,
                                const char* timeout = "300") const {
    // The line's options stand before the command, so the program is also exercised with options
    // first. Tests that expect silence or a broken answer pass a shorter time-out such as 100,
    // because those runs last until it expires.
    std::vector<std::string> a = {"--port", path_, "--net", std::to_string(net), "--timeout", timeout};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  // The readings most tests expect. 12345 with two decimals is shown as 123.45 and travels as 45
  // 23 01 02: the digits in pairs, lowest pair first, then the status byte. Input bytes 01 and 80
  // are shown as 1.1 and 4.8. Network number 5 is the default in Line, so the two must change
  // together.
  static kalmir::SimOptions Rx47() {
    kalmir::SimOptions o;
    o.net = 5;
    o.weight.value = 12345;
    o.weight.decimals = 2;
    o.indicator.text = "123.45";
    o.indicator.lamps = 0x05;  // ">0<" and "Б"
    o.io.inputs = {0x01, 0x00, 0x00, 0x80};
    o.io.outputs = {0x00, 0x00, 0x81, 0x00};
    return o;
  }

  // Kept by pointer so that a test can replace the simulator. Tests also use it directly, to
  // inject faults and to read what the terminal received, without going through the program.
  std::unique_ptr<kalmir::KalmirSim> sim_;
  // A copy taken when the simulator starts. If the pseudo-terminal is reopened the copy has to be
  // taken again, or Line names the old device.
  std::string path_;
};

// ---- usage ----

TEST(CliUsage, HelpAndVersion) {
  Result r = RunCli({"--help"});
  EXPECT_EQ(r.code, 0);
  for (const char* word : {"ports", "weight", "indicator", "inputs", "outputs", "send", "poll",
                           "scan", "--port", "--rate", "--parity", "--stop", "--net", "--timeout",
                           "--type", "--settings", "--json", "--count", "--all-parities", "130"}) {
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
  r = RunCli({"--version"});
  EXPECT_EQ(r.code, 0);
  // rfind with position 0 can match only at the very start, so this is a "starts with" test; the
  // version after the name is left open. The same idiom is used for line prefixes further down.
  EXPECT_EQ(r.out.rfind("quillet-cli ", 0), 0u) << r.out;
}

// Needs no simulator: each case must be refused before any exchange. The reason goes to standard
// error and standard output stays empty, so a script reading results gets nothing to misread.
TEST(CliUsage, BadOptionsGiveTwo) {
  // Beside plain misspellings there are values just out of range (network number 256, where 255 is
  // the last) and options belonging to another command: a range of numbers is for scan, --count
  // for poll. The last case expects 2 and not the 3 of a port that will not open, so the bytes are
  // judged before the device is.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"weight", "--bogus"},
      {"weight", "--rate", "12345"},
      {"weight", "--parity", "mark"},
      {"weight", "--stop", "3"},
      {"weight", "--net", "256"},
      {"weight", "--net", "3-7"},
      {"weight", "--timeout", "0"},
      {"weight", "--type", "rx99"},
      {"weight", "--count", "3"},
      {"weight", "--port", "LPT1"},
      {"send"},
      {"outputs", "12"},
      {"outputs", "--set"},
      {"inputs", "--all"},
      {"poll", "--count", "0"},
      {"send", "--port", "/dev/null", "ZZ"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    const Result r = RunCli(args);
    EXPECT_EQ(r.code, 2) << shown << "\n" << r.err;
    EXPECT_FALSE(r.err.empty()) << shown;
    EXPECT_TRUE(r.out.empty()) << shown << r.out;
  }
}

// ---- ports ----

TEST_F(CliTest, PortsListsTheComNumbersInTextAndJson) {
  StartSim(Rx47());
  ::setenv("QUILLET_COM7", path_.c_str(), 1);
  // The variable set above ties COM7 to the simulator's device, and the child inherits it. It is
  // removed at the end of the test, since the environment is shared by the tests that follow in
  // this process.
  Result r = RunCli({"ports"});
  EXPECT_EQ(r.code, 0) << r.err;
  bool seen = false;
  for (const auto& line : r.Lines()) {
    // The space after COM7 keeps COM70 and the like from matching. The machine may list ports of
    // its own, so the test looks for its line among the others and does not count them.
    if (line.rfind("COM7 ", 0) == 0 && line.find(path_) != std::string::npos) seen = true;
  }
  EXPECT_TRUE(seen) << r.out;
  r = RunCli({"ports", "--json"});
  EXPECT_EQ(r.code, 0);
  seen = false;
  for (const auto& line : r.Lines()) {
    const Json j = ParseLine(line);
    // Every listed port must carry all four fields, including ports that belong to the machine.
    // Only the entry numbered 7 is then compared by value.
    EXPECT_TRUE(j.Has("port") && j.Has("number") && j.Has("device") && j.Has("description")) << line;
    if (j["number"].number == 7) {
      seen = true;
      EXPECT_EQ(j["port"].text, "COM7");
      EXPECT_EQ(j["device"].text, path_);
    }
  }
  EXPECT_TRUE(seen) << r.out;
  ::unsetenv("QUILLET_COM7");
}

// ---- single exchanges ----

// Each single exchange in text and in JSON. The JSON fields are written as JSON.
TEST_F(CliTest, EachCommandInTextAndJson) {
  StartSim(Rx47());
  // The text has to match in full, while of the JSON only the fields listed are compared. The
  // RX-47's weight answer has no lamps in it, so the weight command also asks for the indicator:
  // that is where its lamps and indicator fields come from, while answer holds the weight's six
  // bytes alone.
  const struct {
    const char* command;
    const char* text;
    std::vector<std::pair<const char*, const char*>> json;
  } cases[] = {
      {"weight",
       "weight: 123.45  [Б >0<]\n",
       {{"command", "\"weight\""},
        {"ok", "true"},
        {"net", "5"},
        {"weight", "\"123.45\""},
        {"status", "2"},
        {"lamps", "[\"Б\",\">0<\"]"},
        {"indicator", "\"123.45\""},
        {"answer", "\"05 C3 45 23 01 02\""}}},
      {"indicator",
       "indicator: 123.45  [Б >0<]\n",
       {{"command", "\"indicator\""}, {"ok", "true"}, {"text", "\"123.45\""}, {"lamp_byte", "5"}}},
      {"inputs",
       "inputs: 01 00 00 80  set: 1.1 4.8\n",
       {{"command", "\"inputs\""},
        {"modules", "[1,0,0,128]"},
        {"set", "[\"1.1\",\"4.8\"]"},
        {"looks_like_rx1219", "false"}}},
      {"outputs",
       "outputs: 00 00 81 00  set: 3.1 3.8\n",
       {{"command", "\"outputs\""}, {"modules", "[0,0,129,0]"}, {"set", "[\"3.1\",\"3.8\"]"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Result r = RunCli(Line({c.command}));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.text);
    r = RunCli(Line({c.command, "--json"}));
    EXPECT_EQ(r.code, 0) << r.err;
    // Ends the test if the count is wrong, because the next line takes element 0. One exchange has
    // to give exactly one JSON object on one line.
    ASSERT_EQ(r.Lines().size(), 1u) << r.out;
    const Json j = ParseLine(r.Lines()[0]);
    for (const auto& [field, value] : c.json) {
      EXPECT_EQ(Written(j[field]), value) << field << " in " << r.Lines()[0];
    }
  }
}

// Parity and stop bits reach the line. Read back on the terminal's side of the pty, which keeps
// the stop bits and odd-or-even but clears the parity's enable bit: each case turns one of them
// over from what the case before left.
TEST_F(CliTest, ParityAndStopBitsReachTheLine) {
  StartSim(Rx47());
  // The probe stays open across all the cases and takes no flock, so it does not get in the way of
  // the exclusive lock the program puts on its port.
  const int probe = ::open(path_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  // The order matters, since each case checks a change from the one before: odd sets PARODD and
  // even clears it, 2 sets CSTOPB and 1 clears it. termios has a single stop bit flag and no
  // setting for one and a half, so 1.5 sets CSTOPB just as 2 does.
  const struct {
    const char* option;
    const char* value;
    tcflag_t bit;
    bool set;
  } cases[] = {
      {"--parity", "odd", PARODD, true}, {"--parity", "even", PARODD, false},
      {"--stop", "2", CSTOPB, true},     {"--stop", "1", CSTOPB, false},
      {"--stop", "1.5", CSTOPB, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    const Result r = RunCli(Line({"weight", c.option, c.value}));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "weight: 123.45  [Б >0<]\n");
    termios t{};
    ASSERT_EQ(::tcgetattr(probe, &t), 0);
    // Read after the program has ended, so this is the setting it left on the line. Comparing with
    // != 0 turns the masked flag into a bool whatever its position in the word.
    EXPECT_EQ((t.c_cflag & c.bit) != 0, c.set) << std::hex << t.c_cflag;
  }
  ::close(probe);
}

TEST_F(CliTest, WeightOfAnRx1219TakesTheLampsFromTheStatusByte) {
  // The sign and leading zeros are covered as well: -5 with three decimals has to read -0.005. The
  // simulator's type and the --type option are set apart from each other and must agree, since
  // here the lamps come from the weight answer itself.
  kalmir::SimOptions o = Rx47();
  o.type = kalmir::SimType::RX1219;
  o.weight.value = -5;
  o.weight.decimals = 3;
  o.weight.flags = 0x20;  // "Н" lit, "Б" out; bit 4 clear: "С" lit
  StartSim(o);
  const Result r = RunCli(Line({"weight", "--type", "rx1219"}));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "weight: -0.005  [Н С]\n");
}

TEST_F(CliTest, OutputsSetWritesThenReadsBack) {
  StartSim(Rx47());
  // Tokens may hold one byte or several: 12, 34 and 5678 make the four bytes 12 34 56 78. The
  // expected list counts an output module's bits from the top: 0x12 is 0001 0010, so its fourth
  // and seventh places give 1.4 and 1.7. Inputs count from the bottom, where 0x01 is 1.1.
  Result r = RunCli(Line({"outputs", "--set", "12", "34", "5678"}));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "outputs: 12 34 56 78  set: 1.4 1.7 2.3 2.4 2.6 3.2 3.4 3.6 3.7 4.2 4.3 4.4 4.5  (written)\n");
  EXPECT_EQ(sim_->Outputs(), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
  // One byte given, four written: the missing modules are filled with zeros. This write therefore
  // also clears what the first one set in modules 2 to 4, as the simulator's own outputs confirm
  // below.
  r = RunCli(Line({"outputs", "--set", "81", "--json"}));
  EXPECT_EQ(r.code, 0) << r.err;
  const Json j = ParseLine(r.Lines().at(0));
  EXPECT_TRUE(j["ok"].boolean);
  EXPECT_EQ(j["written"].items.size(), 4u);
  EXPECT_EQ(j["modules"][0].number, 0x81);
  EXPECT_EQ(j["modules"][1].number, 0);
  EXPECT_EQ(sim_->Outputs(), (std::vector<uint8_t>{0x81, 0, 0, 0}));
  // The write's own frame is addressed to 1, whatever the network number.
  bool writeSeen = false;
  for (const auto& e : sim_->Exchanges()) {
    // The list of exchanges also holds the reads, so writes are picked out by command byte 0xD0.
    // The size is tested first because a shorter payload has no second byte. Both writes of this
    // test are checked, and writeSeen keeps the loop from passing when there were none.
    if (e.payload.size() >= 2 && e.payload[1] == 0xD0) {
      writeSeen = true;
      EXPECT_EQ(e.payload[0], 0x01);
    }
  }
  EXPECT_TRUE(writeSeen);
}

TEST_F(CliTest, SendWithFfBytesFramesThemStuffedAndPrintsTheRawAnswer) {
  // Network number 255 puts an 0xFF into each frame's payload, the very byte that opens and closes
  // a frame. Inside the frame it is followed by FE, so the payload FF C3 is sent as FF, then FF FE
  // C3, and ends with the checksum and FF FF.
  kalmir::SimOptions o = Rx47();
  o.net = 255;
  StartSim(o);
  Result r = RunCli(Line({"send", "c3"}, 255));
  EXPECT_EQ(r.code, 0) << r.err;
  // The checksum is left unchecked here: only the bytes before it and the closing pair are
  // compared. The lower-case c3 typed above must come out as C3.
  const auto lines = r.Lines();
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0].rfind("request: FF FF FE C3 ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[0].substr(lines[0].size() - 6), " FF FF");
  EXPECT_EQ(lines[1].rfind("answer: FF FF FE C3 45 23 01 02 ", 0), 0u) << lines[1];
  r = RunCli(Line({"send", "--json", "C3"}, 255));
  const Json j = ParseLine(r.Lines().at(0));
  EXPECT_EQ(j["command"].text, "send");
  EXPECT_TRUE(j["ok"].boolean);
  // The answer field is the payload with the stuffing removed, the raw field the bytes as they
  // came. FF C3 in the first is therefore FF FF FE C3 in the second.
  EXPECT_EQ(j["answer"].text, "FF C3 45 23 01 02");
  EXPECT_EQ(j["raw"].text.rfind("FF FF FE C3", 0), 0u);

  // An output write whose module bytes are all 0xFF: stuffed in the frame, kept by the terminal.
  r = RunCli(Line({"send", "D0FF", "FF", "FFFF"}, 255));
  // The tokens join into D0 and four FF bytes, a write command with all its modules. The terminal
  // has to end with four bytes of 0xFF, which shows that the FE bytes added for the line were
  // taken out again.
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(sim_->Outputs(), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
  // Decimal tokens, as the window's "Dec (10)".
  r = RunCli(Line({"send", "--dec", "195"}, 255));
  EXPECT_EQ(r.code, 2);  // "195" is a token "19" and a token "5 ", which does not convert
  r = RunCli(Line({"send", "--dec", "-5"}, 255));
  // Exit code 1 and not 2 also shows that -5 after --dec was read as data and not refused as an
  // unknown option.
  EXPECT_EQ(r.code, 1);  // 0xFB: a command the terminal does not answer
  EXPECT_NE(r.err.find("no answer"), std::string::npos) << r.err;
}

// ---- exit codes ----

TEST_F(CliTest, ExitCodesForSilenceChecksumAndMissingPort) {
  StartSim(Rx47());
  // A terminal that does not answer: another network number.
  Result r = RunCli(Line({"weight"}, 6, "100"));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("no answer"), std::string::npos) << r.err;
  // In text a failed exchange leaves standard output empty. With --json the failure is itself an
  // object on standard output, with ok false and a reason code, and the exit code stays the same.
  EXPECT_TRUE(r.out.empty());
  r = RunCli(Line({"inputs", "--json"}, 6, "100"));
  EXPECT_EQ(r.code, 1);
  Json j = ParseLine(r.Lines().at(0));
  EXPECT_FALSE(j["ok"].boolean);
  EXPECT_EQ(j["reason"].text, "no-answer");

  // Set without a count, this fault stays on for both runs below until ClearFaults. The request
  // now goes to the right number 5, so an answer arrives and the reason must differ from silence.
  sim_->SetFault(kalmir::SimFault::BadChecksum);
  r = RunCli(Line({"weight"}, 5, "100"));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("bad checksum"), std::string::npos) << r.err;
  r = RunCli(Line({"outputs", "--json"}, 5, "100"));
  EXPECT_EQ(r.code, 1);
  j = ParseLine(r.Lines().at(0));
  EXPECT_EQ(j["reason"].text, "checksum");
  sim_->ClearFaults();

  // A device that cannot be opened has its own status 3, apart from 1 for a line that gave no good
  // answer. The message must contain the path the user typed.
  r = RunCli({"weight", "--port", "/nonexistent/ttyQ9", "--timeout", "100"});
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("/nonexistent/ttyQ9"), std::string::npos) << r.err;
  r = RunCli({"weight", "--port", "/nonexistent/ttyQ9", "--json"});
  EXPECT_EQ(r.code, 3);
  j = ParseLine(r.Lines().at(0));
  EXPECT_EQ(j["reason"].text, "port");
  EXPECT_FALSE(j["error"].text.empty());
}

// ---- the settings file ----

TEST_F(CliTest, SettingsFileGivesPortRateAndNetwork) {
  StartSim(Rx47());
  const testsupport::TempDir settings("quillet-cli-settings");
  ASSERT_FALSE(settings.path.empty());
  const std::string& dir = settings.path;
  // 9600 (ordinal 6), no parity, one stop bit, COM 12 (Name 11), network number 5.
  {
    // The inner block closes the stream, which flushes the record before the program reads the
    // file. The write is given its length because zero bytes are part of the record.
    std::ofstream f(dir + "/Param.dat", std::ios::binary);
    const char record[5] = {6, 0, 0, 11, 5};
    f.write(record, 5);
  }
  ::setenv("QUILLET_COM12", path_.c_str(), 1);
  // Neither port nor network number is on the command line, so a right answer proves both came
  // from the record: stored 11 means COM12, which the variable above ties to the simulator, and 5
  // is the simulator's number.
  Result r = RunCli({"weight", "--settings", dir});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "weight: 123.45  [Б >0<]\n");
  // Without line options the working folder's file is used.
  r = RunCli({"inputs"}, dir);
  EXPECT_EQ(r.code, 0) << r.err;
  // A short file is refused as the program refuses it.
  {
    // Two bytes of the five. The file must be refused as a whole with status 2 rather than filled
    // up with defaults, and the message must name the file.
    std::ofstream f(dir + "/Param.dat", std::ios::binary | std::ios::trunc);
    f.write("\x06\x00", 2);
  }
  r = RunCli({"weight", "--settings", dir});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("Param.dat"), std::string::npos) << r.err;
  ::unsetenv("QUILLET_COM12");
}

TEST_F(CliTest, ASettingsFileOfGarbageIsAUsageErrorSaidInEnglish) {
  StartSim(Rx47());
  const std::string dir = ::testing::TempDir() + "quillet-cli-garbage";
  std::filesystem::create_directories(dir);
  ::setenv("QUILLET_COM12", path_.c_str(), 1);
  struct Case {
    std::vector<char> record;  // rate, parity, stop bits, COM less one, network number
    std::vector<std::string> options;
    const char* reason;  // nullptr: taken
  };
  // A record with several bad bytes is reported for the first in file order, so five bytes of FF
  // name only the baud rate. An option excuses just the byte it replaces: with --rate 9600 the bad
  // rate is overlooked, but parity 9 in the same record is still refused. Values are shown
  // unsigned, FF as 255.
  const Case cases[] = {
      {{'\xFF', 0, 0, 11, 5}, {}, "baud rate: invalid value 255"},
      {{13, 0, 0, 11, 5}, {}, "baud rate: invalid value 13"},
      {{6, 9, 0, 11, 5}, {}, "parity: invalid value 9"},
      {{6, 0, 3, 11, 5}, {}, "stop bits: invalid value 3"},
      {{'\xFF', '\xFF', '\xFF', '\xFF', '\xFF'}, {}, "baud rate: invalid value 255"},
      // An option in place of the damaged byte: the file's other bytes are still its own.
      {{'\xFF', 0, 0, 11, 5}, {"--rate", "9600"}, nullptr},
      {{'\xFF', 9, 0, 11, 5}, {"--rate", "9600"}, "parity: invalid value 9"},
  };
  for (const Case& c : cases) {
    {
      std::ofstream f(dir + "/Param.dat", std::ios::binary | std::ios::trunc);
      // The length comes from the vector and not from a terminator, since most of these records
      // hold zero bytes. Truncating on opening leaves nothing of the previous case's record.
      f.write(c.record.data(), static_cast<std::streamsize>(c.record.size()));
    }
    std::vector<std::string> args = {"weight", "--settings", dir};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(c.reason ? c.reason : "taken");
    const Result r = RunCli(args);
    // Exit code 0 here means the weight was really read through COM12 at number 5, so the file's
    // remaining bytes were used and not dropped with the damaged one.
    if (c.reason == nullptr) {
      EXPECT_EQ(r.code, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.code, 2) << r.err;
    // The whole of standard error is compared, so a second message or a reason in another language
    // would fail the test.
    EXPECT_EQ(r.err, "quillet-cli: settings: " + dir + "/Param.dat: " + c.reason + "\n");
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  // The working folder's file is judged the same way.
  {
    std::ofstream f(dir + "/Param.dat", std::ios::binary | std::ios::trunc);
    f.write("\x06\x00\x07\x0B\x05", 5);
  }
  // Found through the working folder, the file is named as plain Param.dat with no folder before
  // it. The third byte, 7, is the bad one; the 0x0B after it is the same COM12 as above.
  const Result r = RunCli({"weight"}, dir);
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_EQ(r.err, "quillet-cli: settings: Param.dat: stop bits: invalid value 7\n");
  ::unsetenv("QUILLET_COM12");
  std::filesystem::remove_all(dir);
}

// ---- poll ----

TEST_F(CliTest, PollCountAlternatesWeightAndIndicatorAndSummarises) {
  StartSim(Rx47());
  Result r = RunCli(Line({"poll", "--count", "4"}));
  EXPECT_EQ(r.code, 0) << r.err;
  auto lines = r.Lines();
  // Four exchanges and one summary line. The first weight has no lamps because no indicator has
  // been read yet; the third shows those learnt from the second. The summary is compared only up
  // to its counts, since the rest is not fixed here.
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[0], "#1 weight: 123.45");
  EXPECT_EQ(lines[1], "#2 indicator: 123.45  [Б >0<]");
  EXPECT_EQ(lines[2], "#3 weight: 123.45  [Б >0<]");
  EXPECT_EQ(lines[4].rfind("poll: 4 exchanges, 4 answers, 0 failed, ", 0), 0u) << lines[4];

  // With the RX-1219 the poll does not alternate: all three requests are for the weight. The
  // sequence number starts at 1 in the JSON as it does in the text.
  r = RunCli(Line({"poll", "--count", "3", "--json", "--type", "rx1219"}));
  EXPECT_EQ(r.code, 0) << r.err;
  lines = r.Lines();
  ASSERT_EQ(lines.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    const Json j = ParseLine(lines[static_cast<size_t>(i)]);
    EXPECT_EQ(j["command"].text, "poll");
    EXPECT_EQ(j["seq"].number, i + 1);
    EXPECT_EQ(j["request"].text, "weight");
    EXPECT_TRUE(j["ok"].boolean);
    EXPECT_EQ(j["weight"].text, "123.45");
  }
  const Json s = ParseLine(lines[3]);
  EXPECT_TRUE(s["summary"].boolean);
  EXPECT_EQ(s["exchanges"].number, 3);
  EXPECT_EQ(s["answers"].number, 3);
  // The counter is there to read even when nothing failed, so a script need not test for its
  // presence first.
  EXPECT_EQ(s["failures"]["no-answer"].number, 0);

  // Failed exchanges count by reason, and make the exit status 1.
  sim_->SetFault(kalmir::SimFault::NoAnswer, 2);
  r = RunCli(Line({"poll", "--count", "4", "--type", "rx1219"}, 5, "100"));
  // The fault was set for two requests only: exchanges 1 and 2 go unanswered, 3 and 4 are
  // answered. Polling goes on past the failures, yet a single one is enough to make the exit code
  // 1.
  EXPECT_EQ(r.code, 1);
  lines = r.Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], "#2 weight: no answer");
  EXPECT_EQ(lines[4].rfind("poll: 4 exchanges, 2 answers, 2 failed (no answer 2), ", 0), 0u) << lines[4];
}

TEST_F(CliTest, PollEndsOnSigintSigtermAndSighupWithASummary) {
  StartSim(Rx47());
  struct Case {
    int sig;
    int code;
    bool json;
  };
  // The codes are 128 plus the signal's number, as a shell reports them: 2 gives 130, 15 gives 143
  // and 1 gives 129.
  const Case cases[] = {{SIGINT, 130, false}, {SIGINT, 130, true},   {SIGTERM, 143, false},
                        {SIGTERM, 143, true}, {SIGHUP, 129, false}, {SIGHUP, 129, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE("signal " + std::to_string(k.sig) + (k.json ? ", JSON" : ", text"));
    std::vector<std::string> args = Line({"poll"});
    if (k.json) args.push_back("--json");
    ChildProcess c = Cli(args);
    // Waiting for output makes sure the program is polling when the signal arrives. Three exchange
    // lines and the summary are why at least four lines are required below.
    ASSERT_TRUE(c.WaitForLines(3, 10s));
    c.Signal(k.sig);
    const Result r = c.Finish();
    EXPECT_EQ(r.code, k.code) << r.err;
    const auto lines = r.Lines();
    ASSERT_GE(lines.size(), 4u);
    if (k.json) {
      const Json s = ParseLine(lines.back());
      EXPECT_TRUE(s["summary"].boolean);
      // All lines but the last are exchanges. The summary must agree with that number, so an
      // exchange cut short by the signal is either printed and counted or left out of both.
      EXPECT_EQ(s["exchanges"].number, static_cast<double>(lines.size() - 1));
      EXPECT_EQ(s["answers"].number, static_cast<double>(lines.size() - 1));
    } else {
      EXPECT_EQ(lines.back().rfind("poll: " + std::to_string(lines.size() - 1) + " exchanges, ", 0), 0u)
          << lines.back();
    }
  }
}

// ---- scan ----

TEST_F(CliTest, ScanFindsTheTerminalByRateAndNetworkNumber) {
  kalmir::SimOptions o = Rx47();
  o.net = 37;
  o.line_rate = 38400;
  StartSim(o);
  // No rate is given, so the program goes through its own list. Numbers 30 to 40 are 11 tries at
  // each of the four rates before 38400, and there 30 to 37 are 8 more: 4 x 11 + 8 = 52. Without
  // --all the search stops at the first terminal found.
  Result r = RunCli({"scan", "--port", path_, "--net", "30-40", "--timeout", "30"});
  EXPECT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(r.Lines().size(), 1u) << r.out;
  EXPECT_EQ(r.Lines()[0], "found: " + path_ + " 38400 none net 37 RX-47 weight 123.45");
  // 19200, 9600, 115200 and 57600 tried in full before 38400.
  EXPECT_NE(r.err.find("1 terminal found, 52 tries"), std::string::npos) << r.err;

  // The type is changed in the running simulator, and the scan is given no --type. It has to tell
  // the two kinds apart from the answer.
  sim_->SetType(kalmir::SimType::RX1219);
  r = RunCli({"scan", "--port", path_, "--net", "35-40", "--rate", "38400", "--timeout", "30", "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(r.Lines().size(), 2u) << r.out;
  const Json f = ParseLine(r.Lines()[0]);
  EXPECT_EQ(f["command"].text, "scan");
  EXPECT_EQ(f["rate"].number, 38400);
  EXPECT_EQ(f["parity"].text, "none");
  EXPECT_EQ(f["net"].number, 37);
  EXPECT_EQ(f["type"].text, "rx1219");
  EXPECT_EQ(f["device"].text, path_);
  const Json s = ParseLine(r.Lines()[1]);
  EXPECT_TRUE(s["summary"].boolean);
  EXPECT_EQ(s["outcome"].text, "finished");
  EXPECT_EQ(s["found"].number, 1);
  // Only 35, 36 and 37 are tried; the hit on 37 ends the search before 38.
  EXPECT_EQ(s["tries"].number, 3);

  // Nobody at another rate: exit 1.
  r = RunCli({"scan", "--port", path_, "--net", "37", "--rate", "9600", "--timeout", "30"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("no terminal answered"), std::string::npos) << r.err;
}

TEST_F(CliTest, ScanWithAllParitiesAndAll) {
  // A pty keeps no parity (the kernel clears it), so the simulator answers at every parity: with
  // --all the terminal is found once for each, in the order none, even, odd.
  kalmir::SimOptions o = Rx47();
  o.net = 3;
  o.line_rate = 9600;
  StartSim(o);
  const Result r = RunCli({"scan", "--port", path_, "--net", "0-4", "--rate", "9600",
                           "--all-parities", "--all", "--timeout", "30", "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  const auto lines = r.Lines();
  // Three finds and the summary. Numbers 0 to 4 at three parities make the 15 tries checked below:
  // --all keeps the search going after a find, so 4 is tried at each parity too. One terminal
  // counts as three finds.
  ASSERT_EQ(lines.size(), 4u) << r.out;
  const char* parities[] = {"none", "even", "odd"};
  for (size_t i = 0; i < 3; ++i) {
    const Json f = ParseLine(lines[i]);
    EXPECT_EQ(f["parity"].text, parities[i]);
    EXPECT_EQ(f["net"].number, 3);
  }
  EXPECT_EQ(ParseLine(lines[3])["tries"].number, 15);
  EXPECT_EQ(ParseLine(lines[3])["found"].number, 3);
}

TEST_F(CliTest, ScanEndsOnSigintKeepingWhatWasFound) {
  kalmir::SimOptions o = Rx47();
  // A low number is found almost at once and leaves a long search to interrupt: at 50 ms for each
  // unanswered number, the 254 remaining ones take over 12 seconds.
  o.net = 1;
  StartSim(o);
  ChildProcess c =
      Cli({"scan", "--port", path_, "--rate", "19200", "--all", "--timeout", "50", "--json"});
  ASSERT_TRUE(c.WaitForLines(1, 10s));  // net 1 found; the search goes on through 255
  c.Signal(SIGINT);
  const Result r = c.Finish();
  EXPECT_EQ(r.code, 130) << r.err;
  const auto lines = r.Lines();
  // The find printed before the signal and a summary, which is written even when interrupted. A
  // full pass over 0 to 255 at this one rate would be 256 tries, so the limit below shows that the
  // search was cut short.
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(ParseLine(lines[0])["net"].number, 1);
  const Json s = ParseLine(lines[1]);
  EXPECT_EQ(s["outcome"].text, "interrupted");
  EXPECT_EQ(s["found"].number, 1);
  // It stopped where it was, not after the other 254 numbers.
  EXPECT_LT(s["tries"].number, 256) << lines[1];
}

// ---- JSON is UTF-8 ----

// Whether bytes are well-formed UTF-8, by the C library's own converter.
bool IsUtf8(const std::string& text) {
  iconv_t cd = ::iconv_open("UTF-32LE", "UTF-8");
  // A missing converter counts as "not UTF-8", so the tests that rely on this check fail instead
  // of passing unchecked.
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in = text;
  // One input byte gives at most one character of four bytes, so the output cannot run out of
  // room. The extra four keep the buffer from being empty for empty text.
  std::vector<char> out(in.size() * 4 + 4);
  char* inp = in.data();
  size_t inLeft = in.size();
  char* outp = out.data();
  size_t outLeft = out.size();
  const size_t n = ::iconv(cd, &inp, &inLeft, &outp, &outLeft);
  ::iconv_close(cd);
  // iconv returns -1 both for a bad sequence and for one cut short at the end. Nothing left over
  // then confirms that the whole text was converted.
  return n != static_cast<size_t>(-1) && inLeft == 0;
}

// ---- text for a person's terminal ----

TEST(CliText, ControlCharactersAndBadBytesAreSpelledOut) {
  const std::pair<std::string, std::string> cases[] = {
      {"весы 12.5 [Б >0<]", "весы 12.5 [Б >0<]"},  // printable text passes as it is
      {"a\x01" "b", "a\\x01b"},
      {"line\r\nnext", "line\\x0D\\x0Anext"},
      {"\x1B[2J\x1B]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},  // erase, window title
      {"tab\there", "tab\\x09here"},
      {"del\x7F", "del\\x7F"},
      {"\xC2\x9B" "31m", "\\u009B31m"},          // a C1 control (CSI) as UTF-8
      {"\xC2\x85", "\\u0085"},                    // NEL: a line break of its own
      {"a\xE2\x80\xA8" "b", "a\\u2028b"},         // line separator
      {"q\xE2\x80\xAE" "fdp.exe", "q\\u202Efdp.exe"},  // right-to-left override
      {"\xFF\xC0\xAF", "\\xFF\\xC0\\xAF"},       // bytes that are not UTF-8, each
      {"\xD0", "\\xD0"},                          // a letter cut short
      {"\xE2\x82", "\\xE2\\x82"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},     // a four-byte letter passes
      {"\xC2\xA0", "\xC2\xA0"},                   // U+00A0, just past the C1 controls
      {std::string("nul\0end", 7), "nul\\x00end"},
  };
  for (const auto& [in, expected] : cases) {
    const std::string out = cli::Printable(in);
    EXPECT_EQ(out, expected);
    // The result must be valid UTF-8 even where the input was not, since bad bytes are spelled out
    // in ASCII rather than passed on.
    EXPECT_TRUE(IsUtf8(out)) << out;
  }
}

TEST(CliText, AReasonAPortWouldNotOpenIsSaidInEnglish) {
  using TCode = TOpenReason::TCode;
  // Builds the reason for a port that is in use when the programs holding it are known. Without
  // names the same situation is the EBUSY case, which can only speak of another program.
  const auto held = [](std::vector<deviceholder::Holder> holders) {
    TOpenReason r;
    r.code = TCode::HeldBy;
    r.holders = std::move(holders);
    return r;
  };
  TOpenReason invalid;
  invalid.code = TCode::InvalidSetting;
  invalid.setting = TOpenReason::TSetting::ByteSize;
  invalid.value = 5;
  // At most three holders are named and the rest are counted, so four give three names and "and 1
  // more". An errno without wording of its own, here EMFILE, falls back to the system's text.
  const std::pair<TOpenReason, std::string> cases[] = {
      {OpenReasonOf(ENOENT), "no such device"},
      {OpenReasonOf(EBUSY), "in use by another program"},
      {OpenReasonOf(EACCES), "permission denied: add the user to the dialout group"},
      {OpenReasonOf(EIO), "the device does not respond (input/output error)"},
      {OpenReasonOf(EISDIR), "not a serial device"},
      {OpenReasonOf(EMFILE), std::strerror(EMFILE)},
      {held({{1234, "minicom"}}), "in use by minicom (PID 1234)"},
      {held({{1, "a"}, {2, "b"}, {3, "c"}}), "in use by a (PID 1), b (PID 2), c (PID 3)"},
      {held({{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}}),
       "in use by a (PID 1), b (PID 2), c (PID 3) and 1 more"},
      {invalid, "data bits: invalid value 5"},
  };
  for (const auto& [reason, text] : cases) EXPECT_EQ(cli::ReasonText(reason), text);
}

TEST(CliJson, EveryStringIsValidUtf8WithBadBytesReplaced) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  // A sequence that starts correctly and is cut short becomes one replacement: E2 82 before "a"
  // gives one. Where the second byte already rules the sequence out, each byte is replaced by
  // itself: E0 80 AF gives three. What follows a cut sequence must survive, as the euro sign does.
  const std::pair<std::string, std::string> cases[] = {
      {"весы", "весы"},
      {"весовщи\xD0", "весовщи" + r},          // a letter cut at 15 bytes
      {"a\xD0z", "a" + r + "z"},                // a lead byte without its continuation
      {"\x80\xBF", r + r},                      // continuations alone
      {"\xC0\xAF", r + r},                      // an overlong '/'
      {"\xE0\x80\xAF", r + r + r},              // an overlong '/' in three bytes
      {"\xED\xA0\x80", r + r + r},              // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},      // beyond U+10FFFF
      {"\xF5\xFF", r + r},                      // bytes never in UTF-8
      {"\xE2\x82" "a", r + "a"},                // a three-byte letter cut after two
      {"\xF0\x9F\x98" "\xE2\x82\xAC", r + "\xE2\x82\xAC"},  // cut four-byte letter, then €
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},              // a four-byte letter, whole
      {"\xEF\xBF\xBF", "\xEF\xBF\xBF"},                      // U+FFFF is well-formed
  };
  for (const auto& [in, expected] : cases) {
    const std::string json = cli::JsonString(in);
    EXPECT_TRUE(IsUtf8(json)) << json;
    // Parsing the literal back checks the quoting together with the replacement: the text a reader
    // of the JSON ends up with is what has to match.
    const auto parsed = JsonReader::Parse(json);
    ASSERT_TRUE(parsed.has_value()) << json;
    EXPECT_EQ(parsed->text, expected) << json;
  }
  // Control characters are escaped, the rest passes.
  EXPECT_EQ(cli::JsonString("a\"\\\n\x01\x7F"), "\"a\\\"\\\\\\n\\u0001\\u007f\"");
}

TEST_F(CliTest, TheNameOfAProgramHoldingThePortReachesJsonAsValidUtf8) {
  StartSim(Rx47());
  // This process holds the port under a name the kernel cuts at 15 bytes, inside its last letter.
  char before[16] = {};
  ::prctl(PR_GET_NAME, before);
  // Eight Cyrillic letters of two bytes each are 16 bytes, and the kernel keeps 15: seven whole
  // letters and half of the last. The old name was saved above and is put back after the run.
  ASSERT_EQ(::prctl(PR_SET_NAME, "весовщик"), 0);
  // Without O_CLOEXEC the child would inherit this descriptor and the lock with it. flock belongs
  // to the open file, so the program's own opening of the device is refused the lock even though
  // its parent is the holder.
  const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const Result r = RunCli(Line({"weight", "--json"}));
  ::close(fd);
  ::prctl(PR_SET_NAME, before);
  // A port held by another program counts as one that will not open, so the code is 3 and the
  // reason "port", the same as for a missing device.
  EXPECT_EQ(r.code, 3) << r.err;
  ASSERT_EQ(r.Lines().size(), 1u) << r.out;
  EXPECT_TRUE(IsUtf8(r.out)) << r.out;
  const Json j = ParseLine(r.Lines()[0]);
  EXPECT_EQ(j["reason"].text, "port");
  // The letter the kernel cut is dropped where the name is read; the reason is in English.
  EXPECT_NE(j["error"].text.find("in use by весовщи (PID " + std::to_string(::getpid()) + ")"),
            std::string::npos)
      << j["error"].text;
}

TEST_F(CliTest, AHoldersNameWithControlCharactersStaysOnItsLine) {
  StartSim(Rx47());
  char before[16] = {};
  ::prctl(PR_GET_NAME, before);
  // Eight bytes, well inside the 15 the kernel keeps, so the name arrives complete with its escape
  // sequence and line break.
  ASSERT_EQ(::prctl(PR_SET_NAME, "x\x1B[2J\r\ny"), 0);
  const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const Result r = RunCli(Line({"weight"}));
  ::close(fd);
  ::prctl(PR_SET_NAME, before);
  EXPECT_EQ(r.code, 3) << r.err;
  // Compared in full: the only line break is the one ending the message. The holder's bytes show
  // as \x1B, \x0D and \x0A, so a program's name can neither clear the screen nor begin a line of
  // its own.
  EXPECT_EQ(r.err, "quillet-cli: the port will not open: " + path_ +
                       ": in use by x\\x1B[2J\\x0D\\x0Ay (PID " + std::to_string(::getpid()) +
                       ")\n");
}

// ---- standard output that cannot be written ----

// Whether the device can be opened and locked exclusively, as the program opens a port.
bool PortIsFree(const std::string& path) {
  // A device that cannot be opened counts as not free. The lock is only tried, without waiting,
  // and closing the descriptor gives it up again, so the check leaves the port as it was.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return locked;
}

TEST_F(CliTest, PollIntoAPipeWhoseReaderHasGoneEndsAtOnceAndFreesThePort) {
  StartSim(Rx47());
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "JSON" : "text");
    std::vector<std::string> args = Line({"poll"});
    if (json) args.push_back("--json");
    ChildProcess c = Cli(args);
    ASSERT_TRUE(c.WaitForLines(1, 10s));  // `quillet-cli poll | head -1`
    c.CloseOutput();
    // This poll has no --count and would go on without end, so only the failed write can stop it.
    // The time limit turns a program that ignores the failure into a failed test instead of a
    // hanging one.
    ASSERT_TRUE(c.Wait(10s).has_value()) << "still polling after its reader has gone";
    const Result r = c.Finish();
    // 128 + 13 = 141 on Linux, with nothing on standard error: a reader that has gone is treated
    // as an ordinary end. The port must be free at once, and the second round needs it as well.
    EXPECT_EQ(r.code, 128 + SIGPIPE);  // as other tools end when their reader has gone
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(PortIsFree(path_));
  }
}

TEST_F(CliTest, AFullDiskEndsTheProgramWithItsReasonAndAStatusOfItsOwn) {
  StartSim(Rx47());
  // Covers short outputs and endless ones, with and without JSON, and also --version and --help,
  // which use no port. The two polls have no count, so they too must end because of the failed
  // write.
  const std::vector<std::vector<std::string>> cases = {
      Line({"weight"}),       Line({"weight", "--json"}), Line({"indicator"}),
      Line({"inputs"}),       Line({"outputs", "--json"}), Line({"send", "C3"}),
      Line({"poll"}),         Line({"poll", "--json"}),   {"--version"},
      {"--help"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    ChildOptions toFull;
    // Writing to /dev/full fails with ENOSPC, the error of a full disk, so the case needs no real
    // one.
    toFull.stdout_path = "/dev/full";
    ChildProcess c = Cli(args, toFull);
    ASSERT_TRUE(c.Wait(10s).has_value()) << "still running with its output lost";
    const Result r = c.Finish();
    EXPECT_EQ(r.code, 4);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    // strerror says "Unknown error" for a number it does not know, so this catches an errno lost
    // between the failed write and the message.
    EXPECT_EQ(r.err.find("Unknown error"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(PortIsFree(path_));
}

// ---- answers judged strictly ----

// A terminal of the test's own on a pseudo-terminal: each request frame is answered with the
// payload given for its command code (framed, with a right checksum), other requests not at all.
class ScriptedTerminal {
 public:
  // The thread starts while the object is being built, which is allowed only because thread_ is
  // declared last: the pty, the answers and the stop flag exist before Serve uses them. Keep that
  // order when adding members.
  explicit ScriptedTerminal(std::map<uint8_t, std::vector<uint8_t>> answers)
      : answers_(std::move(answers)), thread_([this] { Serve(); }) {}
  // The flag must be set before the join, or the join would wait forever. Serve sees it within
  // about one 20 ms poll, and the pty is destroyed only after the thread has ended.
  ~ScriptedTerminal() {
    stop_ = true;
    thread_.join();
  }
  const std::string& Path() const { return pty_.SlavePath(); }

 private:
  void Serve() {
    kalmir::RequestParser parser;
    while (!stop_) {
      pollfd p{pty_.Master(), POLLIN, 0};
      // The short wait is there so that the stop flag is looked at regularly even when no request
      // comes. A time-out and an error both simply go round again.
      if (::poll(&p, 1, 20) <= 0) continue;
      uint8_t buf[256];
      const ssize_t n = ::read(pty_.Master(), buf, sizeof buf);
      for (ssize_t i = 0; i < n; ++i) {
        kalmir::RequestParser::Frame f;
        // The parser is fed first, so every byte reaches it, and the rest is judged only once a
        // frame is complete. Bytes may arrive in any portions. A payload under two bytes has no
        // command code to look up.
        if (!parser.Feed(buf[i], &f) || !f.checksum_ok || f.payload.size() < 2) continue;
        const auto it = answers_.find(f.payload[1]);
        // The payload is sent as the test gave it, and the network number asked for is not looked
        // at. That is how a test gets an answer from the wrong terminal or to the wrong command in
        // a frame that is otherwise correct.
        if (it != answers_.end()) pty_.Write(kalmir::BuildStuffedFrame(it->second));
      }
    }
  }

  testsupport::Pty pty_;
  // Constant after construction, so the serving thread reads it without a lock. Only stop_ is
  // written while the thread runs, and it is atomic.
  const std::map<uint8_t, std::vector<uint8_t>> answers_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(CliText, WhatATerminalSentNeverDrivesTheUsersTerminal) {
  // An indicator text with an erase-screen sequence, a line break, a bell, DEL and a C1 CSI.
  const std::vector<uint8_t> indicator = {0x02, 0xC6, 'A', 0x1B, '[', '2', 'J', '\r', '\n',
                                          0x07, 0x7F, 0x9B, 'Z', 0x05};
  ScriptedTerminal terminal({{0xC6, indicator}});
  const std::vector<std::string> line = {"--port", terminal.Path(), "--net", "2",
                                         "--timeout", "100"};
  std::vector<std::string> args = line;
  args.push_back("indicator");
  Result r = RunCli(args);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "indicator: A\\x1B[2J\\x0D\\x0A\\x07\\x7F\\u009BZ  [Б >0<]\n");
  // The same text in JSON, escaped as JSON escapes it, and read back whole.
  args.push_back("--json");
  r = RunCli(args);
  EXPECT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(r.Lines().size(), 1u) << r.out;
  EXPECT_EQ(ParseLine(r.Lines()[0])["text"].text, "A\x1B[2J\r\n\x07\x7F\xC2\x9BZ");
  // Polled: one line per exchange.
  args = line;
  for (const char* a : {"poll", "--count", "2", "--type", "rx47"}) args.push_back(a);
  ScriptedTerminal both({{0xC3, {0x02, 0xC3, 0x45, 0x23, 0x01, 0x02}}, {0xC6, indicator}});
  // Element 1 is the value after --port, so the same arguments now lead to the second terminal.
  // The poll needs one that answers both the weight and the indicator, as it alternates between
  // them.
  args[1] = both.Path();
  r = RunCli(args);
  const auto lines = r.Lines();
  ASSERT_EQ(lines.size(), 3u) << r.out;  // two exchanges and the summary
  EXPECT_NE(lines[1].find("A\\x1B[2J\\x0D\\x0A"), std::string::npos) << lines[1];
  // Nothing raw may remain anywhere in the output, the summary included. The line feed is not
  // checked this way because it ends every line; the count of three lines covers it.
  EXPECT_EQ(r.out.find('\x1B'), std::string::npos);
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
}

TEST(CliStrict, AnAnswerMustBeTheOneAskedForInFull) {
  using Bytes = std::vector<uint8_t>;
  struct Case {
    std::vector<std::string> args;  // network number 2 asked
    std::map<uint8_t, Bytes> answers;
    const char* reason;  // nullptr: answered, exit 0
  };
  const Bytes weight = {0x02, 0xC3, 0x45, 0x23, 0x01, 0x02};
  const Bytes indicator = {0x02, 0xC6, '1', '2', 0x05};
  // A weight is exactly 6 bytes with decimal digits in its three value bytes, so FA or 0A is
  // refused. Inputs may have one to four modules, but an RX-1219 must not send only two. Writing
  // 81 to a one-module terminal passes because the modules not given may be absent; 00 00 81 00
  // fails because the 81 asked for in the third is not read back.
  const Case cases[] = {
      {{"weight"}, {{0xC3, weight}, {0xC6, indicator}}, nullptr},
      {{"weight"}, {{0xC3, {0x01, 0xC3, 0x45, 0x23, 0x01, 0x02}}}, "network number 1, asked 2"},
      {{"weight"}, {{0xC3, {0x02, 0xC4, 0x45, 0x23, 0x01, 0x02}}}, "command C4, asked C3"},
      {{"weight"}, {{0xC3, {0x02, 0xC3, 0x45, 0x23, 0x01}}}, "5 bytes"},
      {{"weight"}, {{0xC3, {0x02, 0xC3, 0x45, 0x23, 0x01, 0x02, 0x00}}}, "7 bytes"},
      {{"weight"}, {{0xC3, {0x02, 0xC3, 0xFA, 0xBC, 0x00, 0x07}}}, "FA BC 00"},
      {{"weight"}, {{0xC3, {0x02, 0xC3, 0x45, 0x23, 0x0A, 0x02}}}, "45 23 0A"},
      {{"indicator"}, {{0xC6, indicator}}, nullptr},
      {{"indicator"}, {{0xC6, {0x02, 0xC6}}}, "2 bytes"},
      {{"indicator"}, {{0xC6, {0x03, 0xC6, '1', 0x05}}}, "network number 3, asked 2"},
      {{"inputs"}, {{0xC4, {0x02, 0xC4, 0x01, 0x80}}}, nullptr},
      {{"inputs"}, {{0xC4, {0x02, 0xC4}}}, "no module bytes"},
      {{"inputs"}, {{0xC4, {0x02, 0xC4, 1, 2, 3, 4, 5}}}, "5 module bytes"},
      {{"inputs", "--type", "rx1219"}, {{0xC4, {0x02, 0xC4, 0x01, 0x80}}}, "2 module bytes"},
      {{"outputs"}, {{0xC5, {0x01, 0xC5, 0x00}}}, "network number 1, asked 2"},
      // A write to a terminal of one module: what was given is read back, the rest is not there.
      {{"outputs", "--set", "81"}, {{0xD0, {0x02, 0xD0}}, {0xC5, {0x02, 0xC5, 0x81}}}, nullptr},
      {{"outputs", "--set", "00", "00", "81", "00"}, {{0xD0, {0x02, 0xD0}}, {0xC5, {0x02, 0xC5, 0x00}}},
       "read back"},
      {{"outputs", "--set", "81"}, {{0xD0, {0x02, 0xD0}}, {0xC5, {0x02, 0xC5}}}, "no module bytes"},
      {{"outputs", "--set", "81"}, {{0xD0, {0x07, 0xD0}}, {0xC5, {0x02, 0xC5, 0x81}}},
       "network number 7, asked 2"},
      {{"outputs", "--set", "81"}, {{0xD0, {0x02, 0xD0, 0x81, 0, 0, 0}}, {0xC5, {0x02, 0xC5, 0x81}}},
       "6 bytes"},
      {{"send", "C3"}, {{0xC3, weight}}, nullptr},
      {{"send", "C3"}, {{0xC3, {0x01, 0xC3, 0x45, 0x23, 0x01, 0x02}}}, "network number 1, asked 2"},
      {{"send", "C3"}, {{0xC3, {0x02, 0xC4, 0x01}}}, "command C4, asked C3"},
      {{"poll", "--count", "1", "--type", "rx1219"}, {{0xC3, {0x01, 0xC3, 0x45, 0x23, 0x01, 0x02}}},
       "network number 1, asked 2"},
  };
  for (const Case& k : cases) {
    std::string shown;
    for (const auto& a : k.args) shown += a + " ";
    SCOPED_TRACE(shown + (k.reason ? k.reason : "answered"));
    // A new terminal for each case, used for the text run and then for the JSON run. Both must
    // come to the same verdict.
    ScriptedTerminal terminal(k.answers);
    for (const bool json : {false, true}) {
      std::vector<std::string> args = {"--port", terminal.Path(), "--net", "2", "--timeout", "100"};
      args.insert(args.end(), k.args.begin(), k.args.end());
      if (json) args.push_back("--json");
      const Result r = RunCli(args);
      if (k.reason == nullptr) {
        EXPECT_EQ(r.code, 0) << r.err;
        continue;
      }
      EXPECT_EQ(r.code, 1) << r.out;
      // A single request says why on standard error; poll in its line for the exchange.
      const std::string& told = k.args[0] == "poll" ? r.out : r.err;
      // Holds for the JSON run too: a single request tells its reason on standard error in either
      // form, and with --json the object's error field repeats it.
      EXPECT_NE(told.find(k.reason), std::string::npos) << told;
      if (json) {
        ASSERT_FALSE(r.Lines().empty());
        const Json j = ParseLine(r.Lines()[0]);
        EXPECT_FALSE(j["ok"].boolean) << r.out;
        EXPECT_NE(j["error"].text.find(k.reason), std::string::npos) << r.out;
      }
    }
  }
}

// ---- reasons that say what happened ----

TEST_F(CliTest, ReasonsSayWhatCameOnTheLine) {
  struct Case {
    kalmir::SimFault fault;
    int net;
    std::vector<std::string> args;
    const char* text;  // on standard error
    const char* code;  // JSON reason
  };
  // Silence, a damaged checksum and an incomplete frame must stay distinguishable. An answer cut
  // short and a line that hangs up in the middle give the same reason, broken-frame. Number 255
  // has no fault set and is still refused by weight and outputs, though send accepts such an
  // answer.
  const Case cases[] = {
      {kalmir::SimFault::Truncated, 5, {"weight"}, "broken frame", "broken-frame"},
      {kalmir::SimFault::Truncated, 5, {"inputs"}, "broken frame", "broken-frame"},
      {kalmir::SimFault::Hangup, 5, {"indicator"}, "broken frame", "broken-frame"},
      {kalmir::SimFault::None, 255, {"weight"}, "unreadable: network number 255", "unreadable"},
      {kalmir::SimFault::None, 255, {"outputs"}, "unreadable: network number 255", "unreadable"},
      {kalmir::SimFault::NoAnswer, 5, {"weight"}, "no answer", "no-answer"},
      {kalmir::SimFault::BadChecksum, 5, {"weight"}, "bad checksum", "checksum"},
  };
  for (const Case& k : cases) {
    std::string shown;
    for (const auto& a : k.args) shown += a + " ";
    SCOPED_TRACE(shown + k.text);
    kalmir::SimOptions o = Rx47();
    o.net = static_cast<uint8_t>(k.net);
    o.faults.kind = k.fault;
    // The test decides itself when the device comes back after a hang-up, by calling ReopenPty
    // between the two runs.
    o.faults.reconnect_after = 0ms;
    StartSim(o);
    Result r = RunCli(Line(k.args, k.net, "100"));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(k.text), std::string::npos) << r.err;
    std::vector<std::string> args = k.args;
    args.push_back("--json");
    if (k.fault == kalmir::SimFault::Hangup) {
      // The hang-up took the device away, and without this the JSON run would end with 3 for a
      // missing port instead of giving the reason being tested.
      ASSERT_TRUE(sim_->ReopenPty());
    }
    // Reopening may give the device another name, so the path is taken again before Line builds
    // the second run's arguments. For the other faults it is unchanged.
    path_ = sim_->SlavePath();
    r = RunCli(Line(args, k.net, "100"));
    EXPECT_EQ(r.code, 1);
    ASSERT_EQ(r.Lines().size(), 1u) << r.out;
    EXPECT_EQ(ParseLine(r.Lines()[0])["reason"].text, k.code);
  }
  // The poll's summary counts them by the same reasons.
  kalmir::SimOptions o = Rx47();
  o.faults.kind = kalmir::SimFault::Truncated;
  StartSim(o);
  const Result r = RunCli(Line({"poll", "--count", "2", "--json"}, 5, "100"));
  EXPECT_EQ(r.code, 1);
  // Two failed exchanges and the summary. The fault has no count, so it meets both requests, and
  // the counter in the summary uses the same name as the reason in each exchange's line.
  ASSERT_EQ(r.Lines().size(), 3u) << r.out;
  EXPECT_EQ(ParseLine(r.Lines()[0])["reason"].text, "broken-frame");
  EXPECT_EQ(ParseLine(r.Lines()[2])["failures"]["broken-frame"].number, 2);
}

TEST_F(CliTest, TheScanNamesAPortThatWillNotOpenOnce) {
  const std::string device = "/nonexistent/ttyQ9";
  Result r = RunCli({"scan", "--port", device, "--net", "1", "--rate", "9600"});
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find(device), std::string::npos) << r.err;
  // First and last position are equal only when the path occurs exactly once. The check before it
  // rules out the case where both are npos.
  EXPECT_EQ(r.err.find(device), r.err.rfind(device)) << r.err;
  EXPECT_EQ(r.err.find("COM1"), std::string::npos) << r.err;
  r = RunCli({"scan", "--port", device, "--net", "1", "--rate", "9600", "--json"});
  EXPECT_EQ(r.code, 3);
  // The error object stands alone: no summary follows a search that could not open its port.
  ASSERT_EQ(r.Lines().size(), 1u) << r.out;
  const Json j = ParseLine(r.Lines()[0]);
  EXPECT_EQ(j["reason"].text, "port");
  EXPECT_NE(j["error"].text.find(device), std::string::npos) << r.out;
  EXPECT_EQ(j["error"].text.find(device), j["error"].text.rfind(device)) << r.out;
  EXPECT_EQ(j["error"].text.find("COM1"), std::string::npos) << r.out;
}

TEST_F(CliTest, EveryJsonObjectNamesItsCommandAndEveryResultItsNetworkNumber) {
  kalmir::SimOptions o = Rx47();
  o.line_rate = 19200;
  StartSim(o);
  // Built after StartSim because Line copies the device's path. The list has commands that
  // succeed, time out at number 6, or find no port, so the rule is checked on error objects and
  // summaries as well as results.
  const std::vector<std::vector<std::string>> cases = {
      Line({"weight"}),
      Line({"weight"}, 6, "100"),
      Line({"indicator"}),
      Line({"inputs"}),
      Line({"outputs", "--set", "81"}),
      Line({"send", "C3"}),
      Line({"poll", "--count", "3"}),
      Line({"poll", "--count", "2"}, 6, "100"),
      {"weight", "--port", "/nonexistent/ttyQ9"},
      {"scan", "--port", path_, "--net", "4-5", "--rate", "19200", "--timeout", "50"},
      {"scan", "--port", "/nonexistent/ttyQ9", "--net", "1", "--rate", "9600"},
      {"ports"},
  };
  ::setenv("QUILLET_COM7", path_.c_str(), 1);  // "ports" lists at least this one
  // A copy of each case, since --json is added to it.
  for (auto args : cases) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    args.push_back("--json");
    const Result r = RunCli(args);
    // Status 2 would be a mistake in the test's own arguments. The check for at least one line
    // matters as well: with no output the loop below would pass without having looked at anything.
    EXPECT_TRUE(r.code == 0 || r.code == 1 || r.code == 3) << r.err;
    EXPECT_FALSE(r.Lines().empty()) << "no line to check: " << r.err;
    for (const auto& line : r.Lines()) {
      const Json j = ParseLine(line);
      EXPECT_TRUE(j.Has("command")) << line;
      // An object with "ok" reports on a request and must say which network number it was for,
      // also when it failed. Objects without it, such as a listed port, need only name their
      // command.
      if (j.Has("ok")) {
        EXPECT_TRUE(j.Has("net")) << line;
      }
    }
  }
  ::unsetenv("QUILLET_COM7");
}

}  // namespace

// quillet-cli monitor as a script runs it, on the simulated terminal's listening posts while
// another quillet-cli is the master: the exchanges heard (JSON), the summary, the exit status,
// the RS-232 tap's two ports, the proof that it writes nothing, and its capture read back by
// tshark through our dissector; and the dissector on a capture of every kind of frame.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "monitor/Pcap.h"
#include "protocol/Frames.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MiniJson.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"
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

// Puts the program's path in front, so callers pass only the arguments. The child runs from here
// on, before Finish is called; the monitor tests need that to ask while it listens.
ChildProcess Cli(std::vector<std::string> args) {
  args.insert(args.begin(), QUILLET_CLI_PROGRAM);
  return ChildProcess(std::move(args));
}

// A line that is not JSON is recorded as a failure but does not end the test: the caller gets an
// empty Json and its own checks then fail as well.
Json ParseLine(const std::string& line) {
  const auto v = JsonReader::Parse(line);
  EXPECT_TRUE(v.has_value()) << "not JSON: " << line;
  return v.value_or(Json{});
}

// The capture through tshark and the dissector: one line per packet, the fields tab-separated.
std::vector<std::string> Dissected(const std::string& pcap) {
  // tshark prints the fields in the order of the -e options and leaves a column empty when a
  // packet lacks that field, so the expected strings below depend on this order.
  Result r = ChildProcess({QUILLET_TSHARK, "-X", "lua_script:" QUILLET_DISSECTOR, "-r", pcap, "-T",
                           "fields", "-e", "kalmir.direction", "-e", "kalmir.net", "-e",
                           "kalmir.code", "-e", "kalmir.checksum.status", "-e", "kalmir.weight"})
                 .Finish();
  EXPECT_EQ(r.code, 0) << r.err;
  return r.Lines();
}

// Each test gets its own simulated line with terminals at numbers 1 and 5. Number 7 is left
// without a terminal, and the tests use it for a request that gets no answer.
class MonitorCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kalmir::SimOptions o;
    o.net = 1;
    o.type = kalmir::SimType::RX1219;
    kalmir::SimTerminal five;
    five.net = 5;
    five.type = kalmir::SimType::RX1219;
    // The value is an integer with the decimal point set apart: 125 with one decimal is read as
    // 12.5. Number 1 gets no weight here, so the 123.45 expected of it is the simulator's default.
    five.weight.value = 125;
    five.weight.decimals = 1;
    o.others.push_back(five);
    o.tap_path = dir_.path + "/tap";
    o.tap_requests_path = dir_.path + "/tap-requests";
    o.tap_answers_path = dir_.path + "/tap-answers";
    sim_ = std::make_unique<kalmir::KalmirSim>(o);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
  }

  // Waits until the monitor says it listens (its ports are open).
  static void Listening(ChildProcess& mon) {
    // Tests call this before the first Ask, so that the port is open when the first request goes
    // out. The assertion's failure returns from this helper only, not from the test that called
    // it.
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return mon.Err().find("listening on") != std::string::npos; }, 10s))
        << mon.Err();
  }

  // The master: one weight request to net (an RX-12/19 asks nothing else), as its own process.
  void Ask(int net) const {
    // Finish waits for the master to end, so the requests of successive calls never overlap and
    // the monitor hears them in the order of the calls.
    const Result r = Cli({"weight", "--port", sim_->SlavePath(), "--net", std::to_string(net),
                          "--type", "rx1219", "--timeout", "100"})
                         .Finish();
    // Nothing answers at number 7, so there the master must end with status 1; any other number
    // used here must give 0.
    EXPECT_EQ(r.code, net == 7 ? 1 : 0) << r.err;
  }

  // Declared before sim_ and so destroyed after it: the folder holding the tap paths is still
  // there while the simulator goes.
  testsupport::TempDir dir_{"quillet-monitor"};
  std::unique_ptr<kalmir::KalmirSim> sim_;
};

TEST_F(MonitorCliTest, HearsAnotherMasterWritesNothingAndItsCaptureIsDissected) {
  const std::string pcap = dir_.path + "/line.pcap";
  // With --count 6 the monitor ends by itself, so the test needs no signal to stop it.
  ChildProcess mon = Cli({"monitor", "--port", dir_.path + "/tap", "--timeout", "100", "--json",
                          "--count", "6", "--pcap", pcap});
  Listening(mon);
  // Nine requests go out and the monitor counts six: two rounds of 1, 5, 7. The third round is
  // beyond the count, which is why the summary checked below has 2 requests for a number, not 3.
  for (int round = 0; round < 3; ++round) {
    for (const int net : {1, 5, 7}) Ask(net);
  }
  const Result r = mon.Finish(20s);
  EXPECT_EQ(r.code, 0) << r.err;
  const auto lines = r.Lines();
  ASSERT_EQ(lines.size(), 6u + 4u) << r.out;  // six exchanges, three numbers and the total

  struct Expect {
    double net;
    const char* outcome;
    const char* weight;  // nullptr: none
  };
  const Expect kRound[] = {
      {1, "answer", "123.45"}, {5, "answer", "12.5"}, {7, "no-answer", nullptr}};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(lines[i]);
    const Json j = ParseLine(lines[i]);
    const Expect& e = kRound[i % 3];
    EXPECT_EQ(j["command"].text, "monitor");
    EXPECT_EQ(j["net"].number, e.net);
    EXPECT_EQ(j["code"].text, "C3");
    EXPECT_EQ(j["outcome"].text, e.outcome);
    // rfind with position 0 can match only at the start, so this is a prefix test: lead byte,
    // network number and code are fixed, and the rest of the frame is left open.
    EXPECT_EQ(j["request"].text.rfind(e.net == 1   ? "FF 01 C3"
                                      : e.net == 5 ? "FF 05 C3"
                                                   : "FF 07 C3",
                                      0),
              0u);
    // The weight, the answer's bytes and the response time stand or fall together: all three with
    // an answer, none without one.
    if (e.weight != nullptr) {
      EXPECT_EQ(j["weight"].text, e.weight);
      EXPECT_EQ(j["answer"].type, Json::Type::String);
      EXPECT_EQ(j["response_ms"].type, Json::Type::Number);
    } else {
      EXPECT_EQ(j["weight"].type, Json::Type::Null);  // absent
      EXPECT_EQ(j["answer"].type, Json::Type::Null);
      EXPECT_EQ(j["response_ms"].type, Json::Type::Null);
    }
  }
  const Json one = ParseLine(lines[6]);
  EXPECT_TRUE(one["summary"].boolean);
  EXPECT_EQ(one["net"].number, 1);
  EXPECT_EQ(one["requests"].number, 2);
  EXPECT_EQ(one["answers"].number, 2);
  EXPECT_EQ(one["weight"].text, "123.45");
  const Json seven = ParseLine(lines[8]);
  EXPECT_EQ(seven["net"].number, 7);
  EXPECT_EQ(seven["failed"].number, 2);
  EXPECT_EQ(seven["failures"]["no-answer"].number, 2);

  // Not a byte came from the listener's side; a byte written there would have been counted.
  EXPECT_EQ(sim_->Counters().tap_written, 0u);
  // Opens the same path the monitor listened on, which is free now that it has ended. O_NOCTTY
  // keeps the terminal device from becoming the test's controlling terminal. The zero above has to
  // be checked first, because this write raises the counter to 3.
  const int fd = ::open((dir_.path + "/tap").c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "\x01\x02\x03", 3), 3);
  // The simulator counts the bytes in its own time after write returns, so the counter is polled,
  // not read once.
  EXPECT_TRUE(testsupport::WaitFor([&] { return sim_->Counters().tap_written == 3; }, 5s));
  ::close(fd);

  // The capture: each frame with its direction, read by tshark through the dissector.
  const auto packets = Dissected(pcap);
  // The first round makes five frames: request and answer for 1, the same for 5, and a lone
  // request for 7. The size check also keeps begin() + 5 within the vector.
  ASSERT_GE(packets.size(), 5u);
  const std::vector<std::string> first(packets.begin(), packets.begin() + 5);
  // Columns: direction (0 to the terminal, 1 to the master), network number, code, checksum status
  // (1 is good) and weight. A request carries no weight, so its row ends in a tab.
  const std::vector<std::string> expected = {"0\t1\t0xc3\t1\t", "1\t1\t0xc3\t1\t123.45",
                                             "0\t5\t0xc3\t1\t", "1\t5\t0xc3\t1\t12.5",
                                             "0\t7\t0xc3\t1\t"};
  EXPECT_EQ(first, expected);
}

TEST_F(MonitorCliTest, TapsTwoAdaptersOfAnRs232Line) {
  // Requests and answers arrive on separate ports here, so the monitor has to pair an answer from
  // one with a request from the other to report the outcome "answer".
  ChildProcess mon = Cli({"monitor", "--port", dir_.path + "/tap-requests", "--port2",
                          dir_.path + "/tap-answers", "--json", "--count", "2"});
  Listening(mon);
  Ask(1);
  Ask(5);
  const Result r = mon.Finish(20s);
  EXPECT_EQ(r.code, 0) << r.err;
  const auto lines = r.Lines();
  ASSERT_GE(lines.size(), 2u) << r.out;
  EXPECT_EQ(ParseLine(lines[0])["net"].number, 1);
  EXPECT_EQ(ParseLine(lines[0])["outcome"].text, "answer");
  EXPECT_EQ(ParseLine(lines[1])["net"].number, 5);
  EXPECT_EQ(ParseLine(lines[1])["weight"].text, "12.5");
  EXPECT_EQ(sim_->Counters().tap_written, 0u);
}

TEST_F(MonitorCliTest, ExitStatusAndSummaryWhenNothingIsHeardOrOnASignal) {
  {
    SCOPED_TRACE("nothing heard");
    // No master runs in this case, so only --seconds ends the monitor. Hearing no exchange gives
    // status 1, distinct from the 3 for a port that cannot be opened.
    const Result r = Cli({"monitor", "--port", dir_.path + "/tap", "--seconds", "1"}).Finish(20s);
    EXPECT_EQ(r.code, 1) << r.err;
    ASSERT_FALSE(r.Lines().empty());
    // Only the start is compared, since the time listened follows it and varies.
    EXPECT_EQ(r.Lines().back().rfind("monitor: 0 exchanges, 0 frames heard in ", 0), 0u) << r.out;
  }
  {
    SCOPED_TRACE("SIGTERM: the summary, and the capture complete");
    const std::string pcap = dir_.path + "/stopped.pcap";
    ChildProcess mon = Cli({"monitor", "--port", dir_.path + "/tap", "--pcap", pcap});
    Listening(mon);
    Ask(1);
    // The signal must wait for the exchange's line; sent earlier, it could stop the monitor before
    // the answer was heard, and the counts below would differ.
    ASSERT_TRUE(mon.WaitForLines(1, 10s));
    mon.Signal(SIGTERM);
    const Result r = mon.Finish(20s);
    // 128 + 15, the status a shell gives for a program ended by SIGTERM.
    EXPECT_EQ(r.code, 143) << r.err;
    const auto lines = r.Lines();
    ASSERT_GE(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0].rfind("#0 net 1 C3: answer, ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("net 1: 1 requests, 1 answers, 0 failed", 0), 0u) << lines[1];
    // One request and one answer, both readable although the monitor was stopped by a signal.
    EXPECT_EQ(Dissected(pcap).size(), 2u);
  }
  {
    SCOPED_TRACE("no such port");
    const Result r = Cli({"monitor", "--port", dir_.path + "/none"}).Finish(20s);
    EXPECT_EQ(r.code, 3) << r.err;
  }
}

TEST(MonitorDissector, ReadsEveryFieldOfEitherFraming) {
  using Bytes = std::vector<uint8_t>;
  testsupport::TempDir dir("quillet-dissector");
  const std::string pcap = dir.path + "/fields.pcap";
  Bytes bad = kalmir::BuildStuffedFrame(Bytes{0x01, 0xC3, 0, 0, 0, 0});
  // XOR with a non-zero value is certain to change the byte. The number and code stay readable, so
  // the dissector must still show them, with checksum status 0 and no weight.
  bad[bad.size() - 3] ^= 0x5A;
  struct Packet {
    monitor::TDirection direction;
    Bytes wire;
  };
  // The order matches the expected rows below. Weight digits are packed in pairs, lowest pair
  // first: 45 23 01 reads 012345, and A2 is 1010 0010, which gives two decimals, bit 5 and the
  // sign, so -123.45.
  const Packet packets[] = {
      {monitor::TDirection::ToTerminal, kalmir::BuildStuffedFrame(Bytes{0x05, 0xC4})},
      {monitor::TDirection::ToMaster, kalmir::BuildStuffedFrame(Bytes{0x05, 0xC4, 0x81, 0x00})},
      // -123.45: two decimals, bit 5 and the sign set.
      {monitor::TDirection::ToMaster,
       kalmir::BuildStuffedFrame(Bytes{0x01, 0xC3, 0x45, 0x23, 0x01, 0xA2})},
      {monitor::TDirection::ToMaster, bad},
      {monitor::TDirection::ToTerminal, kalmir::BuildLinkedFrame(Bytes{0xFF, 0xC3})},
      {monitor::TDirection::ToMaster,
       kalmir::BuildLinkedFrame(Bytes{0x02, 0xC3, 0x50, 0x07, 0x00, 0x01})},  // 75.0
      {monitor::TDirection::ToTerminal, kalmir::BuildStuffedFrame(Bytes{0xFF, 0xC3})},
  };
  {
    monitor::TPcapWriter w(pcap);
    ASSERT_TRUE(w.Open()) << w.Error();
    int64_t us = 1700000000000000;
    for (const Packet& p : packets) {
      monitor::TFrame f;
      // The time is advanced before it is used, so the packets are one millisecond apart and in
      // rising order.
      f.time = std::chrono::microseconds(us += 1000);
      f.direction = p.direction;
      f.wire = p.wire;
      ASSERT_TRUE(w.Write(f));
    }
    // Closed before tshark opens the file, and checked, so that an error in finishing the capture
    // shows here and not as a missing packet.
    ASSERT_TRUE(w.Close()) << w.Error();
  }
  const Result r = ChildProcess({QUILLET_TSHARK,
                                 "-X",
                                 "lua_script:" QUILLET_DISSECTOR,
                                 "-r",
                                 pcap,
                                 "-T",
                                 "fields",
                                 "-e",
                                 "kalmir.direction",
                                 "-e",
                                 "kalmir.framing",
                                 "-e",
                                 "kalmir.net",
                                 "-e",
                                 "kalmir.code",
                                 "-e",
                                 "kalmir.checksum.status",
                                 "-e",
                                 "kalmir.weight",
                                 "-e",
                                 "kalmir.status.decimals",
                                 "-e",
                                 "kalmir.status.bit5",
                                 "-e",
                                 "kalmir.status.negative",
                                 "-e",
                                 "kalmir.module"})
                       .Finish();
  ASSERT_EQ(r.code, 0) << r.err;
  // Ten columns in the order of the options above. A field found twice in a packet is joined by a
  // comma, as in 0x81,0x00, and 75.0 is printed as 75. The damaged frame leaves the weight and
  // status columns empty.
  const std::vector<std::string> expected = {
      "0\tstuffed\t5\t0xc4\t1\t\t\t\t\t",           "1\tstuffed\t5\t0xc4\t1\t\t\t\t\t0x81,0x00",
      "1\tstuffed\t1\t0xc3\t1\t-123.45\t2\t1\t1\t", "1\tstuffed\t1\t0xc3\t0\t\t\t\t\t",
      "0\tlinked\t255\t0xc3\t1\t\t\t\t\t",          "1\tlinked\t2\t0xc3\t1\t75\t1\t0\t0\t",
      "0\tstuffed\t255\t0xc3\t1\t\t\t\t\t",
  };
  EXPECT_EQ(r.Lines(), expected);
}

TEST(MonitorCliUsage, OptionsBelongToMonitor) {
  const Result help = Cli({"--help"}).Finish();
  for (const char* word : {"monitor", "--pcap", "--port2"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  const std::vector<std::vector<std::string>> misuse = {
      {"weight", "--pcap", "x.pcap"},
      {"poll", "--port2", "COM3"},
      {"monitor", "--port2", "ttyUSB1"},  // neither a COM name nor a path
      {"monitor", "--pcap"},
      {"scan", "--seconds", "5"},
  };
  // The failure message prints args[1], so a new row needs at least two arguments.
  for (const auto& args : misuse) {
    const Result r = Cli(args).Finish();
    EXPECT_EQ(r.code, 2) << args[0] << " " << args[1] << ": " << r.err;
  }
}

}  // namespace

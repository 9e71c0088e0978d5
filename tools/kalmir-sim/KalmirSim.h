#pragma once
// KalmirSim: one simulated Kalmir terminal, or several on one line, on a pseudo-terminal.
//
// The simulator opens a pty, keeps its own fd on the slave side open for its whole life (so the
// program under test may close and reopen the port without the far end hanging up), and answers
// the stuffed request frames addressed to its network number on a thread of its own:
//
//   0xC3 weight            answer: net, C3, 3 bytes packed BCD (low byte first), status byte
//   0xC6 indicator (RX-47) answer: net, C6, indicator characters..., lamp byte
//   0xC4 inputs            answer: net, C4, one byte per module
//   0xC5 output read-back  answer: net, C5, one byte per module
//   0xD0 output write      request: any first byte, D0, module bytes...; answer: net, D0
//
// Faults can be switched on at any time: no answer, bad checksum, truncated frame, garbage before
// the frame, a delay, an answer in pieces, a flood of bytes, and a hang-up (the pty is closed as
// if the cable were pulled; a new one is opened after a while and the link moved to it).
//
// Several terminals may share the line (SimOptions::others), as on an RS-485 bus: each answers
// its own number with its own type and weight and keeps its own outputs; a number nobody has
// gets silence. With SimOptions::echo the line also hears itself, as a two-wire RS-485 adapter
// does: every byte the program sends comes back to it, before the answer.
//
// After a hang-up the new pty has a new /dev/pts path: a program that must find the terminal
// again (a soak test, say) opens the link (SimOptions::link_path), which follows the pty.
//
// Every public member is thread-safe: a test may change options, read counters and wait from
// any thread while the simulator answers. Nothing here calls back into the caller.
//
// Typical use in a test:
//
//   kalmir::SimOptions o;
//   o.net = 5;
//   o.weight.value = 12345;  // 123.45
//   kalmir::KalmirSim sim(o);
//   std::string error;
//   ASSERT_TRUE(sim.Start(&error)) << error;
//   setenv("QUILLET_COM2", sim.SlavePath().c_str(), 1);
//   ... open COM2 and poll ...
//   ASSERT_TRUE(sim.WaitForRequests(3, std::chrono::seconds(5)));
//   EXPECT_EQ(sim.Counters().answers, 3u);

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kalmir {

enum class SimType : uint8_t {
  RX47,    // answers C3, C6, C4, C5, D0; reports SimIo::modules module bytes
  RX1219,  // answers C3, C4, C5, D0 (no C6); always reports one module byte
};

// What the simulator does to an answer. None is a plain, valid answer.
enum class SimFault : uint8_t {
  None,
  NoAnswer,       // nothing is sent
  BadChecksum,    // a complete frame whose checksum byte is wrong
  Truncated,      // the first part of the frame only, no end marker
  GarbageBefore,  // some bytes without a start marker, then the valid frame
  Delay,          // the valid frame after SimFaults::delay (on top of answer_delay)
  Split,          // the valid frame in SimFaults::split_pieces pieces, split_gap apart
  Flood,          // instead of the answer: a start marker and flood_bytes - 1 bytes, no end
  Hangup,         // half the answer, then the pty is closed (a pulled cable)
};
inline constexpr size_t kSimFaultCount = 9;

// Name of a fault as the command line spells it ("none", "no-answer", "bad-crc", "truncated",
// "garbage", "delay", "split", "flood", "hangup"), and back.
const char* SimFaultName(SimFault fault);
std::optional<SimFault> ParseSimFault(std::string_view name);
// True when a terminal that suffers this fault still sends a complete valid frame.
bool SimFaultKeepsAnswer(SimFault fault);

struct SimWeight {
  // The weight in steps of the last decimal place: 12345 with 2 decimals is 123.45. A negative
  // value sets the sign bit. Six BCD digits: the magnitude is clamped to 999999.
  int32_t value = 12345;
  uint8_t decimals = 2;  // 0..7 (bits 0-2 of the status byte)
  // Further status bits, sent as given (bits 0-2 and 7 are taken from decimals and sign). The
  // RX-12/19 lamps: "С" is lit while 0x10 is clear; 0x20 set lights "Н", clear lights "Б".
  uint8_t flags = 0;
  // When set, answer bytes 2..5 exactly as given: three BCD bytes (low byte first) and the status
  // byte. value, decimals, flags and ramp are then not used. Halves above 9 are sent as they are.
  std::optional<std::array<uint8_t, 4>> raw;
  // When set, the weight moves from 0 to value and back to 0 once every ramp_period, so that a
  // display visibly changes.
  bool ramp = false;
  std::chrono::milliseconds ramp_period{10000};
};

struct SimIndicator {
  // The characters of the terminal's own indicator (RX-47). Unset: the weight as the terminal
  // shows it, e.g. "123.45".
  std::optional<std::string> text;
  // bit 0 ">0<", bit 1 "Н", bit 2 "Б", bit 3 "С".
  uint8_t lamps = 0x04;
};

enum class SimInputPattern : uint8_t {
  Fixed,  // SimIo::inputs as given
  Walk,   // one set bit walks over the inputs of all modules, module 1 input 1 first
  Count,  // every module byte counts up by one per step
};

struct SimIo {
  // Module bytes an RX-47 reports (1..4 on a real terminal; 0..16 accepted, so that tests can
  // check how a window copes with answers outside that range). RX-12/19 always reports one.
  int modules = 4;
  // Input bytes, module 1 first; missing bytes are 0. With Walk and Count, the starting state.
  std::vector<uint8_t> inputs;
  SimInputPattern pattern = SimInputPattern::Fixed;
  // How often a changing pattern steps: 0 steps once per input answer, else by the clock.
  std::chrono::milliseconds input_period{0};
  // Output bytes the terminal holds at Start (missing bytes are 0). An output write changes
  // them afterwards; see KalmirSim::Outputs and SetOutputs.
  std::vector<uint8_t> outputs;
};

struct SimFaults {
  SimFault kind = SimFault::None;
  // When not empty, faulted requests take these kinds in turn (kind is then not used).
  std::vector<SimFault> cycle;
  // Fault every Nth request that would be answered (1: each one, 0: none); counted from Start
  // and from every SetFaults/SetFault (and SetOptions that changes kind, cycle or every).
  uint32_t every = 1;
  // When not empty, only requests with one of these commands are faulted and counted for every.
  std::vector<uint8_t> commands;
  std::chrono::milliseconds delay{1000};    // Delay
  uint32_t garbage_bytes = 8;               // GarbageBefore
  uint32_t split_pieces = 3;                // Split (at least 2)
  std::chrono::milliseconds split_gap{20};  // Split
  uint32_t flood_bytes = 1024;              // Flood
  // Hangup: a new pty is opened after this time (and the link moved to it); 0: stays closed
  // until ReopenPty.
  std::chrono::milliseconds reconnect_after{500};
};

// A further terminal on the same line: its own number, type and weight. Indicator, I/O, faults
// and timing are those of SimOptions; the outputs it holds are its own.
struct SimTerminal {
  uint8_t net = 2;
  SimType type = SimType::RX47;
  SimWeight weight;
};

struct SimOptions {
  // The first terminal's network number: requests for numbers no terminal has get no answer.
  // An output write (0xD0) goes to the terminal with its first byte as number, else to this one.
  uint8_t net = 1;
  SimType type = SimType::RX47;
  // Further terminals on the line (numbers differ from net and from each other).
  std::vector<SimTerminal> others;
  // The line hears itself: every byte received is written back as it arrives, so the program
  // reads its own request in full before the answer.
  bool echo = false;
  // Faults of that echo (tests): each request's echo comes back with its third byte changed, as
  // a collision on the bus gives it; or in two writes 20 ms apart, so it is read in pieces.
  bool echo_garbled = false;
  bool echo_split = false;
  // The line rate of the terminal. When set, a request is answered only while the program's side
  // of the line is set to this rate (read from the pty's termios at each request), as a real
  // terminal hears only garbage at another rate; 0 answers at every rate. (A pty keeps the rate
  // it is given but not the parity: the kernel clears PARENB on a pty, so parity is not
  // simulated.)
  uint32_t line_rate = 0;
  SimWeight weight;
  SimIndicator indicator;
  SimIo io;
  SimFaults faults;
  std::chrono::milliseconds answer_delay{0};  // before every answer
  // Used by Start only:
  std::string link_path;     // when not empty: a symlink to the slave, replaced if it exists
  std::string capture_path;  // when not empty: every request frame, one line each; "-": stdout
  // Listening posts (each a pty of its own, reached by a symbolic link at the path given): the
  // bus as a listener on it hears it, requests and answers in line order; and an RS-232 tap's
  // two adapters, the requests alone and the answers alone. The echo of an echoing line is not
  // on them (it is the program's adapter hearing itself). What a listener writes to one is
  // counted (SimCounters::tap_written), never passed on.
  std::string tap_path;
  std::string tap_requests_path;
  std::string tap_answers_path;
  size_t keep_exchanges = 100000;  // records kept for Exchanges(); older ones are dropped
};

// One request frame received and what was done about it.
struct SimExchange {
  uint64_t seq = 0;  // number of the frame since Start, from 0
  std::chrono::system_clock::time_point time;  // when its end marker arrived
  std::vector<uint8_t> frame;    // as received, start marker to end marker
  std::vector<uint8_t> payload;  // unstuffed, checksum removed
  bool checksum_ok = false;
  bool line_ok = true;   // the line was set to the terminal's rate (when given)
  bool for_us = false;   // a request a terminal answers (its net or 0xD0, known command)
  uint8_t net = 0;       // when for_us: the number of the terminal that answers it
  bool handled = false;  // the reply is over; the fields below are final
  SimFault fault = SimFault::None;  // the fault given to this request
  bool answered = false;  // a complete valid answer frame was written
  std::vector<uint8_t> reply;  // every byte written in reply (empty: nothing)
};

// The light view of a received frame (what the capture file holds).
struct CapturedFrame {
  std::chrono::system_clock::time_point time;
  std::vector<uint8_t> bytes;
};

struct SimCounters {
  uint64_t frames = 0;      // request frames received (any net, any checksum)
  uint64_t bad_frames = 0;  // of which the checksum failed (never answered)
  uint64_t wrong_line = 0;  // of which came while the line had another rate
  uint64_t requests = 0;    // frames this terminal answers (for_us)
  uint64_t handled = 0;     // of those, the ones whose reply is over
  uint64_t answers = 0;     // complete valid answer frames written
  // Requests per fault given (index: SimFault); faulted[None] counts the requests answered plainly.
  std::array<uint64_t, kSimFaultCount> faulted{};
  uint64_t stray_bytes = 0;  // bytes outside any frame
  uint64_t echoed = 0;       // bytes written back as the line's echo
  uint64_t hangups = 0;      // times the pty was closed (fault or ClosePty)
  uint64_t tap_written = 0;  // bytes a listener wrote to a listening post
  uint64_t tap_dropped = 0;  // bytes a listening post could not take (nobody reading it)
  uint64_t Faulted(SimFault f) const { return faulted[static_cast<size_t>(f)]; }
};

class KalmirSim {
 public:
  explicit KalmirSim(SimOptions options = {});
  ~KalmirSim();  // stops
  KalmirSim(const KalmirSim&) = delete;
  KalmirSim& operator=(const KalmirSim&) = delete;

  // Opens the pty, makes the link, opens the capture and starts answering. False with a reason
  // when something failed (nothing is left behind then).
  bool Start(std::string* error = nullptr);
  // Stops answering, closes the pty and the capture, and removes the link if it still points to
  // the slave. Safe to call more than once.
  void Stop();
  bool Running() const;

  // The real slave device (/dev/pts/N; empty while the pty is closed) and the link as given.
  std::string SlavePath() const;
  std::string LinkPath() const;
  // The path a program should open: the link when there is one, else the slave.
  std::string DevicePath() const;

  // Options at run time. Link and capture path changes take effect at the next Start only.
  SimOptions Options() const;
  void SetOptions(const SimOptions& options);
  // SetNet, SetType, SetWeight and SetWeightRaw concern the first terminal (SimOptions::net);
  // SetOptions changes the others.
  void SetNet(uint8_t net);
  void SetType(SimType type);
  void SetWeight(int32_t value, uint8_t decimals, uint8_t flags = 0);
  void SetWeightRaw(std::array<uint8_t, 4> bytes);  // BCD low, mid, high, status byte
  void SetIndicator(std::string text, uint8_t lamps);
  void SetModules(int modules);
  void SetInputs(std::vector<uint8_t> inputs);  // switches the pattern to Fixed
  void SetFaults(const SimFaults& faults);      // restarts the "every Nth" count
  void SetFault(SimFault kind, uint32_t every = 1);
  void ClearFaults() { SetFault(SimFault::None); }
  void SetAnswerDelay(std::chrono::milliseconds delay);
  void SetEcho(bool echo);

  // The output bytes the terminal holds (one per reported module), as the last output write
  // left them: the first terminal's, or those of the terminal with this number (empty when no
  // terminal has it).
  std::vector<uint8_t> Outputs() const;
  std::vector<uint8_t> Outputs(uint8_t net) const;
  void SetOutputs(std::vector<uint8_t> outputs);  // the first terminal's

  // A pulled cable: closes the pty (master and the simulator's slave fd), ending the exchange in
  // progress. The link stays and points nowhere until ReopenPty, which opens a new pty and moves
  // the link to it (ReopenPty does nothing while a pty is open). Both return once done.
  void ClosePty();
  bool ReopenPty(std::string* error = nullptr);
  bool PtyOpen() const;

  SimCounters Counters() const;
  std::vector<SimExchange> Exchanges() const;
  std::vector<CapturedFrame> Captured() const;
  // Forgets the records and zeroes the counters (not the outputs).
  void ResetRecords();

  // Waits until at least n requests for this terminal have been handled (counted from Start or
  // ResetRecords), or the timeout passed. Returns whether they were.
  bool WaitForRequests(uint64_t n, std::chrono::milliseconds timeout) const;
  // Waits until at least n request frames of any kind have been received.
  bool WaitForFrames(uint64_t n, std::chrono::milliseconds timeout) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// ---- Pure helpers (also used by the command line and the tests) ----

// Answer bytes 2..5 for a weight: BCD of |value| (clamped to 999999), low byte first, then the
// status byte: decimals in bits 0-2, flags, sign in bit 7.
std::array<uint8_t, 4> EncodeWeight(int32_t value, uint8_t decimals, uint8_t flags);
// "123.45" -> 12345 and 2; "-0.005" -> -5 and 3; at most six significant digits and 7 decimals.
bool ParseWeightText(std::string_view text, int32_t* value, uint8_t* decimals);
// The weight as a terminal's indicator shows it: 12345, 2 -> "123.45"; -5, 3 -> "-0.005".
std::string WeightText(int32_t value, uint8_t decimals);
// "45 23 01 02", "45230102", "0x45,0x23" -> bytes; false on anything else.
bool ParseHexBytes(std::string_view text, std::vector<uint8_t>* out);
std::string HexBytes(std::span<const uint8_t> bytes);  // "FF 05 C3 EF FF FF"

// The terminal's side of the stuffed frame: finds request frames in the byte stream.
// A frame is FF, payload with FF as FF FE, checksum, FF FF. Repeated start markers count as one;
// FF followed by a byte other than FE or FF inside a frame starts a new frame.
class RequestParser {
 public:
  static constexpr size_t kMaxFrame = 512;  // longer frames are dropped

  struct Frame {
    std::vector<uint8_t> raw;      // start marker to end marker
    std::vector<uint8_t> payload;  // unstuffed, checksum removed
    bool checksum_ok = false;
  };

  // Feeds one byte; returns true when it completed a frame, which is then in *frame.
  bool Feed(uint8_t b, Frame* frame);
  // Bytes dropped outside frames since construction.
  uint64_t StrayBytes() const { return stray_; }
  void Reset();

 private:
  enum class State : uint8_t { Idle, Start, StartFF, Body, BodyFF };
  State state_ = State::Idle;
  std::vector<uint8_t> raw_;
  std::vector<uint8_t> data_;  // unstuffed payload + checksum
  uint64_t stray_ = 0;
};

// The stuffed frame of this payload with a wrong checksum byte (never 0xFF), as the BadChecksum
// fault sends it.
std::vector<uint8_t> BuildBadChecksumFrame(std::span<const uint8_t> payload);

}  // namespace kalmir

#pragma once
// The simulator engine's private parts: its state (KalmirSim::Impl) and helpers its files share.
//
// Threads: the engine thread alone touches the pty fds, the parser and the capture file while
// it runs. Everything the caller may read or change (options, outputs, records, counters,
// commands) lives under one mutex. Commands that must act on the fds (close, reopen, stop) are
// posted under the mutex and signalled through an eventfd, which also cuts short every wait of
// the engine (answer delays, split gaps, a blocked write).
//
// The engine's jobs, one file each: SimPty.cpp (pty life: open, close, reopen, the link, the
// thread that reads the pty and writes to it), SimAnswers.cpp (each request recorded and its
// answer built), SimFaults.cpp (how each fault spoils an answer); KalmirSim.cpp is the public face.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "tools/kalmir-sim/KalmirSim.h"

namespace kalmir {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kMaxModules = 16;

inline std::string ErrnoText(const char* what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

// Points path at target by a link made beside it and renamed over it (SimPty.cpp).
bool PublishLinkAt(const std::string& path, const std::string& target, std::string* error);

inline void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

inline int ModuleCount(const SimOptions& o) {
  if (o.type == SimType::RX1219) return 1;
  return std::clamp(o.io.modules, 0, kMaxModules);
}

// The options as one terminal of the line sees them: index 0 is the first terminal
// (SimOptions::net), index i the (i-1)th of SimOptions::others.
inline SimOptions TerminalView(const SimOptions& o, size_t index) {
  SimOptions v = o;
  if (index > 0 && index <= o.others.size()) {
    const SimTerminal& t = o.others[index - 1];
    v.net = t.net;
    v.type = t.type;
    v.weight = t.weight;
  }
  v.others.clear();
  return v;
}

inline uint8_t TerminalNet(const SimOptions& o, size_t index) {
  return index == 0 ? o.net : o.others[index - 1].net;
}

// What each terminal of the line keeps between requests.
struct SimTerminalState {
  std::vector<uint8_t> outputs;
  uint64_t input_steps = 0;
};

struct KalmirSim::Impl {
  // ---- Shared with callers, under mu ----
  std::mutex life_mu;  // Start and Stop, one at a time
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  SimOptions opt;
  bool running = false;
  std::string slave_path;
  std::string link_path;  // as published at Start
  // One per terminal, indexed as TerminalView counts (grown when SetOptions adds terminals).
  std::vector<SimTerminalState> terminals;
  uint64_t fault_count = 0;  // answerable requests since the faults were set
  size_t cycle_pos = 0;
  Clock::time_point start_time;
  std::deque<SimExchange> records;
  SimCounters counters;
  uint64_t generation = 0;  // bumped by ResetRecords
  uint64_t next_seq = 0;
  bool stop_req = false;
  bool close_req = false;
  bool reopen_req = false;
  bool reopen_ok = false;
  std::string reopen_error;

  // ---- The engine's own (Start/Stop touch them only while no engine runs) ----
  int master = -1;
  int slave = -1;
  int notify = -1;
  int wake = -1;
  std::FILE* capture = nullptr;
  bool capture_owned = false;
  RequestParser parser;
  // The listening posts (SimOptions::tap_path and the tap's two): pty master, the simulator's
  // own slave fd (keeps the post up while no listener has it open), and the link.
  enum TapKind : size_t { kTapLine, kTapRequests, kTapAnswers, kTapKinds };
  struct TapPty {
    int master = -1;
    int slave = -1;
    std::string link;
  };
  std::array<TapPty, kTapKinds> taps;
  bool echoing = false;  // the bytes written now are the line's echo
  std::optional<Clock::time_point> reconnect_at;
  std::thread thread;

  // ---- Commands ----
  void Signal() const {
    if (wake >= 0) {
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
    }
  }
  void DrainWake() const {
    uint64_t v;
    [[maybe_unused]] ssize_t n = ::read(wake, &v, sizeof v);
  }
  bool AbortPending() const {
    std::lock_guard lock(mu);
    return stop_req || close_req;
  }

  // ---- The pty ----
  bool OpenPty(std::string* error);
  void ClosePtyFds(bool count_hangup);
  bool PublishLink(const std::string& target, std::string* error);
  void RemoveLink();

  // ---- The listening posts (SimTap.cpp) ----
  bool OpenTaps(std::string* error);
  void CloseTaps();
  // Bytes that went over the line: a request heard (requests) or a reply written (answers).
  void TapLine(std::span<const uint8_t> bytes, bool answers);
  // A listening post was written to: counts and drops it.
  void ReadTap(size_t kind);

  // ---- The engine ----
  void Run();
  bool ProcessCommands();  // false: stop
  void ReadMaster();
  // Writes bytes heard back to the line (SimOptions::echo), counted in SimCounters::echoed.
  void Echo(std::span<const uint8_t> bytes);
  // The echo's faults (SimOptions::echo_garbled, echo_split), as ReadMaster last took them.
  bool echoGarbled = false;
  bool echoSplit = false;
  bool Pause(milliseconds period);
  // The same on an echoing line: what the program writes meanwhile goes back at once, as an
  // adapter's echo does while the terminal is still to answer, and is kept in heardAhead for
  // ReadMaster.
  bool PauseHearing(milliseconds period);
  std::vector<uint8_t> heardAhead;
  bool WriteAll(std::span<const uint8_t> bytes, std::vector<uint8_t>* written);

  // ---- Answers ----
  void HandleFrame(RequestParser::Frame frame);
  // Records and counts a received frame and, for a request this terminal answers, builds the
  // answer payload and picks its fault; *o and *gen are the options and the records' generation
  // it was handled under.
  SimExchange RecordRequest(RequestParser::Frame frame, SimOptions* o, std::vector<uint8_t>* answer,
                            uint64_t* gen);
  // The reply of record seq is over: counts it and completes its record.
  void FinishExchange(uint64_t seq, uint64_t gen, bool answered, std::vector<uint8_t> reply);
  // Under mu: the state of terminal index, made if it is new (outputs as SimIo::outputs).
  SimTerminalState& Terminal(size_t index);
  // o is the answering terminal's view (TerminalView), st its state.
  std::vector<uint8_t> AnswerPayload(const SimOptions& o, SimTerminalState& st,
                                     const std::vector<uint8_t>& request, Clock::time_point now);
  void CaptureLine(const SimExchange& e);

  // ---- Faults ----
  // Under mu: the fault this answerable request with the command gets.
  SimFault PickFault(const SimFaults& f, uint8_t command);
  // Writes the reply to an answer payload as the fault spoils it; true when a complete valid
  // answer frame was written.
  bool WriteReply(SimFault fault, const SimFaults& f, const std::vector<uint8_t>& answer,
                  std::vector<uint8_t>* reply);
  void HangUp(const std::vector<uint8_t>& valid, const SimFaults& f, std::vector<uint8_t>* reply);
};

}  // namespace kalmir

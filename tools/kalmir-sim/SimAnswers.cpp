// What the simulated terminal answers: each request frame recorded and counted, and the answer
// payload built for each command from the terminal's state.

#include <cmath>
#include <ctime>

#include "comport/platform/LineSettings.h"
#include "tools/kalmir-sim/SimEngine.h"

namespace kalmir {

namespace {

constexpr uint8_t kCmdWeight = 0xC3;
constexpr uint8_t kCmdInputs = 0xC4;
constexpr uint8_t kCmdOutputsRead = 0xC5;
constexpr uint8_t kCmdIndicator = 0xC6;
constexpr uint8_t kCmdOutputsWrite = 0xD0;

// Takes one terminal's own view, so on a mixed line an RX47 answers the indicator request and an
// RX1219 does not.
bool Answers(const SimOptions& o, uint8_t command) {
  switch (command) {
    case kCmdWeight:
    case kCmdInputs:
    case kCmdOutputsRead:
    case kCmdOutputsWrite:
      return true;
    case kCmdIndicator:
      return o.type == SimType::RX47;
    default:
      return false;
  }
}

std::string LocalTimestamp(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  const auto ms = std::chrono::duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms));
  return buf;
}

// Whether the program's side of the line is set to the terminal's rate (whatever way it was set:
// termios or termios2).
bool LineMatches(const SimOptions& o, int slave) {
  if (o.line_rate == 0) return true;
  uint32_t rate = 0;
  return slave >= 0 && GetLineRate(slave, rate) && rate == o.line_rate;
}

}  // namespace

// Grows the list up to index, one new state per missing terminal. The reference points into the
// vector, so a later call that adds terminals may leave it dangling; use it before calling again.
SimTerminalState& KalmirSim::Impl::Terminal(size_t index) {
  while (terminals.size() <= index) {
    SimTerminalState st;
    st.outputs = opt.io.outputs;
    // The size before the push is the new terminal's own index, so the module count follows that
    // terminal's type.
    const size_t modules = static_cast<size_t>(ModuleCount(TerminalView(opt, terminals.size())));
    st.outputs.resize(std::max(st.outputs.size(), modules), 0);
    terminals.push_back(std::move(st));
  }
  return terminals[index];
}

// Builds the reply as network number, command, then the command's data. The request must hold at
// least two bytes, which RecordRequest ensures by finding a terminal only for such payloads.
std::vector<uint8_t> KalmirSim::Impl::AnswerPayload(const SimOptions& o, SimTerminalState& st,
                                                    const std::vector<uint8_t>& request,
                                                    Clock::time_point now) {
  // Called under mu: reads and changes the terminal's state.
  const uint8_t command = request[1];
  const int modules = ModuleCount(o);
  std::vector<uint8_t> answer{o.net, command};
  switch (command) {
    case kCmdWeight: {
      std::array<uint8_t, 4> bytes;
      if (o.weight.raw) {
        bytes = *o.weight.raw;
      } else {
        int32_t value = o.weight.value;
        if (o.weight.ramp) {
          const auto period = std::max<int64_t>(1, o.weight.ramp_period.count());
          const auto t = std::chrono::duration_cast<milliseconds>(now - start_time).count();
          const double phase = static_cast<double>(t % period) / static_cast<double>(period);
          // A triangle from 0 up to 1 and back. With a period of 10000 ms and t = 2500, phase is
          // 0.25 and f is 0.5, so a value of 12345 is sent as 6173 (6172.5 rounded away from
          // zero).
          const double f = phase < 0.5 ? 2.0 * phase : 2.0 * (1.0 - phase);
          value = static_cast<int32_t>(std::lround(value * f));
        }
        bytes = EncodeWeight(value, o.weight.decimals, o.weight.flags);
      }
      answer.insert(answer.end(), bytes.begin(), bytes.end());
      break;
    }
    case kCmdIndicator: {
      std::string text;
      if (o.indicator.text) {
        text = *o.indicator.text;
      } else if (o.weight.raw) {
        text = "";
      } else {
        text = WeightText(o.weight.value, o.weight.decimals);
      }
      answer.insert(answer.end(), text.begin(), text.end());
      answer.push_back(o.indicator.lamps);
      break;
    }
    case kCmdInputs: {
      std::vector<uint8_t> in(static_cast<size_t>(modules), 0);
      for (size_t i = 0; i < in.size() && i < o.io.inputs.size(); ++i) in[i] = o.io.inputs[i];
      uint64_t step = st.input_steps;
      // With a period the step follows the clock, e.g. 1700 ms at 500 ms is step 3, however often
      // the terminal is asked; without one it advances by one per inputs request, starting at 0.
      if (o.io.input_period.count() > 0) {
        step = static_cast<uint64_t>(
            std::chrono::duration_cast<milliseconds>(now - start_time).count() /
            o.io.input_period.count());
      } else {
        ++st.input_steps;
      }
      if (o.io.pattern == SimInputPattern::Walk && modules > 0) {
        // One bit lit across all modules: with 4 modules there are 32, so step 37 gives bit 5,
        // which is 0x20 in byte 0.
        const uint64_t bit = step % (8 * static_cast<uint64_t>(modules));
        std::fill(in.begin(), in.end(), 0);
        in[bit / 8] = static_cast<uint8_t>(1u << (bit % 8));
      } else if (o.io.pattern == SimInputPattern::Count) {
        // Adds to the given inputs and wraps at 256, e.g. 0xFE at step 3 becomes 0x01.
        for (auto& b : in) b = static_cast<uint8_t>(b + step);
      }
      answer.insert(answer.end(), in.begin(), in.end());
      break;
    }
    case kCmdOutputsRead: {
      auto& outputs = st.outputs;
      // The module count may have grown since the state was made; without this the range below
      // could run past the end.
      outputs.resize(static_cast<size_t>(std::max(modules, static_cast<int>(outputs.size()))), 0);
      answer.insert(answer.end(), outputs.begin(), outputs.begin() + modules);
      break;
    }
    case kCmdOutputsWrite: {
      // The module bytes as given; a terminal with fewer modules keeps what fits.
      auto& outputs = st.outputs;
      for (size_t i = 2; i < request.size() && i - 2 < static_cast<size_t>(kMaxModules); ++i) {
        if (outputs.size() <= i - 2) outputs.resize(i - 1, 0);
        outputs[i - 2] = request[i];
      }
      break;
    }
  }
  return answer;
}

void KalmirSim::Impl::CaptureLine(const SimExchange& e) {
  if (!capture) return;
  const std::string line = LocalTimestamp(e.time) + " " + HexBytes(e.frame) + "\n";
  std::fputs(line.c_str(), capture);
  // Flushed per line so that a reader sees the request at once.
  std::fflush(capture);
}

// Works in three steps: record the request and build its answer under mu, wait and write without
// it, then complete the record. The options come back as a copy, so a change made during the wait
// does not touch this reply.
void KalmirSim::Impl::HandleFrame(RequestParser::Frame frame) {
  SimOptions o;
  std::vector<uint8_t> answer;
  uint64_t gen;
  const SimExchange record = RecordRequest(std::move(frame), &o, &answer, &gen);
  if (!record.for_us) return;

  std::vector<uint8_t> reply;
  bool answered = false;
  // A wait that returns false leaves the reply unsent, yet the record is still finished below.
  bool ok = o.echo ? PauseHearing(o.answer_delay) : Pause(o.answer_delay);
  if (ok) answered = WriteReply(record.fault, o.faults, answer, &reply);
  FinishExchange(record.seq, gen, answered, std::move(reply));
}

SimExchange KalmirSim::Impl::RecordRequest(RequestParser::Frame frame, SimOptions* o_out,
                                           std::vector<uint8_t>* answer, uint64_t* gen) {
  const auto now = Clock::now();
  SimOptions& o = *o_out;
  SimExchange record;
  SimOptions line_opt;
  {
    std::lock_guard lock(mu);
    line_opt = opt;
  }
  // Read before the record is made: the program may change its settings right after the request.
  const bool line_ok = LineMatches(line_opt, slave);
  {
    std::lock_guard lock(mu);
    o = opt;
    *gen = generation;
    record.seq = next_seq++;
    record.time = std::chrono::system_clock::now();
    record.checksum_ok = frame.checksum_ok;
    record.line_ok = line_ok;
    // The terminal the request is for: the one with its number; an output write to a number
    // nobody has goes to the first terminal, as a lone terminal takes it whatever the number.
    std::optional<size_t> index;
    if (frame.payload.size() >= 2) {
      // Others start at index 1, hence the <=; the first match wins.
      for (size_t i = 0; i <= o.others.size() && !index; ++i) {
        if (TerminalNet(o, i) == frame.payload[0]) index = i;
      }
      if (!index && frame.payload[1] == kCmdOutputsWrite) index = 0;
    }
    // With no terminal found the first one's view stands in, but the empty index keeps for_us
    // false.
    const SimOptions view = TerminalView(o, index.value_or(0));
    record.for_us = line_ok && frame.checksum_ok && index && Answers(view, frame.payload[1]);
    ++counters.frames;
    if (!frame.checksum_ok) ++counters.bad_frames;
    if (!line_ok) ++counters.wrong_line;
    if (record.for_us) {
      ++counters.requests;
      record.net = view.net;
      *answer = AnswerPayload(view, Terminal(*index), frame.payload, now);
      // An output write has changed the state by now, so a fault spoils just its reply.
      record.fault = PickFault(o.faults, frame.payload[1]);
      ++counters.faulted[static_cast<size_t>(record.fault)];
    } else {
      // No FinishExchange follows for such a frame, so it is complete now.
      record.handled = true;
    }
    // Moved last, as the steps above still read the frame.
    record.frame = std::move(frame.raw);
    record.payload = std::move(frame.payload);
    CaptureLine(record);
    if (o.keep_exchanges > 0) {
      records.push_back(record);
      while (records.size() > o.keep_exchanges) records.pop_front();
    }
    cv.notify_all();
  }
  return record;
}

void KalmirSim::Impl::FinishExchange(uint64_t seq, uint64_t gen, bool answered,
                                     std::vector<uint8_t> reply) {
  std::lock_guard lock(mu);
  if (gen != generation) return;  // the records were reset meanwhile
  ++counters.handled;
  if (answered) ++counters.answers;
  // Searched from the newest. Sequence numbers rise towards the back, so a smaller one means the
  // record was already trimmed.
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (it->seq == seq) {
      it->handled = true;
      it->answered = answered;
      it->reply = std::move(reply);
      break;
    }
    if (it->seq < seq) break;
  }
  cv.notify_all();
}

}  // namespace kalmir

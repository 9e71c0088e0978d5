/*
 * Turns the simulator's arguments into a SimCommandLine and holds the help text.
 * ParseSimCommandLine looks each argument up in a table whose handlers check the value with the
 * small parsers above it and store it in a local result. What depends on several options at once,
 * such as the list of terminals, the module count and the input period, is settled after the last
 * argument, so those options may come in any order. The caller's result is written only on
 * success; a failure leaves it alone and puts a message in error.
 */
#include "tools/kalmir-sim/SimCommandLine.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

namespace kalmir {

namespace {

// Reads the whole text as decimal, or as hex after 0x, and leaves out untouched on failure. A sign
// is refused, since from_chars takes none for an unsigned type. A lone "0x" is too short for the
// prefix rule and fails at the x.
bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t* out) {
  if (text.empty()) return false;
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  // Reading stops at the first character that is no digit, so the end check is what refuses "12a".
  // A number too big for 64 bits comes back as an error code rather than wrapped.
  if (ec != std::errc() || end != text.data() + text.size() || v > max) return false;
  *out = v;
  return true;
}

// A byte given as hex: "0x24", "24", "24h".
bool ParseHexByte(std::string_view text, uint8_t* out) {
  if (!text.empty() && (text.back() == 'h' || text.back() == 'H')) text.remove_suffix(1);
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  uint64_t v = 0;
  if (text.empty() || text.size() > 2) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  *out = static_cast<uint8_t>(v);
  return true;
}

constexpr uint64_t kMaxMs = 3600 * 1000;

bool ParseType(std::string_view v, SimType* out) {
  if (v == "rx47" || v == "RX-47" || v == "rx-47") {
    *out = SimType::RX47;
  } else if (v == "rx1219" || v == "RX-12/19" || v == "rx-12/19") {
    *out = SimType::RX1219;
  } else {
    return false;
  }
  return true;
}

// "5=12.5": the network number before '=' and the rest; false when there is no '='.
bool SplitPerNumber(std::string_view v, std::optional<uint8_t>* net, std::string_view* rest) {
  const size_t eq = v.find('=');
  if (eq == std::string_view::npos) {
    net->reset();
    *rest = v;
    return true;
  }
  uint64_t n;
  if (!ParseUnsigned(v.substr(0, eq), 255, &n)) return false;
  *net = static_cast<uint8_t>(n);
  *rest = v.substr(eq + 1);
  return true;
}

}  // namespace

// The handlers hold references and pointers to the locals here, above all to cl through o, so the
// table must not outlive this call. A handler may have stored part of a bad value before it fails;
// that does no harm, because cl is then dropped.
bool ParseSimCommandLine(int argc, const char* const* argv, SimCommandLine* out,
                         std::string* error) {
  SimCommandLine cl;
  SimOptions& o = cl.options;
  // The command line shows a changing input pattern at a visible pace unless told otherwise.
  bool input_period_given = false;
  // Stays -1 unless --modules is given, so that the check against the type is skipped for the
  // default count.
  int modules = -1;
  // Several terminals: the numbers of --net in order, and what --weight N=... and --type N=...
  // gave a single one of them.
  std::vector<uint8_t> nets;
  // An unset member means that the terminal keeps what the options for all gave it; a terminal may
  // get a type, a weight or both.
  struct PerNumber {
    std::optional<std::pair<int32_t, uint8_t>> weight;
    std::optional<SimType> type;
  };
  // Kept aside until the loop is done, because --net may come after the options that name its
  // numbers.
  std::map<uint8_t, PerNumber> per_number;
  std::string per_number_option;  // for the message when a number is on no terminal

  using Handler = std::function<bool(std::string_view)>;
  // Makes a handler that stores milliseconds from 0 to kMaxMs in target. The pointer is captured
  // by value, since the parameter is gone by the time the handler runs.
  auto ms_option = [](std::chrono::milliseconds* target) {
    return [target](std::string_view v) {
      uint64_t n;
      if (!ParseUnsigned(v, kMaxMs, &n)) return false;
      *target = std::chrono::milliseconds(n);
      return true;
    };
  };
  // Makes a handler for a count from min to max, both included. The cast keeps the value as long
  // as max fits in 32 bits, so hold to that when adding an option.
  auto count_option = [](uint32_t* target, uint64_t min, uint64_t max) {
    return [target, min, max](std::string_view v) {
      uint64_t n;
      if (!ParseUnsigned(v, max, &n) || n < min) return false;
      *target = static_cast<uint32_t>(n);
      return true;
    };
  };
  struct Option {
    bool takes_value;
    Handler handle;
    const char* expects;  // for the error message
  };
  // Built anew on each call, as the handlers are tied to this call's locals. For an option without
  // a value the handler returns the result of its assignment, which is true, and so reports
  // success.
  const std::map<std::string, Option> options = {
      {"--help", {false, [&](std::string_view) { return cl.help = true; }, ""}},
      {"-h", {false, [&](std::string_view) { return cl.help = true; }, ""}},
      {"--version", {false, [&](std::string_view) { return cl.version = true; }, ""}},
      {"--quiet", {false, [&](std::string_view) { return cl.quiet = true; }, ""}},
      {"-q", {false, [&](std::string_view) { return cl.quiet = true; }, ""}},
      {"--link", {true, [&](std::string_view v) { o.link_path = v; return !v.empty(); }, "a path"}},
      {"--tap", {true, [&](std::string_view v) { o.tap_path = v; return !v.empty(); }, "a path"}},
      {"--tap-requests",
       {true, [&](std::string_view v) { o.tap_requests_path = v; return !v.empty(); }, "a path"}},
      {"--tap-answers",
       {true, [&](std::string_view v) { o.tap_answers_path = v; return !v.empty(); }, "a path"}},
      {"--capture",
       {true, [&](std::string_view v) { o.capture_path = v; return !v.empty(); }, "a file or -"}},
      {"--net",
       {true,
        [&](std::string_view v) {
          // A second --net replaces the list instead of adding to it.
          nets.clear();
          for (;;) {
            const size_t comma = v.find(',');
            uint64_t n;
            // With no comma left, substr takes all the rest. An empty piece fails, so "0,,5" and
            // "0,5," are both refused.
            if (!ParseUnsigned(v.substr(0, comma), 255, &n)) return false;
            // A request is matched to a terminal by its number, so two terminals must not share
            // one. Values are compared, not text: "5,0x5" is a duplicate too.
            if (std::find(nets.begin(), nets.end(), n) != nets.end()) return false;
            nets.push_back(static_cast<uint8_t>(n));
            if (comma == std::string_view::npos) return true;
            v.remove_prefix(comma + 1);
          }
        },
        "a number 0..255, or several different ones for several terminals, e.g. 0,5,7"}},
      {"--type",
       {true,
        [&](std::string_view v) {
          std::optional<uint8_t> net;
          SimType type;
          // For "5=rx1219" the split leaves 5 in net and "rx1219" in v; for "rx1219" net stays
          // empty and the type goes to all terminals.
          if (!SplitPerNumber(v, &net, &v) || !ParseType(v, &type)) return false;
          if (!net) {
            o.type = type;
          } else {
            per_number[*net].type = type;
            per_number_option = "--type";
          }
          return true;
        },
        "rx47 or rx1219, or N=rx47|rx1219 for terminal N"}},
      {"--echo", {false, [&](std::string_view) { return o.echo = true; }, ""}},
      {"--rate",
       {true,
        [&](std::string_view v) {
          uint64_t n;
          // 0 is refused because a line_rate of 0 means any rate to LineMatches.
          if (!ParseUnsigned(v, 4000000, &n) || n == 0) return false;
          o.line_rate = static_cast<uint32_t>(n);
          return true;
        },
        "a line rate in bit/s, e.g. 38400"}},
      {"--weight",
       {true,
        [&](std::string_view v) {
          std::optional<uint8_t> net;
          int32_t value;
          uint8_t decimals;
          if (!SplitPerNumber(v, &net, &v) || !ParseWeightText(v, &value, &decimals)) return false;
          if (!net) {
            o.weight.value = value;
            o.weight.decimals = decimals;
          } else {
            per_number[*net].weight = {value, decimals};
            per_number_option = "--weight";
          }
          return true;
        },
        "a number with at most six digits and seven decimals, e.g. 123.45 or -0.005, or "
        "N=VALUE for terminal N"}},
      {"--flags",
       {true, [&](std::string_view v) { return ParseHexByte(v, &o.weight.flags); },
        "a hex byte, e.g. 0x20"}},
      {"--raw-weight",
       {true,
        [&](std::string_view v) {
          std::vector<uint8_t> bytes;
          if (!ParseHexBytes(v, &bytes) || bytes.size() != 4) return false;
          o.weight.raw = std::array<uint8_t, 4>{bytes[0], bytes[1], bytes[2], bytes[3]};
          return true;
        },
        "four hex bytes, e.g. \"45 23 01 02\""}},
      {"--ramp", {false, [&](std::string_view) { return o.weight.ramp = true; }, ""}},
      {"--ramp-period", {true, ms_option(&o.weight.ramp_period), "milliseconds"}},
      {"--indicator",
       {true, [&](std::string_view v) { o.indicator.text = std::string(v); return true; }, "text"}},
      {"--lamps",
       {true, [&](std::string_view v) { return ParseHexByte(v, &o.indicator.lamps); },
        "a hex byte, e.g. 0x05"}},
      {"--modules",
       {true,
        [&](std::string_view v) {
          uint64_t n;
          if (!ParseUnsigned(v, 4, &n) || n < 1) return false;
          modules = static_cast<int>(n);
          return true;
        },
        "a number 1..4"}},
      {"--inputs",
       {true,
        [&](std::string_view v) {
          if (v == "walk") {
            o.io.pattern = SimInputPattern::Walk;
            return true;
          }
          if (v == "count") {
            // Bytes from an earlier --inputs stay in place, and the count is added to them.
            o.io.pattern = SimInputPattern::Count;
            return true;
          }
          // Undoes an earlier walk or count, so the last --inputs decides the pattern.
          o.io.pattern = SimInputPattern::Fixed;
          return ParseHexBytes(v, &o.io.inputs) && o.io.inputs.size() <= 4;
        },
        "walk, count, or up to four hex bytes, e.g. \"01 00 00 80\""}},
      {"--input-period",
       {true,
        [&](std::string_view v) {
          // Noted even for a period of 0, which makes the inputs step once per request; otherwise
          // the default set after the loop would overwrite it.
          input_period_given = true;
          return ms_option(&o.io.input_period)(v);
        },
        "milliseconds"}},
      {"--outputs",
       {true, [&](std::string_view v) { return ParseHexBytes(v, &o.io.outputs) && o.io.outputs.size() <= 4; },
        "up to four hex bytes"}},
      {"--answer-delay", {true, ms_option(&o.answer_delay), "milliseconds"}},
      {"--fault",
       {true,
        [&](std::string_view v) {
          if (v == "cycle") {
            o.faults.cycle = {SimFault::NoAnswer, SimFault::BadChecksum, SimFault::Truncated,
                              SimFault::GarbageBefore, SimFault::Delay, SimFault::Split,
                              SimFault::Flood};
            return true;
          }
          const auto f = ParseSimFault(v);
          if (!f) return false;
          o.faults.kind = *f;
          return true;
        },
        "none, no-answer, bad-crc, truncated, garbage, delay, split, flood, hangup or cycle"}},
      {"--cycle",
       {true,
        [&](std::string_view v) {
          // Like --net, a repeated option starts a new list.
          o.faults.cycle.clear();
          while (!v.empty()) {
            const size_t comma = v.find(',');
            const auto f = ParseSimFault(v.substr(0, comma));
            if (!f) return false;
            o.faults.cycle.push_back(*f);
            // After the last name v becomes empty and the loop ends. The same happens after a
            // trailing comma, so "no-answer," is one fault; an empty value never enters the loop
            // and is refused by the return below.
            v = comma == std::string_view::npos ? std::string_view() : v.substr(comma + 1);
          }
          return !o.faults.cycle.empty();
        },
        "a comma-separated list of faults, e.g. no-answer,bad-crc,hangup"}},
      {"--every", {true, count_option(&o.faults.every, 1, 1000000), "a number 1 or more"}},
      {"--fault-delay", {true, ms_option(&o.faults.delay), "milliseconds"}},
      {"--garbage", {true, count_option(&o.faults.garbage_bytes, 1, 65536), "a byte count 1..65536"}},
      {"--split", {true, count_option(&o.faults.split_pieces, 2, 64), "a piece count 2..64"}},
      {"--split-gap", {true, ms_option(&o.faults.split_gap), "milliseconds"}},
      {"--flood", {true, count_option(&o.faults.flood_bytes, 1, 1 << 20), "a byte count 1..1048576"}},
      {"--reconnect", {true, ms_option(&o.faults.reconnect_after), "milliseconds (0: never)"}},
  };

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool has_value = false;
    // Only long options may carry a value after '='. The first '=' splits, so "--weight=5=12.5"
    // gives the value "5=12.5" with its terminal number intact, while "-q=1" is looked up whole
    // and is unknown.
    if (arg.rfind("--", 0) == 0) {
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg.resize(eq);
        has_value = true;
      }
    }
    const auto it = options.find(arg);
    if (it == options.end()) {
      *error = "unknown option " + arg + " (see --help)";
      return false;
    }
    const Option& opt = it->second;
    if (opt.takes_value && !has_value) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value: " + opt.expects;
        return false;
      }
      // The next argument is taken whatever it looks like, which is what lets "--weight -0.005"
      // work.
      value = argv[++i];
    } else if (!opt.takes_value && has_value) {
      *error = arg + " takes no value";
      return false;
    }
    if (!opt.handle(value)) {
      *error = "bad value '" + value + "' for " + arg + ": expected " + opt.expects;
      return false;
    }
  }
  if (modules > 0) {
    // This looks at the type for all terminals. One made an RX1219 by N= alone is not refused
    // here: ModuleCount gives it one module whatever --modules says, while the RX47 terminals
    // beside it use the given count.
    if (o.type == SimType::RX1219 && modules != 1) {
      *error = "an RX-12/19 terminal has one I/O module; --modules applies to rx47";
      return false;
    }
    o.io.modules = modules;
  }
  // The line's terminals: each as the options for all say, then what was given it alone.
  if (!nets.empty()) {
    o.net = nets[0];
    o.others.clear();
    // Done after the loop so that a --type or --weight behind --net still reaches the others, and
    // before the numbered values go in: with --net 5,7 --weight 5=12.5, a later copy would hand
    // terminal 7 the weight meant for 5.
    for (size_t i = 1; i < nets.size(); ++i) o.others.push_back({nets[i], o.type, o.weight});
  }
  // Finds the terminal by number, the first one in o itself and the rest in others, and overwrites
  // just what was given. Without --net the only number that matches is the default one in o.net.
  for (const auto& [net, given] : per_number) {
    SimType* type = nullptr;
    SimWeight* weight = nullptr;
    if (net == o.net) {
      type = &o.type;
      weight = &o.weight;
    }
    for (auto& t : o.others) {
      if (t.net == net) {
        type = &t.type;
        weight = &t.weight;
      }
    }
    // Reached for example by --net 0,5 with --weight 7=1; an error here keeps a mistyped number
    // from being dropped silently.
    if (!type) {
      *error = per_number_option + " " + std::to_string(net) + "=...: no terminal has number " +
               std::to_string(net) + " (see --net)";
      return false;
    }
    if (given.type) *type = *given.type;
    if (given.weight) {
      weight->value = given.weight->first;
      weight->decimals = given.weight->second;
      // AnswerPayload prefers raw bytes to the value, so bytes copied from --raw-weight would hide
      // this terminal's own weight.
      weight->raw.reset();
    }
  }
  // Fixed inputs do not move, so their period is left as it is.
  if (o.io.pattern != SimInputPattern::Fixed && !input_period_given) {
    o.io.input_period = std::chrono::milliseconds(500);
  }
  // With 0 RecordRequest stores no records, so memory does not grow with the number of requests.
  o.keep_exchanges = 0;  // a long-running program keeps counters only
  *out = std::move(cl);
  return true;
}

// The program name is spliced in twice, in the usage line and in the example. The rest is a raw
// string, printed exactly as it stands here; a closing parenthesis directly followed by a double
// quote would end it. Limits and defaults are written out by hand, so change them together with
// the table above and SimOptions.
std::string SimUsage(const std::string& program) {
  return "Usage: " + program + R"( [options]

A simulated Kalmir weighing terminal on a pseudo-terminal. It prints the path of its
serial device and answers the terminal protocol on it until Ctrl+C (or SIGTERM), which
removes the link. Point Quillet at the printed path, e.g.

  )" + program + R"( --link /tmp/com2 &
  QUILLET_COM2=/tmp/com2 quillet        (then choose COM2 in the port settings)

Terminal:
  --link PATH         also reach the device as PATH (a symbolic link to /dev/pts/N);
                      an existing link there is replaced, any other file is left alone
  --net N             network number 0..255 (default 1); other numbers get no answer
  --net N,M,...       several terminals on one line, e.g. 0,5,7: each answers its own
                      number and keeps its own outputs; a number nobody has gets no
                      answer. Options apply to every terminal; --weight and --type
                      also take N=VALUE for terminal N alone
  --type rx47|rx1219  RX-47 (default) answers weight, indicator and I/O requests;
                      RX-12/19 has no indicator request and one I/O module;
                      --type 5=rx1219 makes terminal 5 an RX-12/19
  --echo              the line hears itself, as a two-wire RS-485 adapter does: every
                      byte received is written back as it comes, before the answer
  --rate N            answer only while the line is set to N bit/s (the program's
                      side of the pty, read at each request), as a terminal set to
                      that rate hears only garbage at another; default: any rate

Weight (request 0xC3):
  --weight VALUE      the weight as the display shows it, e.g. 123.45, -0.005, 1500
                      (default 123.45); six digits at most, decimals 0..7;
                      --weight 5=12.5 gives terminal 5 its own weight
  --flags HEX         further status bits, e.g. 0x20; for RX-12/19 they drive the lamps:
                      0x10 clear lights "С", 0x20 set lights "Н", clear lights "Б"
  --raw-weight BYTES  send these four bytes as is: three packed-BCD bytes, low byte
                      first, and the status byte, e.g. "45 23 01 02" (= 123.45)
  --ramp              let the weight move from 0 to VALUE and back, over and over
  --ramp-period MS    one full ramp, up and down (default 10000)

Indicator (request 0xC6, RX-47 only):
  --indicator TEXT    the characters on the terminal's indicator (default: the weight)
  --lamps HEX         lamp byte: 0x01 ">0<", 0x02 "Н", 0x04 "Б", 0x08 "С" (default 0x04)

Inputs and outputs (requests 0xC4, 0xC5, 0xD0):
  --modules N         I/O modules of an RX-47, 1..4 (default 4); RX-12/19 has one
  --inputs BYTES      fixed input bytes, module 1 first, e.g. "01 00 00 80"
  --inputs walk       one input after the other lights up
  --inputs count      each module byte counts up
  --input-period MS   how fast walk and count step (default 500)
  --outputs BYTES     the outputs the terminal holds at start (default all 0);
                      output writes change them, read-back reports them

Timing and faults:
  --answer-delay MS   wait before every answer (default 0)
  --fault KIND        spoil answers on purpose; KIND is one of
                        no-answer  nothing is sent
                        bad-crc    a complete frame with a wrong checksum
                        truncated  the first half of the frame only
                        garbage    stray bytes, then the correct frame
                        delay      the correct frame, late (see --fault-delay)
                        split      the correct frame in pieces with gaps
                        flood      a start marker and a long run of bytes, no frame
                        hangup     half a frame, then the device is closed, as if the
                                   cable were pulled; a new one is opened after
                                   --reconnect MS and the link moved to it
                        cycle      each fault in turn (all but hangup)
  --cycle LIST        cycle through these faults, e.g. no-answer,bad-crc,hangup
  --every N           spoil only every Nth answer (default 1: each one)
  --fault-delay MS    for delay (default 1000)
  --garbage N         for garbage: stray bytes (default 8)
  --split N           for split: pieces (default 3)
  --split-gap MS      for split: gap between pieces (default 20)
  --flood N           for flood: bytes (default 1024)
  --reconnect MS      for hangup: reopen after MS, 0 never (default 500)

Output:
  --capture FILE      write every request frame received, one line each: local time
                      and the bytes in hex; "-" writes to standard output
  --tap PATH          a listening post: a second device, linked at PATH, on which the
                      requests and answers appear in line order, as a listener on the
                      bus hears them (the echo of --echo not among them)
  --tap-requests PATH
  --tap-answers PATH  an RS-232 tap's two adapters: the requests alone, the answers
                      alone. Bytes written to a listening post go nowhere; they are
                      counted and told at the end
  -q, --quiet         no status messages on standard error
  -h, --help          this text
  --version           the version

The first line on standard output is the device path (the link when given).
)";
}

}  // namespace kalmir

// quillet-cli's command line (see CliOptions.h).

#include "tools/quillet-cli/CliOptions.h"

#include <charconv>
#include <map>

namespace cli {
namespace {

// Accepts decimal digits only, over the whole text, up to max; *out is left alone on failure.
// from_chars takes no sign or leading space for an unsigned value and stops at the first other
// character, so "12x" fails on end, a number too large for 64 bits on ec, and 256 with max 255 on
// the last test.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t* out) {
  if (text.empty()) return false;
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  if (ec != std::errc() || end != text.data() + text.size() || v > max) return false;
  *out = v;
  return true;
}

}  // namespace

// The words must stay those of kCommands in ParseOptions, which maps them back. The switch has no
// default, so a compiler can warn of a command left out; the last return serves values outside the
// enum.
const char* CommandName(Command command) {
  switch (command) {
    case Command::None: return "";
    case Command::Ports: return "ports";
    case Command::Weight: return "weight";
    case Command::Indicator: return "indicator";
    case Command::Inputs: return "inputs";
    case Command::Outputs: return "outputs";
    case Command::Send: return "send";
    case Command::Poll: return "poll";
    case Command::Scan: return "scan";
    case Command::Check: return "check";
    case Command::Monitor: return "monitor";
  }
  return "";
}

// Returns the number 1..9999, or 0 for anything that is not a COM name; 0 is free for that since
// COM0 is refused. Letters of either case and one space are accepted: "com 3" gives 3, "COM10000"
// gives 0.
int ParseComName(const std::string& text) {
  // Three letters and at least one more character, so that text[3] below exists.
  if (text.size() < 4) return 0;
  // Changes ASCII letters only, whatever the locale.
  auto up = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); };
  if (up(text[0]) != 'C' || up(text[1]) != 'O' || up(text[2]) != 'M') return 0;
  size_t i = 3;
  if (text[i] == ' ') ++i;
  uint64_t n = 0;
  // For "COM " the rest is empty, which substr allows at the end of the text and ParseUnsigned
  // turns down.
  if (!ParseUnsigned(text.substr(i), 9999, &n) || n == 0) return 0;
  return static_cast<int>(n);
}

// The position in kBaudRates is the enum value, so that table must keep the order of TBaudRate. A
// rate not in the table gives nullopt, which ParseOptions reports as a bad value.
std::optional<TBaudRate> RateOf(uint32_t bitsPerSecond) {
  for (size_t i = 0; i < kBaudRates.size(); ++i) {
    if (kBaudRates[i] == bitsPerSecond) return static_cast<TBaudRate>(i);
  }
  return std::nullopt;
}

// Works in two stages. The loop sorts the arguments into options, stored in o, and positional
// words; the checks after it then see whether each option fits the command. Options may therefore
// stand before or after the command, and in any order among themselves. *out is written only on
// success, *error only on failure, so a caller's Options never holds a half-read command line. An
// option given twice keeps its last value, save --type N=TYPE, which gathers one entry per number.
bool ParseOptions(int argc, const char* const* argv, Options* out, std::string* error) {
  Options o;
  std::vector<std::string> positional;
  // Told apart from the numbers themselves, since "5-5" is a range too although first and last are
  // equal.
  bool rangeGiven = false;
  bool typeGiven = false;

  struct Option {
    bool takesValue;
    const char* expects;
  };
  // Settles only whether a name exists, whether it takes a value and what an error message says it
  // expects. Each name also needs its branch in the chain below; without one it would be accepted
  // and do nothing.
  static const std::map<std::string, Option> kOptions = {
      {"--help", {false, ""}},        {"-h", {false, ""}},
      {"--version", {false, ""}},     {"--json", {false, ""}},
      {"--all", {false, ""}},         {"--all-parities", {false, ""}},
      {"--set", {false, ""}},         {"--dec", {false, ""}},
      {"--outputs-walk", {false, ""}},
      {"--port", {true, "COMn or a device path, e.g. COM2 or /dev/ttyUSB0"}},
      {"--rate", {true, "a line rate in bit/s: 2400, 4800, 9600, 19200, 38400, 57600, 115200 "
                        "(or 110 ... 56000)"}},
      {"--parity", {true, "none, even or odd"}},
      {"--stop", {true, "1, 1.5 or 2"}},
      {"--net", {true, "a network number 0..255 (scan: also a range such as 30-40; poll: also "
                       "a list such as 0,5,7)"}},
      {"--timeout", {true, "milliseconds, 1..60000"}},
      {"--type", {true, "rx47 or rx1219 (poll with a list of numbers: also N=rx47 or N=rx1219)"}},
      {"--echo", {true, "auto, on or off"}},
      {"--settings", {true, "a folder holding Param.dat"}},
      {"--count", {true, "a number of exchanges, 1 or more"}},
      {"--seconds", {true, "a number of seconds, 1..86400"}},
      {"--junit", {true, "the path of the JUnit XML file to write"}},
      {"--pcap", {true, "the path of the capture file to write"}},
      {"--port2", {true, "COMn or a device path, e.g. COM3 or /dev/ttyUSB1"}},
  };

  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A lone "-", an empty argument and whatever follows "--" count as positional, even with a
    // leading dash.
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string value;
    bool hasValue = false;
    // Only long options may carry "=value". The split is at the first "=", so "--type=7=rx1219"
    // gives the option --type and the value "7=rx1219".
    if (arg.rfind("--", 0) == 0) {
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg.resize(eq);
        hasValue = true;
      }
    }
    const auto it = kOptions.find(arg);
    if (it == kOptions.end()) {
      // A negative decimal byte of send --dec ("-5") is a token, not an option.
      if (arg.size() == 2 && arg[1] >= '0' && arg[1] <= '9') {
        positional.push_back(arg);
        continue;
      }
      *error = "unknown option " + arg + " (see --help)";
      return false;
    }
    const Option& opt = it->second;
    // hasValue, not an empty value, decides: "--port=" has a value, an empty one, and is refused
    // by its own branch rather than taking the next argument.
    if (opt.takesValue && !hasValue) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value: " + opt.expects;
        return false;
      }
      // The next argument is taken whatever it looks like: in "--port --json" the port is
      // "--json", which its branch then refuses.
      value = argv[++i];
    } else if (!opt.takesValue && hasValue) {
      *error = arg + " takes no value";
      return false;
    }
    // Returns false so that a branch can report and leave in one statement; arg, value and opt are
    // captured by reference and hold the option at hand.
    auto bad = [&] {
      *error = "bad value '" + value + "' for " + arg + ": expected " + opt.expects;
      return false;
    };
    uint64_t n = 0;
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--json") {
      o.json = true;
    } else if (arg == "--all") {
      o.all = true;
    } else if (arg == "--all-parities") {
      o.allParities = true;
    } else if (arg == "--set") {
      o.setOutputs = true;
    } else if (arg == "--dec") {
      o.dec = true;
    } else if (arg == "--outputs-walk") {
      o.outputsWalk = true;
    } else if (arg == "--seconds") {
      // 0 passes ParseUnsigned and has to be refused apart; the same goes for --timeout and
      // --count.
      if (!ParseUnsigned(value, 86400, &n) || n == 0) return bad();
      o.seconds = static_cast<uint32_t>(n);
    } else if (arg == "--junit") {
      if (value.empty()) return bad();
      o.junit = value;
    } else if (arg == "--pcap") {
      if (value.empty()) return bad();
      o.pcap = value;
    } else if (arg == "--port2") {
      // With a slash the text is taken as a device path as it stands; without one it must be a COM
      // name. Whether the port exists is not tested here. --port below follows the same rule.
      if (value.empty() || (value.find('/') == std::string::npos && ParseComName(value) == 0)) {
        return bad();
      }
      o.port2 = value;
    } else if (arg == "--port") {
      if (value.empty() || (value.find('/') == std::string::npos && ParseComName(value) == 0)) {
        return bad();
      }
      o.port = value;
    } else if (arg == "--rate") {
      // The limit keeps the number within 32 bits, so the cast loses nothing; RateOf then decides
      // which rates exist.
      if (!ParseUnsigned(value, 10000000, &n) || !RateOf(static_cast<uint32_t>(n))) return bad();
      o.rate = RateOf(static_cast<uint32_t>(n));
    } else if (arg == "--parity") {
      if (value == "none") {
        o.parity = TParity::ptNONE;
      } else if (value == "even") {
        o.parity = TParity::ptEVEN;
      } else if (value == "odd") {
        o.parity = TParity::ptODD;
      } else {
        return bad();
      }
    } else if (arg == "--stop") {
      if (value == "1") {
        o.stop = TStopbits::sb1BITS;
      } else if (value == "1.5") {
        o.stop = TStopbits::sb1HALFBITS;
      } else if (value == "2") {
        o.stop = TStopbits::sb2BITS;
      } else {
        return bad();
      }
    } else if (arg == "--net") {
      const size_t dash = value.find('-');
      uint64_t a = 0;
      uint64_t b = 0;
      // A later --net replaces the list of an earlier one. o.nets stays empty for a single number
      // or a range, and the checks at the end tell a list by that.
      o.nets.clear();
      if (value.find(',') != std::string::npos) {
        // A list: each number once, polled in the order given.
        size_t from = 0;
        // For "0,5,7" from is 0, 2 and 4, and the items are 0, 5 and 7. At the last one comma is
        // npos, and substr stops at the end of the text. An empty item, as in "5,,7" or after a
        // closing comma, is refused by ParseUnsigned.
        for (;;) {
          const size_t comma = value.find(',', from);
          if (!ParseUnsigned(value.substr(from, comma - from), 255, &n)) return bad();
          for (const uint8_t seen : o.nets) {
            // A number given twice is refused, so the list can't grow beyond 256 entries.
            if (seen == n) return bad();
          }
          o.nets.push_back(static_cast<uint8_t>(n));
          if (comma == std::string::npos) break;
          from = comma + 1;
        }
        // netFirst and netLast both take the list's first number.
        a = b = o.nets.front();
      } else if (dash == std::string::npos) {
        if (!ParseUnsigned(value, 255, &a)) return bad();
        b = a;
      } else {
        // "30-40" has its dash at 2 and gives 30 and 40. "40-30" is refused, and so is "-5", whose
        // first half is empty.
        if (!ParseUnsigned(value.substr(0, dash), 255, &a) ||
            !ParseUnsigned(value.substr(dash + 1), 255, &b) || b < a) {
          return bad();
        }
        rangeGiven = true;
      }
      o.netFirst = static_cast<uint8_t>(a);
      o.netLast = static_cast<uint8_t>(b);
    } else if (arg == "--timeout") {
      if (!ParseUnsigned(value, 60000, &n) || n == 0) return bad();
      o.timeoutMs = static_cast<uint32_t>(n);
    } else if (arg == "--type") {
      // "rx1219", or "7=rx1219" for one number of poll's list.
      const size_t eq = value.find('=');
      // For "7=rx1219" eq is 1, the type is "rx1219" and the number 7; a plain "rx1219" goes to
      // o.rx1219 and leaves the entries by number alone.
      const std::string type = eq == std::string::npos ? value : value.substr(eq + 1);
      if (type != "rx47" && type != "rx1219") return bad();
      if (eq == std::string::npos) {
        o.rx1219 = type == "rx1219";
      } else {
        if (!ParseUnsigned(value.substr(0, eq), 255, &n)) return bad();
        bool known = false;
        // Replaces the type of a number already entered, so netTypes holds each number once and
        // the last --type N=TYPE wins.
        for (auto& [net, rx1219] : o.netTypes) {
          if (net != n) continue;
          rx1219 = type == "rx1219";
          known = true;
        }
        if (!known) o.netTypes.emplace_back(static_cast<uint8_t>(n), type == "rx1219");
      }
      typeGiven = true;
    } else if (arg == "--echo") {
      const std::optional<TEchoMode> echo = EchoModeFromName(value);
      if (!echo) return bad();
      o.echo = *echo;
    } else if (arg == "--settings") {
      if (value.empty()) return bad();
      o.settingsDir = value;
    } else if (arg == "--count") {
      // Any count that fits 64 bits passes, except 0.
      if (!ParseUnsigned(value, UINT64_MAX, &n) || n == 0) return bad();
      o.count = n;
    }
  }
  (void)typeGiven;

  // Before the checks on the command, so --help works without one. The options have been read by
  // then, and an unknown one or a bad value has already ended in an error.
  if (o.help || o.version) {
    *out = std::move(o);
    return true;
  }
  if (positional.empty()) {
    *error = "no command given (see --help)";
    return false;
  }
  static const std::map<std::string, Command> kCommands = {
      {"ports", Command::Ports},     {"weight", Command::Weight}, {"indicator", Command::Indicator},
      {"inputs", Command::Inputs},   {"outputs", Command::Outputs}, {"send", Command::Send},
      {"poll", Command::Poll},       {"scan", Command::Scan},     {"check", Command::Check},
      {"monitor", Command::Monitor}};
  const auto c = kCommands.find(positional[0]);
  if (c == kCommands.end()) {
    *error = "unknown command '" + positional[0] + "' (see --help)";
    return false;
  }
  o.command = c->second;
  // The words after the command stay text; ParseOptions doesn't read them as numbers.
  o.bytes.assign(positional.begin() + 1, positional.end());

  const std::string name = CommandName(o.command);
  // Only send and outputs --set take words after the command. A plain outputs with bytes gets a
  // hint at --set, so a forgotten option doesn't pass as a mere read.
  if (!o.bytes.empty() && o.command != Command::Send &&
      !(o.command == Command::Outputs && o.setOutputs)) {
    *error = name + " takes no arguments ('" + o.bytes[0] + "')" +
             (o.command == Command::Outputs ? "; to write the outputs use outputs --set BYTES" : "");
    return false;
  }
  if (o.command == Command::Send && o.bytes.empty()) {
    *error = "send needs the request bytes, e.g. send C3";
    return false;
  }
  // From here on an option that serves certain commands is refused with the others, rather than
  // ignored.
  if (o.setOutputs && o.command != Command::Outputs) {
    *error = "--set belongs to outputs";
    return false;
  }
  if (o.setOutputs && o.bytes.empty()) {
    *error = "outputs --set needs the module bytes, e.g. outputs --set 00 00 81 00";
    return false;
  }
  if (o.count && o.command != Command::Poll && o.command != Command::Monitor) {
    *error = "--count belongs to poll and monitor";
    return false;
  }
  // When both are given the message names --pcap alone; the pairs below work the same way, naming
  // the first.
  if ((o.pcap || o.port2) && o.command != Command::Monitor) {
    *error = std::string(o.pcap ? "--pcap" : "--port2") + " belongs to monitor";
    return false;
  }
  if ((o.all || o.allParities) && o.command != Command::Scan) {
    *error = std::string(o.all ? "--all" : "--all-parities") + " belongs to scan";
    return false;
  }
  if (o.dec && o.command != Command::Send) {
    *error = "--dec belongs to send";
    return false;
  }
  if (o.seconds && o.command != Command::Check && o.command != Command::Monitor) {
    *error = "--seconds belongs to check and monitor";
    return false;
  }
  if ((o.outputsWalk || o.junit) && o.command != Command::Check) {
    *error = std::string(o.outputsWalk ? "--outputs-walk" : "--junit") + " belongs to check";
    return false;
  }
  if (!o.nets.empty() && o.command != Command::Poll) {
    *error = "a list of network numbers (--net A,B,C) belongs to poll";
    return false;
  }
  // Checked after the loop, so --type N=TYPE may stand before the --net that lists N.
  if (!o.netTypes.empty()) {
    if (o.command != Command::Poll || o.nets.empty()) {
      *error = "--type N=TYPE belongs to poll with a list of network numbers (--net A,B,C)";
      return false;
    }
    for (const auto& [net, rx1219] : o.netTypes) {
      bool listed = false;
      for (const uint8_t polled : o.nets) listed = listed || polled == net;
      // With --net 0,5 the option --type 7=rx1219 ends here, as 7 is not polled.
      if (!listed) {
        *error = "--type " + std::to_string(net) + "=" + (rx1219 ? "rx1219" : "rx47") + ": " +
                 std::to_string(net) + " is not in the list of --net";
        return false;
      }
    }
  }
  if (rangeGiven && o.command != Command::Scan) {
    *error = "a range of network numbers (--net A-B) belongs to scan";
    return false;
  }
  *out = std::move(o);
  return true;
}

// A raw string literal, returned as it stands: line breaks and columns count, and a closing
// parenthesis followed by a double quote inside the text would end it. The ranges and rates named
// here repeat those in kOptions and in the branches of ParseOptions, and the check's default times
// repeat kWeightTimeout and kIoTimeout in Check.cpp, so a change there needs one here.
std::string Usage() {
  return R"(Usage: quillet-cli [options] COMMAND [BYTES...]

Asks a Kalmir weighing terminal on a serial line for its weight, indicator,
inputs or outputs, sends free-form requests, polls as the weight window does,
checks a terminal step by step for test stations, and searches a port for
terminals of unknown settings. One result a line;
the exit status tells whether the terminal answered.

Commands:
  ports                 the serial ports: COM number, device, description
  weight                the weight (RX-47: and the indicator's lamps)
  indicator             the indicator text and lamps (RX-47)
  inputs                the discrete inputs of the I/O modules (request C4)
  outputs               the outputs read back (request C5)
  outputs --set BYTES   write the outputs (request D0), then read them back;
                        one hex byte per module, e.g. outputs --set 00 00 81 00
  send BYTES            a free-form request: the network number and these
                        bytes, framed; hex tokens as in the request window
                        ("C3", "C3 05" or "C305"; --dec for decimal); prints
                        the frame sent and the raw answer
  poll                  the weight window's cycle: request, answer or
                        time-out, 50 ms pause, next request (RX-47: weight
                        and indicator in turn); one line per exchange until
                        --count N exchanges or Ctrl+C, then a summary line;
                        with --net A,B,C the terminals in turn, each line
                        with its number, and a summary line per number
  check                 a check of one terminal, step by step: the weight
                        polled for --seconds N (default 10), the indicator
                        (RX-47), the inputs, the outputs read back; with
                        --outputs-walk each output set alone and read back,
                        then the outputs restored to what was read first
                        (also when stopped or failing midway); one line per
                        step, then the findings or "check passed"
  scan                  search the port for terminals: rates 19200, 9600,
                        115200, 57600, 38400, 4800, 2400 (or --rate) and
                        network numbers 0-255 (or --net), one weight request
                        each; reports each terminal found (RX-47 when it
                        answers the indicator request); stops at the first
                        unless --all
  monitor               listen to a line another master polls, writing
                        nothing: one line per exchange heard (network
                        number, request code, outcome, response time,
                        weight) until --seconds N, --count N exchanges or
                        Ctrl+C, then a summary per network number; --pcap
                        FILE also writes the frames as a capture for
                        Wireshark; --port2 for an RS-232 tap: --port hears
                        the master's requests, --port2 the terminal's answers

Line options (without any, the settings file "Param.dat" of the working
folder is used if present, else the program's defaults: COM2, 19200 bit/s,
no parity, 1 stop bit, network number 0):
  --port COMn|DEVICE    the port, by COM number as in the settings dialog
                        (COMn is $QUILLET_COMn, else /dev/ttyS<n-1>) or by
                        device path
  --rate N              line rate in bit/s (scan: only this rate)
  --parity none|even|odd
  --stop 1|1.5|2        stop bits
  --net N               the terminal's network number 0..255 (scan: only
                        this number, or a range A-B; poll: also a list of
                        numbers A,B,C on one line)
  --settings DIR        take the line settings from DIR/Param.dat, as the
                        program keeps them; line options given as well win

Other options:
  --timeout MS          how long the line must stay quiet before an exchange
                        counts as unanswered (default: weight, indicator and
                        poll 900 as the weight window; inputs, outputs and
                        send 250 as their windows; scan 100; check 900 for
                        weight and indicator, 250 for inputs and outputs)
  --type rx47|rx1219    the terminal type (default rx47): RX-47 has the
                        indicator and up to four I/O modules; RX-12/19 one
                        module, lamps in the weight's status byte, DTR
                        raised and RTS lowered after opening
  --echo auto|on|off    the line's echo (default auto): an RS-485 adapter that
                        hears its own transmission sends every request back
                        before the answer; the echo is taken off (auto: once
                        a request has come back whole), and one that differs
                        from the request fails the exchange (echo mismatch)
  --type N=rx47|rx1219  poll with --net A,B,C: the type of number N alone
                        (again for each such number); the others take the
                        type of --type rx47|rx1219
  --count N             poll, monitor: stop after N exchanges (poll with a
                        list of numbers: of all of them together)
  --seconds N           check: how long the weight is polled (default 10);
                        monitor: how long the line is heard
  --pcap FILE           monitor: also write the frames heard to FILE (pcap,
                        link type USER0, for Wireshark's kalmir dissector)
  --port2 COMn|DEVICE   monitor: the tap's second port (the answers)
  --outputs-walk        check: also write the outputs, which may move the
                        equipment they drive; never without this option
  --junit FILE          check: also write the results to FILE as JUnit XML,
                        one test case per step; the file appears whole or
                        not at all
  --all                 scan: go on after the first terminal found
  --all-parities        scan: try parity none, then even, then odd
  --dec                 send: the tokens are decimal
  --json                one JSON object per line, with stable field names
  -h, --help            this text
  --version             the version

Exit status:
  0    answered (poll: every exchange, of every number polled; scan: a
       terminal found; check: every step passed; monitor: a frame heard)
  1    no valid answer; the reason on standard error (no answer, broken
       frame, bad checksum, buffer overflow, echo mismatch, unreadable:
       network number 255, unexpected answer, malformed answer, outputs read
       back differ); scan: no terminal found; check: a finding; monitor:
       nothing heard
  2    usage: a bad command, option or value, or an unreadable settings file
  3    the port will not open (the reason, as in the program's error box)
  4    standard output (or check's --junit file, monitor's --pcap file)
       could not be written (e.g. a full disk); a reader that has gone ends
       the program silently, by SIGPIPE
  130  interrupted (Ctrl+C; 143 SIGTERM, 129 SIGHUP); poll, scan, check and
       monitor print their summary first (check: after restoring the outputs;
       monitor: with its capture file complete)
)";
}

}  // namespace cli

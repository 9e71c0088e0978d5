// libFuzzer target for quillet-cli's command line.
//
// Input: the arguments, separated by NUL bytes (at most 32).
//
// Checked: a refused command line says why; an accepted one is consistent (a command unless
// --help or --version, bytes exactly for send and outputs --set, each option only with its
// command, values inside their ranges), and written out again as options it parses to the same
// options; COM names read as the numbers they name.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzSupport.h"
#include "tools/quillet-cli/CliOptions.h"

using cli::Command;
using fuzzsupport::Require;

namespace {

// Compares field by field, so a field added to cli::Options must be added both here and in
// Written. If it is only added here, the round trip fails once an input sets it; if it is in
// neither, losing it goes unnoticed.
bool Same(const cli::Options& a, const cli::Options& b) {
  return a.command == b.command && a.bytes == b.bytes && a.setOutputs == b.setOutputs &&
         a.port == b.port && a.rate == b.rate && a.parity == b.parity && a.stop == b.stop &&
         a.netFirst == b.netFirst && a.netLast == b.netLast && a.nets == b.nets &&
         a.netTypes == b.netTypes && a.settingsDir == b.settingsDir && a.timeoutMs == b.timeoutMs &&
         a.rx1219 == b.rx1219 && a.count == b.count && a.all == b.all &&
         a.allParities == b.allParities && a.dec == b.dec && a.json == b.json && a.help == b.help &&
         a.version == b.version;
}

// The options as a command line that says each of them once, in the "--name=value" form.
std::vector<std::string> Written(const cli::Options& o) {
  // An option left at its default or unset is not written, so the second parse has to arrive at
  // the same default by itself.
  std::vector<std::string> args;
  if (o.help) args.push_back("--help");
  if (o.version) args.push_back("--version");
  if (o.json) args.push_back("--json");
  if (o.all) args.push_back("--all");
  if (o.allParities) args.push_back("--all-parities");
  if (o.setOutputs) args.push_back("--set");
  if (o.dec) args.push_back("--dec");
  if (o.rx1219) args.push_back("--type=rx1219");
  for (const auto& [net, rx1219] : o.netTypes) {
    // The form for one number of a list: net 5 gives "--type=5=rx1219" or "--type=5=rx47". These
    // come before --net, so the parser has to accept a type before it has seen the list.
    args.push_back("--type=" + std::to_string(net) + (rx1219 ? "=rx1219" : "=rx47"));
  }
  if (o.port) args.push_back("--port=" + *o.port);
  // The option holds an index into kBaudRates, while the command line takes the rate found there.
  if (o.rate) args.push_back("--rate=" + std::to_string(kBaudRates[static_cast<size_t>(*o.rate)]));
  if (o.parity) {
    args.push_back(std::string("--parity=") + (*o.parity == TParity::ptNONE   ? "none"
                                               : *o.parity == TParity::ptEVEN ? "even"
                                                                              : "odd"));
  }
  if (o.stop) {
    args.push_back(std::string("--stop=") + (*o.stop == TStopbits::sb1BITS       ? "1"
                                             : *o.stop == TStopbits::sb1HALFBITS ? "1.5"
                                                                                 : "2"));
  }
  // The list is tested first because a list also sets netFirst and netLast, both to its first
  // number. In the other order, 3,7 would be written as "--net=3" and lose the 7.
  if (!o.nets.empty()) {
    std::string v;
    for (const uint8_t n : o.nets) v += (v.empty() ? "" : ",") + std::to_string(n);
    args.push_back("--net=" + v);
  } else if (o.netFirst) {
    std::string v = std::to_string(*o.netFirst);
    // A range 3 to 7 becomes "3-7"; equal ends become the single number, so 5 to 5 is "5".
    if (*o.netLast != *o.netFirst) v += "-" + std::to_string(*o.netLast);
    args.push_back("--net=" + v);
  }
  if (o.settingsDir) args.push_back("--settings=" + *o.settingsDir);
  if (o.timeoutMs) args.push_back("--timeout=" + std::to_string(*o.timeoutMs));
  if (o.count) args.push_back("--count=" + std::to_string(*o.count));
  if (o.command != Command::None) {
    // By convention nothing after "--" is an option, so a byte argument that begins with a dash
    // stays an argument.
    args.push_back("--");
    args.push_back(cli::CommandName(o.command));
    args.insert(args.end(), o.bytes.begin(), o.bytes.end());
  }
  return args;
}

// Builds argv as main would get it: a program name first and a closing null pointer that argc
// leaves out, so two arguments give argc 3. The pointers refer to the strings in args, which must
// stay unchanged during the call.
bool Parse(const std::vector<std::string>& args, cli::Options* out, std::string* error) {
  std::vector<const char*> argv = {"quillet-cli"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return cli::ParseOptions(static_cast<int>(argv.size() - 1), argv.data(), out, error);
}

void CheckConsistent(const cli::Options& o) {
  // With --help or --version the rules below are not applied, though the round trip still is.
  if (o.help || o.version) return;
  Require(o.command != Command::None, "a command");
  const bool takesBytes =
      o.command == Command::Send || (o.command == Command::Outputs && o.setOutputs);
  // Outputs without --set must come with no bytes, just like the commands that never take them.
  Require(!o.bytes.empty() == takesBytes, "bytes exactly for send and outputs --set");
  Require(!o.setOutputs || o.command == Command::Outputs, "--set only for outputs");
  Require(!o.count || o.command == Command::Poll, "--count only for poll");
  Require(!(o.all || o.allParities) || o.command == Command::Scan, "--all only for scan");
  Require(!o.dec || o.command == Command::Send, "--dec only for send");
  Require(o.netFirst.has_value() == o.netLast.has_value(), "a network number has both ends");
  if (o.netFirst) {
    Require(*o.netFirst <= *o.netLast, "a range runs upwards");
    Require(*o.netFirst == *o.netLast || o.command == Command::Scan, "a range only for scan");
  }
  if (!o.nets.empty()) {
    Require(o.command == Command::Poll, "a list only for poll");
    Require(o.nets.size() >= 2, "a list has two numbers or more");
    // Comparing an unset optional with a number is false, so this also proves that both ends are
    // set.
    Require(o.netFirst == o.nets.front() && o.netLast == o.nets.front(),
            "a list begins at netFirst");
    for (size_t i = 0; i < o.nets.size(); ++i) {
      for (size_t k = i + 1; k < o.nets.size(); ++k) {
        Require(o.nets[i] != o.nets[k], "each number once");
      }
    }
  }
  for (size_t i = 0; i < o.netTypes.size(); ++i) {
    Require(!o.nets.empty(), "a type per number only with a list");
    bool listed = false;
    for (const uint8_t n : o.nets) listed = listed || n == o.netTypes[i].first;
    Require(listed, "a type per number names a number of the list");
    for (size_t k = i + 1; k < o.netTypes.size(); ++k) {
      Require(o.netTypes[i].first != o.netTypes[k].first, "one type per number");
    }
  }
  Require(!o.timeoutMs || (*o.timeoutMs >= 1 && *o.timeoutMs <= 60000), "a time-out 1..60000");
  Require(!o.count || *o.count >= 1, "a count of 1 or more");
  // The cast turns a negative index into a huge one, so one comparison covers both ends of the
  // table.
  Require(!o.rate || static_cast<size_t>(*o.rate) < kBaudRates.size(), "a rate of the table");
  if (o.port) {
    Require(!o.port->empty(), "a port is named");
    // Anything with a slash passes as a path, whether or not it exists; other names must give a
    // number above 0, since 0 means not a COM name.
    Require(o.port->find('/') != std::string::npos || cli::ParseComName(*o.port) > 0,
            "a port is a path or a COM name");
  }
  Require(!o.settingsDir || !o.settingsDir->empty(), "a settings folder is named");
}

// Text that gives 0 is not examined further. For an accepted name such as "com12", both "COM12"
// and "com 12" must give 12 too.
void CheckComName(const std::string& text) {
  const int n = cli::ParseComName(text);
  Require(n >= 0 && n <= 9999, "COM numbers 1..9999, or 0");
  if (n == 0) return;
  auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  // The length is tested first so that the three letters are only read when they exist.
  Require(text.size() >= 4 && up(text[0]) == 'C' && up(text[1]) == 'O' && up(text[2]) == 'M',
          "a COM name begins with COM");
  Require(cli::ParseComName("COM" + std::to_string(n)) == n, "COMn names n");
  Require(cli::ParseComName("com " + std::to_string(n)) == n, "com n names n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Input in(data, size);
  std::vector<std::string> args;
  while (!in.Empty() && args.size() < 32) args.push_back(in.Until('\0'));

  cli::Options o;
  std::string error;
  if (!Parse(args, &o, &error)) {
    Require(!error.empty(), "a refused command line says why");
  } else {
    CheckConsistent(o);
    // A fresh object, so an option lost in writing shows up as a difference instead of being
    // hidden by the first parse's values.
    cli::Options again;
    std::string error2;
    Require(Parse(Written(o), &again, &error2), "the options written out parse");
    Require(Same(o, again), "the options written out parse to the same options");
  }
  // Runs on refused command lines too, so COM names are tried without needing a valid --port
  // around them.
  for (const std::string& a : args) CheckComName(a);
  return 0;
}

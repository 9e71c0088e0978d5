#pragma once
// quillet-cli's command line, apart from main() so that it can be checked by itself.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "comport/ComPort.h"

namespace cli {

enum class Command { None, Ports, Weight, Indicator, Inputs, Outputs, Send, Poll, Scan, Check, Monitor };

const char* CommandName(Command command);

struct Options {
  Command command = Command::None;
  std::vector<std::string> bytes;  // send BYTES..., outputs --set BYTES...
  bool setOutputs = false;         // outputs --set

  // Line options; unset ones come from the settings file or the program's defaults.
  std::optional<std::string> port;  // "COMn" or a device path
  std::optional<TBaudRate> rate;
  std::optional<TParity> parity;
  std::optional<TStopbits> stop;
  std::optional<uint8_t> netFirst;  // --net N, or for scan --net A-B
  std::optional<uint8_t> netLast;
  std::vector<uint8_t> nets;  // poll --net A,B,C: the numbers polled in turn (netFirst is A)
  std::optional<std::string> settingsDir;

  std::optional<uint32_t> timeoutMs;
  bool rx1219 = false;  // --type rx1219
  // poll --type N=rx47|rx1219: the type of one number of the list (the others: rx1219 above)
  std::vector<std::pair<uint8_t, bool>> netTypes;
  TEchoMode echo = TEchoMode::Auto;  // --echo auto|on|off
  std::optional<uint64_t> count;  // poll, monitor --count N
  bool all = false;               // scan --all
  bool allParities = false;       // scan --all-parities
  bool dec = false;               // send --dec: decimal tokens
  std::optional<uint32_t> seconds;   // check --seconds N: how long the weight is polled;
                                     // monitor --seconds N: how long the line is heard
  bool outputsWalk = false;          // check --outputs-walk
  std::optional<std::string> junit;  // check --junit FILE
  std::optional<std::string> pcap;   // monitor --pcap FILE
  std::optional<std::string> port2;  // monitor --port2 COMn|DEVICE: an RS-232 tap's answers
  bool json = false;
  bool help = false;
  bool version = false;

  bool LineOptionsGiven() const { return port || rate || parity || stop || netFirst; }
};

// Parses argv[1..argc-1]. False with a message for the user on a bad command, option or value.
bool ParseOptions(int argc, const char* const* argv, Options* out, std::string* error);

// The --help text.
std::string Usage();

// "COM2", "com 2", "COM02" -> 2; 0 when text is no COM name.
int ParseComName(const std::string& text);

// The rate of a number of bits per second (110 ... 115200); nullopt for another number.
std::optional<TBaudRate> RateOf(uint32_t bitsPerSecond);

}  // namespace cli

#pragma once
// The COM number arbiter: which serial device each COM number of the settings dialog reaches.
//
// - An on-board UART /dev/ttyS<k> that has a UART behind it is COM k+1, as it always was.
// - Every other serial device (ttyUSB, ttyACM, ttyAMA, rfcomm, a ttyS beyond COM 19, ...) gets,
//   the first time it is seen, the lowest free number from 3 to 19, and keeps it. It is known by
//   its identity (Identity below): the /dev/serial/by-id link of an adapter with a serial number,
//   else its /dev/serial/by-path place, so the same adapter in another socket, or back as ttyUSB1,
//   is still the same COM. Look-alikes that report one serial number are known by their places,
//   as adapters without one are. When 3..19 are all taken a new device gets no number.
// - The numbers given are kept in a small text file of the user's (AssignmentsFilePath), one
//   line "COM<n> = <identity>" each, written aside and renamed over the old one. Users edit it:
//   what they wrote stays as written, and only the lines of numbers that changed are rewritten.
//   A file that cannot be read is never written; the numbers then last for the session only.
//
// The core (Arbitrate, Resolve, ParseAssignments, FormatAssignments, UpdateAssignments) is pure:
// tests drive it as a table. C++ standard library and POSIX only.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace comarbiter {

inline constexpr int kFirstAssigned = 3;  // the lowest number a non-UART device gets
inline constexpr int kLastNumber = 19;    // the highest number the dialog offers

// A serial device present now, as enumeration finds it (never by opening it).
struct PresentDevice {
  std::string node;         // the device node, "/dev/ttyUSB0"
  std::string byId;         // its /dev/serial/by-id link, "" when it has none
  std::string byPath;       // its /dev/serial/by-path link, "" when it has none
  bool hasSerial = false;   // the adapter reports a serial number, so by-id tells it apart
  int uart = -1;            // k of /dev/ttyS<k> with a UART behind it; -1 for anything else
  std::string description;  // "FT232R USB UART (FTDI)", a driver's name, or ""
};

// COM number -> identity of the device that has it (3..19 only; UARTs are not stored).
using Assignments = std::map<int, std::string>;

// The identity that keeps a device's number: by-id with a serial number, else by-path, else
// by-id, else the node itself.
std::string Identity(const PresentDevice& d);

// The identities of the devices in order. Two devices present that would share one (look-alike
// adapters reporting one serial number) both go by their place (by-path) instead, and so does a
// device whose place is what `known` (the numbers given) knows it by. Devices that still share
// one (without a place) are told apart: the later ones go by their node.
std::vector<std::string> Identities(const std::vector<PresentDevice>& present,
                                    const Assignments& known = {});

struct Outcome {
  Assignments assignments;              // the stored ones still valid, and the new ones
  std::vector<size_t> unnumbered;       // indexes into present: devices left without a number
  // Only from ArbitrateWithFile: why the numbers are not kept in the file now (errno; EFBIG for
  // a file too large to be read whole), 0 when they are. readError: the file exists but could
  // not be read, so it is left as it is; writeError: it could not be written.
  int readError = 0;
  int writeError = 0;
};

// The numbers after these devices have been seen: stored assignments stay (one device per
// number, one number per device, none on the number of a UART present), and every device
// without a number gets the lowest free one of 3..19, in the order of their nodes. A number
// stored for an identity that two devices present now share goes, once, to the first of them
// (in the order of their nodes) by its place.
Outcome Arbitrate(const std::vector<PresentDevice>& present, const Assignments& stored);

// One COM number as the user sees it.
struct ResolvedPort {
  int number = 0;           // n of COMn; 0 for a device present without a number
  std::string path;         // what COMn opens: the node when present, else the identity's link,
                            // else /dev/ttyS<n-1> as it always was
  std::string description;  // of the device present, "" otherwise
  std::string identity;     // the identity assigned, "" for a UART or an unassigned number
  bool present = false;     // a device is there now
};

// COM 1..19 in order, then every device present without a number (number 0).
std::vector<ResolvedPort> Resolve(const std::vector<PresentDevice>& present,
                                  const Assignments& assignments);

// ---- the assignments file ----

// The file is read line by line: "COM<n> = <identity>", the word COM in any case, blanks around
// the '=' as one likes, and after the identity (which has no blanks) a comment beginning with '#'
// ("COM7 = /dev/serial/by-id/... # scale"). A byte-order mark, '\r' line ends, comments and
// blank lines are allowed.
struct FileLine {
  std::string text;      // as written, without its '\n' (nor the file's byte-order mark)
  int number = 0;        // n of a line giving a number, 0 for any other line
  std::string identity;  // the identity it gives
  std::string comment;   // what follows the identity on the line ("  # scale"), without a '\r'
};

struct ParsedFile {
  Assignments assignments;
  // Lines that give no number (1-based): not "COM<n> = <identity>", n outside 3..19, a number or
  // an identity named a second time. Comments and empty lines are not among them. These lines
  // stay in the file as written.
  std::vector<int> droppedLines;
  // Every line, the piece after the last '\n' included ("" when the file ends with one).
  std::vector<FileLine> lines;
  bool byteOrderMark = false;
  bool crlf = false;  // the first line ends with "\r\n": lines added end so too
};
ParsedFile ParseAssignments(std::string_view text);
// A new file holding these numbers.
std::string FormatAssignments(const Assignments& assignments);
// The text of a file read as `file` once it holds `assignments`: every line kept as it was
// written except the lines of numbers that changed (rewritten in place with their comments, or
// removed when the number is no longer given), and the numbers new to it added at the end. An
// empty file becomes FormatAssignments's.
std::string UpdateAssignments(const ParsedFile& file, const Assignments& assignments);

// A file larger than this is not read, and never written.
inline constexpr size_t kMaxFileBytes = 1 << 20;

// $XDG_CONFIG_HOME/quillet/com-ports.conf, else ~/.config/quillet/com-ports.conf; "" when neither
// folder is known.
std::string AssignmentsFilePath();

// Reads the file ("" gives nothing). A missing or unreadable file holds nothing; a damaged one is
// read as far as it is sound, and *warning (when given) says once, in one sentence, which lines
// give no number.
Assignments LoadAssignments(const std::string& path, std::string* warning = nullptr);
// Writes a new file holding these numbers aside and renames it over the old one, creating the
// folder; false on failure (the old file is then left whole).
bool StoreAssignments(const std::string& path, const Assignments& assignments);

// What a process keeps of the numbers between looks: the numbers of this session, used while the
// file cannot be read or written, so that they stay as they were given until it can.
struct Session {
  std::string path;       // the file they belong to; another file starts afresh
  Assignments numbers;    // the numbers last given
  bool detached = false;  // the last look could not read or write the file
};

// Reads the file, arbitrates and writes the result when it differs from what the file held, all
// under an exclusive lock on the folder, so that two programs never give one number twice. A
// file that exists but cannot be read whole (not a regular file, no permission, a read error,
// larger than kMaxFileBytes) is never written: the numbers then come from `session` (when given)
// and go back into it, and the outcome says why. A warning about lines that give no number goes
// to stderr once for those lines, one about an unreadable file once for its reason. Without a
// file path the numbers are given for this run only.
Outcome ArbitrateWithFile(const std::vector<PresentDevice>& present, const std::string& path,
                          Session* session = nullptr);

}  // namespace comarbiter

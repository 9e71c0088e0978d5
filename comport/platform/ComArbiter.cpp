/*
 * Gives each serial device a COM number that stays the same between runs. A device with a UART
 * index keeps index + 1; other devices are recognised by an identity string and take the lowest
 * free number from kFirstAssigned up. Arbitrate decides the numbers and Resolve turns them into a
 * port list, both working on their arguments alone. ArbitrateWithFile wraps Arbitrate with the
 * assignments file: it reads and parses the text, and when the outcome differs it repeats the work
 * under a folder lock before storing.
 */
#include "comport/platform/ComArbiter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numeric>
#include <set>

namespace comarbiter {
namespace {

constexpr char kFileName[] = "com-ports.conf";
// A file larger than this is not an assignments file: only its beginning is read.
constexpr size_t kMaxFileBytes = 64 * 1024;

// Carriage returns go too, so a file with CRLF line ends parses like any other. The result is a
// view into the caller's text.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// n of "COM<n>" written plainly (digits only, no leading zero), or 0.
int ComNumber(std::string_view word) {
  // At most three digits pass, so n stays below 1000 and cannot overflow; the caller checks the
  // real range. "COM12" gives 1, then 1 * 10 + 2 = 12.
  if (word.size() < 4 || word.size() > 6 || word.substr(0, 3) != "COM") return 0;
  word.remove_prefix(3);
  if (word.front() == '0') return 0;
  int n = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool NodeBefore(const std::string& a, const std::string& b) {
  // ttyUSB2 before ttyUSB10.
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace

// The by-id link follows the adapter from socket to socket, but without a serial number two
// adapters of one model would share it. The by-path place is then preferred, and the plain node,
// which may change at each plugging, comes last.
std::string Identity(const PresentDevice& d) {
  if (d.hasSerial && !d.byId.empty()) return d.byId;
  if (!d.byPath.empty()) return d.byPath;
  if (!d.byId.empty()) return d.byId;
  return d.node;
}

// The result runs parallel to present: ids[i] belongs to present[i]. When two devices claim one
// identity, the first keeps it and later ones fall back to their node, so they can still get
// separate numbers.
std::vector<std::string> Identities(const std::vector<PresentDevice>& present) {
  std::vector<std::string> ids;
  std::set<std::string> seen;
  ids.reserve(present.size());
  for (const PresentDevice& d : present) {
    std::string id = Identity(d);
    if (!seen.insert(id).second) {
      id = d.node;
      seen.insert(id);
    }
    ids.push_back(std::move(id));
  }
  return ids;
}

// Numbers of absent devices stay reserved. With 3 = A and 5 = B stored and only C on ttyUSB0 and D
// on ttyUSB1 present, C gets 4, D gets 6, and A and B keep theirs.
Outcome Arbitrate(const std::vector<PresentDevice>& present, const Assignments& stored) {
  std::set<int> uartNumbers;
  for (const PresentDevice& d : present) {
    // UART indexes count from 0, so index 0 is COM1. An index past kLastNumber reserves nothing,
    // and that device is numbered like an adapter below.
    if (d.uart >= 0 && d.uart + 1 <= kLastNumber) uartNumbers.insert(d.uart + 1);
  }

  Outcome out;
  std::set<std::string> numbered;
  for (const auto& [n, id] : stored) {
    if (n < kFirstAssigned || n > kLastNumber || id.empty()) continue;
    // The order of the two tests matters: an identity whose number belongs to a UART is not marked
    // as numbered, so its device gets a new number below.
    if (uartNumbers.count(n) != 0 || !numbered.insert(id).second) continue;
    out.assignments[n] = id;
  }

  const std::vector<std::string> ids = Identities(present);
  std::vector<size_t> order(present.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Sorting indexes leaves present untouched, so the positions put in out.unnumbered are still
  // valid for the caller.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return NodeBefore(present[a].node, present[b].node);
  });
  int next = kFirstAssigned;
  for (size_t i : order) {
    const PresentDevice& d = present[i];
    if (d.uart >= 0 && d.uart + 1 <= kLastNumber) continue;  // a UART keeps its own number
    if (numbered.count(ids[i]) != 0) continue;
    // next only moves up: every number it has passed is taken, so no search has to start again
    // from the beginning.
    while (next <= kLastNumber && (out.assignments.count(next) != 0 || uartNumbers.count(next) != 0)) {
      ++next;
    }
    if (next > kLastNumber) {
      out.unnumbered.push_back(i);
      continue;
    }
    out.assignments[next] = ids[i];
    numbered.insert(ids[i]);
  }
  return out;
}

// Returns one entry for each number from 1 to kLastNumber, whether or not a device is there, then
// the present devices left without a number, listed as number 0.
std::vector<ResolvedPort> Resolve(const std::vector<PresentDevice>& present,
                                  const Assignments& assignments) {
  const std::vector<std::string> ids = Identities(present);
  std::vector<ResolvedPort> out;
  std::set<size_t> shown;
  for (int n = 1; n <= kLastNumber; ++n) {
    ResolvedPort p;
    p.number = n;
    // The default for a number nobody holds: COM1 is /dev/ttyS0. The branches below replace it
    // when a UART or an assignment has the number.
    p.path = "/dev/ttyS" + std::to_string(n - 1);
    // A negative UART index below zero gives at most 0 here, so it never matches, as n starts at
    // 1.
    const auto uart = std::find_if(present.begin(), present.end(),
                                   [n](const PresentDevice& d) { return d.uart + 1 == n; });
    const auto assigned = assignments.find(n);
    if (uart != present.end()) {
      p.path = uart->node;
      p.description = uart->description;
      p.present = true;
      shown.insert(static_cast<size_t>(uart - present.begin()));
    } else if (assigned != assignments.end()) {
      p.identity = assigned->second;
      // While the adapter is absent its identity serves as the path; once it is found among the
      // present devices the actual node replaces it.
      p.path = assigned->second;
      const auto at = std::find(ids.begin(), ids.end(), assigned->second);
      if (at != ids.end()) {
        const size_t i = static_cast<size_t>(at - ids.begin());
        p.path = present[i].node;
        p.description = present[i].description;
        p.present = true;
        shown.insert(i);
      }
    }
    out.push_back(std::move(p));
  }
  for (size_t i = 0; i < present.size(); ++i) {
    if (shown.count(i) != 0) continue;
    const PresentDevice& d = present[i];
    if (d.uart >= 0 && d.uart + 1 <= kLastNumber) continue;
    // Present, not a UART of COM 1..19 and without a number of 3..19: 3..19 are full (or the
    // device came after the numbers were given).
    out.push_back({0, d.node, d.description, ids[i], true});
  }
  return out;
}

// ---------------------------------------------------------------- the file

ParsedFile ParseAssignments(std::string_view text) {
  ParsedFile out;
  std::set<std::string> ids;
  int lineNo = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a newline: find then gives npos, the substr above has taken all the
    // rest, and the text is emptied to end the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNo;
    line = Trim(line);
    if (line.empty() || line.front() == '#') continue;
    const size_t eq = line.find('=');
    const int n = eq == std::string_view::npos ? 0 : ComNumber(Trim(line.substr(0, eq)));
    // Only the first = separates, so a device name may itself contain one.
    const std::string id(eq == std::string_view::npos ? std::string_view{} : Trim(line.substr(eq + 1)));
    const bool sound = n >= kFirstAssigned && n <= kLastNumber && !id.empty() &&
                       id.find('\0') == std::string::npos && out.assignments.count(n) == 0 &&
                       ids.count(id) == 0;
    if (!sound) {
      out.droppedLines.push_back(lineNo);
      continue;
    }
    out.assignments[n] = id;
    ids.insert(id);
  }
  return out;
}

// The text must stay readable by ParseAssignments, so the heading lines begin with #. Nothing else
// is carried over: comments a user added are lost at the next rewrite.
std::string FormatAssignments(const Assignments& assignments) {
  std::string text =
      "# Quillet: the COM number of each serial adapter, given when it was first seen.\n"
      "# One line each: COM<n> = <the adapter's /dev/serial/by-id link, or its /dev/serial/by-path\n"
      "# place when it has no serial number>. Delete a line to free its number.\n";
  for (const auto& [n, id] : assignments) text += "COM" + std::to_string(n) + " = " + id + "\n";
  return text;
}

// Variables that do not hold an absolute path are ignored. An empty result means there is no place
// for a file, and the load and store functions below accept it as such.
std::string AssignmentsFilePath() {
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && x[0] == '/') {
    base = x;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::string(home) + "/.config";
  } else {
    return {};
  }
  return base + "/quillet/" + kFileName;
}

namespace {

// The whole file (its first kMaxFileBytes), or nothing when it cannot be read.
bool ReadText(const std::string& path, std::string* text) {
  // O_NONBLOCK keeps the open from hanging on a FIFO, and O_NOCTTY keeps a terminal from becoming
  // the controlling one; the fstat below then rejects whatever is not a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buf[4096];
  while (ok && text->size() < kMaxFileBytes) {
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, kMaxFileBytes - text->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    text->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// mkdir -p.
bool MakeFolders(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::string parent = Folder(dir);
  // The recursion ends at the root at the latest, since Folder("/") is "/" again.
  if (parent != dir && !MakeFolders(parent)) return false;
  // EEXIST counts as success because another program may have made the folder since the stat
  // above.
  return ::mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST;
}

std::string WarningFor(const std::string& path, const std::vector<int>& lines) {
  std::string which;
  for (size_t i = 0; i < lines.size() && i < 10; ++i) {
    which += (i == 0 ? "" : ", ") + std::to_string(lines[i]);
  }
  if (lines.size() > 10) which += ", ...";
  return path + ": line" + (lines.size() == 1 ? " " : "s ") + which +
         " dropped (not \"COM<n> = <device>\" with n from 3 to 19 and each number and device once)";
}

}  // namespace

// When the path is empty or the file cannot be read, the result is empty and *warning is left as
// it was.
Assignments LoadAssignments(const std::string& path, std::string* warning) {
  std::string text;
  if (path.empty() || !ReadText(path, &text)) return {};
  ParsedFile parsed = ParseAssignments(text);
  if (warning != nullptr) {
    *warning = parsed.droppedLines.empty() ? std::string() : WarningFor(path, parsed.droppedLines);
  }
  return std::move(parsed.assignments);
}

// The text goes to a temporary file in the same folder, which rename then puts in place in one
// step: a reader sees the old file or the new one, never a half-written one.
bool StoreAssignments(const std::string& path, const Assignments& assignments) {
  if (path.empty()) return false;
  const std::string dir = Folder(path);
  if (!MakeFolders(dir)) return false;
  std::string tmp = path + ".XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const std::string text = FormatAssignments(assignments);
  size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // mkostemp makes the file 0600; the file is the user's, readable as any setting is.
  ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  // close stands first so that it runs even after a failure, and its own error still counts.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

Outcome ArbitrateWithFile(const std::vector<PresentDevice>& present, const std::string& path) {
  // Read and arbitrate. Only when something is to be written: lock the folder (no lock file is
  // left behind), read and arbitrate again under the lock, and write. So an unchanged list takes
  // no lock and makes no folder, and two programs never give one number twice.
  const auto pass = [&](bool* write) {
    std::string text;
    const bool haveFile = !path.empty() && ReadText(path, &text);
    const ParsedFile parsed = ParseAssignments(text);
    if (!parsed.droppedLines.empty()) {
      // Once for each content of the file, however often it is read.
      static std::mutex mu;
      static std::string warned;
      std::lock_guard lock(mu);
      if (warned != text) {
        warned = text;
        std::fprintf(stderr, "quillet: %s\n", WarningFor(path, parsed.droppedLines).c_str());
      }
    }
    Outcome out = Arbitrate(present, parsed.assignments);
    // Dropped lines count as a change too, so the rewrite removes them and they are not reported
    // at every start.
    const bool changed = out.assignments != parsed.assignments || !parsed.droppedLines.empty();
    *write = !path.empty() && changed && (haveFile || !out.assignments.empty());
    return out;
  };

  bool write = false;
  Outcome out = pass(&write);
  if (!write) return out;
  const std::string dir = Folder(path);
  if (!MakeFolders(dir)) return out;  // numbers for this run only
  const int lockFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lockFd >= 0) {
    while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  // Another program may have stored numbers between the first pass and the lock. This pass starts
  // from its file, and may find that nothing is left to write.
  out = pass(&write);
  if (write) StoreAssignments(path, out.assignments);
  if (lockFd >= 0) ::close(lockFd);  // also drops the lock
  return out;
}

}  // namespace comarbiter

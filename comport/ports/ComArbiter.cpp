#include "comport/ports/ComArbiter.h"

#include "base/SmallFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numeric>
#include <set>

namespace comarbiter {
namespace {

constexpr char kFileName[] = "com-ports.conf";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool Blank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (Blank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (Blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// n of "COM<n>" written plainly (the word in any case, digits only, no leading zero), or 0.
int ComNumber(std::string_view word) {
  if (word.size() < 4 || word.size() > 6) return 0;
  for (size_t i = 0; i < 3; ++i) {
    if ((word[i] & ~0x20) != "COM"[i]) return 0;
  }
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

std::string Identity(const PresentDevice& d) {
  if (d.hasSerial && !d.byId.empty()) return d.byId;
  if (!d.byPath.empty()) return d.byPath;
  if (!d.byId.empty()) return d.byId;
  return d.node;
}

std::vector<std::string> Identities(const std::vector<PresentDevice>& present,
                                    const Assignments& known) {
  std::map<std::string, int> sharing;
  for (const PresentDevice& d : present) ++sharing[Identity(d)];
  std::set<std::string> knownIds;
  for (const auto& [n, id] : known) knownIds.insert(id);

  std::vector<std::string> ids;
  std::set<std::string> seen;
  ids.reserve(present.size());
  for (const PresentDevice& d : present) {
    std::string id = Identity(d);
    // Look-alikes (one serial number on two adapters) are told apart by their sockets, and an
    // adapter once known by its socket stays so.
    if (!d.byPath.empty() && id != d.byPath &&
        (sharing[id] > 1 || (knownIds.count(d.byPath) != 0 && knownIds.count(id) == 0))) {
      id = d.byPath;
    }
    if (!seen.insert(id).second) {
      id = d.node;
      seen.insert(id);
    }
    ids.push_back(std::move(id));
  }
  return ids;
}

Outcome Arbitrate(const std::vector<PresentDevice>& present, const Assignments& stored) {
  std::set<int> uartNumbers;
  for (const PresentDevice& d : present) {
    if (d.uart >= 0 && d.uart + 1 <= kLastNumber) uartNumbers.insert(d.uart + 1);
  }

  Outcome out;
  std::set<std::string> numbered;
  for (const auto& [n, id] : stored) {
    if (n < kFirstAssigned || n > kLastNumber || id.empty()) continue;
    if (uartNumbers.count(n) != 0 || !numbered.insert(id).second) continue;
    out.assignments[n] = id;
  }

  const std::vector<std::string> ids = Identities(present, out.assignments);
  std::vector<size_t> order(present.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return NodeBefore(present[a].node, present[b].node);
  });

  // A number kept for an identity that look-alikes present now share: the first of them (in
  // the order of their nodes, most often the one plugged in first) keeps it, by its socket.
  for (auto& [n, id] : out.assignments) {
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
    for (size_t i : order) {
      if (Identity(present[i]) != id || numbered.count(ids[i]) != 0) continue;
      numbered.erase(id);
      id = ids[i];
      numbered.insert(id);
      break;
    }
  }

  int next = kFirstAssigned;
  for (size_t i : order) {
    const PresentDevice& d = present[i];
    if (d.uart >= 0 && d.uart + 1 <= kLastNumber) continue;  // a UART keeps its own number
    if (numbered.count(ids[i]) != 0) continue;
    while (next <= kLastNumber &&
           (out.assignments.count(next) != 0 || uartNumbers.count(next) != 0)) {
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

std::vector<ResolvedPort> Resolve(const std::vector<PresentDevice>& present,
                                  const Assignments& assignments) {
  const std::vector<std::string> ids = Identities(present, assignments);
  std::vector<ResolvedPort> out;
  std::set<size_t> shown;
  for (int n = 1; n <= kLastNumber; ++n) {
    ResolvedPort p;
    p.number = n;
    p.path = "/dev/ttyS" + std::to_string(n - 1);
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

namespace {

enum class LineKind { Blank, Number, Other };

// One line without its '\n': a comment or blank line, a line giving a number (its number,
// identity and comment), or something else.
LineKind ParseLine(std::string_view line, FileLine* out) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::string_view trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() == '#') return LineKind::Blank;
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return LineKind::Other;
  const int n = ComNumber(Trim(line.substr(0, eq)));
  std::string_view rest = line.substr(eq + 1);
  while (!rest.empty() && Blank(rest.front())) rest.remove_prefix(1);
  size_t idEnd = 0;
  // A carriage return ends it too: a line of a file whose lines end in CR CR LF.
  while (idEnd < rest.size() && !Blank(rest[idEnd]) && rest[idEnd] != '\r') ++idEnd;
  const std::string_view id = rest.substr(0, idEnd);
  const std::string_view tail = rest.substr(idEnd);
  const std::string_view note = Trim(tail);
  if (n == 0 || id.empty() || id.front() == '#' || id.find('\0') != std::string_view::npos ||
      (!note.empty() && note.front() != '#')) {
    return LineKind::Other;
  }
  out->number = n;
  out->identity = std::string(id);
  out->comment = note.empty() ? std::string() : std::string(tail);
  return LineKind::Number;
}

}  // namespace

ParsedFile ParseAssignments(std::string_view text) {
  ParsedFile out;
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    out.byteOrderMark = true;
    text.remove_prefix(kByteOrderMark.size());
  }
  std::set<std::string> ids;
  for (int lineNo = 1;; ++lineNo) {
    const size_t end = text.find('\n');
    FileLine line;
    line.text = std::string(text.substr(0, end));
    if (lineNo == 1) {
      out.crlf = end != std::string_view::npos && !line.text.empty() && line.text.back() == '\r';
    }
    const LineKind kind = ParseLine(line.text, &line);
    const bool sound = kind == LineKind::Number && line.number >= kFirstAssigned &&
                       line.number <= kLastNumber && out.assignments.count(line.number) == 0 &&
                       ids.count(line.identity) == 0;
    if (sound) {
      out.assignments[line.number] = line.identity;
      ids.insert(line.identity);
    } else {
      if (kind != LineKind::Blank) out.droppedLines.push_back(lineNo);
      line.number = 0;
      line.identity.clear();
      line.comment.clear();
    }
    out.lines.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

std::string FormatAssignments(const Assignments& assignments) {
  std::string text =
      "# Quillet: the COM number of each serial adapter, given when it was first seen.\n"
      "# One line each: COM<n> = <the adapter's /dev/serial/by-id link, or its /dev/serial/by-path\n"
      "# place when it has no serial number>. Delete a line to free its number.\n";
  for (const auto& [n, id] : assignments) text += "COM" + std::to_string(n) + " = " + id + "\n";
  return text;
}

std::string UpdateAssignments(const ParsedFile& file, const Assignments& assignments) {
  if (!file.byteOrderMark && file.lines.size() <= 1 &&
      (file.lines.empty() || file.lines.front().text.empty())) {
    return FormatAssignments(assignments);
  }
  // Which number each line gives now: the same line kept, a changed one rewritten in place,
  // a line whose number and identity are both no longer given removed (-1).
  std::set<int> placed;
  std::map<std::string, int> numberOf;
  for (const auto& [n, id] : assignments) numberOf[id] = n;
  std::vector<int> now(file.lines.size(), 0);
  for (size_t i = 0; i < file.lines.size(); ++i) {
    const FileLine& line = file.lines[i];
    if (line.number == 0) continue;
    if (assignments.count(line.number) != 0 && placed.count(line.number) == 0) {
      now[i] = line.number;
    } else if (const auto it = numberOf.find(line.identity);
               it != numberOf.end() && placed.count(it->second) == 0) {
      now[i] = it->second;
    } else {
      now[i] = -1;
      continue;
    }
    placed.insert(now[i]);
  }

  const std::string eol = file.crlf ? "\r\n" : "\n";
  std::string text = file.byteOrderMark ? std::string(kByteOrderMark) : std::string();
  std::string added;
  for (const auto& [n, id] : assignments) {
    if (placed.count(n) == 0) added += "COM" + std::to_string(n) + " = " + id + eol;
  }
  for (size_t i = 0; i < file.lines.size(); ++i) {
    const FileLine& line = file.lines[i];
    if (now[i] < 0) continue;
    std::string out = line.text;
    if (line.number != 0) {
      const std::string& id = assignments.at(now[i]);
      if (now[i] != line.number || id != line.identity) {
        const bool cr = !line.text.empty() && line.text.back() == '\r';
        out = "COM" + std::to_string(now[i]) + " = " + id + line.comment + (cr ? "\r" : "");
      }
    }
    const bool last = i + 1 == file.lines.size();
    if (!last) {
      text += out + "\n";
    } else if (!out.empty()) {
      // The last line had no line end: it gets one before the lines added.
      text += out;
      if (!added.empty()) text += out.back() == '\r' ? "\n" : eol;
    }
  }
  return text + added;
}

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

using files::ReadStatus;

// The whole file; Failed (with *err) for anything that exists but is not read whole, a file
// larger than kMaxFileBytes included (EFBIG).
ReadStatus ReadWhole(const std::string& path, std::string* text, int* err) {
  return files::ReadSmallFile(path, kMaxFileBytes, text, err);
}

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// mkdir -p.
bool MakeFolders(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) errno = ENOTDIR;
    return S_ISDIR(st.st_mode);
  }
  const std::string parent = Folder(dir);
  if (parent != dir && !MakeFolders(parent)) return false;
  return ::mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST;
}

// Writes text aside and renames it over path; errno on failure (the old file is then whole).
int WriteText(const std::string& path, const std::string& text) {
  return files::ReplaceFile(path, text);
}

std::string WarningFor(const std::string& path, const std::vector<int>& lines) {
  std::string which;
  for (size_t i = 0; i < lines.size() && i < 10; ++i) {
    which += (i == 0 ? "" : ", ") + std::to_string(lines[i]);
  }
  if (lines.size() > 10) which += ", ...";
  return path + ": line" + (lines.size() == 1 ? " " : "s ") + which +
         " dropped (not \"COM<n> = <device>\" with n from 3 to 19 and each number and device "
         "once); left in the file as written";
}

// Says `text` on stderr once for each key, however often it comes.
void WarnOnce(const std::string& key, const std::string& text) {
  static std::mutex mu;
  static std::set<std::string> warned;
  std::lock_guard lock(mu);
  if (warned.insert(key).second) std::fprintf(stderr, "quillet: %s\n", text.c_str());
}

}  // namespace

Assignments LoadAssignments(const std::string& path, std::string* warning) {
  std::string text;
  int err = 0;
  if (warning != nullptr) warning->clear();
  if (path.empty() || ReadWhole(path, &text, &err) != ReadStatus::Read) return {};
  ParsedFile parsed = ParseAssignments(text);
  if (warning != nullptr && !parsed.droppedLines.empty()) {
    *warning = WarningFor(path, parsed.droppedLines);
  }
  return std::move(parsed.assignments);
}

bool StoreAssignments(const std::string& path, const Assignments& assignments) {
  if (path.empty() || !MakeFolders(Folder(path))) return false;
  return WriteText(path, FormatAssignments(assignments)) == 0;
}

Outcome ArbitrateWithFile(const std::vector<PresentDevice>& present, const std::string& path,
                          Session* session) {
  Session own;
  if (session == nullptr) session = &own;
  if (session->path != path) *session = Session{path, {}, false};

  // Read and arbitrate. Only when something is to be written: lock the folder (no lock file is
  // left behind), read and arbitrate again under the lock, and write. So an unchanged list takes
  // no lock and makes no folder, and two programs never give one number twice.
  struct Pass {
    Outcome out;
    ParsedFile parsed;
    bool write = false;
  };
  const auto pass = [&] {
    Pass p;
    std::string text;
    int err = 0;
    const ReadStatus read = path.empty() ? ReadStatus::Missing : ReadWhole(path, &text, &err);
    if (read == ReadStatus::Failed) {
      // Never written: what it holds is not known. This session's numbers stand in for it.
      p.out = Arbitrate(present, session->numbers);
      p.out.readError = err;
      return p;
    }
    p.parsed = ParseAssignments(text);
    if (!p.parsed.droppedLines.empty()) {
      // Once for those lines, however often the file is read or written.
      std::string key = path;
      for (int n : p.parsed.droppedLines) {
        key += "\n" + std::to_string(n) + ":" + p.parsed.lines[static_cast<size_t>(n - 1)].text;
      }
      WarnOnce(key, WarningFor(path, p.parsed.droppedLines));
    }
    Assignments stored = p.parsed.assignments;
    if (session->detached) {
      // Numbers given while the file was out of reach join what it holds.
      std::set<std::string> ids;
      for (const auto& [n, id] : stored) ids.insert(id);
      for (const auto& [n, id] : session->numbers) {
        if (stored.count(n) == 0 && ids.insert(id).second) stored[n] = id;
      }
    }
    p.out = Arbitrate(present, stored);
    p.write = !path.empty() && p.out.assignments != p.parsed.assignments &&
              (read == ReadStatus::Read || !p.out.assignments.empty());
    return p;
  };

  Pass p = pass();
  if (p.write) {
    const std::string dir = Folder(path);
    if (!MakeFolders(dir)) {
      p.out.writeError = errno;
    } else {
      const int lockFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (lockFd >= 0) {
        while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
        }
      }
      p = pass();
      if (p.write) {
        p.out.writeError = WriteText(path, UpdateAssignments(p.parsed, p.out.assignments));
      }
      if (lockFd >= 0) ::close(lockFd);  // also drops the lock
    }
  }
  if (p.out.readError != 0 || p.out.writeError != 0) {
    const int err = p.out.readError != 0 ? p.out.readError : p.out.writeError;
    const std::string reason = err == EFBIG ? "larger than a numbers file can be"
                               : err == EINVAL ? "not a regular file"
                                               : std::strerror(err);
    WarnOnce(path + (p.out.readError != 0 ? "\nread " : "\nwrite ") + std::to_string(err),
             path + ": cannot be " + (p.out.readError != 0 ? "read" : "written") + " (" +
                 reason + "); the COM numbers given now last until the program ends" +
                 (p.out.readError != 0 ? ", and the file is left as it is" : ""));
  }
  session->numbers = p.out.assignments;
  session->detached = p.out.readError != 0 || p.out.writeError != 0;
  return p.out;
}

}  // namespace comarbiter

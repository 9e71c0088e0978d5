// libFuzzer target for the COM numbers file (com-ports.conf): its parser, its writer, and the
// file as the program reads it and writes it back.
//
// Input: the first byte chooses the form. Even: the rest is the file's text as it is. Odd: the
// rest builds a file as a person edits it: comments, blank lines, lines that are not numbers,
// and "COM<n> = <adapter>" lines written in the ways people write them (a byte-order mark at the
// start, "com" in lower case, any spacing around "=", a comment after the adapter, CR LF line
// ends), optionally with so many comment lines that the file is larger than 64 KiB; then some
// adapters present, of those numbered and new ones.
//
// Checked on any text: every number read is 3..19 with a non-empty identity, no identity twice,
// the dropped lines are lines of the file; what is read, written and read again is the same;
// with no adapter present the file is not rewritten. On an edited file: every number written in
// it is read (a file over 64 KiB may instead be left unread past that, and then never rewritten);
// new adapters get the free numbers and the numbered keep theirs; the file written back keeps
// every line it had, in order, and reads as the numbers given.

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "comport/ports/ComArbiter.h"
#include "tests/fuzz/FuzzSupport.h"

using fuzzsupport::Require;
namespace ca = comarbiter;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

const std::string& FilePath() {
  static const std::string path = fuzzsupport::ScratchDir() + "/com-ports.conf";
  return path;
}

std::string_view Trimmed(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The file's lines without their line ends (a CR before the LF included), the byte-order mark
// left off the first.
std::vector<std::string> Lines(std::string_view text) {
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
  }
  return lines;
}

bool IsSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  size_t k = 0;
  for (const std::string& line : whole) {
    if (k < part.size() && line == part[k]) ++k;
  }
  return k == part.size();
}

void CheckParsed(const ca::ParsedFile& parsed, std::string_view text) {
  std::set<std::string> ids;
  for (const auto& [n, id] : parsed.assignments) {
    Require(n >= ca::kFirstAssigned && n <= ca::kLastNumber, "numbers are 3..19");
    Require(!id.empty(), "an identity is not empty");
    Require(id.find('\0') == std::string::npos && id.find('\n') == std::string::npos,
            "an identity is one line of text");
    Require(Trimmed(id) == id, "an identity has no blanks around it");
    Require(ids.insert(id).second, "no identity has two numbers");
  }
  const auto lineCount = static_cast<int>(std::count(text.begin(), text.end(), '\n') +
                                          (text.empty() || text.back() == '\n' ? 0 : 1));
  int last = 0;
  for (const int line : parsed.droppedLines) {
    Require(line > last && line <= lineCount, "dropped lines are lines of the file, in order");
    last = line;
  }
  Require(parsed.assignments.size() + parsed.droppedLines.size() <= static_cast<size_t>(lineCount),
          "one line gives one number at most");
}

void CheckRoundTrip(const ca::Assignments& a) {
  const std::string written = ca::FormatAssignments(a);
  const ca::ParsedFile again = ca::ParseAssignments(written);
  Require(again.assignments == a, "numbers written read back the same");
  Require(again.droppedLines.empty(), "nothing written is dropped on reading");
}

ca::PresentDevice Adapter(size_t index, const std::string& id) {
  ca::PresentDevice d;
  d.node = "/dev/ttyUSB" + std::to_string(index);
  d.byId = id;
  d.hasSerial = true;
  d.description = "adapter " + std::to_string(index);
  return d;
}

ca::Outcome ArbitrateQuietly(const std::vector<ca::PresentDevice>& present) {
  fuzzsupport::QuietStderr quiet;  // the warning about lines dropped, once per new file
  return ca::ArbitrateWithFile(present, FilePath());
}

void RawText(fuzzsupport::Input& in) {
  const std::string text = in.Rest();
  const ca::ParsedFile parsed = ca::ParseAssignments(text);
  CheckParsed(parsed, text);
  CheckRoundTrip(parsed.assignments);

  // Nothing present: no number changes, so the file stays as the user left it.
  fuzzsupport::WriteFile(FilePath(), text);
  const ca::Outcome out = ArbitrateQuietly({});
  std::string after;
  Require(fuzzsupport::ReadFile(FilePath(), &after), "the file is still there");
  Require(after == text, "a file whose numbers did not change is not rewritten");
  Require(out.assignments == ca::LoadAssignments(FilePath()),
          "the numbers given are the file's numbers");

  // A new adapter: its number is added, every comment and blank line stays, in order.
  const ca::Outcome added = ArbitrateQuietly({Adapter(0, "/dev/serial/by-id/usb-fuzz-new")});
  Require(fuzzsupport::ReadFile(FilePath(), &after), "the file is still there");
  std::vector<std::string> kept;
  for (const std::string& line : Lines(text)) {
    const std::string_view t = Trimmed(line);
    if (t.empty() || t.front() == '#') kept.push_back(line);
  }
  Require(IsSubsequence(kept, Lines(after)), "comments and blank lines are kept, in order");
  Require(ca::LoadAssignments(FilePath()) == added.assignments,
          "the file written reads as the numbers given");
  ::unlink(FilePath().c_str());
}

// An identity as udev names adapters: letters, digits and _ . - only, never empty.
std::string IdentityFrom(fuzzsupport::Input& in, size_t salt) {
  static constexpr char kChars[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-";
  std::string id = "/dev/serial/by-id/usb-";
  const size_t n = 1 + in.Byte() % 24;
  for (size_t i = 0; i < n; ++i) id += kChars[in.Byte() % (sizeof kChars - 1)];
  return id + "-if0" + std::to_string(salt) + "-port0";
}

std::string CommentFrom(fuzzsupport::Input& in) {
  std::string s;
  const size_t n = in.Byte() % 16;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(' ' + in.Byte() % 95);  // printable
  return s;
}

void EditedFile(fuzzsupport::Input& in) {
  const uint8_t flags = in.Byte();
  const bool bom = (flags & 1) != 0;
  const bool crlf = (flags & 2) != 0;
  const bool finalNewline = (flags & 4) == 0;
  const bool large = (flags & 8) != 0;
  const std::string eol = crlf ? "\r\n" : "\n";

  static const char* const kNotNumbers[] = {"COM = /dev/serial/by-id/usb-x",
                                            "COM20 = /dev/ttyUSB0",
                                            "COM2 = /dev/ttyUSB0",
                                            "= /dev/ttyUSB0",
                                            "ports of the lab bench",
                                            "COM1000 = /dev/ttyUSB0",
                                            "[ports]"};

  std::vector<std::string> lines;
  ca::Assignments expected;
  std::vector<int> freeNumbers;
  for (int n = ca::kFirstAssigned; n <= ca::kLastNumber; ++n) freeNumbers.push_back(n);
  const size_t entries = in.Byte() % 24;
  for (size_t e = 0; e < entries; ++e) {
    switch (in.Byte() % 5) {
      case 0:
        lines.push_back("#" + CommentFrom(in));
        break;
      case 1:
        lines.push_back(std::string(in.Byte() % 3, ' ') + std::string(in.Byte() % 2, '\t'));
        break;
      case 2:
        lines.push_back(kNotNumbers[in.Byte() % std::size(kNotNumbers)]);
        break;
      default: {
        if (freeNumbers.empty()) break;
        const size_t pick = in.Byte() % freeNumbers.size();
        const int n = freeNumbers[pick];
        freeNumbers.erase(freeNumbers.begin() + static_cast<long>(pick));
        const std::string id = IdentityFrom(in, expected.size());
        const uint8_t style = in.Byte();
        static const char* const kEquals[] = {" = ", "=", " =", "= ", "\t=\t", "  =  "};
        std::string line = std::string(style & 1 ? "com" : "COM") + std::to_string(n) +
                           kEquals[(style >> 1) % std::size(kEquals)] + id;
        if (style & 0x10) line += " # " + CommentFrom(in);
        if (style & 0x20) line = "  " + line + " ";
        expected[n] = id;
        lines.push_back(line);
      }
    }
  }
  if (large) {
    // Comment lines past 64 KiB, before the last third of the lines.
    const std::vector<std::string> padding(1100, "# " + std::string(60, '-'));
    lines.insert(lines.begin() + static_cast<long>(lines.size() * 2 / 3), padding.begin(),
                 padding.end());
  }
  std::string text(bom ? kBom : "");
  for (size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    if (i + 1 < lines.size() || finalNewline) text += eol;
  }

  fuzzsupport::WriteFile(FilePath(), text);
  // A file larger than 64 KiB is read whole, or else never rewritten (checked below).
  bool readWhole = false;
  {
    fuzzsupport::QuietStderr quiet;
    const ca::Assignments read = ca::LoadAssignments(FilePath());
    readWhole = read == expected;
    Require(readWhole || large, "every number written by hand is read");
    for (const auto& [n, id] : read) {
      const auto it = expected.find(n);
      Require(it != expected.end() && it->second == id, "only the numbers written are read");
    }
  }

  // Some of the numbered adapters are plugged in, and some new ones.
  std::vector<ca::PresentDevice> present;
  for (const auto& [n, id] : expected) {
    if (in.Bit()) present.push_back(Adapter(present.size(), id));
  }
  const size_t fresh = in.Byte() % 4;
  for (size_t k = 0; k < fresh; ++k) {
    present.push_back(Adapter(present.size(), "/dev/serial/by-id/usb-fresh-" + std::to_string(k)));
  }
  const ca::Outcome out = ArbitrateQuietly(present);
  std::string after;
  Require(fuzzsupport::ReadFile(FilePath(), &after), "the file is still there");
  if (!readWhole) {
    Require(after == text, "a file not read whole is never rewritten");
    ::unlink(FilePath().c_str());
    return;
  }
  for (const auto& [n, id] : expected) {
    const auto it = out.assignments.find(n);
    Require(it != out.assignments.end() && it->second == id, "a numbered adapter keeps its number");
  }
  const size_t numbered = std::min<size_t>(expected.size() + fresh, 17);
  Require(out.assignments.size() == numbered, "new adapters get the free numbers");
  Require(out.unnumbered.size() == expected.size() + fresh - numbered,
          "only adapters beyond the free numbers are left without one");
  if (fresh == 0) Require(after == text, "a file whose numbers did not change is not rewritten");
  Require(IsSubsequence(Lines(text), Lines(after)), "every line of the file is kept, in order");
  {
    fuzzsupport::QuietStderr quiet;
    Require(ca::LoadAssignments(FilePath()) == out.assignments,
            "the file written reads as the numbers given");
  }
  ::unlink(FilePath().c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Input in(data, size);
  if ((in.Byte() & 1) == 0) {
    RawText(in);
  } else {
    EditedFile(in);
  }
  return 0;
}

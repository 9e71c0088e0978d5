#pragma once
// quillet-cli check's results as a JUnit XML file, the format test stations' frameworks read:
// one test suite, one test case per step. The file is written by the one file writer of base/.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

struct JUnitCase {
  std::string name;
  double seconds = 0;
  std::optional<std::string> failure;  // the message: why the step failed
  std::string failureType;             // a short code of the first reason
  std::string failureText;             // the figures behind it
  std::optional<std::string> skipped;  // why the step was not run
  std::string out;                     // what the step found (system-out)
};

struct JUnitSuite {
  std::string name;
  std::string timestamp;  // ISO 8601, local time without a zone, as JUnit has it
  std::string hostname;
  double seconds = 0;
  std::vector<std::pair<std::string, std::string>> properties;
  std::vector<JUnitCase> cases;
};

// Text as XML character data or attribute value: valid UTF-8 (see utf8::Valid), characters XML
// 1.0 does not allow replaced by U+FFFD, & < > " ' escaped; in an attribute also tab, line feed
// and carriage return, so that a reader gives them back as they were.
std::string XmlEscaped(std::string_view text, bool attribute);

// The whole document.
std::string JUnitXml(const JUnitSuite& suite);

}  // namespace cli

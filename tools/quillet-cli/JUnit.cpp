// quillet-cli check's JUnit XML file (see JUnit.h).

#include "tools/quillet-cli/JUnit.h"

#include <cstdlib>
#include <cstring>

#include "base/Utf8.h"
#include "tools/quillet-cli/Json.h"

namespace cli {

namespace {

// Builds the JUnit report as one string in memory. JUnitXml goes through the cases twice, once to
// count and once to write, and each text from the suite passes through XmlEscaped before it joins
// the markup, either directly or by way of Attr. Nothing is kept between calls.
constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// A negative duration is written as 0.000, and 1.5 as 1.500; a NaN passes the comparison and
// FixedNumber turns it into 0.
std::string Seconds(double s) {
  return FixedNumber(s < 0 ? 0 : s, 3);
}

// The leading space lets calls be chained straight after a tag name. Only the value is escaped, so
// the name must already be a valid XML name.
std::string Attr(std::string_view name, std::string_view value) {
  return " " + std::string(name) + "=\"" + XmlEscaped(value, true) + "\"";
}

}  // namespace

std::string XmlEscaped(std::string_view text, bool attribute) {
  const std::string valid = utf8::Valid(text);
  std::string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size(); ++i) {
    const auto c = static_cast<unsigned char>(valid[i]);
    // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are no XML characters either.
    if (c == 0xEF && i + 2 < valid.size() && static_cast<unsigned char>(valid[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(valid[i + 2]) & 0xFE) == 0xBE) {
      out += kReplacement;
      // Skips two of the three bytes; the loop's own step takes the third.
      i += 2;
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\t':
        out += attribute ? "&#9;" : "\t";
        break;
      case '\n':
        out += attribute ? "&#10;" : "\n";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        // Bytes from 0x80 up are parts of valid UTF-8 sequences and are copied one by one; c must
        // be unsigned, or they would fall below 0x20 here.
        if (c < 0x20) {
          out += kReplacement;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string JUnitXml(const JUnitSuite& suite) {
  size_t failures = 0;
  size_t skipped = 0;
  for (const JUnitCase& c : suite.cases) {
    // Presence counts, not content: a failure with an empty message is still a failure. A case
    // with both fields set is counted in both totals and gets both elements.
    if (c.failure) ++failures;
    if (c.skipped) ++skipped;
  }
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  x += "<testsuite" + Attr("name", suite.name) + Attr("tests", std::to_string(suite.cases.size())) +
       Attr("failures", std::to_string(failures)) + Attr("errors", "0") +
       Attr("skipped", std::to_string(skipped)) + Attr("time", Seconds(suite.seconds)) +
       Attr("timestamp", suite.timestamp) + Attr("hostname", suite.hostname) + ">\n";
  if (!suite.properties.empty()) {
    x += "  <properties>\n";
    for (const auto& [name, value] : suite.properties)
      x += "    <property" + Attr("name", name) + Attr("value", value) + "/>\n";
    x += "  </properties>\n";
  }
  for (const JUnitCase& c : suite.cases) {
    x += "  <testcase" + Attr("name", c.name) + Attr("classname", suite.name) +
         Attr("time", Seconds(c.seconds)) + ">\n";
    if (c.skipped) x += "    <skipped" + Attr("message", *c.skipped) + "/>\n";
    if (c.failure) {
      x += "    <failure" + Attr("message", *c.failure) + Attr("type", c.failureType) + ">" +
           XmlEscaped(c.failureText, false) + "</failure>\n";
    }
    if (!c.out.empty()) x += "    <system-out>" + XmlEscaped(c.out, false) + "</system-out>\n";
    x += "  </testcase>\n";
  }
  x += "</testsuite>\n";
  return x;
}

}  // namespace cli

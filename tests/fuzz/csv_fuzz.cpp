// libFuzzer target for the exchange log's CSV: fields of any bytes, and whole rows of records
// built from the input, read back by an RFC 4180 reader of the tests (tests/support/CsvReader.h).
//
// Input: the first byte chooses what is written. Fields: the rest, cut at NUL bytes, is the
// fields of one line. A record: the rest fills an exchange (number, time, window, outcome,
// response time, request, bytes received, payload of the answer) and its log row and weight row
// are written.
//
// Checked: every line is read back as exactly one record with the fields written, ends with
// CR LF, and a record's line is valid UTF-8, as the file is promised to be; the log row's
// columns hold the record's number, time, window, request, bytes and response time, and every
// field reads back as written; the weight row's weight reads back as the record's weight.

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "diagnostics/Exchange.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/CsvReader.h"

using fuzzsupport::Require;

namespace {

// One line of the fields, as the log's writer joins them.
std::string Line(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    line += diag::CsvField(fields[i]);
  }
  return line + "\r\n";
}

std::vector<std::string> ReadOne(const std::string& line, size_t fields) {
  Require(line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0, "a line ends CR LF");
  const auto records = testsupport::ReadCsv(line);
  Require(records.has_value(), "the line is RFC 4180 CSV");
  Require(records->size() == 1, "one line is one record");
  Require((*records)[0].size() == fields, "the record has its fields");
  return (*records)[0];
}

void Fields(fuzzsupport::Input& in) {
  std::vector<std::string> fields;
  while (!in.Empty() && fields.size() < 16) fields.push_back(in.Until('\0'));
  if (fields.empty()) fields.emplace_back();
  for (const std::string& f : fields) {
    const std::string quoted = diag::CsvField(f);
    Require(quoted == f || (quoted.front() == '"' && quoted.back() == '"'),
            "a field is as it is or in quotes");
  }
  Require(ReadOne(Line(fields), fields.size()) == fields, "the fields read back as written");
}

void Record(fuzzsupport::Input& in) {
  diag::TExchange e;
  e.seq = in.U64();
  // Any time within some seventy years of 1970, to the nanosecond.
  const auto offset =
      std::chrono::nanoseconds(static_cast<int64_t>(in.U64() % (1ull << 62)) - (1ll << 61));
  e.time =
      diag::TWallClock::time_point(std::chrono::duration_cast<diag::TWallClock::duration>(offset));
  e.window = static_cast<diag::TWindow>(in.Byte() % diag::kWindowCount);
  e.outcome = static_cast<diag::TOutcome>(in.Byte() % diag::kOutcomeCount);
  // Response times as measured: none, or up to a day.
  e.responseUs = in.Bit() ? -1 : static_cast<int64_t>(in.U64() % 86'400'000'000ull);
  const std::string request = in.Piece();
  const std::string received = in.Bytes(in.U16() % (diag::TExchange::kKeptBytes + 1));
  const std::string payload = in.Piece();
  e.requestLength = static_cast<uint16_t>(request.size());
  e.payloadLength = static_cast<uint16_t>(payload.size());
  e.received = static_cast<uint32_t>(received.size()) + in.U16();
  e.bytes.assign(request.begin(), request.end());
  e.bytes.insert(e.bytes.end(), received.begin(), received.end());
  e.bytes.insert(e.bytes.end(), payload.begin(), payload.end());
  const double w = diag::DecodeWeight(e.window, e.Payload());
  e.weight = static_cast<float>(w);

  const std::string row = diag::LogCsvRow(e);
  Require(fuzzsupport::IsUtf8(row), "a log row is valid UTF-8");
  const std::vector<std::string> fields = ReadOne(row, 8);
  Require(fields[0] == std::to_string(e.seq), "column 1: the number");
  Require(fields[1] == diag::IsoLocalTime(e.time) && fields[1].size() == 23 &&
              fields[1][10] == 'T' && fields[1][19] == '.',
          "column 2: the local time with milliseconds");
  Require(fields[2] == diag::WindowName(e.window), "column 3: the window");
  Require(fields[3] == diag::HexBytes(e.Request()) &&
              fields[3].size() == (request.empty() ? 0 : request.size() * 3 - 1),
          "column 4: the request in hex");
  Require(fields[4].rfind(diag::HexBytes(e.Received()), 0) == 0, "column 5: the bytes received");
  Require(fields[6] == diag::ResponseMs(e.responseUs), "column 7: the response time");
  Require(Line(fields) == row, "the fields read are the fields written");

  const std::vector<std::string> header = ReadOne(diag::LogCsvHeader(), 8);
  Require(fuzzsupport::IsUtf8(diag::LogCsvHeader()), "the header is valid UTF-8");
  Require(header[0] == "№" && header[7] == "значение", "the header's columns");

  const std::string weightRow = diag::WeightCsvRow(e);
  Require(fuzzsupport::IsUtf8(weightRow), "a weight row is valid UTF-8");
  const std::vector<std::string> wf = ReadOne(weightRow, 3);
  Require(wf[1].empty() == !e.HasWeight(), "a weight exactly when the record has one");
  if (e.HasWeight()) {
    float back = std::numeric_limits<float>::quiet_NaN();
    const auto r = std::from_chars(wf[1].data(), wf[1].data() + wf[1].size(), back);
    Require(r.ec == std::errc() && r.ptr == wf[1].data() + wf[1].size(), "the weight is a number");
    Require(back == e.weight, "the weight reads back as the record's");
  }
  Require(Line(wf) == weightRow, "the weight row's fields read are the fields written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Input in(data, size);
  if ((in.Byte() & 1) == 0) {
    Fields(in);
  } else {
    Record(in);
  }
  return 0;
}

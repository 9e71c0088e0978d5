#pragma once
// The check report's content, apart from any window or page: what the session was (times,
// program, computer, port and line, terminal, the engineer's own fields) and what the exchange
// store says of it (per test window: exchanges, answers, failures by reason, response times;
// the weight readings; the I/O modules; the free-form requests; the failures; the verdict).
// Built in one pass over the records. Qt-free.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "diagnostics/Exchange.h"
#include "report/Verdict.h"

namespace report {

// What the program knows of the session and what the engineer typed in.
struct TSessionInfo {
  diag::TWallClock::time_point start;  // the report's first record's time when left unset
  diag::TWallClock::time_point end;    // the report's last record's time when left unset
  std::string version;                 // program version
  std::string host;                    // computer name
  int comNumber = 0;                   // COM n (0: none chosen)
  std::string device;                  // "/dev/ttyUSB0"
  std::string deviceDescription;       // "FT232R USB UART", may be empty
  std::string lineSettings;  // "9600 бит/с, 8 бит, нет чётности, 1 стоповый"
  int netNum = 0;
  std::string terminalType;  // "RX-47"
  // The engineer's fields.
  std::string serialNumber;  // terminal's serial or inventory number
  std::string customer;      // customer or site
  std::string engineer;
  std::string comment;
};

// One test window's exchanges (exchanges cut off by closing the port are not counted, as in the
// log's statistics). Response times of the answers in time, in microseconds (0: none).
struct TWindowFigures {
  diag::TWindow window = diag::TWindow::Weight;
  TStepFigures step;  // name: the window's name as the log shows it
  uint64_t failures = 0;
  int64_t minUs = 0, medianUs = 0, p95Us = 0, maxUs = 0;
};

// The weight window's readings.
struct TWeightFigures {
  uint64_t readings = 0;  // answers with a weight
  double first = 0, last = 0, least = 0, greatest = 0;
};

// One point of the weight chart: a reading, or a failure (NaN weight) that breaks the line.
struct TChartPoint {
  int64_t ms = 0;  // since the epoch
  double weight = 0;
};

// A module of the I/O window. Numbered 1..4 as TReadBack is (the report shows it from 0, as the
// window names its modules).
struct TModuleIo {
  int module = 1;
  bool inputsRead = false;  // an input answer reported this module
  uint8_t inputsSeen = 0;   // the inputs seen set at least once (bit k - 1: input k)
  uint64_t writes = 0;      // output writes acknowledged
  uint8_t lastWritten = 0;
  uint64_t readBacks = 0;   // output read-backs that followed a write
  uint64_t mismatches = 0;  // of them, the ones that read other than written
  bool hasReadBack = false;
  TReadBack readBack;  // the first read-back that differed, else the last one
};

// One exchange as the report's tables show it.
struct TReportRow {
  uint64_t seq = 0;
  std::string time;  // local time with milliseconds
  std::string window;
  std::string request;   // hex
  std::string received;  // hex, at most kReceivedShown bytes, "… +N" for the rest
  std::string outcome;
  std::string responseMs;
  std::string meaning;
  // The window and the outcome themselves, for a report in another language.
  diag::TWindow windowId = diag::TWindow::Weight;
  diag::TOutcome outcomeId = diag::TOutcome::Answer;
};

struct TCheckReport {
  static constexpr size_t kRequestsShown = 20;
  static constexpr size_t kFailuresShown = 50;
  static constexpr size_t kChartPoints = 2000;  // at most, after thinning

  TSessionInfo info;
  // The records the report covers: numbers (seq) of the first and last, how many, and how many
  // older ones the store had dropped before (the report then covers only the latest).
  uint64_t records = 0;
  uint64_t firstSeq = 0, lastSeq = 0;
  uint64_t dropped = 0;
  // Exchanges made while the log kept no records, and their numbers ("2–4, 9", "…" at the end
  // when not all are listed): a finding, since the report cannot judge them.
  uint64_t unlogged = 0;
  std::string unloggedSeqs;

  std::vector<TWindowFigures> windows;  // the windows with exchanges, in the log's order
  TWeightFigures weight;
  std::vector<TChartPoint> chart;    // the weight over time, thinned to kChartPoints
  std::vector<TModuleIo> modules;    // the modules the I/O window read or wrote
  std::vector<TReportRow> requests;  // the last kRequestsShown free-form requests
  std::vector<TReportRow> failures;  // the first kFailuresShown failures
  uint64_t moreFailures = 0;         // failures beyond them
  std::vector<TFinding> findings;

  // The verdict, one line each: the findings' texts, or kNoFindings.
  std::vector<std::string> VerdictLines() const;
};

// The report of the records the store keeps now.
TCheckReport BuildCheckReport(const diag::TExchangeStore& store, const TSessionInfo& info);

// The payload of a stuffed request frame (FF, payload with FF as FF FE, checksum, FF FF): the
// bytes between the start marker and the checksum; empty when the frame is not one.
std::vector<uint8_t> RequestPayload(std::span<const uint8_t> frame);

// A row of the report's tables for one record. What was received is cut short: the log and its
// CSV hold the rest.
inline constexpr size_t kReceivedShown = 48;
TReportRow ReportRow(const diag::TExchange& e);

}  // namespace report

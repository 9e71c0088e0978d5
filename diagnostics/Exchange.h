#pragma once
// The exchange log, apart from any window: one record per request and what came back, the
// outcome of each, its meaning decoded with the windows' own decoders, a bounded store of the
// records, the polling statistics, and the records as CSV lines. Qt-free.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/KalmirObserver.h"

namespace diag {

// The test window an exchange belongs to. Monitor: an exchange heard on a line another master
// polls (the listening window), not one the program made.
enum class TWindow : uint8_t { Weight, DInOut, Request, Monitor };
inline constexpr size_t kWindowCount = 4;

enum class TOutcome : uint8_t {
  Answer,      // a valid answer in time
  NoAnswer,    // the time-out came with no frame begun
  Checksum,    // a frame came whose checksum failed, and no valid one
  Overflow,    // a frame longer than the receive buffer
  Broken,      // a frame cut short, or one without its checksum byte
  Late,        // a valid answer after the exchange's time-out
  Cut,         // the next request was written before the exchange ended (the port was closed)
  Undecoded,   // a valid answer in time that its window does not decode (too short for the
               // decoder of its code, or a code the window has no decoder for)
  EchoMismatch,  // on a line that echoes, what came back of the request differs from it
};
inline constexpr size_t kOutcomeCount = 9;

// Texts as the log shows them.
const char* WindowName(TWindow window);
const char* OutcomeName(TOutcome outcome);
// Every outcome but an answer in time (decoded or not) and an exchange cut off by closing the
// port.
bool IsFailure(TOutcome outcome);
// A valid answer in time, whether its window decodes it or not (the windows count both).
inline bool IsAnswerInTime(TOutcome outcome) {
  return outcome == TOutcome::Answer || outcome == TOutcome::Undecoded;
}

// The outcome of an exchange that ended with the time-out delivery: the reason of the last
// frame rejected, else a frame begun and not ended, else no answer.
TOutcome TimeOutOutcome(bool rejected, TFrameReject lastReject, bool inFrame);

// The command code of an answer payload (network number, command code, data; no checksum) when
// its window decodes it, else 0: the weight window reads weight (0xC3) and indicator (0xC6)
// answers long enough for their fields, the I/O window inputs (0xC4) and outputs (0xC5) with at
// least one module byte and the write's acknowledgement (0xD0); the request window none; a
// monitored line every one the weight and I/O windows decode.
uint8_t DecodedCommand(TWindow window, std::span<const uint8_t> payload);
// The meaning of an answer payload as its window decodes it: weight and status, indicator text
// and lamps, module bytes, write acknowledged. Empty when the window does not decode it (see
// DecodedCommand). weight is set (else NaN) for a weight answer.
struct TMeaning {
  std::string text;
  double weight;
};
TMeaning DecodeMeaning(TWindow window, std::span<const uint8_t> payload);
// Only the weight of DecodeMeaning, without building any text (NaN for none).
double DecodeWeight(TWindow window, std::span<const uint8_t> payload);

using TWallClock = std::chrono::system_clock;

struct TExchange {
  // The longest part of what was received that a record keeps; the rest is only counted.
  static constexpr size_t kKeptBytes = 256;

  uint64_t seq = 0;           // number of the exchange since the log started
  TWallClock::time_point time;  // when the request was written
  int64_t responseUs = -1;    // request written -> last byte of the answer; -1: nothing came
  float weight = 0;           // the weight read, NaN for none
  TWindow window = TWindow::Weight;
  TOutcome outcome = TOutcome::NoAnswer;
  uint16_t requestLength = 0;  // bytes of the request frame at the head of bytes
  uint16_t payloadLength = 0;  // bytes of the accepted answer's payload at the end of bytes
  uint32_t received = 0;       // bytes received in all (noise and stuffing included)
  bool echoed = false;         // the request came back (the line's echo), taken off by the port
  // The request frame, then the first kKeptBytes received, then the payload of the answer
  // accepted (network number first, no checksum): what the meaning is decoded from.
  std::vector<uint8_t> bytes;

  std::span<const uint8_t> Request() const { return std::span(bytes).first(requestLength); }
  std::span<const uint8_t> Received() const {
    return std::span(bytes).subspan(requestLength, bytes.size() - requestLength - payloadLength);
  }
  std::span<const uint8_t> Payload() const { return std::span(bytes).last(payloadLength); }
  bool HasWeight() const { return weight == weight; }  // not NaN
  // A weight read in time: what the charts and the report's figures take. A late answer keeps
  // its weight for its row, but is a failure there.
  bool IsReading() const { return HasWeight() && IsAnswerInTime(outcome); }
};

// The meaning of a record's answer, decoded when a row is shown or saved (empty for none).
std::string Meaning(const TExchange& e);

// The statistics of the polling since the port was last opened.
struct TStats {
  uint64_t exchanges = 0;
  uint64_t answers = 0;  // in time
  std::array<uint64_t, kOutcomeCount> byOutcome{};
  uint64_t failures = 0;
  uint64_t echoes = 0;  // exchanges whose request came back whole
  // Response times of the answers in time, in microseconds (0 when there is none).
  int64_t minUs = 0, medianUs = 0, p95Us = 0, maxUs = 0;
  uint64_t Count(TOutcome o) const { return byOutcome[static_cast<size_t>(o)]; }
};

// The statistics of a session kept as records come, without going over the records again:
// counts per outcome, exact least and greatest response time, and the response times in steps
// of 0.1 ms centred on the values the log shows (0.1 ms shows 50..149 us), so the median and
// p95 read the same as from the sorted times. Times of a second and more are kept as they are
// (each one took a second of polling, so there are few).
class TRunningStats {
 public:
  void Add(TOutcome outcome, int64_t responseUs, bool echoed = false);
  void Remove(TOutcome outcome, int64_t responseUs);
  void Reset() { *this = TRunningStats(); }
  TStats Get() const;

 private:
  static constexpr int64_t kStepUs = 100;
  static constexpr size_t kSteps = 10000;  // up to a second
  TStats counts_;
  std::vector<uint32_t> steps_;        // answers per step, allocated with the first one
  std::vector<int64_t> slow_;          // times beyond the steps
};

// The last exchanges, oldest first. When full, the oldest record goes for each new one and is
// counted. Main thread only.
class TExchangeStore {
 public:
  static constexpr size_t kDefaultCapacity = 100000;
  explicit TExchangeStore(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  // Whether records are kept at all (the log is switched on); Add is not called otherwise.
  bool Keeping() const { return keeping_; }
  void SetKeeping(bool on) { keeping_ = on; }

  void Add(TExchange exchange);
  // An exchange ended while records were not kept: counted, and its number kept in a run of
  // numbers (the first kUnkeptRuns runs), so that a report can say what it did not see.
  void NoteUnkept(uint64_t seq);
  static constexpr size_t kUnkeptRuns = 64;
  struct TSeqRun {
    uint64_t first = 0, last = 0;
  };
  uint64_t Unkept() const { return unkept_; }
  const std::vector<TSeqRun>& UnkeptRuns() const { return unkeptRuns_; }
  // The record of seq if it is still kept, else nullptr; Touch marks it changed.
  TExchange* Find(uint64_t seq);
  // Changes the outcome and response time of a kept record (an answer after its time-out), the
  // statistics with it; the caller touches it.
  void Restate(TExchange& e, TOutcome outcome, int64_t responseUs);
  void Touch(uint64_t seq) { ++revision_; lastTouched_ = seq; }
  void Clear();

  size_t Size() const { return records_.size(); }
  size_t Capacity() const { return capacity_; }
  // Keeps at most capacity records from now on; the oldest beyond it go, counted as dropped.
  void SetCapacity(size_t capacity);
  const TExchange& At(size_t i) const { return records_[i]; }
  // Records are numbered from 0 in the order they were added (Added() counts them): a number
  // names the same record for as long as it is kept, whatever is dropped or added meanwhile.
  // The number of the oldest record kept (Added() when none is).
  uint64_t FirstNumber() const { return added_ - records_.size(); }
  // The record numbered n if it is still kept, else nullptr (dropped, cleared, or not yet added).
  const TExchange* ByNumber(uint64_t n) const {
    const uint64_t first = FirstNumber();
    return n >= first && n < added_ ? &records_[static_cast<size_t>(n - first)] : nullptr;
  }
  // Records dropped because the store was full, since the start or the last Clear (so are the
  // exchanges not kept).
  uint64_t Dropped() const { return dropped_; }
  // Records added since the start (a Clear does not reset it): the model's measure of new rows.
  uint64_t Added() const { return added_; }
  // Changes of kept records: counts up at every Touch; the latest one changed.
  uint64_t Revision() const { return revision_; }
  uint64_t LastTouched() const { return lastTouched_; }

  // Statistics from the session start (the first exchange after the port was opened) on, of
  // every exchange of the session, also those the store dropped since; a Clear starts them
  // anew. Kept as records come: Stats costs the same for any number of records.
  void StartSession(uint64_t seq);
  TStats Stats() const { return stats_.Get(); }

 private:
  size_t capacity_;
  bool keeping_ = true;
  std::deque<TExchange> records_;
  uint64_t dropped_ = 0;
  uint64_t added_ = 0;
  uint64_t revision_ = 0;
  uint64_t lastTouched_ = 0;
  uint64_t sessionStart_ = 0;
  TRunningStats stats_;
  uint64_t unkept_ = 0;
  std::vector<TSeqRun> unkeptRuns_;
};

// Hex bytes separated by spaces: "FF 05 C3".
std::string HexBytes(std::span<const uint8_t> bytes);
// Local time with milliseconds, ISO 8601: "2025-03-14T10:21:07.412".
std::string IsoLocalTime(TWallClock::time_point time);
// A response time in milliseconds with one decimal ("12.3"), empty for none.
std::string ResponseMs(int64_t us);
// The received bytes as a row shows them: hex, and "… +N" for bytes not kept.
std::string ReceivedText(const TExchange& e);

// CSV (RFC 4180: comma separated, fields with a comma, quote or line break in quotes, quotes
// doubled, lines ended by CR LF), UTF-8, with a header line.
std::string CsvField(std::string_view text);
std::string LogCsvHeader();
std::string LogCsvRow(const TExchange& e);
// Only the weight readings: time, weight, outcome (a failed exchange is a row without weight).
// The weight of a record as a number with a point ("123.45"), empty for none.
std::string WeightNumber(const TExchange& e);
// The records the weight chart and the weight CSV take: the weight window's readings and its
// failed exchanges (gaps), and so those heard on a monitored line.
bool IsWeightReading(const TExchange& e);
std::string WeightCsvHeader();
std::string WeightCsvRow(const TExchange& e);

}  // namespace diag

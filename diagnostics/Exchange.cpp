/*
 * Decodes what serial devices answered, keeps a bounded history of exchanges with running timing
 * statistics, and writes both out as CSV text. DecodedCommand decides which command, if any, a
 * payload may be read as in a given window; DecodeWeight and DecodeMeaning read payload bytes only
 * after it has agreed. TExchangeStore feeds TRunningStats with the exchanges of the current
 * session, so statistics cover records already dropped from the history. An outcome that changes
 * later has to go through Restate, which keeps the record and the statistics in step. The CSV rows
 * are built from finished records and change nothing.
 */
#include "diagnostics/Exchange.h"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "terminal/DInOutBits.h"
#include "terminal/WeightDecode.h"

namespace diag {

const char* WindowName(TWindow window) {
  switch (window) {
    case TWindow::Weight: return "Чтение веса";
    case TWindow::DInOut: return "Входы/выходы";
    case TWindow::Request: return "Произвольные запросы";
    case TWindow::Monitor: return "Прослушивание линии";
  }
  // Reached only by a value outside the enum; with no default label, a compiler can warn when a
  // new window lacks a name.
  return "";
}

const char* OutcomeName(TOutcome outcome) {
  switch (outcome) {
    case TOutcome::Answer: return "ответ";
    case TOutcome::NoAnswer: return "нет ответа";
    case TOutcome::Checksum: return "ошибка контрольной суммы";
    case TOutcome::Overflow: return "переполнение буфера";
    case TOutcome::Broken: return "обрыв кадра";
    case TOutcome::Late: return "ответ после тайм-аута";
    case TOutcome::Cut: return "прервано закрытием порта";
    case TOutcome::Undecoded: return "ответ не разобран";
    case TOutcome::EchoMismatch: return "эхо не совпало с запросом";
  }
  return "";
}

// Cut is neither an answer nor a failure: closing the port says nothing about the device.
bool IsFailure(TOutcome outcome) {
  return !IsAnswerInTime(outcome) && outcome != TOutcome::Cut;
}

// A rejected frame explains the time-out better than silence does, so its reason wins. Bytes
// outside a frame prove nothing, so that case falls through to inFrame: a frame begun but
// unfinished is Broken, otherwise NoAnswer.
TOutcome TimeOutOutcome(bool rejected, TFrameReject lastReject, bool inFrame) {
  if (rejected) {
    switch (lastReject) {
      case TFrameReject::Checksum: return TOutcome::Checksum;
      case TFrameReject::TooLong: return TOutcome::Overflow;
      case TFrameReject::NoChecksum: return TOutcome::Broken;
      case TFrameReject::OutsideFrame: break;
    }
  }
  return inFrame ? TOutcome::Broken : TOutcome::NoAnswer;
}

namespace {

std::string Hex2(uint8_t b) {
  char s[3];
  std::snprintf(s, sizeof s, "%02X", b);
  return s;
}

// The lamps lit, as the window captions name them: ">0<", "Н", "Б", "С".
std::string LampNames(const TLamp& lamp) {
  std::string s;
  const std::pair<bool, const char*> lamps[] = {
      {lamp.L1, ">0<"}, {lamp.L2, "Н"}, {lamp.L3, "Б"}, {lamp.L4, "С"}};
  for (const auto& [on, name] : lamps) {
    if (!on) continue;
    if (!s.empty()) s += ' ';
    s += name;
  }
  return s.empty() ? "нет" : s;
}

std::string ModuleBytes(std::span<const uint8_t> payload, uint8_t colByte) {
  std::string s;
  const int n = dinout::ModulesToShow(colByte);
  // AnswerModuleByte counts modules from 1, while the text numbers them from 0.
  for (int m = 1; m <= n; ++m) {
    if (m > 1) s += ", ";
    s += "модуль " + std::to_string(m - 1) + ": " + Hex2(dinout::AnswerModuleByte(payload, m));
  }
  return s;
}

}  // namespace

namespace {

// The weight of a decodable weight answer: decimals in bits 0-2 of the status, sign in bit 7.
double WeightValue(int32_t r, uint8_t status) {
  static constexpr double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
  // Example: r = 1234 with status 0x82 gives 1234 / 100, negated by bit 7: -12.34.
  return r / kPowers[status & 7] * ((status & 0x80) != 0 ? -1 : 1);
}

}  // namespace

uint8_t DecodedCommand(TWindow window, std::span<const uint8_t> payload) {
  // The windows' decoders count the checksum byte in ColByte.
  if (window == TWindow::Request || payload.size() > 254) return 0;
  // The limit of 254 above keeps this sum within a byte: 254 + 1 = 255, while a payload of 255
  // bytes would wrap to 0.
  const auto colByte = static_cast<uint8_t>(payload.size() + 1);
  const uint8_t command = weight::DecodableCommand(payload, colByte);
  const bool weightAnswer =
      command == weight::kWeightCommand || command == weight::kIndicatorCommand;
  // The Weight window accepts weight and indicator answers and nothing else. The Monitor window
  // hears both kinds of traffic, so it tries these first and then falls through to the
  // input/output commands.
  if (window == TWindow::Weight || (window == TWindow::Monitor && weightAnswer)) {
    return weightAnswer ? command : 0;
  }
  switch (command) {
    case dinout::kCmdInputs:
    case dinout::kCmdOutputs: return dinout::ModulesToShow(colByte) > 0 ? command : 0;
    case dinout::kCmdWrite: return command;
    default: return 0;
  }
}

double DecodeWeight(TWindow window, std::span<const uint8_t> payload) {
  // The check comes before payload[5] is touched, as no length is tested here. Indicator answers
  // carry text rather than a number and also give NaN.
  if (DecodedCommand(window, payload) != weight::kWeightCommand) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return WeightValue(weight::BCDToInt(payload, 2), payload[5]);
}

TMeaning DecodeMeaning(TWindow window, std::span<const uint8_t> payload) {
  TMeaning m{{}, std::numeric_limits<double>::quiet_NaN()};
  // May wrap for an oversized payload, but DecodedCommand then returns 0 and no case that uses it
  // is reached.
  const auto colByte = static_cast<uint8_t>(payload.size() + 1);
  switch (DecodedCommand(window, payload)) {
    case weight::kWeightCommand: {
      const int32_t r = weight::BCDToInt(payload, 2);
      const uint8_t status = payload[5];
      m.text = "вес " + weight::WeightText(r, status) + ", статус " + Hex2(status);
      m.weight = WeightValue(r, status);
      return m;
    }
    case weight::kIndicatorCommand: {
      TLamp lamp;
      weight::IndicatorLamps(lamp, weight::IndicatorLampByte(payload, colByte));
      m.text = "индикатор «" + weight::Latin1ToUtf8(weight::IndicatorText(payload, colByte)) +
               "», лампы: " + LampNames(lamp);
      return m;
    }
    case dinout::kCmdInputs: m.text = "входы: " + ModuleBytes(payload, colByte); return m;
    case dinout::kCmdOutputs: m.text = "выходы: " + ModuleBytes(payload, colByte); return m;
    case dinout::kCmdWrite: m.text = "запись выходов подтверждена"; return m;
    default: return m;
  }
}

std::string Meaning(const TExchange& e) { return DecodeMeaning(e.window, e.Payload()).text; }

// Failures count towards exchanges but not towards the times. Each time in range only raises the
// counter of its nearest step, so memory does not grow with the number of answers; longer times
// are kept exactly in slow_.
void TRunningStats::Add(TOutcome outcome, int64_t responseUs, bool echoed) {
  if (outcome == TOutcome::Cut) return;  // not an exchange of this session's polling
  ++counts_.exchanges;
  if (echoed) ++counts_.echoes;
  ++counts_.byOutcome[static_cast<size_t>(outcome)];
  if (IsFailure(outcome)) ++counts_.failures;
  if (!IsAnswerInTime(outcome)) return;
  const int64_t us = std::max<int64_t>(responseUs, 0);
  // The first answer sets both bounds, since the initial 0 would otherwise stay the minimum. This
  // needs the answer count from before the increment below.
  counts_.minUs = counts_.answers == 0 ? us : std::min(counts_.minUs, us);
  counts_.maxUs = counts_.answers == 0 ? us : std::max(counts_.maxUs, us);
  ++counts_.answers;
  const auto step = static_cast<size_t>((us + kStepUs / 2) / kStepUs);
  if (step < kSteps) {
    if (steps_.empty()) steps_.resize(kSteps);
    ++steps_[step];
  } else {
    slow_.push_back(us);
  }
}

// Undoes Add for the same outcome and time, so both must be the values that were added. The step
// is computed exactly as in Add, or another counter would be lowered. The echo count is left
// alone.
void TRunningStats::Remove(TOutcome outcome, int64_t responseUs) {
  if (outcome == TOutcome::Cut) return;
  --counts_.exchanges;
  --counts_.byOutcome[static_cast<size_t>(outcome)];
  if (IsFailure(outcome)) --counts_.failures;
  if (!IsAnswerInTime(outcome)) return;
  // The least and greatest stay: only an answer after its time-out is restated, never an
  // answer in time.
  --counts_.answers;
  const int64_t us = std::max<int64_t>(responseUs, 0);
  const auto step = static_cast<size_t>((us + kStepUs / 2) / kStepUs);
  if (step < kSteps) {
    if (!steps_.empty() && steps_[step] > 0) --steps_[step];
  } else if (auto it = std::find(slow_.begin(), slow_.end(), us); it != slow_.end()) {
    slow_.erase(it);
  }
  if (counts_.answers == 0) counts_.minUs = counts_.maxUs = 0;
}

TStats TRunningStats::Get() const {
  TStats s = counts_;
  if (s.answers == 0) return s;
  // Nearest rank: the k-th least time, 1-based.
  const auto rank = [&](double q) {
    // With 10 answers the median is rank ceil(5.0) = 5 and the 95th percentile is rank ceil(9.5) =
    // 10. The clamp keeps the rank between 1 and the number of answers.
    const auto k = std::clamp<uint64_t>(
        static_cast<uint64_t>(std::ceil(q * static_cast<double>(s.answers))), 1, s.answers);
    uint64_t below = 0;
    for (size_t i = 0; i < steps_.size(); ++i) {
      below += steps_[i];
      if (below >= k) {
        // The step's value, within the least and greatest time.
        return std::clamp(static_cast<int64_t>(i) * kStepUs, s.minUs, s.maxUs);
      }
    }
    // Here below holds the number of answers in the steps, all faster than those in slow_. With 8
    // in steps and 2 slow, rank 10 is index 10 - 8 - 1 = 1, the slower one. A copy is taken
    // because nth_element reorders its range.
    std::vector<int64_t> slow = slow_;
    const auto nth = slow.begin() + static_cast<std::ptrdiff_t>(k - below - 1);
    std::nth_element(slow.begin(), nth, slow.end());
    return *nth;
  };
  s.medianUs = rank(0.5);
  s.p95Us = rank(0.95);
  return s;
}

// Records of earlier sessions stay in the history, but those numbered below seq no longer affect
// the statistics.
void TExchangeStore::StartSession(uint64_t seq) {
  sessionStart_ = seq;
  stats_.Reset();
}

void TExchangeStore::Restate(TExchange& e, TOutcome outcome, int64_t responseUs) {
  // An exchange from before the session is not in the statistics, so removing it would spoil the
  // counts. Remove needs the old outcome and time, hence the record is overwritten last.
  if (e.seq >= sessionStart_) {
    stats_.Remove(e.outcome, e.responseUs);
    stats_.Add(outcome, responseUs);
  }
  e.outcome = outcome;
  e.responseUs = responseUs;
}

void TExchangeStore::Add(TExchange exchange) {
  ++added_;
  // Counted before the capacity is looked at, so the statistics include exchanges that are dropped
  // at once or later.
  if (exchange.seq >= sessionStart_) {
    stats_.Add(exchange.outcome, exchange.responseUs, exchange.echoed);
  }
  if (capacity_ == 0) {
    ++dropped_;
    return;
  }
  // Dropping one record is enough, because SetCapacity has already trimmed the history to the
  // limit.
  if (records_.size() >= capacity_) {
    records_.pop_front();
    ++dropped_;
  }
  records_.push_back(std::move(exchange));
}

void TExchangeStore::SetCapacity(size_t capacity) {
  capacity_ = capacity;
  while (records_.size() > capacity_) {
    records_.pop_front();
    ++dropped_;
  }
}

// Relies on exchanges being added in ascending seq. The pointer leads into records_, so do not
// hold it across Add, SetCapacity or Clear, which may remove the record.
TExchange* TExchangeStore::Find(uint64_t seq) {
  // Records are kept in the order of their numbers, but a number may be missing.
  auto it = std::lower_bound(records_.begin(), records_.end(), seq,
                             [](const TExchange& e, uint64_t s) { return e.seq < s; });
  return it != records_.end() && it->seq == seq ? &*it : nullptr;
}

void TExchangeStore::NoteUnkept(uint64_t seq) {
  ++unkept_;
  // Consecutive numbers merge: 5, 6, 7 become one run {5, 7}, and 9 then starts {9, 9}. Once
  // kUnkeptRuns runs exist, a number that does not extend the last one is counted in unkept_ only.
  if (!unkeptRuns_.empty() && unkeptRuns_.back().last + 1 == seq) {
    unkeptRuns_.back().last = seq;
  } else if (unkeptRuns_.size() < kUnkeptRuns) {
    unkeptRuns_.push_back({seq, seq});
  }
}

// added_ and sessionStart_ survive, so the current session goes on and later exchanges are counted
// from zero.
void TExchangeStore::Clear() {
  records_.clear();
  records_.shrink_to_fit();
  dropped_ = 0;
  unkept_ = 0;
  unkeptRuns_.clear();
  ++revision_;
  stats_.Reset();
}

std::string HexBytes(std::span<const uint8_t> bytes) {
  std::string s;
  s.reserve(bytes.size() * 3);
  for (uint8_t b : bytes) {
    if (!s.empty()) s += ' ';
    s += Hex2(b);
  }
  return s;
}

std::string IsoLocalTime(TWallClock::time_point time) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
  // Rounding down, with the remainder made non-negative below, also suits times before 1970: -1 ms
  // becomes second -1 and .999.
  const auto seconds = static_cast<time_t>(std::chrono::floor<std::chrono::seconds>(ms).count());
  tm local{};
  localtime_r(&seconds, &local);
  char text[40];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  std::snprintf(text + n, sizeof text - n, ".%03d",
                static_cast<int>((ms.count() % 1000 + 1000) % 1000));
  return text;
}

std::string ResponseMs(int64_t us) {
  // A negative time means there is none to show, and the field stays empty.
  if (us < 0) return {};
  // Tenths of a millisecond, rounded; the point whatever the locale.
  const int64_t tenths = (us + 50) / 100;
  return std::to_string(tenths / 10) + '.' + std::to_string(tenths % 10);
}

std::string ReceivedText(const TExchange& e) {
  std::string s = HexBytes(e.Received());
  const size_t kept = e.Received().size();
  // The suffix tells how many received bytes the record did not keep.
  if (e.received > kept) s += " … +" + std::to_string(e.received - kept);
  return s;
}

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string s = "\"";
  for (char c : text) {
    // A quote inside a quoted field is doubled: a"b becomes "a""b".
    if (c == '"') s += '"';
    s += c;
  }
  s += '"';
  return s;
}

namespace {
// The views may point to temporary strings of the caller, which live until the call's full
// expression ends; the result is an owned copy.
std::string Line(std::initializer_list<std::string_view> fields) {
  std::string s;
  bool first = true;
  for (std::string_view f : fields) {
    if (!first) s += ',';
    first = false;
    s += CsvField(f);
  }
  s += "\r\n";
  return s;
}
}  // namespace

std::string LogCsvHeader() {
  return Line({"№", "время", "окно", "запрос", "ответ", "результат", "время ответа, мс",
               "значение"});
}

std::string LogCsvRow(const TExchange& e) {
  // The order of the fields must match LogCsvHeader.
  return Line({std::to_string(e.seq), IsoLocalTime(e.time), WindowName(e.window),
               HexBytes(e.Request()), ReceivedText(e), OutcomeName(e.outcome),
               ResponseMs(e.responseUs), Meaning(e)});
}

std::string WeightNumber(const TExchange& e) {
  if (!e.HasWeight()) return {};
  char text[32];
  // The shortest text that reads back as the same number, with a point whatever the locale.
  const auto r = std::to_chars(text, text + sizeof text, e.weight);
  return std::string(text, r.ptr);
}

bool IsWeightReading(const TExchange& e) {
  // Failures are included so that gaps in the weighing show up in the log; an answer in time
  // without a weight is left out.
  return (e.window == TWindow::Weight || e.window == TWindow::Monitor) &&
         (e.HasWeight() || IsFailure(e.outcome));
}

std::string WeightCsvHeader() { return Line({"время", "вес", "результат"}); }

std::string WeightCsvRow(const TExchange& e) {
  return Line({IsoLocalTime(e.time), WeightNumber(e), OutcomeName(e.outcome)});
}

}  // namespace diag

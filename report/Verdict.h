#pragma once
// The verdict of a check, one logic for the program's report and quillet-cli check: what counts
// as a finding (a failed exchange, an output read back other than written, no answer at all),
// and the findings' texts. Qt-free.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "diagnostics/Exchange.h"

namespace report {

// Outputs written to a module and what reading them back gave.
struct TReadBack {
  // 1..4, as quillet-cli numbers modules; the I/O window and the program's report name them
  // from 0 («Модуль 0» .. «Модуль 3»), and FindingText does so too.
  int module = 1;
  uint8_t written = 0;
  uint8_t read = 0;
  bool Matches() const { return written == read; }
};

// What one step of a check did: a test window's exchanges in the program, or one step of
// quillet-cli check.
struct TStepFigures {
  std::string name;  // as the caller shows it: "Чтение веса", "weight", ...
  uint64_t exchanges = 0;
  uint64_t answers = 0;  // valid answers in time (decoded or not)
  std::array<uint64_t, diag::kOutcomeCount> byOutcome{};
  std::vector<TReadBack> readBacks;
  // Answers in time that a stricter judge than the windows' turns down (quillet-cli: another
  // network number or command code, a length or digits its decoder cannot take, a frame from
  // network number 255); they count among the Undecoded answers as well. rejectedWhy: the first
  // one's reason, as the caller words it.
  uint64_t rejected = 0;
  std::string rejectedWhy;

  uint64_t Count(diag::TOutcome o) const { return byOutcome[static_cast<size_t>(o)]; }
  // Adds one exchange of the given outcome.
  void Add(diag::TOutcome o);
  // Adds one answer in time that is turned down for the reason why.
  void Reject(const std::string& why);
};

enum class TFindingKind : uint8_t {
  NoAnswer,         // the step made requests and not one was answered in time (outcome: the
                    // one every exchange had, else NoAnswer)
  Failures,         // exchanges of one failing outcome (count of them)
  ReadBackDiffers,  // a module's outputs read back other than written
  Rejected,         // answers in time turned down (count of them, the first one's reason)
  NoneDecoded,      // the step had answers in time, and not one its window decodes (count: answers)
  Unlogged,         // exchanges made while the log kept no records (count; why: their numbers)
};

struct TFinding {
  TFindingKind kind = TFindingKind::Failures;
  std::string step;
  diag::TOutcome outcome = diag::TOutcome::NoAnswer;  // Failures
  uint64_t count = 0;                                  // NoAnswer: requests; Failures: exchanges
  TReadBack readBack;                                  // ReadBackDiffers
  std::string why;                                     // Rejected
};

// The findings of the steps, in their order: a step that made requests and had no answer in
// time gives one NoAnswer finding (its failures are that); otherwise one Failures finding per
// failing outcome with exchanges, in the order of the outcomes; then one Rejected finding when
// answers were turned down, then one per read-back that differs. A step whose answers in time
// were none of them decoded (and not all turned down) gives a NoneDecoded finding after its
// failures. A step without exchanges gives none (it was not run). No findings: the check passed.
std::vector<TFinding> Findings(std::span<const TStepFigures> steps);

// A finding as one line of the report, in Russian:
//   "Чтение веса: нет ни одного ответа (запросов: 12)"
//   "Чтение веса: нет ни одного ответа (запросов: 3; все — переполнение буфера)"
//   "Чтение веса: нет ответа — 3"
//   "Входы/выходы: модуль 1, выходы записаны 0x05, прочитаны 0x04" (module 2, named as the window does)
//   "Чтение веса: ответы отклонены — 2 (…)"
//   "Чтение веса: ни один ответ не разобран (ответов: 453)"
//   "Обменов без журнала: 3 (№ 2–4)"
std::string FindingText(const TFinding& finding);
// The same in English, for quillet-cli: "weight: no answer at all (requests: 12)",
// "weight: no answer at all (requests: 3, each a buffer overflow)",
// "weight: no answer: 3", "outputs: module 2 written 0x05, read back 0x04",
// "weight: answers rejected: 2 (unexpected answer: network number 1, asked 2)",
// "weight: no answer decoded (answers: 453)", "exchanges not logged: 3 (No. 2–4)".
std::string FindingTextEn(const TFinding& finding);
// The line the report shows when there is no finding.
inline constexpr const char* kNoFindings = "Замечаний нет";

// An outcome's name in English, as quillet-cli names reasons ("no answer", "bad checksum",
// "buffer overflow", "broken frame", "late answer", "cut", "undecoded answer", "answer").
const char* OutcomeNameEn(diag::TOutcome outcome);

}  // namespace report

// The verdict of a check: findings from the figures of its steps, and their texts.

#include "report/Verdict.h"

#include <cstdio>

namespace report {

// Counts the exchanges of each step by outcome, judges those counts and words the result in
// Russian or English. Add and Reject must have filled the figures before Findings reads them; it
// returns plain records without text, and FindingText or FindingTextEn turns each into one line. A
// new kind of finding therefore needs a case in both.
void TStepFigures::Add(diag::TOutcome o) {
  ++exchanges;
  ++byOutcome[static_cast<size_t>(o)];
  if (diag::IsAnswerInTime(o)) ++answers;
}

// Counts the exchange through Add, so the caller must not add it a second time.
void TStepFigures::Reject(const std::string& why) {
  Add(diag::TOutcome::Undecoded);
  // Tests the count before raising it, so the first reason stays even when it is empty.
  if (rejected++ == 0) rejectedWhy = why;
}

// Judges each step by itself and keeps the order of the steps; read-backs and rejections are
// looked at whether or not the step had answers.
std::vector<TFinding> Findings(std::span<const TStepFigures> steps) {
  std::vector<TFinding> findings;
  for (const TStepFigures& step : steps) {
    if (step.exchanges == 0) continue;
    if (step.answers == 0) {
      // Named by what came instead when every exchange failed alike.
      diag::TOutcome alike = diag::TOutcome::NoAnswer;
      // At most one outcome can equal the total, as exchanges is above 0 here. Three bad checksums
      // out of 3 name Checksum; two and an overflow match none and leave NoAnswer.
      for (size_t i = 0; i < diag::kOutcomeCount; ++i)
        if (step.byOutcome[i] == step.exchanges) alike = static_cast<diag::TOutcome>(i);
      findings.push_back({TFindingKind::NoAnswer, step.name, alike, step.exchanges, {}, {}});
    } else {
      for (size_t i = 0; i < diag::kOutcomeCount; ++i) {
        const auto outcome = static_cast<diag::TOutcome>(i);
        // Outcomes that are not failures, and failures that did not occur, give no line.
        if (diag::IsFailure(outcome) && step.byOutcome[i] > 0)
          findings.push_back({TFindingKind::Failures, step.name, outcome, step.byOutcome[i], {}, {}});
      }
    }
    // Undecoded includes the rejected answers, so only a surplus counts. With 5 undecoded answers
    // in time, 5 rejected give the Rejected finding alone; 3 rejected give both, and NoneDecoded
    // then counts all 5.
    if (step.answers > 0 && step.Count(diag::TOutcome::Answer) == 0 &&
        step.Count(diag::TOutcome::Undecoded) > step.rejected) {
      findings.push_back(
          {TFindingKind::NoneDecoded, step.name, diag::TOutcome::Undecoded, step.answers, {}, {}});
    }
    if (step.rejected > 0) {
      findings.push_back({TFindingKind::Rejected, step.name, diag::TOutcome::Undecoded,
                          step.rejected, {}, step.rejectedWhy});
    }
    for (const TReadBack& rb : step.readBacks)
      if (!rb.Matches())
        findings.push_back({TFindingKind::ReadBackDiffers, step.name, diag::TOutcome::Answer, 0, rb, {}});
  }
  return findings;
}

namespace {

std::string Hex(uint8_t v) {
  // Room enough: two hex digits after 0x and the closing zero take 5 characters.
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", v);
  return text;
}

// An empty reason adds nothing, not even the brackets.
std::string Why(const std::string& why) { return why.empty() ? "" : " (" + why + ")"; }

}  // namespace

std::string FindingText(const TFinding& f) {
  switch (f.kind) {
    case TFindingKind::NoAnswer:
      // The outcome is named only when it says more than the sentence does; for NoAnswer the
      // bracket closes after the count.
      return f.step + ": нет ни одного ответа (запросов: " + std::to_string(f.count) +
             (f.outcome == diag::TOutcome::NoAnswer
                  ? ")"
                  : "; все — " + std::string(diag::OutcomeName(f.outcome)) + ")");
    case TFindingKind::Failures:
      return f.step + ": " + diag::OutcomeName(f.outcome) + " — " + std::to_string(f.count);
    case TFindingKind::ReadBackDiffers:
      // The finding numbers modules from 1 and this text from 0, while the English one leaves the
      // number as it is.
      return f.step + ": модуль " + std::to_string(f.readBack.module - 1) + ", выходы записаны " +
             Hex(f.readBack.written) + ", прочитаны " + Hex(f.readBack.read);
    case TFindingKind::Rejected:
      return f.step + ": ответы отклонены — " + std::to_string(f.count) + Why(f.why);
    case TFindingKind::NoneDecoded:
      return f.step + ": ни один ответ не разобран (ответов: " + std::to_string(f.count) + ")";
    case TFindingKind::Unlogged:
      // No step is named, as the count covers the whole session; f.why holds the list of numbers.
      return "Обменов без журнала: " + std::to_string(f.count) + Why("№ " + f.why);
  }
  return {};
}

// The names go into FindingTextEn's sentences, so a changed wording shows there too.
const char* OutcomeNameEn(diag::TOutcome outcome) {
  switch (outcome) {
    case diag::TOutcome::Answer: return "answer";
    case diag::TOutcome::NoAnswer: return "no answer";
    case diag::TOutcome::Checksum: return "bad checksum";
    case diag::TOutcome::Overflow: return "buffer overflow";
    case diag::TOutcome::Broken: return "broken frame";
    case diag::TOutcome::Late: return "late answer";
    case diag::TOutcome::Cut: return "cut";
    case diag::TOutcome::Undecoded: return "undecoded answer";
    case diag::TOutcome::EchoMismatch: return "echo mismatch";
  }
  // Reached only by a value outside the enumerators listed above.
  return "";
}

// Goes case by case as FindingText does, with the same fields of the finding.
std::string FindingTextEn(const TFinding& f) {
  switch (f.kind) {
    case TFindingKind::NoAnswer:
      // The name is made a std::string first, because two character pointers cannot be joined with
      // +.
      return f.step + ": no answer at all (requests: " + std::to_string(f.count) +
             (f.outcome == diag::TOutcome::NoAnswer
                  ? ")"
                  : ", each a " + std::string(OutcomeNameEn(f.outcome)) + ")");
    case TFindingKind::Failures:
      return f.step + ": " + OutcomeNameEn(f.outcome) + ": " + std::to_string(f.count);
    case TFindingKind::ReadBackDiffers:
      return f.step + ": module " + std::to_string(f.readBack.module) + " written " +
             Hex(f.readBack.written) + ", read back " + Hex(f.readBack.read);
    case TFindingKind::Rejected:
      return f.step + ": answers rejected: " + std::to_string(f.count) + Why(f.why);
    case TFindingKind::NoneDecoded:
      return f.step + ": no answer decoded (answers: " + std::to_string(f.count) + ")";
    case TFindingKind::Unlogged:
      return "exchanges not logged: " + std::to_string(f.count) + Why("No. " + f.why);
  }
  return {};
}

}  // namespace report

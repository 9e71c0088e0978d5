// The verdict of a check: which figures make a finding, and the findings' texts.

#include "report/Verdict.h"

#include <gtest/gtest.h>

namespace {

using diag::TOutcome;
using report::TStepFigures;

// Builds a step's figures by calling Add once per exchange, so the totals come from the same
// counting the report uses. {NoAnswer, 10} and {Checksum, 2} make 12 Add calls, the 12 requests
// the finding then quotes. An empty list leaves a step with a name and no exchanges.
TStepFigures Step(std::string name, std::initializer_list<std::pair<TOutcome, int>> outcomes,
                  std::vector<report::TReadBack> readBacks = {}) {
  TStepFigures s;
  s.name = std::move(name);
  // Outcomes are added in the order listed. One case lists Late before NoAnswer and still expects
  // NoAnswer first, which shows that the order of findings does not follow the order of adding.
  for (auto [o, n] : outcomes)
    for (int i = 0; i < n; ++i) s.Add(o);
  // Set directly, without passing through Add, so read-backs do not change the exchange counts.
  s.readBacks = std::move(readBacks);
  return s;
}

// One row of the table, filled by position. ru and en have the same type, so swapping them
// compiles and shows up only as failed comparisons. Entry i of both describes the same finding,
// but the module numbers differ: the read-back {2, 0x05, 0x04} is "модуль 1" in Russian, counted
// from 0, and "module 2" in English, counted from 1.
struct Case {
  const char* what;
  std::vector<TStepFigures> steps;
  std::vector<std::string> ru;  // the findings' lines, in order
  std::vector<std::string> en;
};

TEST(ReportVerdict, FindingsFromTheFiguresOfEachStep) {
  const std::vector<Case> cases = {
      {"nothing run", {}, {}, {}},
      {"a step not run is no finding", {Step("Вес", {})}, {}, {}},
      {"answers only, decoded or not, and a cut exchange",
       {Step("Вес", {{TOutcome::Answer, 5}, {TOutcome::Undecoded, 1}, {TOutcome::Cut, 1}})},
       {},
       {}},
      {"each failing outcome once, in the outcomes' order",
       {Step("Вес", {{TOutcome::Answer, 3}, {TOutcome::Late, 1}, {TOutcome::NoAnswer, 2},
                     {TOutcome::Checksum, 4}})},
       {"Вес: нет ответа — 2", "Вес: ошибка контрольной суммы — 4", "Вес: ответ после тайм-аута — 1"},
       {"Вес: no answer: 2", "Вес: bad checksum: 4", "Вес: late answer: 1"}},
      {"no answer at all is one finding, not one per reason",
       {Step("weight", {{TOutcome::NoAnswer, 10}, {TOutcome::Checksum, 2}})},
       {"weight: нет ни одного ответа (запросов: 12)"},
       {"weight: no answer at all (requests: 12)"}},
      {"a late answer is no answer in time",
       {Step("weight", {{TOutcome::Late, 1}})},
       {"weight: нет ни одного ответа (запросов: 1; все — ответ после тайм-аута)"},
       {"weight: no answer at all (requests: 1, each a late answer)"}},
      {"over-long frames only: one finding, named as the outcome is",
       {Step("weight", {{TOutcome::Overflow, 3}})},
       {"weight: нет ни одного ответа (запросов: 3; все — переполнение буфера)"},
       {"weight: no answer at all (requests: 3, each a buffer overflow)"}},
      {"read-backs: only those that differ, after the failures, steps in order",
       {Step("Входы", {{TOutcome::Answer, 1}, {TOutcome::Overflow, 1}}),
        Step("Выходы", {{TOutcome::Answer, 4}},
             {{1, 0x05, 0x05}, {2, 0x05, 0x04}, {4, 0xFF, 0x7F}})},
       {"Входы: переполнение буфера — 1", "Выходы: модуль 1, выходы записаны 0x05, прочитаны 0x04",
        "Выходы: модуль 3, выходы записаны 0xFF, прочитаны 0x7F"},
       {"Входы: buffer overflow: 1", "Выходы: module 2 written 0x05, read back 0x04",
        "Выходы: module 4 written 0xFF, read back 0x7F"}},
      {"answers turned down by a stricter judge: one finding with the first reason",
       {[] {
         TStepFigures s = Step("weight", {{TOutcome::Answer, 2}});
         // The first reason is the one quoted; the second Reject only raises the count to 2.
         s.Reject("unexpected answer: network number 1, asked 2");
         s.Reject("malformed answer: 4 bytes");
         return s;
       }()},
       {"weight: ответы отклонены — 2 (unexpected answer: network number 1, asked 2)"},
       {"weight: answers rejected: 2 (unexpected answer: network number 1, asked 2)"}},
      {"answers in time, and not one decoded: not a pass",
       {Step("Чтение веса", {{TOutcome::Undecoded, 453}})},
       {"Чтение веса: ни один ответ не разобран (ответов: 453)"},
       {"Чтение веса: no answer decoded (answers: 453)"}},
      {"answers not decoded beside a failure",
       {Step("weight", {{TOutcome::Undecoded, 3}, {TOutcome::NoAnswer, 1}})},
       {"weight: нет ответа — 1", "weight: ни один ответ не разобран (ответов: 3)"},
       {"weight: no answer: 1", "weight: no answer decoded (answers: 3)"}},
      {"answers all turned down by a stricter judge: that finding alone",
       {[] {
         // No outcome is added, so the finding has to come from Reject alone, with no "no answer
         // at all" line beside it.
         TStepFigures s = Step("inputs", {});
         s.Reject("malformed answer: no module bytes");
         return s;
       }()},
       {"inputs: ответы отклонены — 1 (malformed answer: no module bytes)"},
       {"inputs: answers rejected: 1 (malformed answer: no module bytes)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All steps go in with one call, so the order of findings across steps is checked too.
    const auto findings = report::Findings(c.steps);
    std::vector<std::string> ru, en;
    for (const auto& f : findings) {
      ru.push_back(report::FindingText(f));
      en.push_back(report::FindingTextEn(f));
    }
    // Whole lists are compared, so an extra, missing or reordered finding fails, and empty lists
    // demand no finding.
    EXPECT_EQ(ru, c.ru);
    EXPECT_EQ(en, c.en);
  }
}

}  // namespace

// The exchange log without windows: the outcome of an exchange as the protocol component's
// observer sees it (a real component on a real port, fed byte by byte), the meaning decoded,
// the bounded store and its statistics, and the CSV lines read back with an RFC 4180 reader.

#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/Exchange.h"
#include "diagnostics/ExchangeRecorder.h"
#include "diagnostics/LogFile.h"
#include "terminal/WeightDecode.h"
#include "protocol/Frames.h"
#include "tests/support/CsvReader.h"
#include "tests/unit/protocol_support.h"

namespace {

using diag::TOutcome;
using protocoltest::Bytes;
using protocoltest::kClear;
using protocoltest::Stream;

constexpr uint8_t kNet = 5;
// A weight answer: 123.45, two decimals.
const Bytes kWeightPayload = {kNet, 0xC3, 0x45, 0x23, 0x01, 0x02};

Stream ToStream(const Bytes& b) { return Stream(b.begin(), b.end()); }
Stream Cat(std::initializer_list<Stream> parts) {
  Stream s;
  for (const Stream& p : parts) s.insert(s.end(), p.begin(), p.end());
  return s;
}

Stream AnswerFrame() { return ToStream(kalmir::BuildStuffedFrame(kWeightPayload)); }
Stream BadChecksumFrame() {
  Bytes f = kalmir::BuildStuffedFrame(kWeightPayload);
  f[f.size() - 3] ^= 0x01;  // the checksum byte (no 0xFF in this payload, nothing stuffed)
  return ToStream(f);
}
Stream FirstHalf(const Stream& s) { return Stream(s.begin(), s.begin() + s.size() / 2); }

struct OutcomeCase {
  const char* name;
  TProtocol protocol;
  Stream stream;  // after the request was written
  TOutcome outcome;
  size_t received;       // bytes the record counts
  bool responseTime;     // a response time is recorded
  const char* meaning;
};

const std::vector<OutcomeCase> kOutcomeCases = {
    {"answer", TProtocol::KALMIR, AnswerFrame(), TOutcome::Answer, 10, true,
     "вес 123.45, статус 02"},
    {"noise_before_answer", TProtocol::KALMIR, Cat({{0x11, 0x48}, AnswerFrame()}),
     TOutcome::Answer, 12, true, "вес 123.45, статус 02"},
    {"silence", TProtocol::KALMIR, {kClear}, TOutcome::NoAnswer, 0, false, ""},
    {"noise_only", TProtocol::KALMIR, {0x11, 0x48, kClear}, TOutcome::NoAnswer, 2, true, ""},
    {"checksum_failed", TProtocol::KALMIR, Cat({BadChecksumFrame(), {kClear}}),
     TOutcome::Checksum, 10, true, ""},
    {"checksum_failed_then_cut_short", TProtocol::KALMIR,
     Cat({BadChecksumFrame(), FirstHalf(AnswerFrame()), {kClear}}), TOutcome::Checksum, 15, true,
     ""},
    {"too_long", TProtocol::KALMIR, Cat({{0xFF}, Stream(255, 0x01), {kClear}}),
     TOutcome::Overflow, 256, true, ""},
    {"cut_short", TProtocol::KALMIR, Cat({FirstHalf(AnswerFrame()), {kClear}}), TOutcome::Broken,
     5, true, ""},
    {"lone_start_marker", TProtocol::KALMIR, {0xFF, kClear}, TOutcome::Broken, 1, true, ""},
    {"linked_frame_without_checksum", TProtocol::BBS, {0xFF, 0x02, 0xFF, kClear},
     TOutcome::Broken, 3, true, ""},
    {"answer_after_its_time_out", TProtocol::KALMIR, Cat({{kClear}, AnswerFrame()}),
     TOutcome::Late, 10, true, "вес 123.45, статус 02"},
};

class DiagnosticsOutcome : public ::testing::Test {
 protected:
  protocoltest::PortOnPty env;
};

TEST_F(DiagnosticsOutcome, EachWayAnExchangeEndsHasItsOutcome) {
  for (const OutcomeCase& c : kOutcomeCases) {
    SCOPED_TRACE(c.name);
    diag::TExchangeStore store;
    diag::TExchangeRecorder recorder(store);
    TComKalmir kc;
    kc.SetComPort(&env.port);
    kc.SetProtocol(c.protocol);
    kc.SetObserver(&recorder.Tap(diag::TWindow::Weight));
    env.port.SetReadActive(true);

    const auto before = std::chrono::steady_clock::now();
    const uint8_t request[] = {kNet, 0xC3};
    kc.SendValue(request, 2);
    protocoltest::Feed(kc, c.stream);
    const auto after = std::chrono::steady_clock::now();

    ASSERT_EQ(store.Size(), 1u);
    const diag::TExchange& e = store.At(0);
    EXPECT_EQ(e.outcome, c.outcome) << diag::OutcomeName(e.outcome);
    EXPECT_EQ(e.received, c.received);
    EXPECT_EQ(std::vector<uint8_t>(e.Request().begin(), e.Request().end()),
              std::vector<uint8_t>(kc.FTBuffTr.View().begin(),
                                   kc.FTBuffTr.View().begin() + kc.FTBuffTrCol));
    EXPECT_EQ(diag::Meaning(e), c.meaning);
    EXPECT_EQ(e.HasWeight(), c.outcome == TOutcome::Answer || c.outcome == TOutcome::Late);
    if (e.HasWeight()) {
      EXPECT_FLOAT_EQ(e.weight, 123.45f);
    }
    if (c.responseTime) {
      EXPECT_GE(e.responseUs, 0);
      EXPECT_LE(e.responseUs,
                std::chrono::duration_cast<std::chrono::microseconds>(after - before).count());
    } else {
      EXPECT_EQ(e.responseUs, -1);
    }
    kc.SetObserver(nullptr);
    env.port.SetPutClearEvents(false);
  }
}

// A terminal late by one request: each answer comes while the next request is under way. The
// window takes a late answer for its own and asks again, as it does for any answer: each
// exchange is logged as answered late, none as answered by another's answer.
TEST_F(DiagnosticsOutcome, AnAnswerLateByOneRequestIsItsOwnRequestsLateAnswer) {
  diag::TExchangeStore store;
  diag::TExchangeRecorder recorder(store);
  TComKalmir kc;
  kc.SetComPort(&env.port);
  kc.SetObserver(&recorder.Tap(diag::TWindow::Weight));
  env.port.SetReadActive(true);
  const Bytes indicator = {kNet, 0xC6, '1', '2', 0x01};
  const uint8_t weight[] = {kNet, 0xC3};
  const uint8_t lamps[] = {kNet, 0xC6};
  kc.SendValue(lamps, 2);  // 0: times out
  protocoltest::Feed(kc, Stream{kClear});
  kc.SendValue(weight, 2);                                                 // 1
  protocoltest::Feed(kc, ToStream(kalmir::BuildStuffedFrame(indicator)));  // 0's answer
  kc.SendValue(lamps, 2);                 // 2: the window asked again
  protocoltest::Feed(kc, AnswerFrame());  // 1's answer
  protocoltest::Feed(kc, ToStream(kalmir::BuildStuffedFrame(indicator)));  // 2's, in time

  ASSERT_EQ(store.Size(), 3u);
  EXPECT_EQ(store.At(0).outcome, TOutcome::Late);
  EXPECT_EQ(store.At(0).Payload().size(), indicator.size());
  EXPECT_EQ(store.At(1).outcome, TOutcome::Late);
  EXPECT_FALSE(store.At(1).IsReading()) << "a late weight is no reading";
  EXPECT_EQ(store.At(1).Payload().size(), kWeightPayload.size());
  EXPECT_EQ(store.At(2).outcome, TOutcome::Answer);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(store.At(i).seq, i);
  kc.SetObserver(nullptr);
  env.port.SetPutClearEvents(false);
}

TEST_F(DiagnosticsOutcome, ARequestBeforeTheLastEndedCutsItAndStartsASession) {
  diag::TExchangeStore store;
  diag::TExchangeRecorder recorder(store);
  TComKalmir kc;
  kc.SetComPort(&env.port);
  kc.SetObserver(&recorder.Tap(diag::TWindow::Weight));
  env.port.SetReadActive(true);
  const uint8_t request[] = {kNet, 0xC3};
  kc.SendValue(request, 2);
  protocoltest::Feed(kc, AnswerFrame());
  kc.SendValue(request, 2);
  protocoltest::Feed(kc, Stream{kClear});
  kc.SendValue(request, 2);  // unanswered: the port was closed meanwhile, say
  kc.SendValue(request, 2);
  protocoltest::Feed(kc, AnswerFrame());

  ASSERT_EQ(store.Size(), 4u);
  EXPECT_EQ(store.At(0).outcome, TOutcome::Answer);
  EXPECT_EQ(store.At(1).outcome, TOutcome::NoAnswer);
  EXPECT_EQ(store.At(2).outcome, TOutcome::Cut);
  EXPECT_EQ(store.At(3).outcome, TOutcome::Answer);
  EXPECT_FALSE(diag::IsFailure(TOutcome::Cut));
  // The statistics cover the polling since the port was opened again: the last exchange.
  const diag::TStats s = store.Stats();
  EXPECT_EQ(s.exchanges, 1u);
  EXPECT_EQ(s.answers, 1u);
  EXPECT_EQ(s.failures, 0u);
  kc.SetObserver(nullptr);
}

// Exchanges heard on a monitored line come whole: numbered among the windows' own, under the
// monitor's name, their session's statistics from the first one; the next request of a window
// starts a session of its own; while the log keeps nothing they are counted as not kept.
TEST_F(DiagnosticsOutcome, HeardExchangesAreNumberedAmongTheWindowsOwn) {
  diag::TExchangeStore store;
  diag::TExchangeRecorder recorder(store);
  TComKalmir kc;
  kc.SetComPort(&env.port);
  kc.SetObserver(&recorder.Tap(diag::TWindow::Weight));
  env.port.SetReadActive(true);
  const uint8_t request[] = {kNet, 0xC3};
  kc.SendValue(request, 2);
  protocoltest::Feed(kc, AnswerFrame());

  const auto heard = [](TOutcome outcome) {
    diag::TExchange e;
    e.outcome = outcome;
    e.responseUs = outcome == TOutcome::Answer ? 15000 : -1;
    e.weight = NAN;
    return e;
  };
  recorder.Heard(heard(TOutcome::NoAnswer), true);
  recorder.Heard(heard(TOutcome::Answer), false);
  store.SetKeeping(false);
  recorder.Heard(heard(TOutcome::Checksum), false);
  store.SetKeeping(true);

  ASSERT_EQ(store.Size(), 3u);
  EXPECT_EQ(store.At(1).seq, store.At(0).seq + 1);
  EXPECT_EQ(store.At(2).seq, store.At(0).seq + 2);
  EXPECT_EQ(store.At(1).window, diag::TWindow::Monitor);
  EXPECT_STREQ(diag::WindowName(store.At(1).window), "Прослушивание линии");
  EXPECT_EQ(store.Unkept(), 1u);
  diag::TStats s = store.Stats();
  EXPECT_EQ(s.exchanges, 2u) << "the monitored session's kept, not the weight window's answer";
  EXPECT_EQ(s.answers, 1u);
  EXPECT_EQ(s.failures, 1u);

  kc.SendValue(request, 2);
  protocoltest::Feed(kc, AnswerFrame());
  ASSERT_EQ(store.Size(), 4u);
  EXPECT_EQ(store.At(3).seq, store.At(0).seq + 4);
  s = store.Stats();
  EXPECT_EQ(s.exchanges, 1u) << "the weight window's polling is a session of its own";
  EXPECT_EQ(s.failures, 0u);
  kc.SetObserver(nullptr);
}

// An answer in time that its window does not decode (too short for the decoder of its code, or
// a code the window has no decoder for) is logged as such, with no meaning; the statistics
// count it as an answer, as the window counts it.
TEST_F(DiagnosticsOutcome, AnAnswerItsWindowDoesNotDecodeIsLoggedAsSuch) {
  const struct {
    const char* name;
    diag::TWindow window;
    Bytes payload;
    bool decoded;
  } cases[] = {
      {"weight", diag::TWindow::Weight, kWeightPayload, true},
      {"weight without its status byte", diag::TWindow::Weight, {kNet, 0xC3, 0x45, 0x23, 0x01},
       false},
      {"indicator", diag::TWindow::Weight, {kNet, 0xC6, '1', 0x00}, true},
      {"indicator without its lamp byte", diag::TWindow::Weight, {kNet, 0xC6}, false},
      {"inputs to the weight window", diag::TWindow::Weight, {kNet, 0xC4, 0x01}, false},
      {"inputs", diag::TWindow::DInOut, {kNet, 0xC4, 0x01}, true},
      {"inputs without a module byte", diag::TWindow::DInOut, {kNet, 0xC4}, false},
      {"outputs without a module byte", diag::TWindow::DInOut, {kNet, 0xC5}, false},
      {"output write acknowledged", diag::TWindow::DInOut, {kNet, 0xD0}, true},
      {"weight to the I/O window", diag::TWindow::DInOut, kWeightPayload, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    diag::TExchangeStore store;
    diag::TExchangeRecorder recorder(store);
    TComKalmir kc;
    kc.SetComPort(&env.port);
    kc.SetObserver(&recorder.Tap(c.window));
    env.port.SetReadActive(true);
    const uint8_t request[] = {kNet, c.payload[1]};
    kc.SendValue(request, 2);
    protocoltest::Feed(kc, ToStream(kalmir::BuildStuffedFrame(c.payload)));
    kc.SetObserver(nullptr);

    ASSERT_EQ(store.Size(), 1u);
    const diag::TExchange& e = store.At(0);
    EXPECT_EQ(e.outcome, c.decoded ? TOutcome::Answer : TOutcome::Undecoded)
        << diag::OutcomeName(e.outcome);
    EXPECT_EQ(diag::Meaning(e).empty(), !c.decoded) << diag::Meaning(e);
    EXPECT_FALSE(diag::IsFailure(e.outcome));
    EXPECT_GE(e.responseUs, 0);
    const diag::TStats s = store.Stats();
    EXPECT_EQ(s.exchanges, 1u);
    EXPECT_EQ(s.answers, 1u);
    EXPECT_EQ(s.failures, 0u);
    EXPECT_EQ(s.Count(TOutcome::Undecoded), c.decoded ? 0u : 1u);
    EXPECT_EQ(s.maxUs, e.responseUs);
  }
  EXPECT_STREQ(diag::OutcomeName(TOutcome::Undecoded), "ответ не разобран");
}

TEST_F(DiagnosticsOutcome, WithoutAnObserverTheOwnerSeesTheSame) {
  // The same stream with and without an observer gives the owner the same events.
  std::vector<std::vector<int>> seen(2);
  for (int withObserver = 0; withObserver < 2; ++withObserver) {
    diag::TExchangeStore store;
    diag::TExchangeRecorder recorder(store);
    TComKalmir kc;
    kc.SetComPort(&env.port);
    if (withObserver != 0) kc.SetObserver(&recorder.Tap(diag::TWindow::Weight));
    kc.SetOnNewPacketRead([&](std::span<const uint8_t>, uint8_t col, bool) {
      seen[static_cast<size_t>(withObserver)].push_back(col);
    });
    kc.SetOnError([&](uint8_t code) { seen[static_cast<size_t>(withObserver)].push_back(-code); });
    env.port.SetReadActive(true);
    const uint8_t request[] = {kNet, 0xC3};
    kc.SendValue(request, 2);
    protocoltest::Feed(kc, Cat({{0x11}, BadChecksumFrame(), AnswerFrame(), {0xFF},
                                Stream(256, 0x01), {kClear}}));
    kc.SetObserver(nullptr);
  }
  EXPECT_FALSE(seen[0].empty());
  EXPECT_EQ(seen[0], seen[1]);
}

// ---- Meaning ----

TEST(DiagnosticsMeaning, TheWindowsDecodersNameWhatAnAnswerSays) {
  const struct {
    diag::TWindow window;
    Bytes payload;
    const char* text;
    double weight;  // NaN: none
  } cases[] = {
      {diag::TWindow::Weight, kWeightPayload, "вес 123.45, статус 02", 123.45},
      {diag::TWindow::Weight, {kNet, 0xC3, 0x00, 0x50, 0x00, 0x81}, "вес -500.0, статус 81", -500},
      {diag::TWindow::Weight, {kNet, 0xC3, 0x45, 0x23}, "", NAN},  // too short to decode
      {diag::TWindow::Weight, {kNet, 0xC6, '1', '2', '.', '5', 0x05},
       "индикатор «12.5», лампы: >0< Б", NAN},
      {diag::TWindow::Weight, {kNet, 0xC6, 0x00}, "индикатор «», лампы: нет", NAN},
      // The indicator's bytes read as the weight window reads them: Latin-1 (0xB0 '°').
      {diag::TWindow::Weight, {kNet, 0xC6, '2', '5', 0xB0, 'C', 0x08},
       "индикатор «25°C», лампы: С", NAN},
      {diag::TWindow::DInOut, {kNet, 0xC4, 0x01, 0x00, 0x80, 0xFF},
       "входы: модуль 0: 01, модуль 1: 00, модуль 2: 80, модуль 3: FF", NAN},
      {diag::TWindow::DInOut, {kNet, 0xC5, 0x81}, "выходы: модуль 0: 81", NAN},
      {diag::TWindow::DInOut, {kNet, 0xD0}, "запись выходов подтверждена", NAN},
      {diag::TWindow::DInOut, {kNet, 0x99, 0x01}, "", NAN},
      {diag::TWindow::Request, kWeightPayload, "", NAN},  // free-form: not decoded
      // A monitored line: whatever the weight and I/O windows decode.
      {diag::TWindow::Monitor, kWeightPayload, "вес 123.45, статус 02", 123.45},
      {diag::TWindow::Monitor, {kNet, 0xC4, 0x01}, "входы: модуль 0: 01", NAN},
      {diag::TWindow::Monitor, {kNet, 0xD0}, "запись выходов подтверждена", NAN},
      {diag::TWindow::Monitor, {kNet, 0x99, 0x01}, "", NAN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const diag::TMeaning m = diag::DecodeMeaning(c.window, c.payload);
    EXPECT_EQ(m.text, c.text);
    if (std::isnan(c.weight)) {
      EXPECT_TRUE(std::isnan(m.weight));
    } else {
      EXPECT_DOUBLE_EQ(m.weight, c.weight);
    }
  }
}

// ---- Store ----

diag::TExchange Record(uint64_t seq, TOutcome outcome, int64_t responseUs) {
  diag::TExchange e;
  e.seq = seq;
  e.outcome = outcome;
  e.responseUs = responseUs;
  e.weight = NAN;
  return e;
}

TEST(DiagnosticsStore, KeepsTheLastRecordsAndCountsTheDropped) {
  const struct {
    size_t capacity;
    size_t added;
    size_t kept;
    uint64_t firstKept;
  } cases[] = {{3, 2, 2, 0}, {3, 3, 3, 0}, {3, 5, 3, 2}, {1, 4, 1, 3}, {0, 2, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.capacity << " " << c.added);
    diag::TExchangeStore store(c.capacity);
    for (uint64_t s = 0; s < c.added; ++s) store.Add(Record(s, TOutcome::Answer, 1));
    EXPECT_EQ(store.Size(), c.kept);
    EXPECT_EQ(store.Dropped(), c.added - c.kept);
    EXPECT_EQ(store.Added(), c.added);
    if (c.kept > 0) {
      EXPECT_EQ(store.At(0).seq, c.firstKept);
    }
    for (uint64_t s = 0; s < c.added; ++s) {
      EXPECT_EQ(store.Find(s) != nullptr, s >= c.firstKept && c.kept > 0) << s;
    }
  }
}

// A record's number names it for as long as it is kept: through drops of a full store, a
// smaller capacity set later, and a clear.
TEST(DiagnosticsStore, NumbersNameTheSameRecordWhileItIsKept) {
  diag::TExchangeStore store(10);
  const auto expectKept = [&](uint64_t first, uint64_t end) {
    EXPECT_EQ(store.FirstNumber(), first);
    EXPECT_EQ(store.Size(), end - first);
    for (uint64_t n = 0; n < end + 3; ++n) {
      const diag::TExchange* e = store.ByNumber(n);
      if (n >= first && n < end) {
        ASSERT_NE(e, nullptr) << n;
        EXPECT_EQ(e->seq, 100 + n);
      } else {
        EXPECT_EQ(e, nullptr) << n;
      }
    }
  };
  uint64_t added = 0;
  const auto add = [&](int count) {
    for (int i = 0; i < count; ++i, ++added) store.Add(Record(100 + added, TOutcome::Answer, 1));
  };
  add(7);
  expectKept(0, 7);
  add(8);
  expectKept(5, 15);
  store.SetCapacity(4);
  EXPECT_EQ(store.Capacity(), 4u);
  EXPECT_EQ(store.Dropped(), 11u);
  expectKept(11, 15);
  add(3);
  expectKept(14, 18);
  store.Clear();
  expectKept(18, 18);
  add(1);
  expectKept(18, 19);
}

TEST(DiagnosticsStore, StatisticsSinceTheSessionStart) {
  diag::TExchangeStore store;
  // An earlier session: must not count.
  store.Add(Record(0, TOutcome::NoAnswer, -1));
  store.Add(Record(1, TOutcome::Answer, 999000));
  store.StartSession(2);
  uint64_t seq = 2;
  for (int ms = 20; ms >= 1; --ms) store.Add(Record(seq++, TOutcome::Answer, ms * 1000));
  const TOutcome failures[] = {TOutcome::NoAnswer, TOutcome::NoAnswer, TOutcome::Checksum,
                               TOutcome::Overflow, TOutcome::Broken, TOutcome::Late};
  for (TOutcome f : failures) store.Add(Record(seq++, f, 5));
  store.Add(Record(seq++, TOutcome::Cut, -1));

  const diag::TStats s = store.Stats();
  EXPECT_EQ(s.exchanges, 26u);
  EXPECT_EQ(s.answers, 20u);
  EXPECT_EQ(s.failures, 6u);
  EXPECT_EQ(s.Count(TOutcome::NoAnswer), 2u);
  EXPECT_EQ(s.Count(TOutcome::Checksum), 1u);
  EXPECT_EQ(s.Count(TOutcome::Overflow), 1u);
  EXPECT_EQ(s.Count(TOutcome::Broken), 1u);
  EXPECT_EQ(s.Count(TOutcome::Late), 1u);
  // Nearest rank over 1..20 ms.
  EXPECT_EQ(s.minUs, 1000);
  EXPECT_EQ(s.medianUs, 10000);
  EXPECT_EQ(s.p95Us, 19000);
  EXPECT_EQ(s.maxUs, 20000);

  store.Clear();
  EXPECT_EQ(store.Size(), 0u);
  EXPECT_EQ(store.Stats().exchanges, 0u);
}

// The running statistics read as the sorted times of the session would: least, greatest, and
// the median and p95 by nearest rank as the log shows them (tenths of a millisecond); also past
// the store's capacity, with times of more than a second, and after a record is restated.
TEST(DiagnosticsStore, StatisticsReadAsTheSortedTimes) {
  const struct {
    const char* name;
    size_t capacity;
    std::vector<int64_t> times;
  } cases[] = {
      {"one", 10, {730}},
      {"between steps", 100, {49, 50, 51, 149, 150, 151, 1049, 1051, 1099, 12345}},
      {"same step", 100, {1001, 1002, 1003, 1004, 1049}},
      {"slow answers", 100, {900, 999949, 999950, 1000000, 2500000, 1500000, 7000001}},
      {"all slow", 100, {3000000, 1200000, 4000000}},
      {"more than kept", 4, {5000, 300, 1200, 80, 999, 45000, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    diag::TExchangeStore store(c.capacity);
    store.StartSession(0);
    uint64_t seq = 0;
    for (int64_t us : c.times) store.Add(Record(seq++, TOutcome::Answer, us));
    // A failure restated as an answer after its time-out counts once, and not as a time.
    store.Add(Record(seq, TOutcome::NoAnswer, -1));
    diag::TExchange* late = store.Find(seq);
    ASSERT_NE(late, nullptr);
    store.Restate(*late, TOutcome::Late, 123);
    EXPECT_EQ(late->outcome, TOutcome::Late);
    EXPECT_EQ(late->responseUs, 123);

    std::vector<int64_t> sorted = c.times;
    std::sort(sorted.begin(), sorted.end());
    const auto rank = [&](double q) {
      const auto k = static_cast<size_t>(std::ceil(q * static_cast<double>(sorted.size())));
      return sorted[std::clamp<size_t>(k, 1, sorted.size()) - 1];
    };
    const diag::TStats s = store.Stats();
    EXPECT_EQ(s.exchanges, c.times.size() + 1);
    EXPECT_EQ(s.answers, c.times.size());
    EXPECT_EQ(s.failures, 1u);
    EXPECT_EQ(s.Count(TOutcome::NoAnswer), 0u);
    EXPECT_EQ(s.Count(TOutcome::Late), 1u);
    EXPECT_EQ(s.minUs, sorted.front());
    EXPECT_EQ(s.maxUs, sorted.back());
    EXPECT_EQ(diag::ResponseMs(s.medianUs), diag::ResponseMs(rank(0.5)));
    EXPECT_EQ(diag::ResponseMs(s.p95Us), diag::ResponseMs(rank(0.95)));
    EXPECT_GE(s.medianUs, s.minUs);
    EXPECT_LE(s.p95Us, s.maxUs);
  }
}

// ---- CSV ----

// Whether text is well-formed UTF-8 (shortest forms, no surrogates, nothing above U+10FFFF).
bool IsUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<uint8_t>(text[i]);
    const size_t n = b < 0x80          ? 1
                     : (b >> 5) == 0x6  ? 2
                     : (b >> 4) == 0xE  ? 3
                     : (b >> 3) == 0x1E ? 4
                                        : 0;
    if (n == 0 || i + n > text.size()) return false;
    uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      const auto c = static_cast<uint8_t>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// The terminal's indicator bytes are Latin-1: each byte is the character with its code, in the
// log's text and in its CSV (UTF-8), whatever the byte.
TEST(DiagnosticsMeaning, IndicatorBytesAreLatin1InTheTextAndTheCsv) {
  const struct {
    std::string latin1;
    std::string utf8;
  } cases[] = {{"", ""},
               {"12.5 kg", "12.5 kg"},
               {"\xB0" "C", "°C"},
               {"\x80\xFF", "\u0080ÿ"},
               {std::string("a\0b", 3), std::string("a\0b", 3)}};
  for (const auto& c : cases) EXPECT_EQ(weight::Latin1ToUtf8(c.latin1), c.utf8) << c.utf8;

  // The bytes 05..FF (as many as an answer holds), in a record's meaning and its CSV row.
  diag::TExchange e = Record(1, TOutcome::Answer, 1000);
  e.bytes = {0xFF, kNet, 0xC6, 0xEF, 0xFF, 0xFF, kNet, 0xC6};
  e.requestLength = 6;
  for (int b = 5; b < 256; ++b) e.bytes.push_back(static_cast<uint8_t>(b));
  e.bytes.push_back(0x00);  // the lamp byte
  e.payloadLength = static_cast<uint16_t>(e.bytes.size() - e.requestLength);
  ASSERT_LE(e.payloadLength, 254);
  const std::string meaning = diag::Meaning(e);
  EXPECT_TRUE(IsUtf8(meaning));
  EXPECT_NE(meaning.find("°±²"), std::string::npos) << meaning;
  const std::string row = diag::LogCsvRow(e);
  EXPECT_TRUE(IsUtf8(row));
  const auto rows = testsupport::ReadCsv(row);
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ((*rows)[0].back(), meaning);
}


TEST(DiagnosticsCsv, RowsReadBackFieldForField) {
  diag::TExchange e = Record(42, TOutcome::Late, 12345);
  e.time = diag::TWallClock::time_point(std::chrono::milliseconds(1700000000123));
  e.window = diag::TWindow::DInOut;
  // Request, the bytes kept of 300 received, the payload of an answer read after its time-out:
  // its meaning has commas, so the field is quoted.
  e.bytes = {0xFF, 0x05, 0xC3, 0xEF, 0xFF, 0xFF, 0x11, 0xFF, 0xFE, kNet, 0xC4, 0x01, 0x80};
  e.requestLength = 6;
  e.payloadLength = 4;
  e.received = 300;  // more than the record keeps

  const std::string text = diag::LogCsvHeader() + diag::LogCsvRow(e);
  const auto rows = testsupport::ReadCsv(text);
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].size(), 8u);
  const testsupport::CsvRecord expected = {
      "42", diag::IsoLocalTime(e.time), "Входы/выходы", "FF 05 C3 EF FF FF",
      "11 FF FE … +297", "ответ после тайм-аута", "12.3",
      "входы: модуль 0: 01, модуль 1: 80"};
  EXPECT_EQ((*rows)[1], expected);
  EXPECT_NE(text.find("\"входы: модуль 0: 01, модуль 1: 80\""), std::string::npos);
  // ISO 8601 local time with milliseconds.
  EXPECT_EQ(expected[1].size(), 23u);
  EXPECT_EQ(expected[1].substr(19), ".123");
  EXPECT_EQ(expected[1][10], 'T');
}

TEST(DiagnosticsCsv, QuotingFollowsRfc4180) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"plain", "plain"},         {"", ""},
               {"a,b", "\"a,b\""},         {"say \"x\"", "\"say \"\"x\"\"\""},
               {"two\nlines", "\"two\nlines\""}, {"cr\r", "\"cr\r\""}};
  for (const auto& c : cases) EXPECT_EQ(diag::CsvField(c.in), c.out) << c.in;
}

// ---- Files ----

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/quillet-logfile-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    for (const std::string& f : Files()) ::unlink((dir_ + "/" + f).c_str());
    ::rmdir(dir_.c_str());
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir_.c_str())) {
      while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string dir_;
};

TEST_F(LogFileTest, ReplacesTheFileOnlyOnceCompleteAndKeepsItsPermissions) {
  const std::string path = dir_ + "/log.csv";
  Put(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  diag::TLogFile file(path);
  ASSERT_TRUE(file.Open()) << file.Error();
  ASSERT_TRUE(file.Write("a,b\r\n"));
  ASSERT_TRUE(file.Write(std::string(100000, 'x')));
  EXPECT_EQ(Read(path), "old") << "replaced before the file was complete";
  ASSERT_TRUE(file.Commit()) << file.Error();
  EXPECT_EQ(Read(path), "a,b\r\n" + std::string(100000, 'x'));
  EXPECT_EQ(Files(), std::vector<std::string>{"log.csv"});
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A full disk: the write call takes some bytes, or none, then says ENOSPC. The save fails with
// the system's reason, nothing is left beside the file, and a file saved over stays as it was.
// A write interrupted by a signal is simply made again.
TEST_F(LogFileTest, AFullDiskSaysSoAndLeavesTheOldFile) {
  const struct {
    const char* name;
    size_t room;      // bytes the disk takes
    bool interrupt;   // the first call is interrupted
    bool saved;
  } cases[] = {
      {"no room at all", 0, false, false},
      {"room for part of a write", 1000, false, false},
      {"room for part of the second write", 70000, true, false},
      {"room for it all, a write interrupted", 1 << 20, true, true},
  };
  const std::string path = dir_ + "/log.csv";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put(path, "old");
    size_t room = c.room;
    bool interrupt = c.interrupt;
    diag::TLogFile file(path, [&](int fd, const void* data, size_t size) -> ssize_t {
      if (interrupt) {
        interrupt = false;
        errno = EINTR;
        return -1;
      }
      if (room == 0) {
        errno = ENOSPC;
        return -1;
      }
      const ssize_t n = ::write(fd, data, std::min(size, room));
      if (n > 0) room -= static_cast<size_t>(n);
      return n;
    });
    ASSERT_TRUE(file.Open());
    const std::string chunk(65536, 'y');
    const bool written = file.Write(chunk) && file.Write(chunk) && file.Commit();
    EXPECT_EQ(written, c.saved);
    if (c.saved) {
      EXPECT_EQ(Read(path), chunk + chunk);
    } else {
      EXPECT_EQ(file.Error(), ::strerror(ENOSPC));
      EXPECT_EQ(Read(path), "old");
    }
    EXPECT_EQ(Files(), std::vector<std::string>{"log.csv"});
  }
}

TEST_F(LogFileTest, ANameThatCannotBeWrittenSaysWhy) {
  Put(dir_ + "/plain", "");
  ASSERT_EQ(::mkdir((dir_ + "/folder").c_str(), 0755), 0);
  const struct {
    std::string path;
    int error;
  } cases[] = {{dir_ + "/missing/log.csv", ENOENT},
               {dir_ + "/plain/log.csv", ENOTDIR},
               {dir_ + "/folder", EISDIR}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    diag::TLogFile file(c.path);
    EXPECT_FALSE(file.Open());
    EXPECT_EQ(file.Error(), ::strerror(c.error));
    EXPECT_FALSE(file.Write("x"));
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"folder", "plain"}));
  ::rmdir((dir_ + "/folder").c_str());
}

}  // namespace

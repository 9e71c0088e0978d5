// The protocol component against a real port on a pseudo-terminal: requests as written to the
// line, answers fed byte by byte on the test's thread (which plays the main thread), events,
// receive state and the port's switches.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "protocol/ComKalmir.h"
#include "protocol/Frames.h"
#include "tests/unit/protocol_support.h"

namespace {

using protocoltest::Bytes;
using protocoltest::Deliver;
using protocoltest::Feed;
using protocoltest::kClear;
using protocoltest::PortOnPty;
using protocoltest::Prefix;
using protocoltest::Recorder;
using protocoltest::Stream;
using Buf = Recorder::Buf;

// These two states are pulled out of TComKalmir because the framed cases below end in one or the
// other. The P6_43 variants use the plain numbers 0, 1 and 2 instead.
constexpr uint8_t kIdle = TComKalmir::kIdle;
constexpr uint8_t kCollecting = TComKalmir::kCollecting;

// One packet as the recorder should have seen it. Value is compared over the length of prefix
// only, so the empty prefix of a time-out leaves its bytes unchecked.
struct ExpectedPacket {
  uint8_t col;
  Bytes prefix;  // the first bytes of Value; for an answer the rest up to index 254 is zero
  bool find;
  Buf buffer;
};

// framed: answers of KALMIR/BBS, which disarm the clear event before they are reported.
void ExpectPackets(const std::vector<Recorder::Packet>& got,
                   const std::vector<ExpectedPacket>& want, bool framed = true) {
  // The sizes must match before the loop indexes got by the positions of want. A fatal assertion
  // leaves only this helper, so the calling test goes on with its own checks afterwards.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("packet " + std::to_string(i));
    EXPECT_EQ(got[i].col, want[i].col);
    EXPECT_EQ(got[i].find, want[i].find);
    EXPECT_EQ(got[i].buffer, want[i].buffer);
    EXPECT_EQ(Prefix(got[i].value, want[i].prefix.size()), want[i].prefix);
    if (want[i].find) {
      // An answer: ColByte bytes of it, zeros after them, and the clear event disarmed.
      if (!framed) continue;
      // Checking from col to the end catches bytes left in the buffer by an earlier, longer
      // answer, which a comparison of the prefix alone would miss.
      EXPECT_TRUE(std::all_of(got[i].value.begin() + got[i].col, got[i].value.end(),
                              [](uint8_t b) { return b == 0; }));
      EXPECT_FALSE(got[i].putClearEvents);
    }
  }
}

Stream Concat(std::initializer_list<Stream> parts) {
  Stream all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The round brackets matter: Stream(n, item) makes n copies of item, while braces would make a
// stream of the two values.
Stream Repeat(int item, size_t n) { return Stream(n, item); }

// Gives each test one component bound to one port, with a recorder on its events. No variant is
// chosen here; tests that do not call SetProtocol rely on the component starting as KALMIR.
// Members are destroyed in reverse order, so k goes before the port it is bound to.
class ProtocolComponent : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test works on a port that
    // did not open.
    ASSERT_TRUE(env.port.Connected()) << env.port.LastOpenError();
    k.SetComPort(&env.port);
    rec.Attach(k);
  }

  // Sends a valid request and checks it is the first thing on the line: nothing was written
  // before it.
  void ExpectNothingWrittenBefore() {
    // Because this switches the component to KALMIR and sends a request, it changes the receive
    // state and the port's switches. Call it last in a test or case. A stray earlier byte would
    // shift the six bytes read here and break the comparison.
    k.SetProtocol(TProtocol::KALMIR);
    const Bytes payload = {0x05, 0xC3};
    k.SendValue(payload, 2);
    EXPECT_EQ(env.Sent(6), (Bytes{0xFF, 0x05, 0xC3, 0xEF, 0xFF, 0xFF}));
  }

  // The far end of the line is read through env.Sent, which also takes the bytes off the line.
  // Requests that are not read there can end up in front of what a later check expects.
  PortOnPty env;
  TComKalmir k;
  Recorder rec;
};

// ---- Answers of the framed variants ---------------------------------------------------------

struct AnswerCase {
  const char* name;
  TProtocol protocol;
  Stream stream;
  std::vector<ExpectedPacket> packets;
  // Codes passed to OnError, in order: 1 for a frame that grew too long, 3 for one that was
  // refused when its end marker came.
  Bytes errors;
  // State after the last item of the stream. After a complete frame KALMIR stays in kCollecting
  // with a count of 0, while BBS goes back to kIdle.
  uint8_t doing;
  int32_t colR;
  // Expected state of the clear switch after the stream. An accepted answer turns it off; a
  // refused frame, an overlong frame or the time-out delivery leaves it as it was.
  bool putClearEvents;  // armed before the stream
};

// KALMIR counts the checksum in ColByte and leaves it in the buffer: 05 C3 plus checksum EF gives
// 3.
const ExpectedPacket kWeight5{3, {0x05, 0xC3, 0xEF}, true, Buf::RBuff};
// The time-out delivery points at RBuff in every variant tested here, even in BBS and the master,
// whose answers come in P_RBuff.
const ExpectedPacket kTimeOut{0, {}, false, Buf::RBuff};
const Stream kWeightAnswer = {0xFF, 0x05, 0xC3, 0xEF, 0xFF, 0xFF};
// In a BBS frame the byte after the start marker is a link: its distance leads to the next place
// where FF belongs. Here 04 at index 1 leads to index 5, the end marker, so the payload holds no
// FF.
const Stream kBbsAnswer = {0xFF, 0x04, 0x05, 0xC3, 0xEF, 0xFF};
// BBS leaves the checksum out, so the same payload 05 C3 is reported with 2 bytes where KALMIR
// reports 3.
const ExpectedPacket kBbs5{2, {0x05, 0xC3}, true, Buf::P_RBuff};

// In kalmir_escaped_ff the pair FF FE stands for one FF, so 05 FF FE 10 62 becomes the four bytes
// 05 FF 10 62. In bbs_ff_in_payload link 02 at index 1 leads to index 3, whose value 03 is
// replaced by FF and leads on to the end marker at index 6. The table copies the constants above
// it while it is initialised, so they must stay defined before it.
const AnswerCase kAnswerCases[] = {
    {"kalmir_answer", TProtocol::KALMIR, kWeightAnswer, {kWeight5}, {}, kCollecting, 0, false},
    {"kalmir_leading_garbage", TProtocol::KALMIR, Concat({{0x00, 0x11}, kWeightAnswer}),
     {kWeight5}, {}, kCollecting, 0, false},
    {"kalmir_repeated_start_markers", TProtocol::KALMIR, Concat({{0xFF, 0xFF}, kWeightAnswer}),
     {kWeight5}, {}, kCollecting, 0, false},
    {"kalmir_escaped_ff", TProtocol::KALMIR, {0xFF, 0x05, 0xFF, 0xFE, 0x10, 0x62, 0xFF, 0xFF},
     {{4, {0x05, 0xFF, 0x10, 0x62}, true, Buf::RBuff}}, {}, kCollecting, 0, false},
    {"kalmir_leading_ff_payload_not_accepted", TProtocol::KALMIR,
     {0xFF, 0xFF, 0xFE, 0xC3, 0x88, 0xFF, 0xFF}, {}, {3}, kCollecting, 0, true},
    {"kalmir_empty_payload", TProtocol::KALMIR, {0xFF, 0x00, 0xFF, 0xFF},
     {{1, {0x00}, true, Buf::RBuff}}, {}, kCollecting, 0, false},
    {"kalmir_bad_checksum", TProtocol::KALMIR, {0xFF, 0x05, 0xC3, 0xEE, 0xFF, 0xFF}, {}, {3},
     kCollecting, 0, true},
    {"kalmir_back_to_back", TProtocol::KALMIR, Concat({kWeightAnswer, kWeightAnswer}),
     {kWeight5, kWeight5}, {}, kCollecting, 0, false},
    {"kalmir_back_to_back_doubled_marker", TProtocol::KALMIR,
     Concat({kWeightAnswer, {0xFF}, kWeightAnswer}), {kWeight5, kWeight5}, {}, kCollecting, 0,
     false},
    {"kalmir_second_frame_without_marker", TProtocol::KALMIR,
     Concat({kWeightAnswer, {0x05, 0xC3, 0xEF, 0xFF, 0xFF}}), {kWeight5}, {3}, kCollecting, 0,
     false},
    // No checksum byte between the bytes and the end marker: not an answer.
    {"kalmir_frame_without_checksum", TProtocol::KALMIR,
     Concat({kWeightAnswer, {0x05, 0xFF, 0xFF}}), {kWeight5}, {3}, kCollecting, 0, false},
    {"kalmir_too_long", TProtocol::KALMIR, Concat({{0xFF}, Repeat(0x01, 255)}), {}, {1}, kIdle,
     0, true},
    {"kalmir_clear_event_mid_frame", TProtocol::KALMIR, {0xFF, 0x05, kClear}, {kTimeOut}, {},
     kIdle, 0, true},
    {"kalmir_clear_event_then_answer", TProtocol::KALMIR,
     Concat({{0xFF, 0x05, kClear}, kWeightAnswer}), {kTimeOut, kWeight5}, {}, kCollecting, 0,
     false},

    {"bbs_answer", TProtocol::BBS, kBbsAnswer, {kBbs5}, {}, kIdle, 0, false},
    {"bbs_ff_in_payload", TProtocol::BBS, {0xFF, 0x02, 0x05, 0x03, 0x10, 0x62, 0xFF},
     {{3, {0x05, 0xFF, 0x10}, true, Buf::P_RBuff}}, {}, kIdle, 0, false},
    {"bbs_leading_ff_payload", TProtocol::BBS, {0xFF, 0x01, 0x03, 0xC3, 0x88, 0xFF},
     {{2, {0xFF, 0xC3}, true, Buf::P_RBuff}}, {}, kIdle, 0, false},
    {"bbs_garbage_and_repeated_markers", TProtocol::BBS,
     Concat({{0x11, 0x22, 0xFF, 0xFF}, kBbsAnswer}), {kBbs5}, {}, kIdle, 0, false},
    {"bbs_back_to_back", TProtocol::BBS, Concat({kBbsAnswer, kBbsAnswer}), {kBbs5, kBbs5}, {},
     kIdle, 0, false},
    {"bbs_bad_checksum", TProtocol::BBS, {0xFF, 0x04, 0x05, 0xC3, 0xEE, 0xFF}, {}, {3}, kIdle, 0,
     true},
    {"bbs_frame_without_checksum", TProtocol::BBS, {0xFF, 0x05, 0xFF}, {}, {3}, kIdle, 0, true},
    // Links that lead past the end marker, or to themselves, end the walk inside the frame.
    {"bbs_link_past_the_end", TProtocol::BBS, {0xFF, 0xFE, 0x05, 0xC3, 0xEF, 0xFF}, {kBbs5}, {},
     kIdle, 0, false},
    {"bbs_link_to_itself", TProtocol::BBS, {0xFF, 0x00, 0x05, 0xC3, 0xEF, 0xFF}, {kBbs5}, {},
     kIdle, 0, false},
    {"bbs_too_long", TProtocol::BBS, Concat({{0xFF}, Repeat(0x01, 255)}), {}, {1}, kIdle, 0,
     true},
    {"bbs_clear_event_mid_frame", TProtocol::BBS, {0xFF, 0x04, 0x05, kClear}, {kTimeOut}, {},
     kIdle, 0, true},
};

TEST_F(ProtocolComponent, FramedAnswers) {
  for (const auto& c : kAnswerCases) {
    SCOPED_TRACE(c.name);
    // A new component for each case keeps receive state, FindMail and Sim_Col from leaking into
    // the next. The port is shared, so its two switches have to be set again every time round.
    TComKalmir kc;
    Recorder r;
    kc.SetComPort(&env.port);
    kc.SetProtocol(c.protocol);
    r.Attach(kc);
    // Sending a request would arm this switch; no request is sent here, so the test arms it by
    // hand to make the disarming visible. ReadActive must be true or no event would be reported.
    env.port.SetPutClearEvents(true);
    env.port.SetReadActive(true);

    Feed(kc, c.stream);

    ExpectPackets(r.packets, c.packets);
    EXPECT_EQ(r.errors, c.errors);
    EXPECT_EQ(kc.doing(), c.doing);
    EXPECT_EQ(kc.ColR(), c.colR);
    EXPECT_EQ(env.port.PutClearEvents(), c.putClearEvents);
    // FindMail and Sim_Col describe the last accepted answer and outlive a refused frame that
    // follows it, as in kalmir_second_frame_without_marker. Cases ending in a time-out are left
    // out because that delivery clears FindMail.
    if (!c.packets.empty() && c.packets.back().find) {
      EXPECT_TRUE(kc.FindMail);
      EXPECT_EQ(kc.Sim_Col(), c.packets.back().col);
    }
    env.port.SetReadActive(false);
  }
}

// The limit counts the start marker: FF and 254 bytes make 255, which still fit. The next byte
// ends the frame with error 1 whatever its value, and the component must then be able to take a
// new frame.
TEST_F(ProtocolComponent, TheTwoHundredFiftySixthByteEndsAFrame) {
  for (TProtocol p : {TProtocol::KALMIR, TProtocol::BBS}) {
    SCOPED_TRACE(static_cast<int>(p));
    TComKalmir kc;
    Recorder r;
    kc.SetComPort(&env.port);
    kc.SetProtocol(p);
    r.Attach(kc);
    env.port.SetReadActive(true);
    Feed(kc, Concat({{0xFF}, Repeat(0x01, 254)}));
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(kc.ColR(), 255);
    // The buffer's index counts from 1, so the 255th byte is at index 255. The byte that overflows
    // is 02, so it can be told from the 01 stored here.
    EXPECT_EQ(kc.P_RBuff()[255], 0x01);
    Deliver(kc, 0x02);
    EXPECT_EQ(r.errors, Bytes{1});
    EXPECT_EQ(kc.doing(), kIdle);
    EXPECT_EQ(kc.ColR(), 0);
    EXPECT_EQ(kc.P_RBuff()[255], 0x01);  // not stored
    // And the next frame is taken normally.
    Feed(kc, p == TProtocol::KALMIR ? kWeightAnswer : kBbsAnswer);
    EXPECT_EQ(r.packets.size(), 1u);
  }
}

// ReadActive holds back the reports, not the decoding. Frames keep being decoded into the buffers
// and disarm the clear switch, so an owner that holds the port can still find the answer in
// FindMail, Sim_Col and the buffer.
TEST_F(ProtocolComponent, EventsHeldBackWhileReadActiveIsFalse) {
  env.port.SetPutClearEvents(true);
  ASSERT_FALSE(env.port.ReadActive());

  // KALMIR: decoded, the clear switch disarmed, nothing reported.
  Feed(k, kWeightAnswer);
  EXPECT_TRUE(rec.order.empty());
  EXPECT_EQ(Prefix(Bytes(k.RBuff.View().begin(), k.RBuff.View().end()), 4),
            (Bytes{0x05, 0xC3, 0xEF, 0x00}));
  EXPECT_TRUE(k.FindMail);
  EXPECT_EQ(k.Sim_Col(), 3);
  EXPECT_FALSE(env.port.PutClearEvents());

  // A bad checksum is not reported either.
  Feed(k, Stream{0xFF, 0x05, 0xC3, 0xEE, 0xFF, 0xFF});
  EXPECT_TRUE(rec.order.empty());

  // The clear event while held leaves a frame under way alone.
  Feed(k, Stream{0xFF, 0x05, kClear});
  EXPECT_TRUE(rec.order.empty());
  EXPECT_EQ(k.doing(), kCollecting);
  // The count is 2 for the start marker and 05. Had the held clear event reset the frame, the
  // count would be 0.
  EXPECT_EQ(k.ColR(), 2);

  // Released, the clear event is the time-out delivery and clears the state.
  env.port.SetReadActive(true);
  // The clear event ignored above is not made up for on release; it takes a new one to give the
  // time-out delivery.
  Deliver(k, kClear);
  ExpectPackets(rec.packets, {kTimeOut});
  EXPECT_EQ(k.doing(), kIdle);
  EXPECT_EQ(k.ColR(), 0);
  EXPECT_FALSE(k.FindMail);

  // BBS the same way.
  env.port.SetReadActive(false);
  // Changing the variant resets the receive state, so the BBS part does not depend on where the
  // KALMIR part stopped.
  k.SetProtocol(TProtocol::BBS);
  env.port.SetPutClearEvents(true);
  Feed(k, kBbsAnswer);
  // The single packet is still the time-out from above: the BBS answer was decoded but not
  // reported.
  EXPECT_EQ(rec.packets.size(), 1u);
  // The third byte is zero, so the checksum EF is not left behind the two payload bytes.
  EXPECT_EQ(Prefix(Bytes(k.P_RBuff().View().begin(), k.P_RBuff().View().end()), 3),
            (Bytes{0x05, 0xC3, 0x00}));
  EXPECT_FALSE(env.port.PutClearEvents());
}

// Empty handlers must be skipped, not called, since calling an empty std::function throws. The
// stream goes through an answer, a refused frame and a time-out, so both handlers would have been
// needed.
TEST_F(ProtocolComponent, NoHandlersAssignedIsSilent) {
  k.SetOnNewPacketRead({});
  k.SetOnError({});
  env.port.SetReadActive(true);
  env.port.SetPutClearEvents(true);
  Feed(k, Concat({kWeightAnswer, {0xFF, 0x05, 0xC3, 0xEE, 0xFF, 0xFF}, {0xFF, 0x05, kClear}}));
  EXPECT_EQ(k.doing(), kIdle);  // the time-out delivery still clears the state
  // The time-out clears the receive state but not the length of the last answer, which is still 3.
  EXPECT_EQ(k.Sim_Col(), 3);
  EXPECT_FALSE(env.port.PutClearEvents());
}

// Each delivery claims three bytes, and the bytes after the first are 77. If more than the first
// were taken, the 77s would get into the frame and the weight answer would not come out.
TEST_F(ProtocolComponent, OnlyTheFirstByteOfADeliveryIsTaken) {
  env.port.SetReadActive(true);
  std::array<uint8_t, 255> buffer{};
  for (int item : kWeightAnswer) {
    buffer.fill(0x77);
    buffer[0] = static_cast<uint8_t>(item);
    k.ReadPacket(buffer, 3, 0);
  }
  ExpectPackets(rec.packets, {kWeight5});
  // Deliveries that carry no byte where one is claimed are ignored.
  k.ReadPacket({}, 1, 0);
  // A negative count must be neither a byte nor the clear event: the count stays 0 and no second
  // packet is reported.
  k.ReadPacket(buffer, -1, 0);
  EXPECT_EQ(k.ColR(), 0);
  EXPECT_EQ(rec.packets.size(), 1u);
}

TEST_F(ProtocolComponent, ChangingTheVariantMidFrameStartsFromIdle) {
  env.port.SetReadActive(true);
  Feed(k, Stream{0xFF, 0x05, 0xC3});
  // Setting the variant already in use is harmless in the middle of a frame. The count of 3 is the
  // start marker, 05 and C3.
  k.SetProtocol(TProtocol::KALMIR);  // the same variant: nothing reset
  EXPECT_EQ(k.ColR(), 3);
  EXPECT_EQ(k.doing(), kCollecting);
  k.SetProtocol(TProtocol::BBS);
  EXPECT_EQ(k.ColR(), 0);
  EXPECT_EQ(k.doing(), kIdle);
  Feed(k, kBbsAnswer);
  ExpectPackets(rec.packets, {kBbs5});

  // A slave that was collecting an address goes back to waiting.
  k.SetProtocol(TProtocol::P6_43Slave);
  Feed(k, Stream{0x01, 0x30});
  // State 1 of the slave is collecting address digits. The number must not survive the change of
  // variant, since the framed variants give their own meaning to the state.
  EXPECT_EQ(k.doing(), 1);
  k.SetProtocol(TProtocol::KALMIR);
  EXPECT_EQ(k.doing(), kIdle);
  EXPECT_EQ(k.ColR(), 0);
  Feed(k, kWeightAnswer);
  EXPECT_EQ(rec.packets.size(), 2u);
}

// ---- Requests of the framed variants ---------------------------------------------------------

struct RequestCase {
  const char* name;
  TProtocol protocol;
  Bytes payload;
  // The whole frame as it must appear on the line, with markers, checksum and escapes or links.
  // The same bytes are then fed back as an answer.
  Bytes frame;
  // Fed back to the component: accepted as this answer, or refused with OnError(3).
  bool accepted;
  // For KALMIR the checksum is the last byte; for BBS there is none, as in the packets of the
  // answer table.
  Bytes answer;
};

// A KALMIR payload that starts with FF can be sent but not read back. Its frame begins FF FF FE,
// and the first two bytes are taken as a repeated start marker, which leaves FE C3 88 to fail the
// checksum. BBS has no such case, because a link stands in place of the FF: the frame begins FF 01
// 03.
const RequestCase kRequestCases[] = {
    {"kalmir_weight", TProtocol::KALMIR, {0x05, 0xC3}, {0xFF, 0x05, 0xC3, 0xEF, 0xFF, 0xFF}, true,
     {0x05, 0xC3, 0xEF}},
    {"kalmir_indicator", TProtocol::KALMIR, {0x01, 0xC6}, {0xFF, 0x01, 0xC6, 0x47, 0xFF, 0xFF},
     true, {0x01, 0xC6, 0x47}},
    {"kalmir_leading_ff", TProtocol::KALMIR, {0xFF, 0xC3},
     {0xFF, 0xFF, 0xFE, 0xC3, 0x88, 0xFF, 0xFF}, false, {}},
    {"kalmir_ff_middle", TProtocol::KALMIR, {0x05, 0xFF, 0x10},
     {0xFF, 0x05, 0xFF, 0xFE, 0x10, 0x62, 0xFF, 0xFF}, true, {0x05, 0xFF, 0x10, 0x62}},
    {"bbs_weight", TProtocol::BBS, {0x05, 0xC3}, {0xFF, 0x04, 0x05, 0xC3, 0xEF, 0xFF}, true,
     {0x05, 0xC3}},
    {"bbs_leading_ff", TProtocol::BBS, {0xFF, 0xC3}, {0xFF, 0x01, 0x03, 0xC3, 0x88, 0xFF}, true,
     {0xFF, 0xC3}},
    {"bbs_ff_middle", TProtocol::BBS, {0x05, 0xFF, 0x10},
     {0xFF, 0x02, 0x05, 0x03, 0x10, 0x62, 0xFF}, true, {0x05, 0xFF, 0x10}},
};

TEST_F(ProtocolComponent, RequestFramesOnTheLineAndBack) {
  for (const auto& c : kRequestCases) {
    SCOPED_TRACE(c.name);
    k.SetProtocol(c.protocol);
    // Both switches start off and FindMail is set by hand below, so that what SendValue arms and
    // clears can be seen.
    env.port.SetReadActive(false);
    env.port.SetPutClearEvents(false);
    // A frame under way is forgotten when the request goes out.
    Feed(k, Stream{0xFF, 0x05});
    k.FindMail = true;
    rec.packets.clear();
    rec.errors.clear();

    // Data longer than ColByte: only ColByte bytes are the payload.
    Bytes data = c.payload;
    // The extra 99 would change both the payload and the checksum if SendValue went by the length
    // of the data instead of ColByte.
    data.push_back(0x99);
    k.SendValue(data, static_cast<uint8_t>(c.payload.size()));

    EXPECT_EQ(env.Sent(c.frame.size()), c.frame);
    EXPECT_EQ(k.FTBuffTrCol, c.frame.size());
    EXPECT_EQ(Prefix(Bytes(k.FTBuffTr.View().begin(), k.FTBuffTr.View().end()), c.frame.size()),
              c.frame);
    EXPECT_TRUE(env.port.PutClearEvents());
    EXPECT_EQ(k.doing(), kIdle);
    EXPECT_EQ(k.ColR(), 0);
    EXPECT_FALSE(k.FindMail);

    // A framed request arms the clear switch but does not release the port, so the test does that
    // before feeding the answer. The master is different: its request sets ReadActive itself.
    env.port.SetReadActive(true);
    Feed(k, c.frame);
    if (c.accepted) {
      const Buf which = c.protocol == TProtocol::KALMIR ? Buf::RBuff : Buf::P_RBuff;
      ExpectPackets(rec.packets,
                    {{static_cast<uint8_t>(c.answer.size()), c.answer, true, which}});
      EXPECT_TRUE(rec.errors.empty());
    } else {
      EXPECT_TRUE(rec.packets.empty());
      EXPECT_EQ(rec.errors, Bytes{3});
    }
  }
}

// A frame may have at most 150 bytes. BBS adds 4 to any payload (start marker, link, checksum, end
// marker), so 146 is its longest. All FF makes the links as short as possible, and all 00 makes
// one link span the payload. In KALMIR each FF doubles, so 72 of them take 144 bytes before
// markers and checksum.
TEST_F(ProtocolComponent, LongestRequestsThatFit) {
  struct Case {
    TProtocol protocol;
    Bytes payload;
    size_t length;
  };
  const Case cases[] = {
      {TProtocol::KALMIR, Bytes(72, 0xFF), 0},
      {TProtocol::BBS, Bytes(146, 0xFF), 150},
      {TProtocol::BBS, Bytes(146, 0x00), 150},
  };
  for (const auto& c : cases) {
    k.SetProtocol(c.protocol);
    // A length of 0 in the table means that the expected length is worked out by
    // StuffedFrameLength, as it depends on the bytes that need an escape.
    const size_t length =
        c.length != 0 ? c.length : kalmir::StuffedFrameLength(c.payload);
    ASSERT_LE(length, 150u);
    k.SendValue(c.payload, static_cast<uint8_t>(c.payload.size()));
    const Bytes sent = env.Sent(length);
    ASSERT_EQ(sent.size(), length);
    EXPECT_EQ(k.FTBuffTrCol, length);
    EXPECT_EQ(Prefix(Bytes(k.FTBuffTr.View().begin(), k.FTBuffTr.View().end()), length), sent);
  }
}

// The state that a refused request must leave alone, from both the component and the port. The
// defaulted comparison covers each field, so state added to the component is checked only once it
// has a field here and a value in Take.
struct Snapshot {
  uint8_t doing;
  int32_t colR;
  uint8_t netNOld;
  bool findMail;
  Bytes ftBuffTr;
  uint8_t ftBuffTrCol;
  bool putClearEvents;
  bool readActive;
  bool operator==(const Snapshot&) const = default;
};

// The values are listed in the order of Snapshot's fields. The transmit buffer is copied, so a
// later SendValue cannot change a snapshot already taken.
Snapshot Take(const TComKalmir& k, const TComPort& port) {
  return {k.doing(),
          k.ColR(),
          k.NetNOld(),
          k.FindMail,
          Bytes(k.FTBuffTr.View().begin(), k.FTBuffTr.View().end()),
          k.FTBuffTrCol,
          port.PutClearEvents(),
          port.ReadActive()};
}

TEST_F(ProtocolComponent, RequestsThatAreNotSentChangeNothing) {
  struct Case {
    const char* name;
    TProtocol protocol;
    Bytes data;
    uint8_t colByte;
  };
  // The two length cases lie just past the limit. 74 bytes of FF stuff to 148, and markers and
  // checksum bring the frame over 150; 147 bytes in BBS make 151. In master_without_command the
  // only byte is the network number, so nothing is left to put on the line.
  const Case cases[] = {
      {"kalmir_colbyte_0", TProtocol::KALMIR, {0x05, 0xC3}, 0},
      {"kalmir_colbyte_beyond_data", TProtocol::KALMIR, {0x05, 0xC3}, 3},
      {"kalmir_frame_over_150", TProtocol::KALMIR, Bytes(74, 0xFF), 74},
      {"bbs_colbyte_0", TProtocol::BBS, {0x05, 0xC3}, 0},
      {"bbs_colbyte_beyond_data", TProtocol::BBS, {0x05}, 2},
      {"bbs_frame_over_150", TProtocol::BBS, Bytes(147, 0x00), 147},
      {"slave_sends_nothing", TProtocol::P6_43Slave, {0x05, 0xC3}, 2},
      {"master_colbyte_0", TProtocol::P6_43Master, {0x05, 0x10}, 0},
      {"master_colbyte_22", TProtocol::P6_43Master, Bytes(22, 0x20), 22},
      {"master_colbyte_beyond_data", TProtocol::P6_43Master, {0x05, 0x10}, 3},
      {"master_without_command", TProtocol::P6_43Master, {0x05}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    k.SetProtocol(TProtocol::KALMIR);
    k.SendValue(Bytes{0x01, 0xC6}, 2);  // fills FTBuffTr
    // Reading the six bytes empties the line, which the check at the end of the round needs to
    // find its own request first.
    ASSERT_EQ(env.Sent(6).size(), 6u);
    k.SetProtocol(c.protocol);
    env.port.SetReadActive(false);
    env.port.SetPutClearEvents(false);
    // As KALMIR this leaves a frame begun by the FF. As the slave, the FF breaks off the first
    // address, and the second 01 with the digit 30 leaves a new address under way.
    Feed(k, Stream{0x01, 0xFF, 0x01, 0x30});  // some receive state in any variant
    k.FindMail = true;
    const Snapshot before = Take(k, env.port);

    k.SendValue(c.data, c.colByte);

    EXPECT_TRUE(Take(k, env.port) == before);
    // This has to come after the comparison, since it changes the variant and sends a request of
    // its own.
    ExpectNothingWrittenBefore();
  }
}

TEST_F(ProtocolComponent, ClosedOrMissingPortSendsNothing) {
  // Fills the transmit buffer first, so that a refused request that still built its frame would
  // show up in the snapshot.
  k.SendValue(Bytes{0x01, 0xC6}, 2);
  ASSERT_EQ(env.Sent(6).size(), 6u);
  Feed(k, Stream{0xFF, 0x05});
  env.port.Close();
  for (TProtocol p : {TProtocol::KALMIR, TProtocol::BBS}) {
    k.SetProtocol(p);
    Feed(k, Stream{0xFF, 0x05});
    const Snapshot before = Take(k, env.port);
    // 05 10 is a valid request for both framed variants and for the master, so only the state of
    // the port can be the reason for refusing it.
    k.SendValue(Bytes{0x05, 0x10}, 2);
    EXPECT_TRUE(Take(k, env.port) == before) << static_cast<int>(p);
  }
  // The master does not ask whether the port is open: it takes the request, the write fails.
  k.SetProtocol(TProtocol::P6_43Master);
  k.SendValue(Bytes{0x05, 0x10}, 2);
  // The network number is the first byte of the request and is stored before the write. As the
  // write fails, the port is not released to wait for an answer.
  EXPECT_EQ(k.NetNOld(), 5);
  EXPECT_FALSE(env.port.ReadActive());

  // With no port at all even the master takes nothing: NetNOld stays 0, unlike with the closed
  // port above.
  TComKalmir unbound;
  for (TProtocol p : {TProtocol::KALMIR, TProtocol::BBS, TProtocol::P6_43Master}) {
    unbound.SetProtocol(p);
    unbound.SendValue(Bytes{0x05, 0x10}, 2);
    EXPECT_EQ(unbound.FTBuffTrCol, 0);
    EXPECT_EQ(unbound.NetNOld(), 0);
  }
}

// ---- Re-entrancy: the next request from inside the handler ----------------------------------

TEST_F(ProtocolComponent, NextRequestFromInsideTheHandler) {
  for (TProtocol p : {TProtocol::KALMIR, TProtocol::BBS}) {
    SCOPED_TRACE(static_cast<int>(p));
    k.SetProtocol(p);
    rec.packets.clear();
    // The handler runs inside the component's handling of a byte, so SendValue resets the receive
    // state and arms the switch before that handling has finished.
    rec.afterPacket = [&](const Recorder::Packet&) { k.SendValue(Bytes{0x05, 0xC6}, 2); };
    k.SendValue(Bytes{0x05, 0xC3}, 2);
    // Reading the request takes it off the line and keeps it as the echo to feed back. The check
    // of the next request then finds only that request.
    const Bytes request = env.Sent(k.FTBuffTrCol);
    env.port.SetReadActive(true);

    Feed(k, request);  // the terminal echoes a valid frame as its answer
    ASSERT_EQ(rec.packets.size(), 1u);
    EXPECT_TRUE(rec.packets[0].find);
    const Bytes next = p == TProtocol::KALMIR ? kalmir::BuildStuffedFrame(Bytes{0x05, 0xC6})
                                              : kalmir::BuildLinkedFrame(Bytes{0x05, 0xC6});
    EXPECT_EQ(env.Sent(next.size()), next);
    // A KALMIR answer on its own would end in kCollecting with the clear switch off. Finding kIdle
    // and the switch armed shows that the component does not write its own end state over that of
    // the new request.
    EXPECT_EQ(k.doing(), kIdle);
    EXPECT_EQ(k.ColR(), 0);
    EXPECT_TRUE(env.port.PutClearEvents());  // armed again by the new request

    // The time-out delivery, answered with a request as well.
    Feed(k, Stream{0xFF, 0x05, kClear});
    ASSERT_EQ(rec.packets.size(), 2u);
    EXPECT_FALSE(rec.packets[1].find);
    EXPECT_EQ(env.Sent(next.size()), next);
    EXPECT_EQ(k.doing(), kIdle);
    EXPECT_EQ(k.ColR(), 0);
    EXPECT_TRUE(env.port.PutClearEvents());
    env.port.SetReadActive(false);
  }
}

// ---- Pairing an answer with its request -----------------------------------------------------

// What the observer was told of valid frames: the answers, and the frames that were not.
struct PairingTap final : TKalmirObserver {
  void RequestWritten(std::span<const uint8_t>) override {}
  void BytesReceived(std::span<const uint8_t>) override {}
  // The bytes are copied because a span owns none, and the lists are compared only after the whole
  // case has run.
  void AnswerAccepted(std::span<const uint8_t> p) override {
    accepted.emplace_back(p.begin(), p.end());
  }
  void AnswerUnpaired(std::span<const uint8_t> p) override {
    unpaired.emplace_back(p.begin(), p.end());
  }
  void FrameRejected(TFrameReject) override {}
  void TimeOut(bool) override {}
  std::vector<Bytes> accepted;
  std::vector<Bytes> unpaired;
};

// Every valid frame is reported, as before; only the answer to the request in flight, before
// its time-out, is paired with it (the observer and AnswerPaired tell the owner which).
TEST_F(ProtocolComponent, OnlyTheRequestsOwnAnswerBeforeItsTimeOutIsPairedWithIt) {
  // The first byte is the network number and the second the command; these two decide the pairing.
  // The rest is data carried along to show that the payload arrives whole.
  const Bytes weight = {0x05, 0xC3, 0x45, 0x23, 0x01, 0x02};
  const Bytes inputs = {0x05, 0xC4, 0x01, 0x00, 0x00, 0x80};
  const Bytes otherNet = {0x06, 0xC3, 0x45, 0x23, 0x01, 0x02};
  const Bytes written = {0x05, 0xD0};
  const Bytes timeOut;  // the clear event in a list of frames
  struct Case {
    const char* name;
    Bytes request;
    Bytes next;                 // sent from the time-out's handler (empty: none)
    std::vector<Bytes> frames;  // valid frames and time-outs, in order
    std::vector<Bytes> paired;
    std::vector<Bytes> unpaired;
  };
  // A frame that does not match leaves the request in flight: in another_command_then_its_answer
  // the C3 frame is unpaired and the C4 frame after it still pairs. The time-out ends the request,
  // so the same answer after it is unpaired. The D0 write is the exception to the match of
  // numbers: 01 is asked and 05 answers, yet they pair.
  const Case cases[] = {
      {"its_answer", {0x05, 0xC3}, {}, {weight}, {weight}, {}},
      {"another_command_then_its_answer", {0x05, 0xC4}, {}, {weight, inputs}, {inputs}, {weight}},
      {"another_network_number", {0x05, 0xC3}, {}, {otherNet, timeOut}, {}, {otherNet}},
      {"after_its_time_out", {0x05, 0xC3}, {}, {timeOut, weight}, {}, {weight}},
      {"late_during_the_next_request",
       {0x05, 0xC3},
       {0x05, 0xC4},
       {timeOut, weight, inputs},
       {inputs},
       {weight}},
      // A late answer of the same command as the next request cannot be told from its answer.
      {"late_with_the_next_requests_command",
       {0x05, 0xC3},
       {0x05, 0xC3},
       {timeOut, weight},
       {weight},
       {}},
      {"the_output_write_answered_with_the_terminals_number",
       {0x01, 0xD0, 0x81},
       {},
       {written},
       {written},
       {}},
  };
  // One observer serves all the cases and is declared outside the loops, so it outlives each
  // component that points to it. It is emptied for each case.
  PairingTap tap;
  for (TProtocol p : {TProtocol::KALMIR, TProtocol::BBS}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (p == TProtocol::KALMIR ? " KALMIR" : " BBS"));
      TComKalmir kc;
      Recorder r;
      kc.SetComPort(&env.port);
      kc.SetProtocol(p);
      kc.SetObserver(&tap);
      r.Attach(kc);
      tap = {};
      std::vector<Bytes> paired, unpaired;
      r.afterPacket = [&](const Recorder::Packet& packet) {
        // A time-out goes into neither list. It is only the moment at which the next request may
        // be sent, from inside the handler.
        if (!packet.find) {
          if (!c.next.empty()) kc.SendValue(c.next, static_cast<uint8_t>(c.next.size()));
          return;
        }
        // Takes the checksum off KALMIR's count so that both variants compare with the same
        // payloads: the six-byte weight answer is reported as 7 by KALMIR and as 6 by BBS.
        const size_t n = p == TProtocol::KALMIR ? packet.col - 1u : packet.col;
        (kc.AnswerPaired() ? paired : unpaired).push_back(Prefix(packet.value, n));
      };
      kc.SendValue(c.request, static_cast<uint8_t>(c.request.size()));
      env.port.SetReadActive(true);
      for (const Bytes& f : c.frames) {
        // An empty entry is the time-out; it is never built into a frame, though an empty payload
        // could be.
        if (f.empty()) {
          Deliver(kc, kClear);
        } else {
          Feed(kc,
               p == TProtocol::KALMIR ? kalmir::BuildStuffedFrame(f) : kalmir::BuildLinkedFrame(f));
        }
      }
      EXPECT_EQ(paired, c.paired);
      EXPECT_EQ(unpaired, c.unpaired);
      // The observer and AnswerPaired, read inside the handler, must sort the frames in the same
      // way.
      EXPECT_EQ(tap.accepted, c.paired);
      EXPECT_EQ(tap.unpaired, c.unpaired);
      EXPECT_TRUE(r.errors.empty());
      kc.SetObserver(nullptr);
      env.port.SetReadActive(false);
    }
  }
}

// ---- Binding to the port ---------------------------------------------------------------------

TEST_F(ProtocolComponent, BindingReplacesThePortsHandler) {
  int other = 0;
  env.port.SetOnReadPacket([&](std::span<const uint8_t>, int32_t, uint32_t) { ++other; });
  // Binding again to the port it already has must install the component's handler anew, since the
  // owner may have replaced it meanwhile. The answer then goes through the port's own handler, not
  // straight into the component.
  k.SetComPort(&env.port);
  EXPECT_EQ(k.ComPort(), &env.port);
  env.port.SetReadActive(true);
  std::array<uint8_t, 255> buffer{};
  for (int b : kWeightAnswer) {
    buffer[0] = static_cast<uint8_t>(b);
    env.port.OnReadPacket()(buffer, 1, 0);
  }
  EXPECT_EQ(other, 0);
  ExpectPackets(rec.packets, {kWeight5});
}

// Unbinding makes the component forget the port, but the port still calls it. Decoding goes on as
// while held: FindMail and Sim_Col are set, but no event comes.
TEST_F(ProtocolComponent, UnbindingKeepsTheOldHandler) {
  k.SetComPort(nullptr);
  EXPECT_EQ(k.ComPort(), nullptr);
  ASSERT_TRUE(static_cast<bool>(env.port.OnReadPacket()));
  env.port.SetReadActive(true);
  // Bytes still reach the component; with no port to ask, it reports nothing.
  std::array<uint8_t, 255> buffer{};
  for (int b : kWeightAnswer) {
    buffer[0] = static_cast<uint8_t>(b);
    env.port.OnReadPacket()(buffer, 1, 0);
  }
  EXPECT_TRUE(rec.order.empty());
  EXPECT_EQ(k.Sim_Col(), 3);
  EXPECT_TRUE(k.FindMail);
}

// The inner block ends the port before the component. The component must drop its pointer by then,
// or the SendValue below would use a destroyed object.
TEST(ProtocolBinding, DestroyedPortIsForgotten) {
  TComKalmir k;
  {
    PortOnPty env;
    k.SetComPort(&env.port);
    EXPECT_EQ(k.ComPort(), &env.port);
  }
  EXPECT_EQ(k.ComPort(), nullptr);
  k.SendValue(Bytes{0x05, 0xC3}, 2);  // nothing to write to, nothing happens
  EXPECT_EQ(k.FTBuffTrCol, 0);
}

// The reverse order of destruction: the handler stays assigned in the port and must do nothing
// once its component is gone, for a byte as well as for a count of 0.
TEST(ProtocolBinding, PortOutlivingTheComponentDeliversToNobody) {
  PortOnPty env;
  {
    TComKalmir k;
    k.SetComPort(&env.port);
  }
  ASSERT_TRUE(static_cast<bool>(env.port.OnReadPacket()));
  std::array<uint8_t, 255> buffer{};
  buffer[0] = 0xFF;
  env.port.OnReadPacket()(buffer, 1, 0);  // must not touch the destroyed component
  env.port.OnReadPacket()(buffer, 0, 0);
}

// ---- P6_43 master ----------------------------------------------------------------------------

TEST_F(ProtocolComponent, MasterDataRequestAndAnswer) {
  k.SetProtocol(TProtocol::P6_43Master);
  // The port must start out held, so that finding it released below is due to the request.
  ASSERT_FALSE(env.port.ReadActive());
  k.SendValue(Bytes{0x05, 0x10}, 2);
  // The line starts with the command byte; the network number 05 is kept in NetNOld to label the
  // answer.
  EXPECT_EQ(env.Sent(1), Bytes{0x10});
  EXPECT_EQ(k.NetNOld(), 5);
  // In the master, state 0 means that a data answer is awaited and 1 that an acknowledgement is.
  EXPECT_EQ(k.doing(), 0);
  EXPECT_TRUE(env.port.ReadActive());
  EXPECT_TRUE(env.port.PutClearEvents());

  Feed(k, Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
  EXPECT_TRUE(rec.packets.empty());
  // A data answer has no marker or checksum and is complete at its ninth byte. Command 10 and the
  // network number are put in front of it, which makes 11 bytes.
  Deliver(k, 0x09);
  ExpectPackets(rec.packets, {{11,
                               {0x10, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09},
                               true,
                               Buf::P_RBuff}},
                false);
  EXPECT_FALSE(env.port.ReadActive());
  EXPECT_EQ(k.ColR(), 0);
  EXPECT_EQ(k.doing(), 0);
}

TEST_F(ProtocolComponent, MasterCommandIsAcknowledgedByAnyByte) {
  k.SetProtocol(TProtocol::P6_43Master);
  k.SendValue(Bytes{0x07, 0x20, 0x01}, 3);
  EXPECT_EQ(env.Sent(2), (Bytes{0x20, 0x01}));
  EXPECT_TRUE(env.port.ReadActive());
  EXPECT_EQ(k.doing(), 1);
  Deliver(k, 0x55);
  // The reported packet is made up by the component: FF for an acknowledgement, then the network
  // number 07 of the request. The value 55 of the byte received plays no part.
  ExpectPackets(rec.packets, {{2, {0xFF, 0x07}, true, Buf::P_RBuff}}, false);
  EXPECT_FALSE(env.port.ReadActive());
  EXPECT_EQ(k.ColR(), 0);
  EXPECT_EQ(k.doing(), 1);
  EXPECT_EQ(k.P_RBuff()[3], 0x00);  // the byte is not kept
}

TEST_F(ProtocolComponent, MasterTimeOut) {
  k.SetProtocol(TProtocol::P6_43Master);
  k.SendValue(Bytes{0x05, 0x10}, 2);
  // Two of the nine data bytes have come when the time-out arrives. They are dropped, so the later
  // answer needs nine new bytes.
  Feed(k, Stream{0x01, 0x02, kClear});
  ExpectPackets(rec.packets, {kTimeOut});
  EXPECT_EQ(k.doing(), 0);
  EXPECT_EQ(k.NetNOld(), 0);
  EXPECT_EQ(k.ColR(), 0);
  // Further bytes are a data answer of network number 0.
  Feed(k, Bytes(9, 0x33));
  ASSERT_EQ(rec.packets.size(), 2u);
  EXPECT_EQ(Prefix(rec.packets[1].value, 3), (Bytes{0x10, 0x00, 0x33}));
}

TEST_F(ProtocolComponent, MasterNextRequestFromInsideTheHandler) {
  k.SetProtocol(TProtocol::P6_43Master);
  int requests = 0;
  rec.afterPacket = [&](const Recorder::Packet&) {
    // The first two packets send requests for network numbers 06 and 07, and the third sends none,
    // which lets the end of the test see the port held again.
    if (++requests < 3) k.SendValue(Bytes{static_cast<uint8_t>(0x05 + requests), 0x10}, 2);
  };
  // (Each request is read at the far end before the next one: a write discards what the
  // line had not yet passed on.)
  k.SendValue(Bytes{0x05, 0x10}, 2);
  EXPECT_EQ(env.Sent(1), Bytes{0x10});
  Feed(k, Bytes(9, 0x11));  // answer 1, request 2 sent from the handler
  EXPECT_EQ(env.Sent(1), Bytes{0x10});
  EXPECT_TRUE(env.port.ReadActive());  // the new request keeps the port released
  Deliver(k, kClear);  // no answer to request 2: time-out, request 3 from the handler
  EXPECT_EQ(env.Sent(1), Bytes{0x10});
  EXPECT_TRUE(env.port.ReadActive());
  // A time-out without a new request resets NetNOld to 0. Here the handler has already sent
  // request 3, so that reset must not come after the handler.
  EXPECT_EQ(k.NetNOld(), 7);  // the state of request 3 survives its time-out's end
  Feed(k, Bytes(9, 0x22));
  ASSERT_EQ(rec.packets.size(), 3u);
  EXPECT_EQ(Prefix(rec.packets[2].value, 3), (Bytes{0x10, 0x07, 0x22}));
  EXPECT_FALSE(env.port.ReadActive());  // no further request: held after the answer
}

// ---- P6_43 slave -----------------------------------------------------------------------------

struct SlaveCase {
  const char* name;
  Stream stream;
  // Network number of the last complete address; an address that breaks off leaves the earlier
  // number in place.
  uint8_t netNOld;
  std::vector<ExpectedPacket> packets;
  uint8_t doing;
  int32_t colR;
};

const Stream kNine = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9};
const Bytes kNineBytes = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9};

// The packet reported for the nine bytes above: code 10, the network number the slave last heard,
// then the data, 11 bytes in all.
Bytes DataAnswer(uint8_t net) {
  Bytes v = {0x10, net};
  v.insert(v.end(), kNineBytes.begin(), kNineBytes.end());
  return v;
}

// An address is 01 and four ASCII digits: 30 30 31 32 is 0012, so 12. The number is kept in one
// byte, so 9999 becomes 9999 - 39 * 256 = 15. A byte that is no digit drops the address, and the
// digits after it are ignored. In data_under_way the count is already 3 after one data byte, as
// the code and the network number are counted too. The clear event gives the slave no time-out
// packet.
const SlaveCase kSlaveCases[] = {
    {"address_12", {0x01, 0x30, 0x30, 0x31, 0x32}, 12, {}, 0, 0},
    {"address_then_data", Concat({{0x01, 0x30, 0x30, 0x31, 0x32, 0x10}, kNine}), 12,
     {{11, DataAnswer(12), true, Buf::P_RBuff}}, 0, 0},
    {"address_9999_modulo_256", {0x01, 0x39, 0x39, 0x39, 0x39}, 15, {}, 0, 0},
    {"address_with_letter_dropped", {0x01, 0x30, 0x30, 0x30, 0x37, 0x01, 0x30, 0x41, 0x30, 0x30},
     7, {}, 0, 0},
    {"data_code_inside_address", {0x01, 0x30, 0x30, 0x30, 0x37, 0x01, 0x10, 0x30, 0x30, 0x30}, 7,
     {}, 0, 0},
    {"other_bytes_ignored", {0x55, 0xFF, 0x30, kClear}, 0, {}, 0, 0},
    {"data_without_address", Concat({{0x10}, kNine}), 0, {{11, DataAnswer(0), true, Buf::P_RBuff}},
     0, 0},
    {"address_under_way", {0x01, 0x30}, 0, {}, 1, 1},
    {"data_under_way", {0x10, 0xA1}, 0, {}, 2, 3},
};

TEST_F(ProtocolComponent, SlaveListens) {
  for (const auto& c : kSlaveCases) {
    SCOPED_TRACE(c.name);
    TComKalmir kc;
    Recorder r;
    kc.SetComPort(&env.port);
    kc.SetProtocol(TProtocol::P6_43Slave);
    r.Attach(kc);
    env.port.SetReadActive(true);
    Feed(kc, c.stream);
    EXPECT_EQ(kc.NetNOld(), c.netNOld);
    ExpectPackets(r.packets, c.packets, false);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(kc.doing(), c.doing);
    EXPECT_EQ(kc.ColR(), c.colR);
  }
}

// The slave never sends, and the refused request must not break off the address being heard. The
// digit 30 from before the call joins the three after it to make 0042, so 42.
TEST_F(ProtocolComponent, SlaveIsNotDisturbedBySendValue) {
  k.SetProtocol(TProtocol::P6_43Slave);
  Feed(k, Stream{0x01, 0x30});
  k.SendValue(Bytes{0x05, 0xC3}, 2);
  EXPECT_EQ(k.doing(), 1);
  EXPECT_EQ(k.ColR(), 1);
  Feed(k, Stream{0x30, 0x34, 0x32});
  EXPECT_EQ(k.NetNOld(), 42);
  ExpectNothingWrittenBefore();
}

}  // namespace

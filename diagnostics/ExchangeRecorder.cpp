#include "diagnostics/ExchangeRecorder.h"

#include <algorithm>
#include <limits>

#include "comport/ReadThread.h"

namespace diag {

class TExchangeRecorder::TWindowTap final : public TKalmirObserver {
 public:
  TWindowTap(TExchangeRecorder& recorder, TWindow window) : r_(recorder), w_(window) {}
  void RequestWritten(std::span<const uint8_t> Frame) override { r_.Written(w_, Frame); }
  void BytesReceived(std::span<const uint8_t> Bytes) override {
    // Bytes outside an exchange and after no time-out belong to nothing: the common case of a
    // stream, kept to a test here.
    if (r_.open_ || r_.timedOut_) r_.Received(w_, Bytes);
  }
  void AnswerAccepted(std::span<const uint8_t> Payload) override { r_.Accepted(w_, Payload); }
  void AnswerUnpaired(std::span<const uint8_t> Payload) override { r_.Unpaired(w_, Payload); }
  void FrameRejected(TFrameReject Reason) override { r_.Rejected(w_, Reason); }
  void TimeOut(bool InFrame) override { r_.TimedOut(w_, InFrame); }
  void EchoSeen(bool Matched, std::span<const uint8_t> Came) override { r_.Echo(Matched, Came); }

 private:
  TExchangeRecorder& r_;
  const TWindow w_;
};

TExchangeRecorder::TExchangeRecorder(TExchangeStore& store) : store_(store) {
  for (TWindow w : {TWindow::Weight, TWindow::DInOut, TWindow::Request}) {
    taps_.push_back(std::make_unique<TWindowTap>(*this, w));
  }
}

TExchangeRecorder::~TExchangeRecorder() = default;

namespace {
// Room for a request frame (the request window's longest, stuffed), the bytes a record keeps
// and an answer's payload: the buffer of the exchange under way is allocated once.
constexpr size_t kBufferBytes = 1024;

// Appends what a record still keeps of bytes (before any payload); counts them all.
void Keep(TExchange& e, std::span<const uint8_t> bytes) {
  e.received += static_cast<uint32_t>(bytes.size());
  const size_t kept = e.Received().size();
  const size_t room = kept < TExchange::kKeptBytes ? TExchange::kKeptBytes - kept : 0;
  const size_t n = std::min(room, bytes.size());
  e.bytes.insert(e.bytes.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

// Appends the payload of the answer accepted, and its weight.
void KeepPayload(TExchange& e, std::span<const uint8_t> payload) {
  e.bytes.insert(e.bytes.end(), payload.begin(), payload.end());
  e.payloadLength = static_cast<uint16_t>(payload.size());
  e.weight = static_cast<float>(DecodeWeight(e.window, payload));
}
}  // namespace

void TExchangeRecorder::StampBytes() {
  const uint64_t batch = TReadThread::Deliveries();
  if (!gotBytes_ || batch != lastByteBatch_) {
    lastByte_ = TSteadyClock::now();
    lastByteBatch_ = batch;
  }
  gotBytes_ = true;
}

int64_t TExchangeRecorder::ResponseUs() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(lastByte_ - written_).count();
}

TWallClock::time_point TExchangeRecorder::WallTime(TSteadyClock::time_point t) {
  // Taken anew each second, so that a wall clock set meanwhile shows within a second.
  if (wallAnchor_ == TWallClock::time_point{} || t < steadyAnchor_ ||
      t - steadyAnchor_ > std::chrono::seconds(1)) {
    wallAnchor_ = TWallClock::now();
    steadyAnchor_ = TSteadyClock::now();
  }
  return wallAnchor_ + std::chrono::duration_cast<TWallClock::duration>(t - steadyAnchor_);
}

void TExchangeRecorder::Written(TWindow window, std::span<const uint8_t> frame) {
  // A request after a frame that was not the last one's answer: the window took that frame for
  // it, and the last request's own answer, which may still come, did not come in time.
  if (open_ && strayed_) {
    Finish(TimeOutOutcome(rejected_, lastReject_, false));
    lateDue_ = true;
    lateSeq_ = current_.seq;
    lateWritten_ = written_;
  }
  strayed_ = false;
  // A request while the last one is unanswered: the port was closed meanwhile (the polling
  // windows always await an answer), and this request is the first since it was opened.
  const bool cut = open_;
  if (cut) Finish(TOutcome::Cut);
  if (cut || !any_ || window != current_.window || heard_) store_.StartSession(nextSeq_);
  heard_ = false;
  timedOut_ = false;
  trailing_.clear();

  std::vector<uint8_t> buffer = std::move(current_.bytes);
  buffer.clear();
  if (buffer.capacity() < kBufferBytes) buffer.reserve(kBufferBytes);
  current_ = TExchange{};
  current_.bytes = std::move(buffer);
  current_.seq = nextSeq_++;
  current_.window = window;
  current_.weight = std::numeric_limits<float>::quiet_NaN();
  current_.requestLength = static_cast<uint16_t>(frame.size());
  current_.bytes.assign(frame.begin(), frame.end());
  written_ = TSteadyClock::now();
  current_.time = WallTime(written_);
  open_ = true;
  any_ = true;
  gotBytes_ = false;
  rejected_ = false;
  echoMismatch_ = false;
}

void TExchangeRecorder::Echo(bool matched, std::span<const uint8_t> came) {
  if (!open_) return;
  if (matched) {
    current_.echoed = true;
    return;
  }
  // What came back in place of the echo is what the row shows as received.
  echoMismatch_ = true;
  Keep(current_, came);
  StampBytes();
}

void TExchangeRecorder::Received(TWindow, std::span<const uint8_t> bytes) {
  if (open_) {
    // The port delivers one byte at a time: kept without any call while there is room.
    if (bytes.size() == 1 &&
        current_.bytes.size() - current_.requestLength < TExchange::kKeptBytes) {
      ++current_.received;
      current_.bytes.push_back(bytes[0]);
    } else {
      Keep(current_, bytes);
    }
    if (!gotBytes_ || TReadThread::Deliveries() != lastByteBatch_) StampBytes();
  } else if (timedOut_) {
    if (trailing_.size() < TExchange::kKeptBytes) {
      trailing_.insert(trailing_.end(), bytes.begin(), bytes.end());
    }
    StampBytes();
  }
}

void TExchangeRecorder::Accepted(TWindow window, std::span<const uint8_t> payload) {
  // The byte that completed the frame was stamped with its batch.
  if (!gotBytes_) StampBytes();
  if (open_) {
    current_.responseUs = ResponseUs();
    KeepPayload(current_, payload);
    Finish(window == TWindow::Request || DecodedCommand(window, payload) != 0
               ? TOutcome::Answer
               : TOutcome::Undecoded);
    return;
  }
  Late(payload);
}

void TExchangeRecorder::Unpaired(TWindow, std::span<const uint8_t> payload) {
  // Its bytes are in the exchange under way already, if one is: it goes on.
  if (!gotBytes_) StampBytes();
  if (open_) strayed_ = true;
  Late(payload);
}

void TExchangeRecorder::Late(std::span<const uint8_t> payload) {
  if (!lateDue_) return;
  lateDue_ = false;
  const bool trailing = timedOut_;
  timedOut_ = false;
  TExchange* e = store_.Find(lateSeq_);
  if (e == nullptr) return;
  store_.Restate(
      *e, TOutcome::Late,
      std::chrono::duration_cast<std::chrono::microseconds>(lastByte_ - lateWritten_).count());
  if (trailing) Keep(*e, trailing_);
  trailing_.clear();
  KeepPayload(*e, payload);
  store_.Touch(e->seq);
}

void TExchangeRecorder::Rejected(TWindow, TFrameReject reason) {
  if (!open_ || reason == TFrameReject::OutsideFrame) return;  // noise is in the bytes already
  rejected_ = true;
  lastReject_ = reason;
}

void TExchangeRecorder::TimedOut(TWindow window, bool inFrame) {
  if (!open_) return;
  TOutcome outcome;
  if (echoMismatch_) {
    outcome = TOutcome::EchoMismatch;
  } else if (window == TWindow::Request) {
    outcome = gotBytes_ ? TOutcome::Answer : TOutcome::NoAnswer;
  } else {
    outcome = TimeOutOutcome(rejected_, lastReject_, inFrame);
  }
  if (gotBytes_) current_.responseUs = ResponseUs();
  Finish(outcome);
  timedOut_ = window != TWindow::Request;
  lateDue_ = timedOut_;
  lateSeq_ = current_.seq;
  lateWritten_ = written_;
  gotBytes_ = false;  // a late answer's bytes come in a batch of their own
}

void TExchangeRecorder::Finish(TOutcome outcome) {
  open_ = false;
  lateDue_ = false;  // an answer later than the next exchange's end is nobody's
  current_.outcome = outcome;
  if (onFailure_ && IsFailure(outcome)) onFailure_(current_);
  // The record gets a copy of just its bytes; the buffer stays for the next exchange, and
  // seq and window for the next request and a late answer.
  if (store_.Keeping()) {
    store_.Add(current_);
  } else {
    store_.NoteUnkept(current_.seq);
  }
}

void TExchangeRecorder::Heard(TExchange exchange, bool first) {
  exchange.seq = nextSeq_++;
  exchange.window = TWindow::Monitor;
  if (first) store_.StartSession(exchange.seq);
  heard_ = true;
  if (onFailure_ && IsFailure(exchange.outcome)) onFailure_(exchange);
  if (store_.Keeping()) {
    store_.Add(std::move(exchange));
  } else {
    store_.NoteUnkept(exchange.seq);
  }
}

}  // namespace diag

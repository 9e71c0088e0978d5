#include "diagnostics/ExchangeRecorder.h"

#include <algorithm>
#include <limits>

namespace diag {

class TExchangeRecorder::TWindowTap final : public TKalmirObserver {
 public:
  TWindowTap(TExchangeRecorder& recorder, TWindow window) : r_(recorder), w_(window) {}
  void RequestWritten(std::span<const uint8_t> Frame) override { r_.Written(w_, Frame); }
  void BytesReceived(std::span<const uint8_t> Bytes) override { r_.Received(w_, Bytes); }
  void AnswerAccepted(std::span<const uint8_t> Payload) override { r_.Accepted(w_, Payload); }
  void FrameRejected(TFrameReject Reason) override { r_.Rejected(w_, Reason); }
  void TimeOut(bool InFrame) override { r_.TimedOut(w_, InFrame); }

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
// Appends what a record still keeps of bytes; counts them all.
void Keep(TExchange& e, std::span<const uint8_t> bytes) {
  e.received += static_cast<uint32_t>(bytes.size());
  const size_t kept = e.bytes.size() - e.requestLength;
  const size_t room = kept < TExchange::kKeptBytes ? TExchange::kKeptBytes - kept : 0;
  const size_t n = std::min(room, bytes.size());
  e.bytes.insert(e.bytes.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}
}  // namespace

int64_t TExchangeRecorder::SinceRequestUs() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(TSteadyClock::now() - written_)
      .count();
}

void TExchangeRecorder::Written(TWindow window, std::span<const uint8_t> frame) {
  // A request while the last one is unanswered: the port was closed meanwhile (the polling
  // windows always await an answer), and this request is the first since it was opened.
  const bool cut = open_;
  if (cut) Finish(TOutcome::Cut);
  if (cut || !any_ || window != current_.window) store_.StartSession(nextSeq_);
  timedOut_ = false;
  trailing_.clear();

  current_ = TExchange{};
  current_.seq = nextSeq_++;
  current_.time = TWallClock::now();
  current_.window = window;
  current_.weight = std::numeric_limits<float>::quiet_NaN();
  current_.requestLength = static_cast<uint16_t>(frame.size());
  current_.bytes.reserve(frame.size() + 16);
  current_.bytes.assign(frame.begin(), frame.end());
  written_ = TSteadyClock::now();
  open_ = true;
  any_ = true;
  gotBytes_ = false;
  rejected_ = false;
}

void TExchangeRecorder::Received(TWindow, std::span<const uint8_t> bytes) {
  if (open_) {
    Keep(current_, bytes);
    lastByte_ = TSteadyClock::now();
    gotBytes_ = true;
  } else if (timedOut_ && trailing_.size() < TExchange::kKeptBytes) {
    trailing_.insert(trailing_.end(), bytes.begin(), bytes.end());
  }
}

void TExchangeRecorder::Accepted(TWindow window, std::span<const uint8_t> payload) {
  TMeaning meaning = DecodeMeaning(window, payload);
  if (open_) {
    current_.responseUs = SinceRequestUs();
    current_.meaning = std::move(meaning.text);
    current_.weight = static_cast<float>(meaning.weight);
    Finish(TOutcome::Answer);
    return;
  }
  if (!timedOut_) return;
  timedOut_ = false;
  TExchange* e = store_.Find(current_.seq);
  if (e == nullptr) return;
  e->outcome = TOutcome::Late;
  e->responseUs = SinceRequestUs();
  e->meaning = std::move(meaning.text);
  e->weight = static_cast<float>(meaning.weight);
  Keep(*e, trailing_);
  trailing_.clear();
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
  if (window == TWindow::Request) {
    outcome = gotBytes_ ? TOutcome::Answer : TOutcome::NoAnswer;
  } else {
    outcome = TimeOutOutcome(rejected_, lastReject_, inFrame);
  }
  if (gotBytes_) {
    current_.responseUs =
        std::chrono::duration_cast<std::chrono::microseconds>(lastByte_ - written_).count();
  }
  Finish(outcome);
  timedOut_ = window != TWindow::Request;
}

void TExchangeRecorder::Finish(TOutcome outcome) {
  open_ = false;
  current_.outcome = outcome;
  if (onFailure_ && IsFailure(outcome)) onFailure_(current_);
  if (!store_.Keeping()) return;
  const uint64_t seq = current_.seq;
  const TWindow window = current_.window;
  store_.Add(std::move(current_));
  // Keep what the next request and a late answer need of it.
  current_ = TExchange{};
  current_.seq = seq;
  current_.window = window;
}

}  // namespace diag

// One port with the protocol on it (see Link.h).

#include "tools/quillet-cli/Link.h"

#include "protocol/Frames.h"
#include "tools/quillet-cli/ReasonText.h"

namespace cli {

const char* FailureCode(Failure f) {
  switch (f) {
    case Failure::None: return "none";
    case Failure::NoAnswer: return "no-answer";
    case Failure::Checksum: return "checksum";
    case Failure::Overlong: return "overlong";
    case Failure::Unexpected: return "unexpected-answer";
    case Failure::ReadBack: return "read-back";
    case Failure::Broken: return "broken-frame";
    case Failure::Unreadable: return "unreadable";
    case Failure::Malformed: return "malformed-answer";
    case Failure::EchoMismatch: return "echo-mismatch";
  }
  return "?";
}

const char* FailureText(Failure f) {
  switch (f) {
    case Failure::None: return "answered";
    case Failure::NoAnswer: return "no answer";
    case Failure::Checksum: return "bad checksum";
    case Failure::Overlong: return "buffer overflow";
    case Failure::Unexpected: return "unexpected answer";
    case Failure::ReadBack: return "outputs read back differ";
    case Failure::Broken: return "broken frame";
    case Failure::Unreadable: return "unreadable";
    case Failure::Malformed: return "malformed answer";
    case Failure::EchoMismatch: return "echo mismatch";
  }
  return "?";
}

std::optional<std::vector<uint8_t>> FindStuffedFrame(std::span<const uint8_t> raw, bool* badChecksum) {
  constexpr uint8_t kMarker = 0xFF;
  constexpr uint8_t kEscape = 0xFE;
  size_t i = 0;
  while (i < raw.size()) {
    if (raw[i] != kMarker) {
      ++i;
      continue;
    }
    // A start marker at i.
    std::vector<uint8_t> data;
    size_t j = i + 1;
    size_t restart = raw.size();
    bool ended = false;
    while (j < raw.size()) {
      const uint8_t b = raw[j];
      if (b != kMarker) {
        data.push_back(b);
        ++j;
        continue;
      }
      if (j + 1 >= raw.size()) break;
      const uint8_t c = raw[j + 1];
      if (c == kEscape) {
        data.push_back(kMarker);
        j += 2;
      } else if (c == kMarker) {
        if (data.empty()) {
          ++j;  // repeated start markers count as one
          continue;
        }
        ended = true;
        restart = j + 2;
        break;
      } else {
        restart = j;  // FF and another byte: a new frame starts here
        break;
      }
    }
    if (ended) {
      if (data.size() >= 2 && kalmir::Crc8ShiftIn(data) == 0) {
        data.pop_back();  // the checksum
        return data;
      }
      if (badChecksum) *badChecksum = true;
    }
    if (restart >= raw.size()) break;
    i = restart;
  }
  return std::nullopt;
}

class Link::Strays final : public TKalmirObserver {
 public:
  void RequestWritten(std::span<const uint8_t>) override { loose = 0; }
  void BytesReceived(std::span<const uint8_t> bytes) override { loose += bytes.size(); }
  void AnswerAccepted(std::span<const uint8_t>) override {}
  void AnswerUnpaired(std::span<const uint8_t>) override { loose = 0; }
  void FrameRejected(TFrameReject) override {}
  void TimeOut(bool) override {}

  size_t loose = 0;
};

Link::Link(CliLoop& loop, LineConfig config)
    : loop_(loop), config_(std::move(config)), strays_(std::make_unique<Strays>()) {
  // The port as the windows set it up: 8 data bits, 255-byte buffer, no clear event until a
  // request arms it.
  port_.SetInBufSize(255);
  port_.SetPutClearEvents(false);
  port_.SetTimeReceiveByte(config_.timeoutMs);
  port_.SetMainThread(std::shared_ptr<MainThread>(&loop_, [](MainThread*) {}));
  kalmir_.SetComPort(&port_);
  kalmir_.SetProtocol(TProtocol::KALMIR);
  // Every byte is kept for the raw answer on its way to the protocol component.
  port_.SetOnReadPacket([this](std::span<const uint8_t> buffer, int32_t size, uint32_t err) {
    if (size > 0 && !buffer.empty() && pending_ && raw_.size() < 65536) raw_.push_back(buffer[0]);
    kalmir_.ReadPacket(buffer, size, err);
  });
  kalmir_.SetOnNewPacketRead([this](std::span<const uint8_t> value, uint8_t colByte, bool) {
    OnPacket(value, colByte);
  });
  kalmir_.SetOnError([this](uint8_t code) { lastError_ = code; });
  kalmir_.SetObserver(strays_.get());
}

Link::~Link() {
  pending_ = nullptr;
  kalmir_.SetObserver(nullptr);
  Close();
}

bool Link::Open(std::string* reason) {
  ApplyPortParametrs(config_.params, port_);
  port_.SetComNumber(config_.comNumber);
  port_.SetEchoMode(config_.echo);
  port_.Open();
  if (!port_.Connected()) {
    if (reason) {
      const std::string where = config_.label == config_.device
                                    ? config_.device
                                    : config_.label + " (" + config_.device + ")";
      *reason = where + ": " + ReasonText(port_.LastOpenReason());
    }
    return false;
  }
  if (config_.rx1219) {
    port_.ToggleDTR(true);
    port_.ToggleRTS(false);
  }
  return true;
}

void Link::Close() {
  if (port_.Connected()) port_.Close();
}

void Link::Exchange(std::vector<uint8_t> payload, std::function<void(const Reply&)> done) {
  pending_ = std::move(done);
  raw_.clear();
  lastError_ = 0;
  const uint64_t id = ++exchangeId_;
  // As the request window frames it: also payloads longer than the protocol component's own
  // request buffer. The clear event of a quiet line ends an unanswered exchange.
  frame_ = kalmir::BuildStuffedFrame(payload);
  kalmir_.ClearMessage();
  // A valid frame of another request (a late answer to the one before) is not this one's.
  kalmir_.ExpectAnswerTo(payload);
  strays_->loose = 0;
  strayColByte_ = 0;
  started_ = std::chrono::steady_clock::now();
  port_.WriteBuffer(frame_.data(), static_cast<uint16_t>(frame_.size()));
  port_.SetPutClearEvents(true);
  port_.SetReadActive(true);
  // A line that never falls quiet ends the exchange all the same, as the protocol component
  // bounds its own requests.
  const auto bound = std::chrono::milliseconds(
      int64_t{config_.timeoutMs} * TComKalmir::kAnswerBound + 100);
  loop_.After(bound, [this, id] {
    if (!pending_ || id != exchangeId_) return;
    port_.SetPutClearEvents(false);
    kalmir_.ClearMessage();
    if (strayColByte_ != 0) return OnPacket(stray_, 0);
    Reply reply;
    reply.failure = Unanswered();
    Complete(std::move(reply));
  });
}

void Link::Abandon() {
  pending_ = nullptr;
  ++exchangeId_;
  port_.SetPutClearEvents(false);
  kalmir_.ClearMessage();
}

void Link::OnPacket(std::span<const uint8_t> value, uint8_t colByte) {
  if (!pending_) return;
  if (colByte != 0 && !kalmir_.AnswerPaired()) {
    // Not this request's answer (a late one to the request before, say): the exchange goes on,
    // and the clear event of a quiet line still ends it. Should its own answer not come, the
    // exchange ends with this one, which the judge then names.
    stray_.assign(value.begin(), value.end());
    strayColByte_ = colByte;
    port_.SetPutClearEvents(true);
    return;
  }
  if (colByte == 0 && strayColByte_ != 0) {
    value = stray_;
    colByte = strayColByte_;
  }
  Reply reply;
  reply.value.assign(value.begin(), value.end());
  reply.colByte = colByte;
  if (colByte == 0) {
    reply.failure = Unanswered();
  } else {
    const size_t n = std::min<size_t>(colByte - 1u, value.size());
    reply.payload.assign(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(n));
  }
  Complete(std::move(reply));
}

Failure Link::Unanswered() const {
  // The port drops what comes after an echo that differs: that is the reason.
  if (port_.LastEcho() == TEchoSeen::Mismatch) return Failure::EchoMismatch;
  // An answer from 255 begins FF FF FE, which the component reads as a start marker followed by
  // a payload whose checksum fails.
  const auto frame = FindStuffedFrame(raw_, nullptr);
  if (frame && !frame->empty() && (*frame)[0] == 0xFF) return Failure::Unreadable;
  if (lastError_ == 3) return Failure::Checksum;
  if (lastError_ == 1) return Failure::Overlong;
  return raw_.empty() || strays_->loose == 0 ? Failure::NoAnswer : Failure::Broken;
}

void Link::Complete(Reply reply) {
  reply.raw = raw_;
  reply.frame = frame_;
  reply.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_)
                 .count();
  auto done = std::move(pending_);
  pending_ = nullptr;
  ++exchangeId_;
  done(reply);
}

}  // namespace cli

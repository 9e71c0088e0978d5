#include "protocol/ComKalmir.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "protocol/Frames.h"

namespace {

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kEscape = 0xFE;
// The longest payload whose linked frame still fits the request buffer.
constexpr size_t kMaxLinkedRequestPayload = TComKalmir::kMaxRequestFrame - 4;

// P6_43 commands and answers.
constexpr uint8_t kP6DataCommand = 0x10;  // data request / data answer follows
constexpr uint8_t kP6Address = 0x01;      // a network number in four ASCII digits follows
constexpr uint8_t kP6Ack = 0xFF;          // what the master hands over for an acknowledgement
constexpr int32_t kP6DataAnswer = 11;     // command, network number, nine data bytes
constexpr int32_t kP6AddressDigits = 4;
constexpr auto kP6CommandPause = std::chrono::milliseconds(20);

// P6_43 master states (doing).
constexpr uint8_t kMasterData = 0;
constexpr uint8_t kMasterAck = 1;
// P6_43 slave states (doing).
constexpr uint8_t kSlaveIdle = 0;
constexpr uint8_t kSlaveAddress = 1;
constexpr uint8_t kSlaveData = 2;

std::chrono::steady_clock::time_point SteadyNow() { return std::chrono::steady_clock::now(); }

}  // namespace

// One call of an owner's handler. It holds the cell, and with it the handler, until the call
// returns; if the handler destroyed the component, the handlers are dropped once no call of
// them runs any more.
class TComKalmir::TOwnerCall {
 public:
  explicit TOwnerCall(std::shared_ptr<TSelf> self) : self_(std::move(self)) { ++self_->Calls; }
  ~TOwnerCall() {
    if (--self_->Calls == 0 && self_->Self == nullptr) {
      self_->OnNewValueRead = nullptr;
      self_->OnError = nullptr;
    }
  }
  TOwnerCall(const TOwnerCall&) = delete;
  TOwnerCall& operator=(const TOwnerCall&) = delete;

  TSelf& Cell() const { return *self_; }
  // False once the component has been destroyed.
  bool Alive() const { return self_->Self != nullptr; }

 private:
  const std::shared_ptr<TSelf> self_;
};

TComKalmir::TComKalmir() : FClock(SteadyNow), FSelf(std::make_shared<TSelf>()) {
  FSelf->Self = this;
  Fdoing = 0;
  FColR = 0;
}

TComKalmir::~TComKalmir() {
  // A port may outlive us with our handler installed; from now on its deliveries go nowhere.
  FSelf->Self = nullptr;
  // The owner's handlers go with us, unless one of them is running: it is destroying us, and
  // its call drops them when it returns.
  if (FSelf->Calls == 0) {
    FSelf->OnNewValueRead = nullptr;
    FSelf->OnError = nullptr;
  }
}

void TComKalmir::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && FComPort != nullptr && AComponent == FComPort) FComPort = nullptr;
}

void TComKalmir::SetComPort(TComPort* Value) {
  FComPort = nullptr;
  if (Value == nullptr) return;  // the port bound before keeps its handler
  FComPort = Value;
  FComPort->FreeNotification(this);
  FComPort->SetOnReadPacket(
      [self = FSelf](std::span<const uint8_t> Buffer, int32_t Size, uint32_t ErrCode) {
        if (self->Self != nullptr) self->Self->ReadPacket(Buffer, Size, ErrCode);
      });
}

void TComKalmir::SetProtocol(TProtocol Value) {
  if (Value == FProtocol) return;
  FProtocol = Value;
  // The states of the variants mean different things: the next byte starts from idle.
  Fdoing = 0;
  FColR = 0;
}

void TComKalmir::SetClock(TClock Clock) { FClock = Clock != nullptr ? Clock : SteadyNow; }

void TComKalmir::ClearMessage() {
  Fdoing = 0;
  FColR = 0;
  FNetNOld = 0;
  FOtlCmdOld = 0;
  FindMail = false;
}

// ---------------------------------------------------------------------------------------------
// Checksums

uint8_t TComKalmir::CRCMaker(std::span<const uint8_t> InputData, uint8_t BytesNumber,
                             uint8_t Offset) const {
  if (BytesNumber == 0) return 0;
  const uint8_t last = static_cast<uint8_t>(Offset + BytesNumber - 1);
  if (last < Offset) return 0;  // the range would run past index 255
  if (static_cast<size_t>(Offset) + BytesNumber > InputData.size()) return 0;
  return kalmir::Crc8ShiftIn(InputData.subspan(Offset, BytesNumber));
}

uint16_t TComKalmir::CRE16Maker(const void* P, uint16_t Len) const {
  if (P == nullptr) Len = 0;
  return kalmir::Crc16Modbus(std::span<const uint8_t>(static_cast<const uint8_t*>(P), Len));
}

// ---------------------------------------------------------------------------------------------
// Requests

void TComKalmir::SendValue(std::span<const uint8_t> Data, uint8_t ColByte) {
  switch (FProtocol) {
    case TProtocol::KALMIR: SendKalmir(Data, ColByte); break;
    case TProtocol::BBS: SendBBS(Data, ColByte); break;
    case TProtocol::P6_43Master: SendP6_43Master(Data, ColByte); break;
    case TProtocol::P6_43Slave: break;  // a slave only listens
  }
}

void TComKalmir::SendKalmir(std::span<const uint8_t> Data, uint8_t ColByte) {
  if (ColByte >= 1 && ColByte <= Data.size() && FComPort != nullptr && FComPort->Connected()) {
    const auto payload = Data.first(ColByte);
    if (kalmir::StuffedFrameLength(payload) <= kMaxRequestFrame) {
      ClearMessage();
      std::array<uint8_t, kMaxRequestFrame> frame;
      const size_t length = kalmir::BuildStuffedFrame(payload, frame);
      std::copy_n(frame.begin(), length, FTBuffTr.Bytes().begin());
      FTBuffTrCol = static_cast<uint8_t>(length);
      FComPort->WriteBuffer(frame.data(), static_cast<uint16_t>(length));
      if (FObserver != nullptr) FObserver->RequestWritten(std::span(frame).first(length));
      ArmClearEvent();
      AwaitAnswer();
    }
  }
}

void TComKalmir::SendBBS(std::span<const uint8_t> Data, uint8_t ColByte) {
  if (ColByte >= 1 && ColByte <= Data.size() && ColByte <= kMaxLinkedRequestPayload &&
      FComPort != nullptr && FComPort->Connected()) {
    ClearMessage();
    std::array<uint8_t, kMaxRequestFrame> frame;
    const size_t length = kalmir::BuildLinkedFrame(Data.first(ColByte), frame);
    std::copy_n(frame.begin(), length, FTBuffTr.Bytes().begin());
    FTBuffTrCol = static_cast<uint8_t>(length);
    FComPort->WriteBuffer(frame.data(), static_cast<uint16_t>(length));
    if (FObserver != nullptr) FObserver->RequestWritten(std::span(frame).first(length));
    ArmClearEvent();
    AwaitAnswer();
  }
}

void TComKalmir::SendP6_43Master(std::span<const uint8_t> Data, uint8_t ColByte) {
  // Data[1], the command, is read even for ColByte 1, so two bytes must be there.
  if (FComPort == nullptr || ColByte == 0 || ColByte > kMaxMasterColByte ||
      ColByte > Data.size() || Data.size() < 2) {
    return;
  }
  FNetNOld = Data[0];
  if (Data[1] == kP6DataCommand) {
    Fdoing = kMasterData;
  } else {
    Fdoing = kMasterAck;
    FComPort->SetReadActive(true);
    std::this_thread::sleep_for(kP6CommandPause);
  }
  FComPort->WriteBuffer(Data.data() + 1, static_cast<uint16_t>(ColByte - 1));
  if (FObserver != nullptr) FObserver->RequestWritten(Data.subspan(1, ColByte - 1));
  if (Fdoing == kMasterData) FComPort->SetReadActive(true);
  ArmClearEvent();
}

void TComKalmir::ArmClearEvent() {
  FComPort->SetPutClearEvents(true);
  ++FSendCount;
}

void TComKalmir::AwaitAnswer() {
  // The receive thread waits 1 ms at least, also for a TimeReceiveByte of 0; so does the bound.
  const uint32_t quiet = std::max<uint32_t>(FComPort->TimeReceiveByte(), 1);
  FAnswerDeadline = FClock() + std::chrono::milliseconds(int64_t{quiet} * kAnswerBound);
  FAwaitingAnswer = true;
}

// ---------------------------------------------------------------------------------------------
// Answers

bool TComKalmir::Reporting() const { return FComPort != nullptr && FComPort->ReadActive(); }

bool TComKalmir::RaiseNewPacket(std::span<const uint8_t, 255> Value, uint8_t ColByte, bool Found) {
  if (!FSelf->OnNewValueRead || !Reporting()) return true;
  const TOwnerCall call(FSelf);
  call.Cell().OnNewValueRead(Value, ColByte, Found);
  return call.Alive();  // the only thing read once the handler has returned
}

void TComKalmir::NoteReject(TFrameReject Reason) const {
  if (FObserver != nullptr && Reporting()) FObserver->FrameRejected(Reason);
}

void TComKalmir::NoteAnswer(std::span<const uint8_t> Payload) const {
  if (FObserver != nullptr && Reporting()) FObserver->AnswerAccepted(Payload);
}

void TComKalmir::RaiseError(uint8_t ErrCode) {
  if (!FSelf->OnError || !Reporting()) return;
  const TOwnerCall call(FSelf);
  call.Cell().OnError(ErrCode);
}

void TComKalmir::HoldPort() {
  if (FComPort != nullptr) FComPort->SetReadActive(false);
}

void TComKalmir::ReadPacket(std::span<const uint8_t> Buffer, int32_t Size, uint32_t ErrCode) {
  // A delivery carries at least one byte at Buffer[0], or none (Size 0, the clear event).
  if (Size < 0 || (Size > 0 && Buffer.empty())) return;
  if (FObserver != nullptr && Size > 0) FObserver->BytesReceived(Buffer.first(1));
  switch (FProtocol) {
    case TProtocol::KALMIR: ReadKalmir(Buffer, Size, ErrCode); break;
    case TProtocol::BBS: ReadBBS(Buffer, Size, ErrCode); break;
    case TProtocol::P6_43Master: ReadP6_43Master(Buffer, Size, ErrCode); break;
    case TProtocol::P6_43Slave: ReadP6_43Slave(Buffer, Size, ErrCode); break;
  }
}

bool TComKalmir::TimeOutDelivery() {
  if (!Reporting()) return true;  // while held, the clear event leaves the receive state alone
  FAwaitingAnswer = false;
  if (FObserver != nullptr) FObserver->TimeOut(FColR > 0);
  const uint32_t sends = FSendCount;
  if (!RaiseNewPacket(RBuff.View(), 0, false)) return false;
  // A request sent from the handler has set up the wait for its own answer already.
  if (FSendCount == sends) ClearMessage();
  return true;
}

bool TComKalmir::AnswerOverdue() {
  if (!FAwaitingAnswer || !Reporting()) return false;
  if (!FComPort->PutClearEvents()) {  // disarmed by the owner: no answer is awaited any more
    FAwaitingAnswer = false;
    return false;
  }
  return FClock() >= FAnswerDeadline;
}

bool TComKalmir::StoreByte(uint8_t b) {
  ++FColR;
  if (FColR < 1 || FColR > static_cast<int32_t>(FP_RBuff.kSize)) return false;
  FP_RBuff[static_cast<size_t>(FColR)] = b;
  return true;
}

bool TComKalmir::StepFrameStart(uint8_t b) {
  switch (Fdoing) {
    case kIdle:
      if (b == kMarker) {
        Fdoing = kStarted;  // the marker stays at position 1
      } else {
        FColR = 0;
        NoteReject(TFrameReject::OutsideFrame);
      }
      return false;
    case kStarted:
      if (b == kMarker) {
        --FColR;  // repeated start markers count as one
      } else {
        Fdoing = kCollecting;  // first frame byte at position 2
      }
      return false;
    default:
      return true;
  }
}

// The start both framed variants share: the clear event and the answer bound, storing the
// byte, the start-marker states and the length limit. True when b is a byte of a frame being
// collected.
bool TComKalmir::BeginFramedByte(std::span<const uint8_t> Buffer, int32_t Size) {
  if (Size == 0) {
    TimeOutDelivery();
    return false;
  }
  if (AnswerOverdue()) {
    // The line has not fallen quiet, and the answer is overdue: the exchange ends here as the
    // clear event would end it, which is disarmed (as its own delivery disarms it) so that it
    // cannot end this exchange a second time.
    FComPort->SetPutClearEvents(false);
    const uint32_t sends = FSendCount;
    if (!TimeOutDelivery()) return false;
    // A request sent from the handler emptied the port's queues; this byte came before it.
    if (FSendCount != sends) return false;
  }
  const uint8_t b = Buffer[0];
  StoreByte(b);
  if (!StepFrameStart(b)) return false;

  if (FColR > static_cast<int32_t>(FP_RBuff.kSize)) {  // a 256th byte: not stored
    ClearMessage();
    NoteReject(TFrameReject::TooLong);
    RaiseError(1);
    return false;
  }
  return true;
}

void TComKalmir::ReadKalmir(std::span<const uint8_t> Buffer, int32_t Size, uint32_t) {
  if (!BeginFramedByte(Buffer, Size)) return;
  const auto end = static_cast<size_t>(FColR);
  if (end < 2 || FP_RBuff[end - 1] != kMarker || FP_RBuff[end] != kMarker) return;
  if (end == 2) {
    FColR = 1;  // two 0xFF at the head of a frame are one start marker
    return;
  }

  // Undo the escaping into RBuff: a 0xFE after a 0xFF (from position 3 on) is dropped.
  size_t n = 0;
  for (size_t p = 1; p <= end; ++p) {
    const uint8_t x = FP_RBuff[p];
    if (x == kEscape && p >= 3 && FP_RBuff[p - 1] == kMarker) continue;
    RBuff[++n] = x;
  }
  FColR = static_cast<int32_t>(n);

  // Payload and checksum lie between the markers; a frame without a checksum byte fails too.
  if (n < 4 || CRCMaker(RBuff.View(), static_cast<uint8_t>(n - 3), 1) != 0) {
    FColR = 0;
    NoteReject(n < 4 ? TFrameReject::NoChecksum : TFrameReject::Checksum);
    RaiseError(3);
    return;  // still collecting
  }
  const size_t checked = n - 3;
  FSim_Col = static_cast<int32_t>(checked);
  for (size_t p = 1; p <= checked; ++p) RBuff[p] = RBuff[p + 1];  // drop the start marker
  RBuff.Fill(checked + 1, 0);
  FindMail = true;
  FAwaitingAnswer = false;
  if (FComPort != nullptr) FComPort->SetPutClearEvents(false);
  if (FObserver != nullptr) NoteAnswer(RBuff.View().first(checked - 1));  // without the checksum
  if (!RaiseNewPacket(RBuff.View(), static_cast<uint8_t>(FSim_Col), FindMail)) return;
  FColR = 0;  // still collecting: a further frame is taken from its first byte
}

void TComKalmir::ReadBBS(std::span<const uint8_t> Buffer, int32_t Size, uint32_t) {
  if (!BeginFramedByte(Buffer, Size)) return;
  const uint8_t b = Buffer[0];
  if (b != kMarker) return;

  // The end marker.
  FindMail = false;
  if (FColR < 3) {
    FColR = 0;
    NoteReject(TFrameReject::NoChecksum);
    RaiseError(1);
    return;
  }
  const auto end = static_cast<size_t>(FColR);

  // Follow the links from position 2, putting back the 0xFF each one stands for. The walk
  // ends on the end marker, on a link that leads past it, or on a link to itself.
  size_t q = 2;
  size_t v = 0;
  while (v < end - 2 && q <= end) {
    v = FP_RBuff[q];
    FP_RBuff[q] = kMarker;
    q += v;
  }

  // Payload and checksum lie between the link byte and the end marker; a frame without a
  // checksum byte fails too.
  const size_t checked = end - 3;
  if (end < 4 || CRCMaker(FP_RBuff.View(), static_cast<uint8_t>(checked), 2) != 0) {
    FColR = 0;
    Fdoing = kIdle;
    NoteReject(end < 4 ? TFrameReject::NoChecksum : TFrameReject::Checksum);
    RaiseError(3);
    return;
  }
  const size_t payload = end - 4;
  FSim_Col = static_cast<int32_t>(payload);
  auto bytes = FP_RBuff.Bytes();
  for (size_t p = 1; p <= payload; ++p) bytes[p - 1] = bytes[p + 1];
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(payload), bytes.end(), uint8_t{0});
  FindMail = true;
  FAwaitingAnswer = false;
  if (FComPort != nullptr) FComPort->SetPutClearEvents(false);
  if (FObserver != nullptr) NoteAnswer(FP_RBuff.View().first(payload));
  if (!RaiseNewPacket(FP_RBuff.View(), static_cast<uint8_t>(FSim_Col), FindMail)) return;
  FColR = 0;
  Fdoing = kIdle;
}

// The P6_43 variants need no answer bound: any byte acknowledges a command and any nine bytes
// make a data answer, so bytes that keep coming end every exchange all the same, with an answer
// whose bytes the owner sees; and the slave awaits no answer at all.
void TComKalmir::ReadP6_43Master(std::span<const uint8_t> Buffer, int32_t Size, uint32_t) {
  if (Size == 0) {
    TimeOutDelivery();  // the clear event carries no byte, held or not
    return;
  }
  const uint8_t b = Buffer[0];
  const uint32_t sends = FSendCount;
  auto bytes = FP_RBuff.Bytes();

  if (Fdoing == kMasterAck) {
    // Any byte acknowledges the request; it is not kept.
    bytes[0] = kP6Ack;
    bytes[1] = FNetNOld;
    if (FObserver != nullptr) NoteAnswer(FP_RBuff.View().first(2));
    if (!RaiseNewPacket(FP_RBuff.View(), 2, true)) return;
    if (FSendCount == sends) HoldPort();  // unless the handler sent the next request
    FColR = 0;
    return;
  }

  if (FColR < 2 || FColR >= kP6DataAnswer) {
    bytes[0] = kP6DataCommand;
    bytes[1] = FNetNOld;
    FColR = 2;
  }
  StoreByte(b);
  if (FColR < kP6DataAnswer) return;
  if (FObserver != nullptr) NoteAnswer(FP_RBuff.View().first(kP6DataAnswer));
  if (!RaiseNewPacket(FP_RBuff.View(), kP6DataAnswer, true)) return;
  FColR = 0;
  if (FSendCount == sends) HoldPort();
}

void TComKalmir::ReadP6_43Slave(std::span<const uint8_t> Buffer, int32_t, uint32_t) {
  // The slave takes Buffer[0] on every call; it has no time-out delivery.
  if (Buffer.empty()) return;
  const uint8_t b = Buffer[0];
  auto bytes = FP_RBuff.Bytes();

  switch (Fdoing) {
    case kSlaveAddress: {
      StoreByte(b);
      if (FColR < kP6AddressDigits) return;
      const bool digits = std::all_of(bytes.begin(), bytes.begin() + kP6AddressDigits,
                                      [](uint8_t c) { return c >= '0' && c <= '9'; });
      if (digits) {
        unsigned number = 0;
        for (int i = 0; i < kP6AddressDigits; ++i) number = number * 10 + (bytes[i] - '0');
        FNetNOld = static_cast<uint8_t>(number % 256);
      }
      FColR = 0;
      Fdoing = kSlaveIdle;
      return;
    }
    case kSlaveData: {
      if (FColR < 2 || FColR >= kP6DataAnswer) {
        bytes[0] = kP6DataCommand;
        bytes[1] = FNetNOld;
        FColR = 2;
      }
      StoreByte(b);
      if (FColR < kP6DataAnswer) return;
      if (FObserver != nullptr) NoteAnswer(FP_RBuff.View().first(kP6DataAnswer));
      if (!RaiseNewPacket(FP_RBuff.View(), kP6DataAnswer, true)) return;
      FColR = 0;
      Fdoing = kSlaveIdle;
      return;
    }
    default:
      Fdoing = kSlaveIdle;
      FColR = 0;
      if (b == kP6Address) {
        Fdoing = kSlaveAddress;
      } else if (b == kP6DataCommand) {
        Fdoing = kSlaveData;
      }
      return;
  }
}

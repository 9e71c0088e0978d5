// The protocol component's receive side shared by the variants: the delivery of a byte, the time-out and the answer bound, the start of a frame, and the reports to the owner and the observer.

#include "protocol/ComKalmir.h"

#include <algorithm>

#include "protocol/ComKalmirInternal.h"

using namespace kalmir_component;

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
  if (FObserver == nullptr || !Reporting()) return;
  if (FPaired) {
    FObserver->AnswerAccepted(Payload);
  } else {
    FObserver->AnswerUnpaired(Payload);
  }
}

bool TComKalmir::AnswersRequest(std::span<const uint8_t> Payload) const {
  if (FAskLength == 0) return true;
  if (FAskTimedOut || Payload.empty()) return false;
  if (FAskLength >= 2) {
    if (Payload.size() < 2 || Payload[1] != FAskCommand) return false;
    if (FAskCommand == kOutputWriteCommand) return true;
  }
  return Payload[0] == FAskNet;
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
  FAskTimedOut = true;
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

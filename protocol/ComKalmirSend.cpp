// The protocol component's requests: one frame per variant, written to the port, and the answer awaited.

#include "protocol/ComKalmir.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "protocol/Frames.h"

#include "protocol/ComKalmirInternal.h"

using namespace kalmir_component;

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
    // Stuffing can lengthen the payload, so the finished length is measured first; a request that
    // would not fit is dropped before ClearMessage, leaving the receive state as it was.
    if (kalmir::StuffedFrameLength(payload) <= kMaxRequestFrame) {
      ClearMessage();
      ExpectAnswerTo(payload);
      std::array<uint8_t, kMaxRequestFrame> frame;
      WriteFramedRequest(std::span(frame).first(kalmir::BuildStuffedFrame(payload, frame)));
    }
  }
}

// Both callers have checked that the port is bound and that the frame fits FTBuffTr. Bytes of a
// longer earlier request stay behind the new one, so only FTBuffTrCol tells where it ends.
void TComKalmir::WriteFramedRequest(std::span<const uint8_t> frame) {
  std::copy(frame.begin(), frame.end(), FTBuffTr.Bytes().begin());
  FTBuffTrCol = static_cast<uint8_t>(frame.size());
  FComPort->WriteBuffer(frame.data(), static_cast<uint16_t>(frame.size()));
  if (FObserver != nullptr) FObserver->RequestWritten(frame);
  ArmClearEvent();
  AwaitAnswer();
}

void TComKalmir::SendBBS(std::span<const uint8_t> Data, uint8_t ColByte) {
  // A payload of 146 bytes, with 4 of framing, just fills the 150-byte buffer.
  if (ColByte >= 1 && ColByte <= Data.size() && ColByte <= kMaxLinkedRequestPayload &&
      FComPort != nullptr && FComPort->Connected()) {
    ClearMessage();
    ExpectAnswerTo(Data.first(ColByte));
    std::array<uint8_t, kMaxRequestFrame> frame;
    WriteFramedRequest(std::span(frame).first(kalmir::BuildLinkedFrame(Data.first(ColByte), frame)));
  }
}

void TComKalmir::SendP6_43Master(std::span<const uint8_t> Data, uint8_t ColByte) {
  // Data[1], the command, is read even for ColByte 1, so two bytes must be there.
  if (FComPort == nullptr || ColByte == 0 || ColByte > kMaxMasterColByte ||
      ColByte > Data.size() || Data.size() < 2) {
    return;
  }
  // The number is not sent; the receive side puts it at position 2 of the answer it hands over.
  FNetNOld = Data[0];
  if (Data[1] == kP6DataCommand) {
    Fdoing = kMasterData;
  } else {
    Fdoing = kMasterAck;
    // Reporting() is thus already true when the acknowledgement comes; a data request turns
    // reading on only after its write. The pause blocks the calling thread.
    FComPort->SetReadActive(true);
    std::this_thread::sleep_for(kP6CommandPause);
  }
  // Skips the network number: ColByte 21 writes 20 bytes.
  FComPort->WriteBuffer(Data.data() + 1, static_cast<uint16_t>(ColByte - 1));
  if (FObserver != nullptr) FObserver->RequestWritten(Data.subspan(1, ColByte - 1));
  if (Fdoing == kMasterData) FComPort->SetReadActive(true);
  ArmClearEvent();
}

void TComKalmir::ExpectAnswerTo(std::span<const uint8_t> Payload) {
  // Only the header counts for pairing, so a payload of 6 bytes gives 2; 0 makes AnswersRequest
  // accept every frame.
  FAskLength = static_cast<uint8_t>(std::min<size_t>(Payload.size(), 2));
  FAskNet = Payload.empty() ? 0 : Payload[0];
  FAskCommand = Payload.size() >= 2 ? Payload[1] : 0;
  FAskTimedOut = false;
}

void TComKalmir::ArmClearEvent() {
  FComPort->SetPutClearEvents(true);
  // A receive routine compares this count before and after the owner's handler; a change keeps it
  // from clearing or holding the exchange just begun.
  ++FSendCount;
}

void TComKalmir::AwaitAnswer() {
  // The receive thread waits 1 ms at least, also for a TimeReceiveByte of 0; so does the bound.
  const uint32_t quiet = std::max<uint32_t>(FComPort->TimeReceiveByte(), 1);
  // A TimeReceiveByte of 200 gives 800 ms, 0 gives 4 ms; the 64-bit product cannot wrap.
  FAnswerDeadline = FClock() + std::chrono::milliseconds(int64_t{quiet} * kAnswerBound);
  FAwaitingAnswer = true;
}

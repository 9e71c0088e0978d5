// The receive state machine of the linked frames (BBS): the link walk and the checksum.

#include "protocol/ComKalmir.h"

#include <algorithm>

#include "protocol/ComKalmirInternal.h"

using namespace kalmir_component;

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
  FPaired = AnswersRequest(FP_RBuff.View().first(payload));
  if (FObserver != nullptr) NoteAnswer(FP_RBuff.View().first(payload));
  if (!RaiseNewPacket(FP_RBuff.View(), static_cast<uint8_t>(FSim_Col), FindMail)) return;
  FColR = 0;
  Fdoing = kIdle;
}

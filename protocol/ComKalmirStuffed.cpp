// The receive state machine of the stuffed frames (KALMIR): markers, escapes, the checksum.

#include "protocol/ComKalmir.h"

#include "protocol/ComKalmirInternal.h"

using namespace kalmir_component;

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
  FPaired = AnswersRequest(RBuff.View().first(checked - 1));  // without the checksum
  if (FObserver != nullptr) NoteAnswer(RBuff.View().first(checked - 1));
  if (!RaiseNewPacket(RBuff.View(), static_cast<uint8_t>(FSim_Col), FindMail)) return;
  FColR = 0;  // still collecting: a further frame is taken from its first byte
}

// The receive state machines of P6_43, master and slave: acknowledgements, data answers, addresses.

#include "protocol/ComKalmir.h"

#include <algorithm>

#include "protocol/ComKalmirInternal.h"

using namespace kalmir_component;

// The P6_43 variants need no answer bound: any byte acknowledges a command and any nine bytes
// make a data answer, so bytes that keep coming end every exchange all the same, with an answer
// whose bytes the owner sees; and the slave awaits no answer at all.
bool TComKalmir::CollectP6Data(uint8_t b) {
  auto bytes = FP_RBuff.Bytes();
  if (FColR < 2 || FColR >= kP6DataAnswer) {
    bytes[0] = kP6DataCommand;
    bytes[1] = FNetNOld;
    FColR = 2;
  }
  StoreByte(b);
  if (FColR < kP6DataAnswer) return false;
  if (FObserver != nullptr) NoteAnswer(FP_RBuff.View().first(kP6DataAnswer));
  return true;
}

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

  if (!CollectP6Data(b)) return;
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
      if (!CollectP6Data(b)) return;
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

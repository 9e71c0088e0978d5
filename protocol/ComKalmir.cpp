// The protocol component: its life, the port it is bound to, its clock and its checksums.

#include "protocol/ComKalmir.h"

#include <chrono>

#include "protocol/ComKalmirInternal.h"
#include "protocol/Frames.h"

using namespace kalmir_component;

namespace {

std::chrono::steady_clock::time_point SteadyNow() { return std::chrono::steady_clock::now(); }

}  // namespace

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
  FComPort->SetOnEcho([self = FSelf](TEchoSeen Seen, std::span<const uint8_t> Came) {
    TComKalmir* const k = self->Self;
    if (k != nullptr && k->FObserver != nullptr && k->Reporting()) {
      k->FObserver->EchoSeen(Seen == TEchoSeen::Whole, Came);
    }
  });
}

void TComKalmir::SetProtocol(TProtocol Value) {
  if (Value == FProtocol) return;
  FProtocol = Value;
  // The states of the variants mean different things: the next byte starts from idle, and no
  // request of the old one is in flight.
  Fdoing = 0;
  FColR = 0;
  FAskLength = 0;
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

#pragma once
// What the files of the protocol component share inside it: the framing bytes, the P6_43
// commands and states, and the one call of an owner's handler.

#include <chrono>
#include <cstdint>
#include <memory>

#include "protocol/ComKalmir.h"

namespace kalmir_component {

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kEscape = 0xFE;
// The longest payload whose linked frame still fits the request buffer.
constexpr size_t kMaxLinkedRequestPayload = TComKalmir::kMaxRequestFrame - 4;

// The output write goes to a fixed first byte whatever the terminal's network number, and the
// terminal answers it with its own: its answer is paired by the command alone.
constexpr uint8_t kOutputWriteCommand = 0xD0;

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

}  // namespace kalmir_component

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

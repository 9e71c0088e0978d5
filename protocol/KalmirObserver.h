#pragma once
// TKalmirObserver: what a diagnostic tool is told about the traffic of one protocol component
// (or of a window that writes and reads its port itself). Every call comes on the thread that
// runs the component, the main thread, in the order of the traffic, before the owner's handler
// of the same event; the observer takes its own time stamps. The component calls it only when
// one is set: without an observer the traffic costs one null pointer test more.
//
// An observer must not send, close or destroy anything from its calls, and must outlive the
// component it is set on, or be taken off before it goes.

#include <cstdint>
#include <span>

// Why a frame, or a byte, was not taken as an answer.
enum class TFrameReject : uint8_t {
  Checksum,      // a complete frame whose checksum failed
  TooLong,       // more bytes than the receive buffer holds before the end marker
  NoChecksum,    // a frame too short to hold its checksum byte
  OutsideFrame,  // a byte before any start marker (noise)
};

class TKalmirObserver {
 public:
  virtual ~TKalmirObserver() = default;
  // A request frame, as written to the port (markers and stuffing included).
  virtual void RequestWritten(std::span<const uint8_t> Frame) = 0;
  // Bytes as the port delivered them, before they are decoded.
  virtual void BytesReceived(std::span<const uint8_t> Bytes) = 0;
  // An answer passed its checksum test: its payload (network number first) without the
  // checksum, as the owner gets it.
  virtual void AnswerAccepted(std::span<const uint8_t> Payload) = 0;
  virtual void FrameRejected(TFrameReject Reason) = 0;
  // A frame passed its checksum test but is not the answer to the request in flight (see
  // TComKalmir::AnswerPaired): it carries another network number or command, or it came after
  // the request's time-out (a late answer). Its payload as AnswerAccepted has it.
  virtual void AnswerUnpaired(std::span<const uint8_t> Payload) = 0;
  // The exchange ended without an answer (the time-out delivery). InFrame: it ended inside a
  // frame that had begun and not ended.
  virtual void TimeOut(bool InFrame) = 0;
  // The port took the request's echo off (Matched), or what came back of the request differs
  // from it (Came: those bytes, ending with the first that differs); before the exchange's
  // answer or time-out. Only on a line that echoes.
  virtual void EchoSeen(bool Matched, std::span<const uint8_t> Came) {
    (void)Matched;
    (void)Came;
  }
};

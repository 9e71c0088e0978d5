#pragma once
// TComKalmir: the terminal protocol over one TComPort. It frames requests for four variants
// (stuffed KALMIR frame, linked BBS frame, raw P6_43 master requests, a listening P6_43 slave),
// installs itself as the port's byte handler, assembles and checks answers one byte per call,
// and reports each answer, each broken frame and each missing answer to its owner.
//
// Everything runs on the main thread: the port hands over one byte (or its clear event) at a
// time and waits for the call, the owner's handler included, to return. The owner may send the
// next request from inside OnNewPacketRead.
//
// A framed request (KALMIR, BBS) that gets no answer ends with the time-out delivery when the
// line has been quiet for the port's TimeReceiveByte (its clear event), or, on a line that never
// falls quiet, when kAnswerBound times TimeReceiveByte have passed since the request was written.

#include <array>
#include <cassert>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "comport/ComPort.h"
#include "comport/Component.h"
#include "protocol/KalmirObserver.h"

enum class TProtocol : uint8_t { KALMIR, BBS, P6_43Master, P6_43Slave };

// Value is always a 255-byte view of one of the component's buffers: index 0 holds position 1.
// ColByte tells how many leading bytes belong to the answer; FindMail is False only for the
// time-out delivery (ColByte 0), which stands for a missing answer.
using TOnNewPacketRead =
    std::function<void(std::span<const uint8_t> Value, uint8_t ColByte, bool FindMail)>;
// ErrCode: 1 the frame is too long (or a linked frame ends too early), 3 bad checksum.
using TOnError = std::function<void(uint8_t ErrCode)>;

// A fixed byte buffer whose positions count from 1 to N, as the protocol describes its frames.
template <size_t N>
class TPosBuffer {
 public:
  static constexpr size_t kSize = N;
  uint8_t& operator[](size_t pos) {
    assert(pos >= 1 && pos <= N);
    return bytes_[pos - 1];
  }
  uint8_t operator[](size_t pos) const {
    assert(pos >= 1 && pos <= N);
    return bytes_[pos - 1];
  }
  // Positions 1..N as a 0-based view (index 0 = position 1).
  std::span<const uint8_t, N> View() const { return std::span<const uint8_t, N>(bytes_); }
  std::span<uint8_t, N> Bytes() { return std::span<uint8_t, N>(bytes_); }
  void Fill(size_t from, uint8_t value) {
    for (size_t p = from; p <= N; ++p) bytes_[p - 1] = value;
  }

 private:
  std::array<uint8_t, N> bytes_{};
};

class TComKalmir : public TComponent {
 public:
  // Receive states of the framed variants (doing).
  static constexpr uint8_t kIdle = 0;        // waiting for a start marker
  static constexpr uint8_t kStarted = 1;     // 0xFF held at position 1
  static constexpr uint8_t kCollecting = 2;  // storing until the end marker
  // Longest request frame kept in FTBuffTr.
  static constexpr size_t kMaxRequestFrame = 150;
  // Longest raw P6_43 master request: ColByte counts the network number, which is not sent.
  static constexpr uint8_t kMaxMasterColByte = 21;
  // The answer to a framed request is awaited this many TimeReceiveByte after the write at
  // most, even while bytes keep coming. The answer has to begin within one TimeReceiveByte
  // (later, the clear event of a quiet line ends the exchange first), so at the slowest rate
  // at which a request is answered at all, a request frame of the polling windows (6 bytes)
  // takes less than one TimeReceiveByte on the line. The other three leave room for an answer
  // of 18 such bytes, more than the longest answer the windows ask for (the indicator answer,
  // up to about 15 bytes): a terminal that works on a slow line is never cut short, and a line
  // that never falls quiet is reported within 3.6 s in the weight window, 1 s in the I/O window.
  static constexpr uint32_t kAnswerBound = 4;

  using TClock = std::chrono::steady_clock::time_point (*)();

  TComKalmir();
  ~TComKalmir() override;

  // ---- Published properties ----
  TComPort* ComPort() const { return FComPort; }
  void SetComPort(TComPort* Value);
  TProtocol Protocol() const { return FProtocol; }
  // A different variant starts its next byte from idle (doing and ColR cleared).
  void SetProtocol(TProtocol Value);
  const TOnError& OnError() const { return FSelf->OnError; }
  void SetOnError(TOnError Value) { FSelf->OnError = std::move(Value); }
  const TOnNewPacketRead& OnNewPacketRead() const { return FSelf->OnNewValueRead; }
  void SetOnNewPacketRead(TOnNewPacketRead Value) { FSelf->OnNewValueRead = std::move(Value); }

  // ---- Operations ----
  // Frames Data[0]..Data[ColByte-1] for the variant in use and writes it to the port.
  void SendValue(std::span<const uint8_t> Data, uint8_t ColByte);
  // For an owner that writes a framed request itself: the payload written (network number,
  // command, data), whose answer the frames from now on are paired with, as SendValue pairs
  // them with its own request.
  void ExpectAnswerTo(std::span<const uint8_t> Payload);
  // Back to idle: doing, ColR, NetNOld, OtlCmdOld and FindMail cleared; buffers kept.
  void ClearMessage();
  // The port's byte delivery (installed by SetComPort): Size 1 with the byte at Buffer[0],
  // Size 0 for the clear event.
  void ReadPacket(std::span<const uint8_t> Buffer, int32_t Size, uint32_t ErrCode);

  // CRC-8 (polynomial 0x69, shift-in) over InputData[Offset]..InputData[Offset+BytesNumber-1];
  // 0 when BytesNumber is 0 or the range runs past index 255 or past the end of InputData.
  uint8_t CRCMaker(std::span<const uint8_t> InputData, uint8_t BytesNumber, uint8_t Offset) const;
  // CRC-16/MODBUS over Len bytes at P (hi byte in the upper half of the result).
  uint16_t CRE16Maker(const void* P, uint16_t Len) const;

  // ---- Public state ----
  TPosBuffer<255> RBuff;                // decoded KALMIR answer; buffer of the time-out delivery
  bool FindMail = false;                // a frame passed its checksum test since the last clear
  TPosBuffer<kMaxRequestFrame> FTBuffTr;  // the last framed request written
  uint8_t FTBuffTrCol = 0;              // its length

  // The clock the answer bound is measured with: the steady clock, or a test's own; nullptr
  // gives the steady clock back.
  void SetClock(TClock Clock);

  // The traffic observer (see KalmirObserver.h), or nullptr for none.
  TKalmirObserver* Observer() const { return FObserver; }
  void SetObserver(TKalmirObserver* Value) { FObserver = Value; }

  // While OnNewPacketRead reports a frame that passed its checksum test: whether it is the
  // answer to the last framed request (SendValue's, or the one ExpectAnswerTo names). It is
  // when it carries that request's network number (the output write, 0xD0, is answered with
  // the terminal's own) and command, and came before the request's time-out; every frame is
  // when no request has been named since the variant was set. A frame that is not, a late
  // answer to an earlier request say, is reported all the same; an owner that waits for its
  // own answer goes on waiting.
  bool AnswerPaired() const { return FPaired; }

  // Read access to the receive state.
  int32_t ColR() const { return FColR; }
  uint8_t doing() const { return Fdoing; }
  const TPosBuffer<255>& P_RBuff() const { return FP_RBuff; }
  int32_t Sim_Col() const { return FSim_Col; }
  uint8_t NetNOld() const { return FNetNOld; }
  uint8_t OtlCmdOld() const { return FOtlCmdOld; }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void SendKalmir(std::span<const uint8_t> Data, uint8_t ColByte);
  void SendBBS(std::span<const uint8_t> Data, uint8_t ColByte);
  void SendP6_43Master(std::span<const uint8_t> Data, uint8_t ColByte);
  void ReadKalmir(std::span<const uint8_t> Buffer, int32_t Size, uint32_t ErrCode);
  void ReadBBS(std::span<const uint8_t> Buffer, int32_t Size, uint32_t ErrCode);
  void ReadP6_43Master(std::span<const uint8_t> Buffer, int32_t Size, uint32_t ErrCode);
  void ReadP6_43Slave(std::span<const uint8_t> Buffer, int32_t Size, uint32_t ErrCode);

  // Shared steps of the receive routines.
  bool StoreByte(uint8_t b);  // ColR + 1; stores b there when it is a position of P_RBuff
  bool StepFrameStart(uint8_t b);  // idle/started; true when the byte is for collecting
  bool BeginFramedByte(std::span<const uint8_t> Buffer, int32_t Size);
  void AwaitAnswer();    // a framed request was written: the bound of its answer starts
  bool AnswerOverdue();  // an answer is awaited, reported, and its bound has passed
  // The missing answer's delivery; false when its handler destroyed the component.
  bool TimeOutDelivery();
  // Whether a frame that passed its checksum test is the answer to the request in flight (see
  // AnswerPaired).
  bool AnswersRequest(std::span<const uint8_t> Payload) const;
  bool Reporting() const;  // events go out only while the bound port's ReadActive is True
  // The owner's handlers, called only while Reporting(). A handler may destroy the component:
  // RaiseNewPacket then returns false, and its caller returns at once, touching nothing of it;
  // every receive routine returns right after RaiseError.
  [[nodiscard]] bool RaiseNewPacket(std::span<const uint8_t, 255> Value, uint8_t ColByte,
                                    bool Found);
  void RaiseError(uint8_t ErrCode);
  // Tells the observer of a rejected frame, while events go out.
  void NoteReject(TFrameReject Reason) const;
  // Tells the observer of a valid frame: an answer, or one that is not (FPaired).
  void NoteAnswer(std::span<const uint8_t> Payload) const;
  void HoldPort();
  void ArmClearEvent();
  // Keeps a framed request (KALMIR, BBS), writes it, tells the observer and awaits its answer.
  void WriteFramedRequest(std::span<const uint8_t> frame);
  // A byte of a P6_43 data answer (command, network number, nine data bytes): true, the
  // observer told, once the answer is complete.
  bool CollectP6Data(uint8_t b);

  TComPort* FComPort = nullptr;
  TProtocol FProtocol = TProtocol::KALMIR;
  int32_t FColR = 0;
  uint8_t Fdoing = 0;
  TPosBuffer<255> FP_RBuff;
  int32_t FSim_Col = 0;
  uint8_t FNetNOld = 0;
  uint8_t FOtlCmdOld = 0;

  // Counts the requests that changed the receive state, so that a receive routine can tell
  // whether its handler sent the next request.
  uint32_t FSendCount = 0;
  // A framed request's answer is awaited (until it is accepted or the exchange ends), and
  // the time by which it must have been accepted.
  bool FAwaitingAnswer = false;
  std::chrono::steady_clock::time_point FAnswerDeadline{};
  // The header of the last framed request (FAskLength 0: none since the variant was set; 1: a
  // network number only), and whether its exchange ended with the time-out delivery.
  uint8_t FAskLength = 0;
  uint8_t FAskNet = 0;
  uint8_t FAskCommand = 0;
  bool FAskTimedOut = false;
  bool FPaired = true;  // the frame reported last is the answer (AnswerPaired)
  TClock FClock;
  TKalmirObserver* FObserver = nullptr;
  // The component as its port's handler and its owner's running handlers see it. The handler a
  // port holds refers to the component through this cell, and each call of an owner's handler
  // holds the cell until it returns; the destructor empties Self, so a port that outlives the
  // component delivers to nobody, and a receive routine whose handler destroyed the component
  // sees it and stops. The owner's handlers live here too, so that one that destroys the
  // component finishes its own call: they are dropped once no call of them runs.
  struct TSelf {
    TComKalmir* Self = nullptr;
    TOnNewPacketRead OnNewValueRead;
    TOnError OnError;
    int Calls = 0;  // owner's handlers running now
  };
  class TOwnerCall;
  std::shared_ptr<TSelf> FSelf;
};

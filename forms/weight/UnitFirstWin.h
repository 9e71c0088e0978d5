#pragma once
// The weight reading window: polls one terminal continuously for its weight (RX-47: weight and
// indicator content in turn), shows the weight on a seven-segment display with four status
// lamps, and counts the finished and the failed exchanges.

#include <QWidget>
#include <array>
#include <cstdint>
#include <span>

#include "comport/ComPort.h"
#include "forms/qt/PortSession.h"
#include "terminal/WeightDecode.h"
#include "protocol/ComKalmir.h"
#include "ui_UnitFirstWin.h"

class QCloseEvent;

// Controls keep the names of the window description:
//   LCD991          the weight display          StaticText2   the terminal's indicator text
//   RadioButton1/2  terminal type RX-47 / RX-12/19
//   Label4, Label5  exchanges finished / failed  Button1/2     "Открыть порт" / "Закрыть порт"
//   Image1..Image4  lamps ">0<", "Н", "Б", "С"   Label7..10    their captions
class TFirstWin : public QWidget, public Ui::TFirstWin {
  Q_OBJECT

 public:
  explicit TFirstWin(QWidget* parent = nullptr);
  ~TFirstWin() override;

  // The serial port and the protocol bound to it (its byte handler).
  TComPort ComPort1;
  TComKalmir ComKalmir1;

  void FormCreate();
  void FormClose();
  void Button1Click();
  void Button2Click();
  void RadioButton1Click();
  void RadioButton2Click();
  // Each answer (ColByte: answer bytes + 1) and each time-out delivery (ColByte 0, FindMail
  // False: no frame passed its checksum test).
  void ComKalmir1NewPacketRead(std::span<const uint8_t> Value, uint8_t ColByte, bool FindMail);

  // Read-only views of the window's state, for tests and tools.
  uint32_t ColMessageCount() const { return ColMessage; }
  uint32_t ColErrorCount() const { return ColError; }
  const TLamp& Lamps() const { return Lamp; }
  const std::array<uint8_t, 2>& NextRequest() const { return buf; }

  // The tool tip of the error count: what the last failure was and when it came.
  void ShowLastFailure(const QString& text) { Label5->setToolTip(text); }

 signals:
  // The user closed the window (the tool bar then allows another test window).
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // The interface language changed: the texts again, in the new language.
  void changeEvent(QEvent* event) override;

 private:
  int32_t BCDToInt(std::span<const uint8_t> Value, uint16_t Pos) const;
  QString DecodeWeight(std::span<const uint8_t> Value);
  void DecodeIndicators(std::span<const uint8_t> Value, uint8_t ColByte);
  void LampsOut();
  void LoadLamps(const weight::LampLoads& loads);
  void ShowLamp(uint8_t image, bool on);

  uint32_t ColMessage = 0;  // exchanges finished since the port was opened (wraps)
  uint32_t ColError = 0;    // of which time-outs (wraps)
  TLamp Lamp;
  uint8_t NetNum = 0;
  std::array<uint8_t, 2> buf{};  // the next request: network number, command code

  // Declared after the port and the protocol: destroyed first, closing the port.
  TPortSession Session;
};

extern TFirstWin* FirstWin;

#pragma once
// The free-form request window: the user types a network number and request bytes, the window
// frames them as a stuffed request frame, sends it on its own port and shows the frame sent and
// the raw bytes that came back. The port is opened for each request and closed at the clear
// event that ends the answer.

#include <QWidget>
#include <cstdint>
#include <span>
#include <vector>

#include "comport/ComPort.h"
#include "forms/request/RequestText.h"
#include "ui_UnitEdMes.h"

class QCloseEvent;

class TMessEd : public QWidget, public Ui::TMessEd {
  Q_OBJECT

 public:
  explicit TMessEd(QWidget* parent = nullptr);
  ~TMessEd() override;

  // Port deliveries (bytes and the clear event) since the last request was sent; drives Label3.
  uint32_t temp = 0;

  void FormCreate();
  // "Передать".
  void BitBtn1Click();
  // Every delivery of ComPort1: a byte (Size 1) or the clear event (Size 0).
  void ComPort1ReadPacket(std::span<const uint8_t> Buffer, int32_t Size, uint32_t ErrCode);
  void FormClose();

  // The notation selected now ("Hex (16)" or "Dec (10)").
  request::Notation SelectedNotation() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Opens the port if needed (current settings of the port dialog and terminal type), writes
  // the frame for the payload, arms the clear event, releases the receive thread and shows the
  // frame in Memo1.
  void SendRequest(std::span<const uint8_t> payload);
  void ShowCount(const QString& text);

  // The answer bytes received since the last answer was shown; an answer of any length is kept.
  std::vector<uint8_t> OutArr;
  // How many bytes OutArr holds.
  uint32_t ColArr = 0;

 public:
  // Declared last: destroyed first, so that no delivery reaches a half-destroyed window.
  TComPort ComPort1;
};

extern TMessEd* MessEd;

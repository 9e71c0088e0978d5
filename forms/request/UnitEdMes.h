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
#include "forms/qt/PortSession.h"
#include "forms/request/RequestText.h"
#include "protocol/KalmirObserver.h"
#include "ui_UnitEdMes.h"

class QCloseEvent;

// Controls keep the names of the window description:
//   Edit1, Edit2         network number (decimal), command bytes
//   RadioButton1/2       notation "Hex (16)" / "Dec (10)" of the command and both boxes
//   RadioButton3/4       terminal type RX-47 / RX-12/19 (Kalmir)
//   BitBtn1              "Передать"
//   Memo1, Memo2         the frame sent, the answer received
//   Label3               "Кол-во байт принято"
class TMessEd : public QWidget, public Ui::TMessEd {
  Q_OBJECT

 public:
  explicit TMessEd(QWidget* parent = nullptr);
  ~TMessEd() override;

  // temp: port deliveries (bytes and the clear event) since the last request was sent; drives
  // Label3 ("Кол-во байт принято").
  uint32_t temp = 0;

  // Told of each request frame written and each delivery of ComPort1, the clear event as the
  // end of the answer (TimeOut); nullptr for none.
  TKalmirObserver* Observer = nullptr;

  // The answer box keeps the first bytes of an answer; the rest are counted and named.
  static constexpr size_t kMaxAnswerBytes = 64 * 1024;

  void FormCreate();
  // "Передать".
  void BitBtn1Click();
  // Every delivery of ComPort1: a byte (Size 1) or the clear event (Size 0).
  void ComPort1ReadPacket(std::span<const uint8_t> Buffer, int32_t Size, uint32_t ErrCode);
  // The answer field's tool tip says whether the line's echo was taken off the answer shown.
  void ShowEcho(TEchoSeen seen);
  void FormClose();

  // The notation selected now ("Hex (16)" or "Dec (10)").
  request::Notation SelectedNotation() const;

 signals:
  // The user closed the window (the tool bar then allows another test window).
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // The interface language changed: the texts again, in the new language.
  void changeEvent(QEvent* event) override;

 private:
  // Opens the port if needed (current settings of the port dialog and terminal type), writes
  // the frame for the payload, arms the clear event, releases the receive thread and shows the
  // frame in Memo1.
  void SendRequest(std::span<const uint8_t> payload);
  void ShowCount(const QString& text);

  // Drops what was collected of an answer.
  void ForgetAnswer();

  // OutArr: the answer bytes received since the last answer was shown, the first
  // kMaxAnswerBytes of them; OutRest counts the bytes after those.
  std::vector<uint8_t> OutArr;
  uint64_t OutRest = 0;
  // ColArr: how many bytes OutArr holds.
  uint32_t ColArr = 0;

 public:
  TComPort ComPort1;
  TEchoSeen shownEcho_ = TEchoSeen::None;  // what the answer field's tool tip says

 private:
  // Declared last: destroyed first, closing the port, so that no delivery reaches a
  // half-destroyed window.
  TPortSession Session;
};

extern TMessEd* MessEd;

#pragma once
// The discrete inputs and outputs test window: the eight inputs of up to four I/O modules as
// lamps, and their eight outputs read back into check boxes or written from them, in an endless
// request and answer cycle while the port is open.

#include <QWidget>
#include <array>
#include <cstdint>
#include <span>

#include "comport/ComPort.h"
#include "terminal/DInOutBits.h"
#include "forms/qt/PortSession.h"
#include "protocol/ComKalmir.h"
#include "ui_UnitDInOut.h"

class QCheckBox;
class QCloseEvent;
class TImage;

// Controls keep the names of the window description:
//   Image1..Image32      input lamps, eight per module, module 0 first
//   CheckBox1..CheckBox32  output boxes, in the same order
//   CheckBox34           "Запись/Чтение": write the outputs from the boxes instead of reading
//                        them back
//   RadioButton1/2       terminal type RX-47 / RX-12/19
//   BitBtn1/2            "Открыть порт" / "Закрыть порт"
class TDInOutTest : public QWidget, public Ui::TDInOutTest {
  Q_OBJECT

 public:
  explicit TDInOutTest(QWidget* parent = nullptr);
  ~TDInOutTest() override;

  // The window's components: its port and the protocol bound to it.
  TComPort ComPort1;
  TComKalmir ComKalmir1;

  // Handlers wired by the form.
  void FormCreate();
  void BitBtn1Click();  // "Открыть порт"
  void BitBtn2Click();  // "Закрыть порт"
  void FormClose();
  // OnNewPacketRead of ComKalmir1: every answer, and the time-out delivery (ColByte 0), leads
  // to exactly one new request.
  void ComKalmir1NewPacketRead(std::span<const uint8_t> Value, uint8_t ColByte, bool FindMail);

  // The lamp of input k and the box of output k of module m (all 1-based).
  TImage* Lamp(int m, int k) const { return Lamps[Index(m)][Index(k)]; }
  QCheckBox* Out(int m, int k) const { return Outs[Index(m)][Index(k)]; }

 signals:
  // The user closed the window (the tool bar then allows another test window).
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // The interface language changed: the texts again, in the new language.
  void changeEvent(QEvent* event) override;

 private:
  static size_t Index(int oneBased) { return static_cast<size_t>(oneBased - 1); }

  void ShowInputs(std::span<const uint8_t> Value, uint8_t ColByte);
  void ShowOutputs(std::span<const uint8_t> Value, uint8_t ColByte);
  void SendOutputs();
  void SendPoll();

  // Shows a reading on lamp [m][k]: the picture of the bit, LampsF and the accessible name.
  void ShowLamp(int m, int k, bool set);
  // Back to "no reading": "Red_off", LampsF False.
  void ResetLamp(int m, int k);

  // [module 1..4][input or output 1..8], stored 0-based.
  template <typename T>
  using Table = std::array<std::array<T, dinout::kRows>, dinout::kModules>;

  Table<TImage*> Lamps{};
  Table<bool> LampsF{};  // the bit each lamp shows, True for a set bit
  Table<QCheckBox*> Outs{};
  std::array<uint8_t, 5> buf{};  // the poll request: network number, command code
  uint8_t NetNum = 0;
  bool FirstShow = false;  // an input answer with module bytes was drawn since the open
  // Modules whose lamps have been drawn from a reading since the open: a module reported for
  // the first time is drawn in full even after the first full drawing (see ShowInputs).
  std::array<bool, dinout::kModules> Drawn{};

  // Declared after the port and the protocol: destroyed first, closing the port.
  TPortSession Session;
};

extern TDInOutTest* DInOutTest;

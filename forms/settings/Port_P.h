#pragma once
// The port settings dialog "Настройка порта" and its file "Param.dat" in the working directory.

#include <QDialog>
#include <QString>
#include <stdexcept>

#include "terminal/ParamRecord.h"
#include "terminal/PortParametrs.h"
#include "search/TerminalSearch.h"
#include "ui_Port_P.h"

class QGroupBox;
class TSearchDialog;

// "Param.dat" for the settings dialog: the reader, the record's defaults and kFileName are in
// terminal/ParamRecord.h; here the loader that creates a missing file, the writer and the
// dialog's items. Failures throw ParamFileError, which ends the calling handler with the
// standard error box.
namespace paramdat {

struct ParamFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the record at start. A missing file is created with Defaults() first. A file that
// exists but may not be written (read-only) is read as it is and left alone. Anything else
// (a directory, an unreadable file, fewer than five bytes) throws. Bytes after the first five
// are not looked at.
TPortParametrs Load(const char* path = kFileName);

// Replaces the file by one holding exactly the five bytes of p, written aside and renamed over
// it, so that a failure leaves the old file whole. A directory, FIFO or write-protected file of
// that name is not replaced (throws).
void Store(const TPortParametrs& p, const char* path = kFileName);

// The items of the dialog and the values they stand for; -1 is "no item".
int SpeedItem(TBaudRate speed);          // "2400" 0 .. "115200" 6
TBaudRate SpeedOfItem(int item);
int ParityItem(TParity parity);          // "Нет" 0, "Чет" 1 (even), "Нечет" 2 (odd)
TParity ParityOfItem(int item);
int StopBitsItem(TStopbits stopBits);    // "1 стоп бит" 0, "1.5 стоп бита" 1, "2 стоп бита" 2
TStopbits StopBitsOfItem(int item);

// The network number field: a signed decimal integer, kept to its low 8 bits ("300" gives 44,
// "-1" gives 255). Throws std::invalid_argument for a text that is no such integer.
uint8_t NetNumFromText(const QString& text);

}  // namespace paramdat

// A group box of radio buttons used as one choice: the position of the checked button among
// the group's buttons, -1 when none is checked; setting -1 checks none.
int RadioGroupItemIndex(const QGroupBox* group);
void SetRadioGroupItemIndex(QGroupBox* group, int index);

class TForm3 : public QDialog, public Ui::TForm3 {
  Q_OBJECT

 public:
  explicit TForm3(QWidget* parent = nullptr);

  // The settings in force: all bytes 0 until FormCreate has read the file; then changed only
  // by "OK". The test windows copy them each time they open their port.
  TPortParametrs PortParametrs{};
  // The line's echo in force (EchoBox), kept in the user's settings file under kEchoKey: read
  // by FormCreate, changed only by "OK".
  TEchoMode LineEcho = TEchoMode::Auto;
  static constexpr const char* kEchoKey = "port/echo";

  // Reads "Param.dat" (creating it if missing) and shows the record in the controls.
  void FormCreate();
  // "OK": stores the choices and takes them into PortParametrs, and closes the dialog, also
  // when storing stopped with an error (PortParametrs then stays as it was).
  void BitBtn1Click();

  // "Поиск…": searches the port chosen in the box for a terminal (TSearchDialog, window-modal,
  // not blocking), with the stop bits chosen; a terminal chosen there is shown in the controls
  // (port, rate, parity, network number), and stored only with "OK".
  void SearchButtonClick();
  // Shows a terminal found in the controls.
  void ShowFound(const search::Found& found);
  // What the search tries besides port and stop bits: rates, network numbers, time-out, all
  // parities or not, all terminals or the first (tests narrow it).
  search::Options SearchOptions;
  // The search box while it is open, else nullptr.
  TSearchDialog* SearchDialog = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  // The interface language changed: the texts again, in the new language.
  void changeEvent(QEvent* event) override;

 private:
  // The tool tip of each "COM n" item: the device it maps to and what the port list knows of it;
  // and the line under the port box (UpdatePortLine). Refreshed at every showing, and live while
  // the dialog is shown whenever adapters come and go.
  void UpdatePortHints();
  // PortDeviceLabel: the chosen port's device and description, "COM 3: /dev/ttyUSB0 — FT232R USB
  // UART (FTDI)", a note on any adapter left without a number, and one on a numbers file that
  // cannot be read or written (the numbers then last for this session only).
  void UpdatePortLine();
  void ShowParametrs();
  void TakeChoices();
  // The echo chosen, kept in the user's settings file (never in Param.dat).
  void TakeEcho();
};

extern TForm3* Form3;

#pragma once
// The window «Прослушивание линии»: listens on a line another master polls, without sending a
// byte, on the settings dialog's port and line settings (an RS-232 tap: a second port for the
// terminal's side); shows one row per network number heard, gives every exchange heard to the
// exchange log, and saves what it heard as a pcap file. A test window: one of them is open at a
// time.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "diagnostics/Exchange.h"
#include "forms/monitor/ListenCapture.h"
#include "monitor/LineListener.h"
#include "monitor/NetSummary.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;
class QTimer;
class TListenModel;

class TListenWin : public QWidget {
  Q_OBJECT

 public:
  explicit TListenWin(QWidget* parent = nullptr);
  ~TListenWin() override;

  // Controls (objectName alike).
  QLabel* PortLabel;         // the port and line settings listened with
  QComboBox* Port2Box;       // the tap's terminal side: none, or COM 1..COM 19
  QPushButton* StartButton;  // «Начать прослушивание»
  QPushButton* StopButton;   // «Остановить»
  QPushButton* SaveButton;   // «Сохранить запись…»
  QLabel* TableLabel;        // «Терминалы на линии»
  QTableView* Table;
  QLabel* StateLabel;        // listening or not, what was heard, what is wrong with the line

  // Opens the port(s) and listens; a port that will not open is said with its reason.
  void StartClick();
  void StopClick();
  void SaveClick();
  // Saves the capture as pcap to path; the error box with the system's reason when it cannot.
  bool SaveTo(const QString& path);

  bool Listening() const { return listener_ != nullptr; }
  // Takes in what the listener heard (the listener asks for it).
  void TakeHeard();
  // Takes in one batch as if the listener had heard it: the table, the capture, the log.
  void TakeIn(monitor::THeardBatch& batch);
  // What was heard since listening last began.
  const monitor::TNetSummary& Summary() const { return summary_; }
  const listening::TCapture& Capture() const { return capture_; }
  TListenModel& Model() { return *model_; }

  // Where the exchanges heard go, as the log keeps them (the shell: the exchange log); first
  // marks the first one of a listening session.
  using TLogSink = std::function<void(diag::TExchange record, bool first)>;
  void SetLogSink(TLogSink sink) { logSink_ = std::move(sink); }
  // The device the listener opens (tests); empty: the Linux device.
  void SetDeviceFactory(SerialDeviceFactory factory) { factory_ = std::move(factory); }

 signals:
  // The user closed the window (the tool bar then allows another test window).
  void Closed();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // The interface language changed: the texts again, in the new language.
  void changeEvent(QEvent* event) override;

 private:
  void RetranslateUi();
  void ShowPort();
  void ShowState();

  TListenModel* model_;
  QTimer* timer_;
  monitor::TNetSummary summary_;
  listening::TCapture capture_;
  std::unique_ptr<monitor::TLineListener> listener_;
  TLogSink logSink_;
  SerialDeviceFactory factory_;
  bool first_ = false;        // the next exchange is the session's first
  bool tablePending_ = false;  // rows changed since the table was last told
  uint64_t exchanges_ = 0;
  uint64_t garbage_ = 0;   // bytes heard outside frames
  bool wrongRate_ = false;  // the line seems to be at another rate (until a valid frame)
  bool lost_ = false;       // a device went away
};

extern TListenWin* ListenWin;

#pragma once
// The port of one test window: the set-up from the settings in force, the opening with the
// error box that says why, the modem lines for RX-12/19, handlers that end in the standard
// error box instead of crossing the event loop, and no delivery reaching a window that is
// being destroyed. Each test window owns one, configured with that window's values.

#include <QWidget>
#include <functional>

#include "comport/ComPort.h"
#include "forms/settings/PortParametrs.h"

class TPortSession {
 public:
  // The window's own port values, set once.
  struct Config {
    uint32_t timeReceiveByte = 250;  // ms of silence that end an exchange
    bool putClearEvents = false;     // the clear event armed from the start
  };

  // The settings record the windows open their ports with: the settings dialog's record in
  // force (all zero before the dialog exists).
  static TPortParametrs Settings();

  TPortSession(QWidget* window, TComPort& port, const Config& config);
  // Closes the port: from here on nothing is delivered to the window.
  ~TPortSession();
  TPortSession(const TPortSession&) = delete;
  TPortSession& operator=(const TPortSession&) = delete;

  // Copies the settings in force into the port and opens it. When it will not open, the
  // error box "Не могу открыть порт!" says why and false is returned. With rx1219 DTR is
  // raised and RTS lowered after opening (both stay off otherwise).
  bool Open(const TPortParametrs& settings, bool rx1219);
  // Closes the port if it is open.
  void Close();

  // Runs a handler's body; a run-time error ends it with the standard error box.
  void Guard(const std::function<void()>& body) const;

 private:
  QWidget* const window_;
  TComPort& port_;
};

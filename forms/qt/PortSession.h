#pragma once
// The port of one test window: the set-up from the settings in force, the opening with the
// error box that says why, the modem lines for RX-12/19, handlers that end in the standard
// error box instead of crossing the event loop, and no delivery reaching a window that is
// being destroyed. Each test window owns one, configured with that window's values.

#include <QWidget>
#include <functional>

#include "comport/ComPort.h"
#include "terminal/PortParametrs.h"

class TPortSession {
 public:
  // The window's own port values, set once.
  struct Config {
    uint32_t timeReceiveByte = 250;  // ms of silence that end an exchange
    bool putClearEvents = false;     // the clear event armed from the start
  };

  // The settings record the windows open their ports with: the source's record (the shell
  // gives the settings dialog's record in force); all zero without a source.
  static TPortParametrs Settings();
  using SettingsSource = std::function<TPortParametrs()>;
  static void SetSettingsSource(SettingsSource source);
  // The line's echo the windows open their ports with (kept in the user's settings file, not in
  // the settings record): the source's, else Auto.
  static TEchoMode EchoMode();
  using EchoSource = std::function<TEchoMode()>;
  static void SetEchoSource(EchoSource source);

  TPortSession(QWidget* window, TComPort& port, const Config& config);
  // Closes the port: from here on nothing is delivered to the window.
  ~TPortSession();
  TPortSession(const TPortSession&) = delete;
  TPortSession& operator=(const TPortSession&) = delete;

  // Copies the settings in force into the port and opens it. When it will not open, the
  // error box "Не могу открыть порт!" says why and false is returned. With rx1219 DTR is
  // raised and RTS lowered after opening (both stay off otherwise).
  bool Open(const TPortParametrs& settings, bool rx1219);
  // Closes the port if it is open. A closed port is not reconnected.
  void Close();

  // Reconnection: called at each time-out of the window's exchange (and before a request). When
  // the open port's device has been lost and the same device has come back (the adapter with
  // this COM number under any node name, or a new device at the path of $QUILLET_COM<n>), it is
  // opened again in the lost one's place with the same settings, modem lines and handler, and
  // the window's cycle goes on; nothing is shown when it has not come back. True when the port
  // is open on a live device afterwards.
  bool Reconnect();

  // Runs a handler's body; a run-time error ends it with the standard error box.
  void Guard(const std::function<void()>& body) const;

 private:
  QWidget* const window_;
  TComPort& port_;
};

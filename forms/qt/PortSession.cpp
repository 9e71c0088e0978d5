// The port of one test window (see PortSession.h).

#include "forms/qt/PortSession.h"

#include "forms/qt/Dialogs.h"
#include "forms/qt/PortOpen.h"

namespace {
TPortSession::SettingsSource& Source() {
  static TPortSession::SettingsSource source;
  return source;
}
}  // namespace

TPortParametrs TPortSession::Settings() { return Source() ? Source()() : TPortParametrs{}; }

void TPortSession::SetSettingsSource(SettingsSource source) { Source() = std::move(source); }

namespace {
TPortSession::EchoSource& TheEchoSource() {
  static TPortSession::EchoSource source;
  return source;
}
}  // namespace

TEchoMode TPortSession::EchoMode() {
  return TheEchoSource() ? TheEchoSource()() : TEchoMode::Auto;
}

void TPortSession::SetEchoSource(EchoSource source) { TheEchoSource() = std::move(source); }

TPortSession::TPortSession(QWidget* window, TComPort& port, const Config& config)
    : window_(window), port_(port) {
  // The port as the windows store it: COM1, 19200 8N1 until the settings are copied in.
  port_.SetComNumber(1);
  port_.ComProp().SetBaudRate(TBaudRate::br19200);
  port_.ComProp().SetByteSize(TByteSize::bs8);
  port_.ComProp().SetParity(TParity::ptNONE);
  port_.ComProp().SetStopbits(TStopbits::sb1BITS);
  port_.SetInBufSize(255);
  port_.SetPutClearEvents(config.putClearEvents);
  port_.SetTimeReceiveByte(config.timeReceiveByte);
}

TPortSession::~TPortSession() { Close(); }

bool TPortSession::Open(const TPortParametrs& settings, bool rx1219) {
  ApplyPortParametrs(settings, port_);
  port_.SetEchoMode(EchoMode());
  port_.Open();
  if (!port_.Connected()) {
    ReportPortNotOpened(window_, port_);
    return false;
  }
  if (rx1219) {
    port_.ToggleDTR(true);
    port_.ToggleRTS(false);
  }
  return true;
}

void TPortSession::Close() {
  if (port_.Connected()) port_.Close();
}

bool TPortSession::Reconnect() {
  // Retried at the window's own pace (one time-out each), never faster: a device that is not
  // back costs one look at its path.
  if (!port_.Connected()) return false;
  return port_.Reconnect();
}

void TPortSession::Guard(const std::function<void()>& body) const {
  dialogs::RunHandler(window_, body);
}

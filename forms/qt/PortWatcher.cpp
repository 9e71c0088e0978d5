// The port list's notices on the event loop (see PortWatcher.h).

#include "forms/qt/PortWatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>

#include "comport/ports/PortNames.h"

namespace {
QPointer<TPortWatcher> g_watcher;
}  // namespace

TPortWatcher* TPortWatcher::Instance() {
  if (g_watcher.isNull()) g_watcher = new TPortWatcher(QCoreApplication::instance());
  return g_watcher.data();
}

TPortWatcher::TPortWatcher(QObject* parent) : QObject(parent) {
  // Told on whichever thread asked; the signal is always delivered, queued, on the watcher's. A
  // new source's descriptor is watched at once, before the event loop looks at the old one again.
  portnames::SetChangeListener([self = QPointer<TPortWatcher>(this)] {
    if (!self.isNull() && QThread::currentThread() == self->thread()) self->Watch();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self] {
          if (!self.isNull()) self->Changed();
        },
        Qt::QueuedConnection);
  });
  Watch();
}

TPortWatcher::~TPortWatcher() { portnames::SetChangeListener({}); }

void TPortWatcher::Watch() {
  const int fd = portnames::DeviceMonitorFd();
  if (fd == fd_) return;
  delete notifier_;
  notifier_ = nullptr;
  fd_ = fd;
  if (fd_ < 0) return;
  notifier_ = new QSocketNotifier(static_cast<qintptr>(fd_), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TPortWatcher::Activated);
}

void TPortWatcher::Activated() {
  // Takes the notices (the descriptor is no longer readable afterwards) and looks again; a
  // change reaches Changed through the listener.
  portnames::TakeDeviceEvents();
}

void TPortWatcher::Changed() {
  Watch();
  emit PortsChanged();
}

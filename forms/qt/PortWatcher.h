#pragma once
// The port list's notices on the event loop: the device source's monitor descriptor (udev's, or a
// test's fake one) wrapped in a QSocketNotifier, so the program wakes only when an adapter is
// plugged in or pulled out (no polling). PortsChanged is emitted, queued, whenever the ports
// differ from the last look: after a notice, after any other question about the ports that found
// them changed, or when a test installs a device source.

#include <QObject>
#include <QPointer>

class QSocketNotifier;

class TPortWatcher : public QObject {
  Q_OBJECT

 public:
  // The one watcher of the application, made at the first call (a child of the application).
  static TPortWatcher* Instance();
  ~TPortWatcher() override;

 signals:
  void PortsChanged();

 private:
  explicit TPortWatcher(QObject* parent);
  // Watches the source's descriptor now in force (a test may have installed another one).
  void Watch();
  void Activated();
  void Changed();

  QSocketNotifier* notifier_ = nullptr;
  int fd_ = -1;
};

#pragma once
// The hand-over to the Qt main thread: a receive thread posts its job as an event to an object
// living on the main thread and waits until the event loop has run it.

#include <QObject>
#include <atomic>

#include "comport/MainThread.h"

class QtMainThread : public QObject, public MainThread {
 public:
  // Create on the main thread; jobs run on the thread this object lives on.
  explicit QtMainThread(QObject* parent = nullptr);
  ~QtMainThread() override;

  bool RunAndWait(const std::function<void()>& job) override;

  // From now on jobs are dropped (RunAndWait returns false): the event loop has ended.
  void Shutdown();

 protected:
  bool event(QEvent* e) override;

 private:
  std::atomic<bool> closed_{false};
};

#pragma once
// The hand-over to the Qt main thread: a receive thread posts its job as an event to an object
// living on the main thread and waits until the event loop has run it. Ports' devices are
// watched for input by the event loop itself.

#include <QObject>
#include <mutex>

#include "comport/MainThread.h"

class QtMainThread : public QObject, public MainThread {
 public:
  // Create on the main thread; jobs run on the thread this object lives on.
  explicit QtMainThread(QObject* parent = nullptr);
  ~QtMainThread() override;

  bool RunAndWait(const std::function<void()>& job) override;
  // A QSocketNotifier on this object's thread.
  std::unique_ptr<InputWatch> WatchInput(int fd, std::function<void()> ready) override;

  // From now on jobs are dropped (RunAndWait returns false): the event loop has ended. Jobs
  // already posted are thrown away, which releases their threads.
  void Shutdown();

 protected:
  bool event(QEvent* e) override;

 private:
  // Whether jobs are still taken, and posting one, are one step under mu_: no job can be posted
  // after Shutdown has thrown the pending ones away.
  std::mutex mu_;
  bool closed_ = false;
};

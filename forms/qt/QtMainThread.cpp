// The hand-over from receive threads to the Qt main thread.

#include "forms/qt/QtMainThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <condition_variable>
#include <mutex>

namespace {

const QEvent::Type kJobEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Lives on the waiting thread's stack until `done` is set.
struct Waiter {
  const std::function<void()>* job = nullptr;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool ran = false;

  void Finish(bool hasRun) {
    std::lock_guard lock(mu);
    ran = hasRun;
    done = true;
    cv.notify_all();  // after this the waiter may be gone
  }
};

class JobEvent : public QEvent {
 public:
  explicit JobEvent(Waiter* w) : QEvent(kJobEvent), waiter_(w) {}
  // An event that is thrown away undelivered (the receiver or the application went away)
  // still releases its waiting thread.
  ~JobEvent() override {
    if (waiter_ != nullptr) waiter_->Finish(false);
  }
  void Run() {
    Waiter* w = waiter_;
    waiter_ = nullptr;
    (*w->job)();
    w->Finish(true);
  }
  void Drop() {
    Waiter* w = waiter_;
    waiter_ = nullptr;
    w->Finish(false);
  }

 private:
  Waiter* waiter_;
};

// The notifier is a child of the dispatcher, so it goes with it at the latest; it is deleted
// later, not at once, because the port may be closed from inside its own activation.
class NotifierWatch : public MainThread::InputWatch {
 public:
  NotifierWatch(int fd, QObject* parent, std::function<void()> ready)
      : notifier_(new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, parent)),
        ready_(std::make_shared<std::function<void()>>(std::move(ready))) {
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_,
                     [ready = ready_] { (*ready)(); });
  }
  ~NotifierWatch() override {
    if (notifier_ != nullptr) {
      notifier_->setEnabled(false);
      notifier_->deleteLater();
    }
  }
  void SetEnabled(bool enabled) override {
    if (notifier_ != nullptr) notifier_->setEnabled(enabled);
  }
  void Poke() override {
    if (notifier_ == nullptr) return;
    QMetaObject::invokeMethod(notifier_, [ready = ready_] { (*ready)(); }, Qt::QueuedConnection);
  }

 private:
  QPointer<QSocketNotifier> notifier_;
  std::shared_ptr<std::function<void()>> ready_;
};

}  // namespace

QtMainThread::QtMainThread(QObject* parent) : QObject(parent) {}

QtMainThread::~QtMainThread() { Shutdown(); }

bool QtMainThread::RunAndWait(const std::function<void()>& job) {
  Waiter w;
  w.job = &job;
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    QCoreApplication::postEvent(this, new JobEvent(&w), Qt::HighEventPriority);
  }
  std::unique_lock lock(w.mu);
  w.cv.wait(lock, [&] { return w.done; });
  return w.ran;
}

std::unique_ptr<MainThread::InputWatch> QtMainThread::WatchInput(int fd,
                                                                 std::function<void()> ready) {
  return std::make_unique<NotifierWatch>(fd, this, std::move(ready));
}

void QtMainThread::Shutdown() {
  std::lock_guard lock(mu_);
  closed_ = true;
  // Pending jobs are deleted, which releases their threads.
  QCoreApplication::removePostedEvents(this, kJobEvent);
}

bool QtMainThread::event(QEvent* e) {
  if (e->type() == kJobEvent) {
    auto* je = static_cast<JobEvent*>(e);
    bool closed = false;
    {
      std::lock_guard lock(mu_);
      closed = closed_;
    }
    if (closed) {
      je->Drop();
    } else {
      je->Run();
    }
    return true;
  }
  return QObject::event(e);
}

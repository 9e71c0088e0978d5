// The program's windows at start and at the end, and the termination signals.

#include "forms/shell/Application.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "comport/ReadThread.h"
#include "forms/diagnostics/ExchangeLog.h"
#include "forms/shell/AboutUnit.h"
#include "forms/shell/Main.h"
#include "forms/settings/Port_P.h"
#include "forms/dinout/UnitDInOut.h"
#include "forms/monitor/UnitListen.h"
#include "forms/qt/PortSession.h"
#include "forms/report/ReportUi.h"
#include "forms/request/UnitEdMes.h"
#include "forms/weight/UnitFirstWin.h"

namespace app {

void CreateWindows() {
  Form1 = new TForm1;
  QObject::connect(Form1, &TForm1::Closed, QCoreApplication::instance(), &QCoreApplication::quit);
  Form3 = new TForm3;
  // The test windows open their ports with the settings dialog's record in force.
  TPortSession::SetSettingsSource([] { return Form3 != nullptr ? Form3->PortParametrs : TPortParametrs{}; });
  TPortSession::SetEchoSource([] { return Form3 != nullptr ? Form3->LineEcho : TEchoMode::Auto; });
  FirstWin = new TFirstWin;
  DInOutTest = new TDInOutTest;
  MessEd = new TMessEd;
  ListenWin = new TListenWin;
  AboutBox = new TAboutBox;
  // The exchange log observes the test windows and keeps their exchanges from the start.
  ExchangeLog = new TExchangeLog;
  AttachLog();
  QObject::connect(ExchangeLog, &TExchangeLog::WeightFailure, FirstWin, &TFirstWin::ShowLastFailure);
  // The check report names the terminal type the window used is set to.
  report_ui::SetTerminalTypeSource([](diag::TWindow window) -> std::string {
    const bool rx47 = window == diag::TWindow::DInOut
                          ? DInOutTest != nullptr && DInOutTest->RadioButton1->isChecked()
                          : FirstWin != nullptr && FirstWin->RadioButton1->isChecked();
    return rx47 ? "RX-47" : "RX-12/19";
  });
  // The tool bar allows another test window once the open one has closed.
  QObject::connect(FirstWin, &TFirstWin::Closed, Form1, &TForm1::TestWindowClosed);
  QObject::connect(DInOutTest, &TDInOutTest::Closed, Form1, &TForm1::TestWindowClosed);
  QObject::connect(MessEd, &TMessEd::Closed, Form1, &TForm1::TestWindowClosed);
  QObject::connect(ListenWin, &TListenWin::Closed, Form1, &TForm1::TestWindowClosed);
}

namespace {
template <typename T>
void Destroy(T*& window) {
  T* w = window;
  window = nullptr;
  delete w;
}
}  // namespace

void AttachLog() {
  if (ExchangeLog == nullptr) return;
  if (FirstWin != nullptr) FirstWin->ComKalmir1.SetObserver(&ExchangeLog->Tap(diag::TWindow::Weight));
  if (DInOutTest != nullptr) {
    DInOutTest->ComKalmir1.SetObserver(&ExchangeLog->Tap(diag::TWindow::DInOut));
  }
  if (MessEd != nullptr) MessEd->Observer = &ExchangeLog->Tap(diag::TWindow::Request);
  if (ListenWin != nullptr) {
    ListenWin->SetLogSink([log = ExchangeLog](diag::TExchange record, bool first) {
      log->Recorder().Heard(std::move(record), first);
    });
  }
}

void DetachLog() {
  if (FirstWin != nullptr) FirstWin->ComKalmir1.SetObserver(nullptr);
  if (DInOutTest != nullptr) DInOutTest->ComKalmir1.SetObserver(nullptr);
  if (MessEd != nullptr) MessEd->Observer = nullptr;
  if (ListenWin != nullptr) ListenWin->SetLogSink({});
}

void DestroyWindows() {
  // The log's observers come off the test windows before either goes.
  DetachLog();
  Destroy(ExchangeLog);
  Destroy(AboutBox);
  Destroy(ListenWin);
  Destroy(MessEd);
  Destroy(DInOutTest);
  Destroy(FirstWin);
  TPortSession::SetSettingsSource({});
  TPortSession::SetEchoSource({});
  report_ui::SetTerminalTypeSource({});
  Destroy(Form3);
  Destroy(Form1);
}

namespace {

int g_signalPipe[2] = {-1, -1};
bool g_quitRequested = false;

void OnTerminationSignal(int) {
  const int saved = errno;
  const char b = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &b, 1);
  errno = saved;
}

}  // namespace

void QuitOnTerminationSignals() {
  if (g_signalPipe[0] >= 0) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0) {
    return;
  }
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read,
                                       QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    char buf[16];
    while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
    }
    g_quitRequested = true;
    // exit() ends every event loop running now, a message box's at start included, and makes
    // any later one return at once (quit() would do nothing before the program's own loop).
    QCoreApplication::exit(0);
  });
  struct sigaction sa {};
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

bool QuitRequested() { return g_quitRequested; }

bool WaitForReceiveThreads(std::chrono::milliseconds bound) {
  // A closed port's thread ends within one wake-up; the bound only keeps a thread stuck in a
  // driver call from holding the program up.
  return TReadThread::WaitForAllEnded(bound);
}

}  // namespace app

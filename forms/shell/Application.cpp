#include "forms/shell/Application.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "forms/shell/AboutUnit.h"
#include "forms/shell/Main.h"
#include "forms/settings/Port_P.h"
#include "forms/dinout/UnitDInOut.h"
#include "forms/request/UnitEdMes.h"
#include "forms/weight/UnitFirstWin.h"

namespace app {

void CreateWindows() {
  Form1 = new TForm1;
  QObject::connect(Form1, &TForm1::Closed, QCoreApplication::instance(), &QCoreApplication::quit);
  Form3 = new TForm3;
  FirstWin = new TFirstWin;
  DInOutTest = new TDInOutTest;
  MessEd = new TMessEd;
  AboutBox = new TAboutBox;
}

namespace {
template <typename T>
void Destroy(T*& window) {
  T* w = window;
  window = nullptr;
  delete w;
}
}  // namespace

void DestroyWindows() {
  Destroy(AboutBox);
  Destroy(MessEd);
  Destroy(DInOutTest);
  Destroy(FirstWin);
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
    QCoreApplication::quit();
  });
  struct sigaction sa {};
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

bool QuitRequested() { return g_quitRequested; }

}  // namespace app

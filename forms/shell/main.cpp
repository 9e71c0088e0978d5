// The program's entry: creates the windows once, shows the tool bar and runs the event loop.

#include <QApplication>
#include <cstdio>
#include <chrono>
#include <memory>

#include "comport/MainThread.h"
#include "forms/shell/Application.h"
#include "forms/shell/Language.h"
#include "forms/shell/Main.h"
#include "forms/qt/QtMainThread.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillet"));
  QApplication::setApplicationVersion(QStringLiteral(QUILLET_VERSION));
  // Only closing the tool bar ends the program, whatever other windows are open.
  QApplication::setQuitOnLastWindowClosed(false);
  // Russian unless the user chose English (in the about box, or --lang en for this run).
  QString languageError;
  lang::Apply(lang::AtStart(QApplication::arguments(), &languageError));
  if (!languageError.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(languageError));

  auto dispatcher = std::make_shared<QtMainThread>();
  MainThread::Install(dispatcher);
  app::QuitOnTerminationSignals();

  app::CreateWindows();
  int rc = 0;
  if (!app::QuitRequested()) {
    Form1->show();
    rc = QApplication::exec();
  }

  // Receive threads still waiting for the main thread are released before the windows
  // close their ports.
  dispatcher->Shutdown();
  app::DestroyWindows();
  MainThread::Install(nullptr);
  // The closed ports' receive threads are on their way out; each still holds the hand-over
  // object. Let them end while the application object exists, so the last reference drops
  // here and not on a receive thread during the application's destruction.
  app::WaitForReceiveThreads(std::chrono::seconds(2));
  dispatcher.reset();
  return rc;
}

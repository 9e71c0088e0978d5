// Pictures of every window in English and in Russian, for a person to look at: each window as
// the user opens it, grabbed into <folder>/<objectName>_<language>.png. Not a test: it judges
// nothing. scripts/lang-shots builds and runs it.
//
//   lang_shots <folder>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "forms/diagnostics/ExchangeLog.h"
#include "forms/monitor/UnitListen.h"
#include "forms/dinout/UnitDInOut.h"
#include "forms/qt/Dialogs.h"
#include "forms/request/UnitEdMes.h"
#include "forms/settings/Port_P.h"
#include "forms/settings/SearchDialog.h"
#include "forms/shell/AboutUnit.h"
#include "forms/shell/Application.h"
#include "forms/shell/Language.h"
#include "forms/shell/Main.h"
#include "forms/weight/UnitFirstWin.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc != 2) {
    std::fprintf(stderr, "usage: lang_shots <folder>\n");
    return 2;
  }
  // The settings and Param.dat of a fresh start, never the user's own.
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toLocal8Bit());
  QApplication application(argc, argv);
  const QDir shots(QDir().absoluteFilePath(QString::fromLocal8Bit(argv[1])));
  if (!QDir().mkpath(shots.path())) {
    std::fprintf(stderr, "lang_shots: cannot make %s\n", qPrintable(shots.path()));
    return 1;
  }
  QDir::setCurrent(home.path());
  dialogs::SetObserver([](const dialogs::Shown&) {});  // no message box waits for a click

  int failed = 0;
  for (const lang::TLanguage language : {lang::TLanguage::English, lang::TLanguage::Russian}) {
    if (!lang::Apply(language)) return 1;
    app::CreateWindows();
    auto search = std::make_unique<TSearchDialog>(search::Options{});
    search->setObjectName(QStringLiteral("SearchDialog"));
    const QList<QWidget*> windows = {Form1,     Form3,    FirstWin,    DInOutTest, MessEd,
                                     ListenWin, AboutBox, ExchangeLog, search.get()};
    for (QWidget* w : windows) {
      w->show();
      QApplication::processEvents();
      const QString path = shots.filePath(w->objectName() + QLatin1Char('_') +
                                          lang::Code(language) + QStringLiteral(".png"));
      if (w->grab().save(path)) {
        std::printf("%s\n", qPrintable(path));
      } else {
        std::fprintf(stderr, "lang_shots: cannot write %s\n", qPrintable(path));
        ++failed;
      }
    }
    search.reset();
    app::DestroyWindows();
  }
  app::WaitForReceiveThreads(std::chrono::seconds(5));
  return failed == 0 ? 0 : 1;
}

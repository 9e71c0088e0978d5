// GoogleTest entry for widget tests: one QApplication (offscreen unless told otherwise) and the
// Qt hand-over from receive threads to this main thread.

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "forms/qt/QtMainThread.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  auto dispatcher = std::make_shared<QtMainThread>();
  MainThread::Install(dispatcher);
  const int rc = RUN_ALL_TESTS();
  dispatcher->Shutdown();
  MainThread::Install(nullptr);
  return rc;
}

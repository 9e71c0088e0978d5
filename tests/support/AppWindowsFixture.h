#pragma once
// For window tests: a fresh temporary working directory (where "Param.dat" lives), the program's
// six windows created as at start, every message box recorded instead of shown, and a way to
// point a COM number at a device (a simulator's pty). No real serial device is seen and the
// user's COM numbers are not touched: the device source is a fake one (ports_.source, empty at
// start) and the assignments file lives in a temporary folder.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QDir>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "forms/shell/Application.h"
#include "forms/qt/Dialogs.h"
#include "forms/shell/Main.h"
#include "forms/settings/Port_P.h"
#include "tests/support/FakeDeviceSource.h"

namespace testsupport {

class AppWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    previous_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    dialogs::SetObserver([this](const dialogs::Shown& box) { boxes_.push_back(box); });
    app::CreateWindows();
  }

  void TearDown() override {
    app::DestroyWindows();
    dialogs::SetObserver({});
    for (int n : mapped_) unsetenv(("QUILLET_COM" + std::to_string(n)).c_str());
    QDir::setCurrent(previous_);
  }

  // COM<n> opens `path` from now on, and the settings dialog has COM<n> chosen.
  void UsePort(int n, const std::string& path) {
    setenv(("QUILLET_COM" + std::to_string(n)).c_str(), path.c_str(), 1);
    mapped_.push_back(n);
    Form3->PortParametrs.Name = static_cast<uint8_t>(n - 1);
  }

  std::vector<dialogs::Shown> boxes_;
  // Made before the windows, gone after them.
  PortsSandbox ports_;

 private:
  QTemporaryDir dir_;
  QString previous_;
  std::vector<int> mapped_;
};

}  // namespace testsupport

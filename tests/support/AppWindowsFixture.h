#pragma once
// For window tests: a fresh temporary working directory (where "Param.dat" lives), the program's
// six windows created as at start, every message box recorded instead of shown, and a way to
// point a COM number at a device (a simulator's pty). No real serial device is seen and the
// user's COM numbers are not touched: the device source is a fake one (ports_.source, empty at
// start) and the assignments file lives in a temporary folder.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "forms/shell/Application.h"
#include "forms/shell/Main.h"
#include "forms/settings/Port_P.h"
#include "tests/support/FakeDeviceSource.h"
#include "tests/support/WorkingDirFixture.h"

namespace testsupport {

class AppWindowsTest : public WorkingDirTest {
 protected:
  void SetUp() override {
    WorkingDirTest::SetUp();
    if (HasFatalFailure()) return;
    app::CreateWindows();
  }

  void TearDown() override {
    app::DestroyWindows();
    for (int n : mapped_) unsetenv(("QUILLET_COM" + std::to_string(n)).c_str());
    WorkingDirTest::TearDown();
  }

  // COM<n> opens `path` from now on, and the settings dialog has COM<n> chosen.
  void UsePort(int n, const std::string& path) {
    setenv(("QUILLET_COM" + std::to_string(n)).c_str(), path.c_str(), 1);
    mapped_.push_back(n);
    Form3->PortParametrs.Name = static_cast<uint8_t>(n - 1);
  }

  // Made before the windows, gone after them.
  PortsSandbox ports_;

 private:
  std::vector<int> mapped_;
};

}  // namespace testsupport

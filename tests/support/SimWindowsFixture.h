#pragma once
// For end-to-end window tests against a simulated terminal: the program's windows (as
// AppWindowsTest makes them) and a terminal that outlives them and their ports, found by its own
// device or by a link in the working directory; and how a test drives the two polling windows as
// a user does.

#include <gtest/gtest.h>

#include <QDir>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "forms/dinout/UnitDInOut.h"
#include "forms/settings/Port_P.h"
#include "forms/shell/Main.h"
#include "forms/weight/UnitFirstWin.h"
#include "tests/support/AppWindowsFixture.h"
#include "tools/kalmir-sim/KalmirSim.h"

namespace testsupport {

class SimWindowsTest : public AppWindowsTest {
 protected:
  void TearDown() override {
    AppWindowsTest::TearDown();  // the windows and their ports go first
    sim_.reset();
  }

  // A link in the working directory: a terminal given it as its link_path points it at its line,
  // and so does a terminal that comes back.
  static std::string DevicePath() { return QDir::current().filePath("kalmir-tty").toStdString(); }

  // A terminal with these options (the one there was goes first, with its line); the settings
  // dialog's network number is the terminal's.
  void StartSim(const kalmir::SimOptions& o) {
    sim_.reset();
    sim_ = std::make_unique<kalmir::KalmirSim>(o);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    Form3->PortParametrs.NetNum = o.net;
  }

  std::unique_ptr<kalmir::KalmirSim> sim_;
};

// A polling window as the user works it: shown from the tool bar, its port opened and closed by
// its buttons; and the protocol component it polls with.
struct PollingWindowDriver {
  std::function<void()> show;
  std::function<void()> open;
  std::function<void()> close;
  std::function<TComKalmir&()> kalmir;
};

inline PollingWindowDriver WeightWindowDriver() {
  return {[] { Form1->SpeedButton1Click(); },
          [] { QTest::mouseClick(FirstWin->Button1, Qt::LeftButton); },
          [] { QTest::mouseClick(FirstWin->Button2, Qt::LeftButton); },
          []() -> TComKalmir& { return FirstWin->ComKalmir1; }};
}

inline PollingWindowDriver DInOutWindowDriver() {
  return {[] { Form1->SpeedButton2Click(); },
          [] { QTest::mouseClick(DInOutTest->BitBtn1, Qt::LeftButton); },
          [] { QTest::mouseClick(DInOutTest->BitBtn2, Qt::LeftButton); },
          []() -> TComKalmir& { return DInOutTest->ComKalmir1; }};
}

}  // namespace testsupport

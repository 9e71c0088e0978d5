#pragma once
// For tests of the program's windows and settings: each test runs in a fresh temporary working
// directory (where "Param.dat" lives), and every message box is recorded instead of shown.

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <vector>

#include "forms/qt/Dialogs.h"

namespace testsupport {

class WorkingDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    previous_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    dialogs::SetObserver([this](const dialogs::Shown& box) { boxes_.push_back(box); });
  }
  void TearDown() override {
    dialogs::SetObserver({});
    QDir::setCurrent(previous_);
  }

  std::vector<dialogs::Shown> boxes_;

 private:
  QTemporaryDir dir_;
  QString previous_;
};

}  // namespace testsupport

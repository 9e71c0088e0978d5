#pragma once
// Shared by the application-shell tests: each test runs in a fresh temporary working directory
// (where "Param.dat" lives) and sees the message boxes that would have been shown.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "forms/qt/Dialogs.h"

class ShellTest : public ::testing::Test {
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

  static QString ParamPath() { return QDir::current().filePath(QStringLiteral("Param.dat")); }

  static QByteArray FileBytes() {
    QFile f(ParamPath());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
  }

  static void WriteFile(const QByteArray& bytes) {
    QFile f(ParamPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }

  static QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values) b.append(static_cast<char>(v));
    return b;
  }

  std::vector<dialogs::Shown> boxes_;

 private:
  QTemporaryDir dir_;
  QString previous_;
};

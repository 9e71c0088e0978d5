#pragma once
// Shared by the application-shell tests: each test runs in a fresh temporary working directory
// (where "Param.dat" lives) and sees the message boxes that would have been shown.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <vector>

#include "forms/qt/Dialogs.h"
#include "tests/support/WorkingDirFixture.h"

class ShellTest : public testsupport::WorkingDirTest {
 protected:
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
};

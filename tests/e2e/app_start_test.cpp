// The built program started as a user starts it, with a simulated terminal on COM 2: in an empty
// working folder it creates "Param.dat" with the default settings, keeps running, and ends
// cleanly on SIGTERM.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>

#include "tests/support/WaitFor.h"
#include "tools/kalmir-sim/KalmirSim.h"

namespace {

using namespace std::chrono_literals;

// Whether the process has its own handler for SIGTERM yet (bit 15 of SigCgt in its status).
bool CatchesSigterm(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("SigCgt:")) {
      bool ok = false;
      const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
      return ok && (mask & (1ull << (SIGTERM - 1))) != 0;
    }
  }
  return false;
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class AppStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    kalmir::SimOptions options;
    options.net = 0;  // the network number of a new "Param.dat"
    sim_ = std::make_unique<kalmir::KalmirSim>(options);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QUILLET_COM2"), QString::fromStdString(sim_->SlavePath()));
    program_.setProcessEnvironment(env);
    program_.setWorkingDirectory(dir_.path());
    program_.setProgram(QStringLiteral(QUILLET_PROGRAM));
    program_.setProcessChannelMode(QProcess::ForwardedChannels);
  }
  void TearDown() override {
    if (program_.state() != QProcess::NotRunning) {
      program_.kill();
      program_.waitForFinished(10000);
    }
  }

  // Waits until the program is far enough in its start to end cleanly on SIGTERM.
  bool WaitUntilItCatchesSigterm() {
    return testsupport::WaitFor([&] { return CatchesSigterm(program_.processId()); }, 60s,
                                [&] { program_.waitForFinished(20); });
  }

  QString ParamPath() const { return dir_.filePath(QStringLiteral("Param.dat")); }

  // Waits until the program has written its settings file (it does so before its window shows).
  bool WaitForSettingsFile() {
    return testsupport::WaitFor([&] { return ReadAll(ParamPath()).size() == 5; }, 60s,
                                [&] { program_.waitForFinished(20); });
  }

  QTemporaryDir dir_;
  std::unique_ptr<kalmir::KalmirSim> sim_;
  QProcess program_;
};

TEST_F(AppStartTest, CreatesSettingsRunsAndEndsCleanlyOnSigterm) {
  program_.start();
  ASSERT_TRUE(program_.waitForStarted(30000)) << program_.errorString().toStdString();
  ASSERT_TRUE(WaitForSettingsFile());
  EXPECT_EQ(ReadAll(ParamPath()), QByteArray::fromHex("0800000100"));
  EXPECT_EQ(program_.state(), QProcess::Running) << "the program keeps running after start";
  ASSERT_TRUE(WaitUntilItCatchesSigterm());

  program_.terminate();  // SIGTERM
  ASSERT_TRUE(program_.waitForFinished(60000));
  EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program_.exitCode(), 0);
  EXPECT_EQ(ReadAll(ParamPath()), QByteArray::fromHex("0800000100")) << "ending stores nothing";
}

TEST_F(AppStartTest, KeepsTheSettingsItFinds) {
  {
    QFile f(ParamPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromHex("0C01020207"));
  }
  program_.start();
  ASSERT_TRUE(program_.waitForStarted(30000));
  ASSERT_TRUE(WaitUntilItCatchesSigterm());
  program_.terminate();
  ASSERT_TRUE(program_.waitForFinished(60000));
  EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program_.exitCode(), 0);
  EXPECT_EQ(ReadAll(ParamPath()), QByteArray::fromHex("0C01020207"));
}

// "--lang" for one run: a known code starts the program without a word, an unknown one is named
// on the standard error and the program starts all the same; neither is stored for the next run.
TEST_F(AppStartTest, LanguageForOneRunAndAnUnknownOne) {
  const struct {
    QStringList arguments;
    QByteArray error;  // the program's lines on the standard error
  } cases[] = {
      {{QStringLiteral("--lang"), QStringLiteral("en")}, {}},
      {{QStringLiteral("--lang=ru")}, {}},
      {{QStringLiteral("--lang"), QStringLiteral("de")},
       "quillet: unknown language \"de\" (--lang en or --lang ru)\n"},
  };
  program_.setProcessChannelMode(QProcess::SeparateChannels);
  const QString config =
      qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/quillet/quillet.conf");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
    program_.setArguments(c.arguments);
    program_.start();
    ASSERT_TRUE(program_.waitForStarted(30000)) << program_.errorString().toStdString();
    ASSERT_TRUE(WaitUntilItCatchesSigterm());
    EXPECT_EQ(program_.state(), QProcess::Running) << "the program keeps running after start";
    program_.terminate();
    ASSERT_TRUE(program_.waitForFinished(60000));
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program_.exitCode(), 0);
    // The program's own lines (Qt may add its warnings about the environment).
    QByteArray own;
    for (const QByteArray& line : program_.readAllStandardError().split('\n')) {
      if (line.startsWith("quillet")) own += line + '\n';
    }
    EXPECT_EQ(own, c.error);
    EXPECT_FALSE(ReadAll(config).contains("language"))
        << "stored: " << ReadAll(config).toStdString();
  }
}

// An empty settings file stops the start in an error box; a termination signal then still ends
// the program, with status 0, instead of leaving it running unseen.
TEST_F(AppStartTest, TerminationSignalEndsTheProgramWhileAStartUpBoxIsOpen) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    {
      QFile f(ParamPath());
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    program_.start();
    ASSERT_TRUE(program_.waitForStarted(30000));
    ASSERT_TRUE(WaitUntilItCatchesSigterm());
    ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), sig), 0);
    ASSERT_TRUE(program_.waitForFinished(30000)) << "the program goes on running";
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program_.exitCode(), 0);
    EXPECT_EQ(ReadAll(ParamPath()), QByteArray()) << "the damaged file is left as it is";
  }
}

}  // namespace

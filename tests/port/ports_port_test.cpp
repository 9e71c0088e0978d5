// Ports on real pseudo-terminals: "in use" names the program that holds the device, and a port
// whose device was lost takes the device that comes back at its path.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "comport/ComPort.h"
#include "comport/ReadThread.h"
#include "tests/support/FakeDeviceSource.h"
#include "tests/support/Pty.h"
#include "tests/support/TestMainThread.h"
#include "tests/support/WaitFor.h"

using namespace std::chrono_literals;

namespace {

class PortsOnPty : public ::testing::Test {
 protected:
  void TearDown() override {
    port.reset();
    for (const char* v : {"QUILLET_COM9", "QUILLET_COM10"}) unsetenv(v);
    ASSERT_TRUE(testsupport::WaitFor([] { return TReadThread::Running() == 0; }, 5s,
                                     [this] { main->Pump(1ms); }));
  }

  std::unique_ptr<TComPort> MakePort(int n) {
    auto p = std::make_unique<TComPort>();
    p->SetComNumber(n);
    p->SetMainThread(main);
    return p;
  }
  // The link moves to another device as a simulator's does: a new link renamed over the old.
  void PointLink(const std::string& target) {
    const std::string tmp = link + ".new";
    std::filesystem::remove(tmp);
    std::filesystem::create_symlink(target, tmp);
    std::filesystem::rename(tmp, link);
  }

  testsupport::PortsSandbox sandbox;  // no hardware, no user's file
  std::shared_ptr<testsupport::TestMainThread> main = std::make_shared<testsupport::TestMainThread>();
  std::unique_ptr<TComPort> port;
  const std::string link = sandbox.dir + "/com9";
};

}  // namespace

TEST_F(PortsOnPty, InUseNamesTheProgramThatHoldsTheDevice) {
  testsupport::Pty pty;
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Another program that has the device open for itself.
    ::close(done[1]);  // so that the parent's closing ends the read below
    ::prctl(PR_SET_NAME, "pty-holder");
    const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    char c = held ? '1' : '0';
    [[maybe_unused]] ssize_t n = ::write(ready[1], &c, 1);
    n = ::read(done[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');

  setenv("QUILLET_COM9", pty.SlavePath().c_str(), 1);
  port = MakePort(9);
  port->Open();
  EXPECT_FALSE(port->Connected());
  EXPECT_EQ(port->LastOpenErrorText(), "занят программой pty-holder (PID " + std::to_string(child) + ")");

  ::close(done[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  for (int fd : {ready[0], ready[1], done[0]}) ::close(fd);
  // Held by nobody now: it opens.
  port->Open();
  EXPECT_TRUE(port->Connected()) << port->LastOpenErrorText();
}

TEST_F(PortsOnPty, ALostDeviceIsReplacedByTheOneThatComesBackAtItsPath) {
  auto first = std::make_unique<testsupport::Pty>();
  PointLink(first->SlavePath());
  setenv("QUILLET_COM9", link.c_str(), 1);
  port = MakePort(9);
  std::vector<uint8_t> got;
  port->SetOnReadPacket([&](std::span<const uint8_t> b, int32_t size, uint32_t) {
    if (size > 0) got.push_back(b[0]);
  });
  port->ComProp().SetBaudRate(TBaudRate::br9600);
  port->Open();
  ASSERT_TRUE(port->Connected());
  first->ReleaseSlave();
  port->SetReadActive(true);
  EXPECT_TRUE(port->Reconnect());  // not lost: nothing to do

  // The cable is pulled; the link stays, pointing at the dead line.
  first->CloseMaster();
  ASSERT_TRUE(testsupport::WaitFor([&] { return port->DeviceLost(); }, 5s, [&] { main->Pump(1ms); }));
  EXPECT_FALSE(port->Reconnect());
  EXPECT_TRUE(port->Connected());

  // A new line comes, the link follows it: the port takes it, released as it was.
  testsupport::Pty second;
  PointLink(second.SlavePath());
  ASSERT_TRUE(port->Reconnect());
  EXPECT_FALSE(port->DeviceLost());
  EXPECT_TRUE(port->ReadActive());
  second.ReleaseSlave();
  second.Write({0x41, 0x42});
  ASSERT_TRUE(testsupport::WaitFor([&] { return got.size() == 2; }, 5s, [&] { main->Pump(1ms); }));
  EXPECT_EQ(got, (std::vector<uint8_t>{0x41, 0x42}));
  EXPECT_TRUE(port->WriteBuffer("x", 1));
  EXPECT_EQ(second.Read(1, 2s), (std::vector<uint8_t>{'x'}));
}

TEST_F(PortsOnPty, APseudoTerminalNamedDirectlyIsNotTakenAgain) {
  // Its number is soon another terminal's: a port on /dev/pts/N itself does not reconnect.
  testsupport::Pty pty;
  setenv("QUILLET_COM10", pty.SlavePath().c_str(), 1);
  port = MakePort(10);
  port->Open();
  ASSERT_TRUE(port->Connected());
  pty.ReleaseSlave();
  port->SetReadActive(true);
  pty.CloseMaster();
  ASSERT_TRUE(testsupport::WaitFor([&] { return port->DeviceLost(); }, 5s, [&] { main->Pump(1ms); }));
  // Whatever terminal has that number now (or soon), it is not the lost one.
  std::vector<std::unique_ptr<testsupport::Pty>> others;
  for (int i = 0; i < 4; ++i) others.push_back(std::make_unique<testsupport::Pty>());
  EXPECT_FALSE(port->Reconnect());
  EXPECT_TRUE(port->DeviceLost());
}

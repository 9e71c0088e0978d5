// Ports on real pseudo-terminals: "in use" names the program that holds the device (on this
// system's /proc, and on a /proc of our own for the cases a test cannot stage), and a port whose
// device was lost takes the device that comes back at its path.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "comport/ComPort.h"
#include "comport/ReadThread.h"
#include "comport/ports/DeviceHolder.h"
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
  EXPECT_EQ(port->LastOpenReason().code, TOpenReason::TCode::HeldBy);
  EXPECT_EQ(port->LastOpenReason().holders,
            (std::vector<deviceholder::Holder>{{child, "pty-holder"}}));

  ::close(done[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  for (int fd : {ready[0], ready[1], done[0]}) ::close(fd);
  // Held by nobody now: it opens.
  port->Open();
  EXPECT_TRUE(port->Connected()) << port->LastOpenError();
}

TEST_F(PortsOnPty, InUseNamesTheLockHolderNotAProcessThatOnlySharesItsDescriptor) {
  // One program opens the device and starts another that takes the lock on the same open
  // descriptor: both have it open, the second holds it.
  testsupport::Pty pty;
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    ::close(done[1]);  // so that the test's closing ends the reads below
    ::prctl(PR_SET_NAME, "pty-parent");
    const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    const pid_t holder = ::fork();
    if (holder == 0) {
      ::prctl(PR_SET_NAME, "pty-holder");
      const pid_t me = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? ::getpid() : 0;
      [[maybe_unused]] ssize_t n = ::write(ready[1], &me, sizeof me);
      char c;
      n = ::read(done[0], &c, 1);
      ::_exit(0);
    }
    char c;
    [[maybe_unused]] ssize_t n = ::read(done[0], &c, 1);
    ::waitpid(holder, nullptr, 0);
    ::_exit(0);
  }
  pid_t holder = 0;
  ASSERT_EQ(::read(ready[0], &holder, sizeof holder), static_cast<ssize_t>(sizeof holder));
  ASSERT_NE(holder, 0);

  setenv("QUILLET_COM9", pty.SlavePath().c_str(), 1);
  port = MakePort(9);
  port->Open();
  EXPECT_FALSE(port->Connected());
  EXPECT_EQ(port->LastOpenReason().code, TOpenReason::TCode::HeldBy);
  EXPECT_EQ(port->LastOpenReason().holders,
            (std::vector<deviceholder::Holder>{{holder, "pty-holder"}}));

  ::close(done[1]);
  ::waitpid(parent, nullptr, 0);
  for (int fd : {ready[0], ready[1], done[0]}) ::close(fd);
}

namespace {

// A /proc of our own: processes with their names and descriptors, and the lock table.
class FakeProc {
 public:
  explicit FakeProc(const std::string& root) : root_(root) {}
  void Process(int pid, const std::string& comm, const std::vector<std::string>& fds) {
    const std::filesystem::path dir = root_ / std::to_string(pid);
    std::filesystem::create_directories(dir / "fd");
    std::ofstream(dir / "comm", std::ios::binary) << comm << "\n";
    int n = 0;
    for (const std::string& target : fds) {
      std::filesystem::create_symlink(target, dir / "fd" / std::to_string(n++));
    }
  }
  void Locks(const std::string& text) { std::ofstream(root_ / "locks") << text; }

 private:
  std::filesystem::path root_;
};

}  // namespace

TEST_F(PortsOnPty, TheHolderIsTheLocksOwnerElseEveryProcessThatHasItOpen) {
  testsupport::Pty pty;
  const std::string dev = pty.SlavePath();
  struct stat st {};
  ASSERT_EQ(::stat(dev.c_str(), &st), 0);
  const auto lock = [&](int pid, ino_t ino, const char* how = "") {
    char line[160];
    std::snprintf(line, sizeof line, "1: %sFLOCK  ADVISORY  WRITE %d %02x:%02x:%lu 0 EOF\n", how,
                  pid, ::major(st.st_dev), ::minor(st.st_dev), static_cast<unsigned long>(ino));
    return std::string(line);
  };
  const std::string alias = sandbox.dir + "/alias";
  std::filesystem::create_symlink(dev, alias);
  const std::string self = std::to_string(::getpid());

  struct Case {
    const char* name;
    std::function<void(FakeProc&)> make;
    std::vector<deviceholder::Holder> holders;
  };
  const Case cases[] = {
      {"the lock's owner, not the process that opened it first",
       [&](FakeProc& p) {
         p.Process(100, "parent", {"/dev/null", dev});
         p.Process(200, "holder", {dev});
         p.Locks(lock(200, st.st_ino));
       },
       {{200, "holder"}}},
      {"a process waiting for the lock is not its owner",
       [&](FakeProc& p) {
         p.Process(100, "waiter", {dev});
         p.Process(200, "holder", {dev});
         p.Locks(lock(200, st.st_ino) + lock(100, st.st_ino, "-> "));
       },
       {{200, "holder"}}},
      {"no lock on it: every process that has it open",
       [&](FakeProc& p) {
         p.Process(100, "ModemManager", {dev});
         p.Process(200, "minicom", {"/dev/tty", dev});
         p.Locks(lock(300, st.st_ino + 1));
       },
       {{100, "ModemManager"}, {200, "minicom"}}},
      {"the lock's owner is gone, the descriptor lives on in others",
       [&](FakeProc& p) {
         p.Process(100, "shell", {dev});
         p.Process(300, "other", {"/dev/null"});
         p.Locks(lock(300, st.st_ino) + lock(400, st.st_ino));
       },
       {{100, "shell"}}},
      {"many: every one, by pid",
       [&](FakeProc& p) {
         for (int pid = 101; pid <= 105; ++pid) p.Process(pid, "p" + std::to_string(pid), {dev});
       },
       {{101, "p101"}, {102, "p102"}, {103, "p103"}, {104, "p104"}, {105, "p105"}}},
      {"this process is never named",
       [&](FakeProc& p) { p.Process(::getpid(), "self", {dev}); },
       {}},
      // A descriptor's link is read as text; what it points at is never looked at, as that may
      // hang on a file system that does not answer.
      {"the links are read, never followed",
       [&](FakeProc& p) { p.Process(100, "elsewhere", {alias}); },
       {}},
      {"a name cut inside a letter loses that letter; bytes that are not UTF-8 are replaced",
       [&](FakeProc& p) {
         p.Process(100, "весовщи\xd0", {dev});
         p.Process(200, "a\xff\xc0z", {dev});
       },
       {{100, "весовщи"}, {200, "a\uFFFD\uFFFDz"}}},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = sandbox.dir + "/proc" + std::to_string(++i);
    std::filesystem::create_directories(root + "/self");
    FakeProc proc(root);
    proc.Locks("");
    c.make(proc);
    EXPECT_EQ(deviceholder::FindHolders(dev, root), c.holders);
  }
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

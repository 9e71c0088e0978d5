// The port and its receive thread on real pseudo-terminals: the master is the far end of the
// cable, the slave is the port's device (COM7 and COM8 through QUILLET_COM7/8).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "comport/ComPort.h"
#include "comport/ReadThread.h"
#include "comport/platform/LineSettings.h"
#include "tests/support/CountingDevice.h"
#include "tests/support/Pty.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMainThread.h"
#include "tests/support/WaitFor.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Delivery {
  int32_t size;
  uint8_t first;   // Buffer[0]
  uint32_t err;
  size_t bufferSize;
  bool operator==(const Delivery&) const = default;
};

std::vector<uint8_t> Range(uint8_t from, uint8_t count) {
  std::vector<uint8_t> v;
  for (uint8_t i = 0; i < count; ++i) v.push_back(static_cast<uint8_t>(from + i));
  return v;
}

// Counts the hand-overs that have completed, so a test knows a batch was handled in full.
class CountingMainThread : public testsupport::TestMainThread {
 public:
  bool RunAndWait(const std::function<void()>& job) override {
    const bool ran = TestMainThread::RunAndWait(job);
    done.fetch_add(1);
    return ran;
  }
  std::atomic<int> done{0};
};

class PtyPort : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QUILLET_COM7", pty.SlavePath().c_str(), 1);
    port = MakePort(7);
    Record(*port);
  }
  void TearDown() override {
    port.reset();
    unsetenv("QUILLET_COM7");
    unsetenv("QUILLET_COM8");
    EXPECT_TRUE(testsupport::WaitFor([] { return TReadThread::Running() == 0; }, 5s, Pumping()));
  }

  std::unique_ptr<TComPort> MakePort(int32_t number) {
    auto p = std::make_unique<TComPort>();
    p->SetMainThread(mainThread);
    p->SetComNumber(number);
    p->ComProp().SetBaudRate(TBaudRate::br19200);
    p->ComProp().SetByteSize(TByteSize::bs8);
    return p;
  }

  // Every delivery lands in `got`; `also` runs inside the handler after recording.
  void Record(TComPort& p) {
    p.SetOnReadPacket([this](std::span<const uint8_t> buf, int32_t size, uint32_t err) {
      got.push_back({size, buf[0], err, buf.size()});
      if (also) also(got.back());
    });
  }

  std::function<void()> Pumping() {
    return [this] { mainThread->Pump(1ms); };
  }
  bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds d = 5s) {
    return mainThread->PumpUntil(pred, d);
  }

  // Opens held and waits until `bytes` have reached the port's input queue.
  void QueueWhileHeld(const std::vector<uint8_t>& bytes) {
    ASSERT_FALSE(port->ReadActive());
    pty.Write(bytes);
    uint32_t code = 0;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return port->GetState(code).cbInQue == bytes.size(); }, 5s));
  }

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> v;
    for (const Delivery& d : got) {
      if (d.size > 0) v.push_back(d.first);
    }
    return v;
  }
  size_t ClearEvents() const {
    size_t n = 0;
    for (const Delivery& d : got) n += d.size == 0;
    return n;
  }

  testsupport::Pty pty;
  std::shared_ptr<CountingMainThread> mainThread = std::make_shared<CountingMainThread>();
  std::unique_ptr<TComPort> port;
  std::vector<Delivery> got;
  std::function<void(const Delivery&)> also;
};

}  // namespace

TEST_F(PtyPort, BytesArriveInOrderOneAtATime) {
  port->Open();
  ASSERT_TRUE(port->Connected()) << port->LastOpenError();
  EXPECT_FALSE(port->ReadActive());
  port->SetReadActive(true);
  std::vector<uint8_t> sent;
  for (int chunk = 0; chunk < 5; ++chunk) {
    const auto part = Range(static_cast<uint8_t>(chunk * 60), 60);
    pty.Write(part);
    sent.insert(sent.end(), part.begin(), part.end());
  }
  ASSERT_TRUE(PumpUntil([&] { return got.size() >= sent.size(); }));
  EXPECT_EQ(Bytes(), sent);
  for (const Delivery& d : got) {
    EXPECT_EQ(d.size, 1);
    EXPECT_EQ(d.err, 0u);  // a pty has no error counters
    EXPECT_EQ(d.bufferSize, 255u);
  }
}

TEST_F(PtyPort, ClearEventOncePerArmingAfterAQuietWait) {
  constexpr uint32_t kQuiet = 120;
  port->SetTimeReceiveByte(kQuiet);
  port->Open();
  ASSERT_TRUE(port->Connected());
  port->SetReadActive(true);

  // Not armed: time-outs deliver nothing.
  mainThread->PumpFor(3 * 1ms * kQuiet);
  EXPECT_TRUE(got.empty());

  // Armed after an answer: one clear event, no earlier than the quiet time after the last byte.
  // (Armed before the bytes came, the wait already under way could run out first: arming does
  // not restart it.)
  Clock::time_point lastByte{};
  also = [&](const Delivery& d) {
    if (d.size == 1) lastByte = Clock::now();
  };
  pty.Write({0x41, 0x42});
  ASSERT_TRUE(PumpUntil([&] { return got.size() == 2; }));
  port->SetPutClearEvents(true);
  ASSERT_TRUE(PumpUntil([&] { return ClearEvents() == 1; }));
  EXPECT_GE(Clock::now() - lastByte, std::chrono::milliseconds(kQuiet));
  EXPECT_FALSE(port->PutClearEvents());
  mainThread->PumpFor(3 * 1ms * kQuiet);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2], (Delivery{0, 0x42, 0, 255}));  // Buffer[0] keeps the last byte stored

  // Armed again, then disarmed by its user before the time-out: nothing.
  port->SetPutClearEvents(true);
  port->SetPutClearEvents(false);
  mainThread->PumpFor(3 * 1ms * kQuiet);
  EXPECT_EQ(got.size(), 3u);

  // Never while held; after the release it comes.
  port->SetReadActive(false);
  port->SetPutClearEvents(true);
  mainThread->PumpFor(3 * 1ms * kQuiet);
  EXPECT_EQ(got.size(), 3u);
  port->SetReadActive(true);
  ASSERT_TRUE(PumpUntil([&] { return ClearEvents() == 2; }));

  // TimeReceiveByte 0: an armed clear event comes at the next pass.
  port->SetTimeReceiveByte(0);
  port->SetPutClearEvents(true);
  ASSERT_TRUE(PumpUntil([&] { return ClearEvents() == 3; }));
}

TEST_F(PtyPort, TheQuietWaitStartsAfreshAfterARelease) {
  constexpr auto kQuiet = 300ms;
  port->SetTimeReceiveByte(static_cast<uint32_t>(kQuiet.count()));
  port->Open();
  ASSERT_TRUE(port->Connected());
  port->SetPutClearEvents(true);
  port->SetReadActive(true);
  mainThread->PumpFor(kQuiet * 2 / 3);  // inside the first wait
  port->SetReadActive(false);
  port->SetReadActive(true);
  const auto released = Clock::now();
  ASSERT_TRUE(PumpUntil([&] { return ClearEvents() == 1; }));
  EXPECT_GE(Clock::now() - released, kQuiet);
}

TEST_F(PtyPort, HoldFromInsideAHandlerStopsEveryDeliveryUntilTheRelease) {
  port->SetTimeReceiveByte(50);
  port->Open();
  ASSERT_TRUE(port->Connected());
  port->SetPutClearEvents(true);
  also = [&](const Delivery& d) {
    if (d.size == 1 && d.first == 3) port->SetReadActive(false);
  };
  port->SetReadActive(true);
  pty.Write(Range(0, 10));
  ASSERT_TRUE(PumpUntil([&] { return got.size() == 4; }));
  mainThread->PumpFor(300ms);
  EXPECT_EQ(Bytes(), Range(0, 4));
  EXPECT_EQ(ClearEvents(), 0u);
  EXPECT_FALSE(port->ReadActive());

  // Bytes that come during the hold are delivered after the release too, in order.
  pty.Write(Range(10, 5));
  also = nullptr;
  port->SetReadActive(true);
  ASSERT_TRUE(PumpUntil([&] { return ClearEvents() == 1; }));
  EXPECT_EQ(Bytes(), Range(0, 15));
  EXPECT_EQ(got.back().size, 0);
}

TEST_F(PtyPort, CloseFromInsideAHandlerEndsDeliveriesAndTheThread) {
  port->SetTimeReceiveByte(50);
  port->Open();
  ASSERT_TRUE(port->Connected());
  port->SetPutClearEvents(true);
  also = [&](const Delivery& d) {
    if (d.first == 2) port->Close();
  };
  port->SetReadActive(true);
  pty.Write(Range(0, 10));
  ASSERT_TRUE(PumpUntil([&] { return got.size() == 3; }));
  EXPECT_FALSE(port->Connected());
  EXPECT_FALSE(port->ReadActive());
  EXPECT_TRUE(testsupport::WaitFor([] { return TReadThread::Running() == 0; }, 5s, Pumping()));
  mainThread->PumpFor(200ms);
  EXPECT_EQ(Bytes(), Range(0, 3));
  EXPECT_EQ(ClearEvents(), 0u);

  // Opened again at once (the request window does so on its next click), it receives.
  also = nullptr;
  port->Open();
  ASSERT_TRUE(port->Connected()) << port->LastOpenError();
  port->SetReadActive(true);
  pty.Write({0x55});
  ASSERT_TRUE(PumpUntil([&] { return got.size() == 4; }));
  EXPECT_EQ(got.back().first, 0x55);
}

TEST_F(PtyPort, WriteBufferDiscardsBytesNotYetDelivered) {
  port->Open();
  ASSERT_TRUE(port->Connected());

  // Waiting in the driver while held.
  QueueWhileHeld({1, 2, 3});
  const std::vector<uint8_t> request = {0xFF, 0x01, 0xC3, 0x5A, 0xFF, 0xFF};
  ASSERT_TRUE(port->WriteBuffer(request.data(), static_cast<uint16_t>(request.size())));
  EXPECT_EQ(pty.Read(request.size(), 5s), request);
  port->SetReadActive(true);
  pty.Write({0x10});
  ASSERT_TRUE(PumpUntil([&] { return got.size() == 1; }));
  EXPECT_EQ(Bytes(), std::vector<uint8_t>{0x10});

  // Already read in the same batch: a write from the handler drops the rest of it.
  also = [&](const Delivery& d) {
    if (d.first == 0x22) port->WriteBuffer(request.data(), static_cast<uint16_t>(request.size()));
  };
  pty.Write({0x20, 0x21, 0x22, 0x23, 0x24, 0x25});
  ASSERT_TRUE(PumpUntil([&] { return got.size() == 4; }));
  pty.Write({0x30});
  ASSERT_TRUE(PumpUntil([&] { return got.size() >= 5; }));
  EXPECT_EQ(Bytes(), (std::vector<uint8_t>{0x10, 0x20, 0x21, 0x22, 0x30}));
}

TEST_F(PtyPort, NoHandlerBytesCollectInTheBuffer) {
  struct Case {
    uint32_t inBufSize;
    uint8_t withoutHandler;      // bytes received while no handler is assigned
    bool clearEvent;             // then a clear event, still without a handler
    int32_t nextSize;            // Size of the delivery of the next byte
    std::vector<uint8_t> start;  // Buffer[0..] at that delivery
  };
  const Case cases[] = {
      {255, 5, false, 6, {0, 1, 2, 3, 4, 100}},
      {4, 6, false, 3, {4, 5, 100, 3}},  // wrapped at 4: later bytes overwrite from the start
      {4, 3, false, 0, {0, 1, 2, 100}},  // the fourth byte wraps the count before the delivery
      {1, 0, false, 0, {100}},           // InBufSize 1: every byte comes with Size 0
      {255, 5, true, 1, {100, 1, 2, 3, 4}},  // the clear event set the count to 0
  };
  port->SetTimeReceiveByte(30);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.inBufSize << "/" << int(c.withoutHandler) << "/" << c.clearEvent);
    port->SetInBufSize(c.inBufSize);
    port->SetOnReadPacket(nullptr);
    port->Open();
    ASSERT_TRUE(port->Connected());
    if (c.withoutHandler > 0) {
      QueueWhileHeld(Range(0, c.withoutHandler));
      const int before = mainThread->done.load();
      port->SetReadActive(true);  // all of them are read in one batch
      ASSERT_TRUE(PumpUntil([&] { return mainThread->done.load() == before + 1; }))
          << mainThread->done.load() - before;
    } else {
      port->SetReadActive(true);
    }
    if (c.clearEvent) {
      port->SetPutClearEvents(true);
      ASSERT_TRUE(PumpUntil([&] { return !port->PutClearEvents(); }));
    }

    std::vector<uint8_t> buffer;
    int32_t size = -1;
    port->SetOnReadPacket([&](std::span<const uint8_t> buf, int32_t s, uint32_t) {
      buffer.assign(buf.begin(), buf.end());
      size = s;
    });
    pty.Write({100});
    ASSERT_TRUE(PumpUntil([&] { return size >= 0; }));
    EXPECT_EQ(size, c.nextSize);
    ASSERT_EQ(buffer.size(), c.inBufSize);
    EXPECT_TRUE(std::equal(c.start.begin(), c.start.end(), buffer.begin()));
    port->Close();
    // Its hand-overs are all counted once the thread has ended.
    ASSERT_TRUE(testsupport::WaitFor([] { return TReadThread::Running() == 0; }, 5s, Pumping()));
  }
}

TEST_F(PtyPort, SecondPortOnTheSameDeviceDoesNotOpen) {
  port->Open();
  ASSERT_TRUE(port->Connected());
  auto other = MakePort(7);
  other->Open();  // also refused for root, whom TIOCEXCL does not stop
  EXPECT_FALSE(other->Connected());
  EXPECT_EQ(other->LastOpenReason().code, TOpenReason::TCode::InUse);

  // The tty's exclusive flag is set while open and cleared by Close at once, so that a user
  // whom TIOCEXCL does stop can open it again even while the tty stays open elsewhere.
  const int probe = ::open(pty.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  int exclusive = 0;
  ASSERT_EQ(::ioctl(probe, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);

  // Free again right after Close, even while the old thread may still be ending.
  port->Close();
  ASSERT_EQ(::ioctl(probe, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  ::close(probe);
  other->Open();
  EXPECT_TRUE(other->Connected()) << other->LastOpenError();
  other.reset();  // destroying closes too
  port->Open();
  EXPECT_TRUE(port->Connected()) << port->LastOpenError();
}

TEST_F(PtyPort, OpenFailuresSayWhy) {
  struct Case {
    std::string path;
    TOpenReason::TCode reason;
  };
  const testsupport::TempDir dir("quillet-not-a-tty");
  ASSERT_FALSE(dir.path.empty());
  const std::string file = dir.path + "/plain-file";
  { FILE* f = std::fopen(file.c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
  const Case cases[] = {{"/dev/quillet-no-such-port", TOpenReason::TCode::NoDevice},
                        {file, TOpenReason::TCode::NotSerial}};
  for (const Case& c : cases) {
    setenv("QUILLET_COM8", c.path.c_str(), 1);
    auto p = MakePort(8);
    p->Open();
    EXPECT_FALSE(p->Connected()) << c.path;
    EXPECT_FALSE(p->ReadActive());
    EXPECT_EQ(p->LastOpenReason().code, c.reason) << c.path;
    p->Close();
  }
  EXPECT_TRUE(testsupport::WaitFor([] { return TReadThread::Running() == 0; }, 5s, Pumping()));
}

TEST_F(PtyPort, WhatIsNoTerminalIsNoSerialDevice) {
  // Whatever exists but is no terminal is "not a serial device"; only a path that leads nowhere
  // is "no such device". (A FIFO must not be opened at all: without a writer it could block.)
  std::string dirTemplate = std::string(::testing::TempDir()) + "quillet-paths-XXXXXX";
  ASSERT_NE(::mkdtemp(dirTemplate.data()), nullptr);
  const std::string dir = dirTemplate;
  const std::string socketPath = dir + "/socket";
  const std::string fifoPath = dir + "/fifo";
  const std::string filePath = dir + "/file";
  const std::string subdirPath = dir + "/folder";

  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::mkfifo(fifoPath.c_str(), 0600), 0);
  {
    std::ofstream file(filePath);
    file << "COM";
  }
  ASSERT_EQ(::mkdir(subdirPath.c_str(), 0700), 0);
  testsupport::Pty second;

  struct Case {
    const char* what;
    std::string path;
    int error;
    TOpenReason::TCode reason;
  };
  using TCode = TOpenReason::TCode;
  const Case cases[] = {
      {"UNIX socket", socketPath, ENOTTY, TCode::NotSerial},
      {"FIFO", fifoPath, ENOTTY, TCode::NotSerial},
      {"regular file", filePath, ENOTTY, TCode::NotSerial},
      {"folder", subdirPath, ENOTTY, TCode::NotSerial},
      {"character device that is no terminal", "/dev/null", ENOTTY, TCode::NotSerial},
      {"missing path", dir + "/missing", ENOENT, TCode::NoDevice},
      {"path through a regular file", filePath + "/tty", ENOTDIR, TCode::NoDevice},
      {"pseudo-terminal", second.SlavePath(), 0, TCode::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.what << ": " << c.path);
    setenv("QUILLET_COM8", c.path.c_str(), 1);
    auto p = MakePort(8);
    p->Open();
    EXPECT_EQ(p->Connected(), c.error == 0);
    EXPECT_EQ(p->LastOpenError(), c.error);
    EXPECT_EQ(p->LastOpenReason().code, c.reason);
  }
  EXPECT_TRUE(testsupport::WaitFor([] { return TReadThread::Running() == 0; }, 5s, Pumping()));

  ::close(sock);
  for (const std::string& path : {socketPath, fifoPath, filePath}) ::unlink(path.c_str());
  ::rmdir(subdirPath.c_str());
  ::rmdir(dir.c_str());
}

TEST_F(PtyPort, SwitchingComNumber) {
  testsupport::Pty second;
  setenv("QUILLET_COM8", second.SlavePath().c_str(), 1);
  port->Open();
  ASSERT_TRUE(port->Connected());
  port->SetReadActive(true);

  port->SetComNumber(7);  // the same number: nothing happens
  EXPECT_TRUE(port->ReadActive());
  EXPECT_EQ(TReadThread::Running(), 1);

  port->SetComNumber(8);  // reopened on the new device, held
  ASSERT_TRUE(port->Connected());
  EXPECT_FALSE(port->ReadActive());
  auto onSeven = MakePort(7);  // the old device is free
  onSeven->Open();
  EXPECT_TRUE(onSeven->Connected()) << onSeven->LastOpenError();
  onSeven.reset();

  port->SetReadActive(true);
  second.Write({0x38});
  ASSERT_TRUE(PumpUntil([&] { return got.size() == 1; }));
  EXPECT_EQ(got[0].first, 0x38);

  port->Close();
  port->SetComNumber(7);  // closed: only the number changes
  EXPECT_FALSE(port->Connected());
  EXPECT_EQ(port->ComNumber(), 7);
}

TEST_F(PtyPort, RatesReachTheDevice) {
  const int probe = ::open(pty.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  const struct {
    TBaudRate ordinal;
    uint32_t rate;
  } cases[] = {{TBaudRate::br110, 110},
               {TBaudRate::br14400, 14400},
               {TBaudRate::br56000, 56000},
               {TBaudRate::br115200, 115200}};
  for (const auto& c : cases) {
    port->ComProp().SetBaudRate(c.ordinal);
    port->Open();
    ASSERT_TRUE(port->Connected());
    uint32_t rate = 0;
    ASSERT_TRUE(GetLineRate(probe, rate));
    EXPECT_EQ(rate, c.rate);
    port->Close();
  }
  // A damaged rate keeps the port closed, and the device keeps what it had.
  port->ComProp().SetBaudRate(static_cast<TBaudRate>(42));
  port->Open();
  EXPECT_FALSE(port->Connected());
  EXPECT_EQ(port->LastOpenReason().code, TOpenReason::TCode::InvalidSetting);
  EXPECT_EQ(port->LastOpenReason().setting, TOpenReason::TSetting::BaudRate);
  EXPECT_EQ(port->LastOpenReason().value, 42u);
  uint32_t rate = 0;
  ASSERT_TRUE(GetLineRate(probe, rate));
  EXPECT_EQ(rate, 115200u);
  ::close(probe);
}

TEST_F(PtyPort, LostDeviceNeitherSpinsNorSilencesTheClearEvent) {
  // The real device, its waits and reads counted.
  const auto calls = std::make_shared<testsupport::DeviceCalls>();
  TComPort::SetDeviceFactory(testsupport::CountingFactory(calls));
  struct Restore {
    ~Restore() { TComPort::SetDeviceFactory({}); }
  } restore;
  constexpr int kTimeoutMs = 200;
  port->SetTimeReceiveByte(kTimeoutMs);
  port->Open();
  ASSERT_TRUE(port->Connected());
  port->SetReadActive(true);
  pty.Write({7});
  ASSERT_TRUE(PumpUntil([&] { return got.size() == 1; }));

  port->SetPutClearEvents(true);
  pty.CloseMaster();  // the cable is pulled
  const uint64_t calls0 = calls->Total();
  const auto t0 = Clock::now();
  mainThread->PumpFor(1500ms);
  // The loss is noticed with a wait and a read or two; from then on one wait per time-out. (A
  // loop retrying the hung-up descriptor makes thousands of calls in this time.)
  const auto timeouts = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0) /
                        std::chrono::milliseconds(kTimeoutMs);
  EXPECT_LE(calls->Total() - calls0, static_cast<uint64_t>(timeouts) + 6)
      << calls->waits << " waits, " << calls->reads << " reads";
  EXPECT_EQ(ClearEvents(), 1u);  // the armed clear event still came

  const uint8_t b = 0x55;
  EXPECT_FALSE(port->WriteBuffer(&b, 1));
  EXPECT_TRUE(port->Connected());  // open until its owner closes it
  port->SetPutClearEvents(true);
  ASSERT_TRUE(PumpUntil([&] { return ClearEvents() == 2; }));
}

TEST_F(PtyPort, AHandlerMayReplaceItself) {
  port->Open();
  ASSERT_TRUE(port->Connected());
  std::vector<uint8_t> seen;
  const std::string big(200, 'x');  // a capture too large to live inside the function object
  port->SetOnReadPacket([&, big](std::span<const uint8_t> buf, int32_t, uint32_t) {
    port->SetOnReadPacket([&](std::span<const uint8_t> b2, int32_t, uint32_t) {
      seen.push_back(b2[0]);
    });
    seen.push_back(static_cast<uint8_t>(buf[0] + big.size() - 200));
  });
  port->SetReadActive(true);
  pty.Write({1, 2, 3});
  ASSERT_TRUE(PumpUntil([&] { return seen.size() == 3; }));
  EXPECT_EQ(seen, (std::vector<uint8_t>{1, 2, 3}));
}

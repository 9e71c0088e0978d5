// The port under the program's own event loop, which watches the device and delivers its bytes
// itself: what a handler may do there that a pumped main thread never lets it (run an event
// loop of its own, close and destroy the port from inside the notifier's call).

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comport/ComPort.h"
#include "comport/ReadThread.h"
#include "forms/qt/QtMainThread.h"
#include "tests/support/Pty.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWaitMs = 5000;

std::vector<uint8_t> Range(uint8_t from, uint8_t count) {
  std::vector<uint8_t> v;
  for (uint8_t i = 0; i < count; ++i) v.push_back(static_cast<uint8_t>(from + i));
  return v;
}

class QtPort : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QUILLET_COM9", pty.SlavePath().c_str(), 1);
    port = std::make_unique<TComPort>();
    port->SetComNumber(9);
  }
  void TearDown() override {
    port.reset();
    unsetenv("QUILLET_COM9");
    ASSERT_TRUE(QTest::qWaitFor([] { return TReadThread::Running() == 0; }, kWaitMs));
  }

  testsupport::Pty pty;
  std::unique_ptr<TComPort> port;
};

TEST_F(QtPort, AnEventLoopInsideAHandlerGetsNoDeliveryOfItsPort) {
  constexpr uint32_t kQuiet = 40;
  port->SetTimeReceiveByte(kQuiet);
  std::vector<int32_t> sizes;  // -1 for a clear event
  std::vector<uint8_t> bytes;
  int depth = 0;
  int nested = 0;  // deliveries that came while a handler was running
  Clock::time_point lastByte{};
  Clock::time_point clearAt{};
  port->SetOnReadPacket([&](std::span<const uint8_t> buf, int32_t size, uint32_t) {
    if (depth > 0) ++nested;
    ++depth;
    if (size > 0) {
      bytes.push_back(buf[0]);
      lastByte = Clock::now();
    } else {
      clearAt = Clock::now();
    }
    sizes.push_back(size);
    if (size > 0 && buf[0] == 0) {
      // As a message box would: its own loop, for several quiet times, while more bytes come
      // and the clear event is armed.
      port->SetPutClearEvents(true);
      pty.Write(Range(1, 9));
      QEventLoop loop;
      QTimer::singleShot(std::chrono::milliseconds(5 * kQuiet), &loop, &QEventLoop::quit);
      loop.exec();
    }
    --depth;
  });
  port->Open();
  ASSERT_TRUE(port->Connected());
  pty.ReleaseSlave();
  port->SetReadActive(true);
  pty.Write({0});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sizes.empty() && sizes.back() == 0; }, kWaitMs));
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(bytes, Range(0, 10));
  ASSERT_EQ(sizes.size(), 11u);
  EXPECT_EQ(sizes.back(), 0);  // the clear event last, after a quiet time behind the last byte
  EXPECT_GE(clearAt - lastByte, std::chrono::milliseconds(kQuiet));
}

TEST_F(QtPort, AHandlerMayCloseAndDestroyItsPortAndAnotherOpensTheDevice) {
  // Closing from inside the watch's own call, on every kind of delivery, then the same device
  // opened again at once: its bytes reach the new port only.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    auto first = std::make_unique<TComPort>();
    first->SetComNumber(9);
    int firstGot = 0;
    first->SetOnReadPacket([&](std::span<const uint8_t>, int32_t, uint32_t) {
      ++firstGot;
      first.reset();
    });
    first->Open();
    ASSERT_TRUE(first->Connected());
    first->SetReadActive(true);
    pty.Write(Range(0, static_cast<uint8_t>(1 + round % 5)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first == nullptr; }, kWaitMs));
    EXPECT_EQ(firstGot, 1);

    std::vector<uint8_t> got;
    port->SetOnReadPacket([&](std::span<const uint8_t> buf, int32_t size, uint32_t) {
      if (size > 0) got.push_back(buf[0]);
    });
    port->Open();
    ASSERT_TRUE(port->Connected());
    port->SetReadActive(true);
    pty.Write({0xA5});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !got.empty() && got.back() == 0xA5; }, kWaitMs));
    port->Close();
  }
}

// The program's dispatcher, with or without its watch of the device, telling when a thread has
// handed something over.
class ProbedMainThread : public QtMainThread {
 public:
  explicit ProbedMainThread(bool watch) : watch_(watch) {}
  bool RunAndWait(const std::function<void()>& job) override {
    {
      std::lock_guard lock(mu_);
      ++handOvers_;
    }
    cv_.notify_all();
    return QtMainThread::RunAndWait(job);
  }
  std::unique_ptr<InputWatch> WatchInput(int fd, std::function<void()> ready) override {
    return watch_ ? QtMainThread::WatchInput(fd, std::move(ready)) : nullptr;
  }
  // Blocks the main thread (no event runs) until a hand-over has been posted.
  bool WaitForHandOver(std::chrono::milliseconds bound) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, bound, [&] { return handOvers_ > 0; });
  }

 private:
  const bool watch_;
  std::mutex mu_;
  std::condition_variable cv_;
  int handOvers_ = 0;
};

// The clear event against input on both paths: the thread reading the device, and the loop
// watching it.
class ClearEvent : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    setenv("QUILLET_COM9", pty.SlavePath().c_str(), 1);
    dispatcher = std::make_shared<ProbedMainThread>(GetParam());
    port = std::make_unique<TComPort>();
    port->SetComNumber(9);
    port->SetMainThread(dispatcher);
    port->SetTimeReceiveByte(20);
  }
  void TearDown() override {
    port.reset();
    unsetenv("QUILLET_COM9");
    ASSERT_TRUE(QTest::qWaitFor([] { return TReadThread::Running() == 0; }, kWaitMs));
  }
  void OpenArmed() {
    port->Open();
    ASSERT_TRUE(port->Connected());
    pty.ReleaseSlave();
    port->SetPutClearEvents(true);
    port->SetReadActive(true);
  }

  testsupport::Pty pty;
  std::shared_ptr<ProbedMainThread> dispatcher;
  std::unique_ptr<TComPort> port;
};

TEST_P(ClearEvent, BytesWaitingWhileTheMainThreadIsBusyComeBeforeIt) {
  std::vector<int32_t> sizes;
  port->SetOnReadPacket(
      [&](std::span<const uint8_t>, int32_t size, uint32_t) { sizes.push_back(size); });
  OpenArmed();
  pty.Write({1, 2, 3});
  // The main thread stays busy past the quiet time, until the thread has handed something over.
  ASSERT_TRUE(dispatcher->WaitForHandOver(std::chrono::milliseconds(kWaitMs)));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return sizes.size() >= 4 && std::count(sizes.begin(), sizes.end(), 0) > 0; },
      kWaitMs));
  EXPECT_EQ(sizes, (std::vector<int32_t>{1, 1, 1, 0}));
}

TEST_P(ClearEvent, AnEventLoopInsideItsHandlerGetsNoDeliveryOfThePort) {
  int depth = 0;
  int nested = 0;
  std::vector<int32_t> sizes;
  port->SetOnReadPacket([&](std::span<const uint8_t>, int32_t size, uint32_t) {
    if (depth > 0) ++nested;
    ++depth;
    sizes.push_back(size);
    if (size == 0) {
      pty.Write({7, 8});
      QEventLoop loop;  // as a message box would
      QTimer::singleShot(300ms, &loop, &QEventLoop::quit);
      loop.exec();
    }
    --depth;
  });
  OpenArmed();
  ASSERT_TRUE(QTest::qWaitFor([&] { return sizes.size() >= 3; }, kWaitMs));
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(sizes, (std::vector<int32_t>{0, 1, 1}));
}

std::string PathName(const ::testing::TestParamInfo<bool>& path) {
  return path.param ? "Watched" : "ThreadReads";
}
INSTANTIATE_TEST_SUITE_P(Path, ClearEvent, ::testing::Values(false, true), PathName);

}  // namespace

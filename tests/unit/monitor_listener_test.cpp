// The line monitor's listener on devices in memory: it reads and never writes, purges or moves
// a modem line, hears a tap's two adapters, times bytes by its wake-up, tells a lost device
// once, and says which port would not open and why.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "monitor/LineListener.h"
#include "protocol/Frames.h"
#include "tests/support/FakeSerialDevice.h"
#include "tests/support/WaitFor.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Both frames open with 0x01 0xC3; the answer carries four bytes more. The tests feed the stuffed
// form, so lengths are compared with size() of these constants and not with the 2 and 6 bytes put
// in.
const Bytes kAsk = kalmir::BuildStuffedFrame(Bytes{0x01, 0xC3});
const Bytes kAnswer = kalmir::BuildStuffedFrame(Bytes{0x01, 0xC3, 0x45, 0x23, 0x01, 0x02});

// Without tap, device2 keeps its default and one port is listened to. The baud rate set here is
// the 9600 that the first test looks for in the settings applied to the device.
monitor::TListenOptions Options(SerialDeviceFactory factory, bool tap) {
  monitor::TListenOptions o;
  o.device = "/dev/ttyFAKE0";
  if (tap) o.device2 = "/dev/ttyFAKE1";
  TComProp prop;
  prop.SetBaudRate(TBaudRate::br9600);
  prop.SetByteSize(TByteSize::bs8);
  o.line = prop.DCB();
  o.factory = std::move(factory);
  return o;
}

// Takes batches until pred holds for what was gathered, or 5 s pass.
bool Gather(monitor::TLineListener& l, monitor::THeardBatch& all,
            const std::function<bool()>& pred) {
  // The step appends to all instead of replacing it, so pred sees what came in over several
  // batches, and a second Gather with the same batch carries on where the first ended.
  return testsupport::WaitFor(pred, 5s, [&] {
    l.Wait(20ms);
    monitor::THeardBatch b = l.Take();
    all.frames.insert(all.frames.end(), b.frames.begin(), b.frames.end());
    all.exchanges.insert(all.exchanges.end(), b.exchanges.begin(), b.exchanges.end());
    all.notes.insert(all.notes.end(), b.notes.begin(), b.notes.end());
  });
}

TEST(MonitorListener, ReadsOnlyAndLeavesTheModemLinesAsTheOpenLeftThem) {
  auto line = std::make_shared<testsupport::FakeLine>();
  monitor::TLineListener l(Options(testsupport::FakeFactory(line), false));
  ASSERT_TRUE(l.Start());
  line->Feed(kAsk);
  line->Feed(kAnswer);
  monitor::THeardBatch all;
  ASSERT_TRUE(Gather(l, all, [&] { return !all.exchanges.empty(); }));
  EXPECT_EQ(all.exchanges[0].outcome, monitor::TOutcome::Answer);
  EXPECT_EQ(all.exchanges[0].request, kAsk);
  EXPECT_EQ(l.BytesHeard(), kAsk.size() + kAnswer.size());
  l.Stop();
  std::lock_guard lock(line->mu);
  EXPECT_EQ(line->path, "/dev/ttyFAKE0");
  ASSERT_EQ(line->applied.size(), 1u);
  EXPECT_EQ(line->applied[0].BaudRate, 9600u);
  EXPECT_TRUE(line->written.empty());
  EXPECT_EQ(line->purges, 0);
  EXPECT_TRUE(line->dtr);  // raised by the open, as a tty does, and never changed
  EXPECT_TRUE(line->rts);
  EXPECT_TRUE(line->released);
}

TEST(MonitorListener, HearsBothAdaptersOfATap) {
  auto master = std::make_shared<testsupport::FakeLine>();
  auto terminal = std::make_shared<testsupport::FakeLine>();
  // Devices are told apart only by the order in which the factory is called: the first one made
  // hears the master, the second the terminal. The directions expected below rest on that order.
  int made = 0;
  SerialDeviceFactory factory = [&]() -> std::unique_ptr<SerialDevice> {
    return std::make_unique<testsupport::FakeSerialDevice>(made++ == 0 ? master : terminal);
  };
  monitor::TLineListener l(Options(factory, true));
  ASSERT_TRUE(l.Start());
  master->Feed(kAsk);
  monitor::THeardBatch all;
  // The answer is fed only once the request has come out as a frame; fed together on two lines,
  // their order would be open.
  ASSERT_TRUE(Gather(l, all, [&] { return !all.frames.empty(); }));
  terminal->Feed(kAnswer);
  ASSERT_TRUE(Gather(l, all, [&] { return !all.exchanges.empty(); }));
  EXPECT_EQ(all.exchanges[0].outcome, monitor::TOutcome::Answer);
  ASSERT_EQ(all.frames.size(), 2u);
  EXPECT_EQ(all.frames[0].direction, monitor::TDirection::ToTerminal);
  EXPECT_EQ(all.frames[1].direction, monitor::TDirection::ToMaster);
  l.Stop();
  EXPECT_TRUE(master->written.empty());
  EXPECT_TRUE(terminal->written.empty());
}

// A device that notes when its reader wakes up for bytes and how that reader is scheduled, and
// whose first read is slow, as when the reader loses the processor between the two.
class SlowFirstRead : public testsupport::FakeSerialDevice {
 public:
  SlowFirstRead(std::shared_ptr<testsupport::FakeLine> line, std::atomic<int64_t>& wokeUs,
                std::atomic<int>& policy)
      : FakeSerialDevice(std::move(line)), wokeUs_(wokeUs), policy_(policy) {}
  WaitResult WaitInput(int timeoutMs, bool watchDevice) override {
    int policy = 0;
    sched_param param{};
    // Asked on the thread that waits for input, since pthread_self() names the caller; the test's
    // own thread would give its own policy.
    if (pthread_getschedparam(pthread_self(), &policy, &param) == 0) policy_ = policy;
    const WaitResult r = FakeSerialDevice::WaitInput(timeoutMs, watchDevice);
    // A negative value means no wake-up noted yet, so only the first one for bytes is kept, in
    // microseconds of the system clock to compare with a frame's time.
    if (r == WaitResult::Readable && wokeUs_ < 0) {
      wokeUs_ = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    }
    return r;
  }
  long Read(uint8_t* buf, size_t cap) override {
    // The sleep comes after WaitInput has noted the wake-up, which sets the two moments at least
    // 300 ms apart.
    if (!slowed_) {
      slowed_ = true;
      std::this_thread::sleep_for(300ms);
    }
    return FakeSerialDevice::Read(buf, cap);
  }

 private:
  std::atomic<int64_t>& wokeUs_;
  std::atomic<int>& policy_;
  bool slowed_ = false;
};

TEST(MonitorListener, BytesTakeTheTimeTheReaderWokeUpForThem) {
  auto line = std::make_shared<testsupport::FakeLine>();
  std::atomic<int64_t> wokeUs{-1};
  std::atomic<int> policy{-1};
  SerialDeviceFactory factory = [&]() -> std::unique_ptr<SerialDevice> {
    return std::make_unique<SlowFirstRead>(line, wokeUs, policy);
  };
  monitor::TLineListener l(Options(factory, false));
  ASSERT_TRUE(l.Start());
  line->Feed(kAsk);
  monitor::THeardBatch all;
  ASSERT_TRUE(Gather(l, all, [&] { return !all.frames.empty(); }));
  l.Stop();
  // The limit of 150000 us is half the 300 ms sleep: a frame timed at the wake-up stays well under
  // it, one timed after the read is at least 300000 us late.
  ASSERT_GE(wokeUs.load(), 0);
  // Not the time after the slow read.
  EXPECT_LT(all.frames[0].time.count() - wokeUs.load(), 150000);

  // Where a thread may have a real-time priority, the reader has one.
  bool allowed = false;
  // The probe runs on a thread of its own so that a priority granted to it ends with it. The join
  // comes before allowed is read, so a plain bool will do.
  std::thread([&] {
    sched_param p{};
    p.sched_priority = sched_get_priority_min(SCHED_FIFO);
    allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
  }).join();
  if (allowed) {
    EXPECT_EQ(policy.load(), SCHED_FIFO);
  }
}

TEST(MonitorListener, ALostDeviceIsToldOnceAndTheExchangeUnderWayEndsAtStop) {
  auto line = std::make_shared<testsupport::FakeLine>();
  monitor::TLineListener l(Options(testsupport::FakeFactory(line), false));
  ASSERT_TRUE(l.Start());
  line->Feed(kAsk);
  monitor::THeardBatch all;
  ASSERT_TRUE(Gather(l, all, [&] { return !all.frames.empty(); }));
  {
    // The flag is changed under the line's mutex and then announced, so that a reader waiting on
    // the condition variable wakes up to see it.
    std::lock_guard lock(line->mu);
    line->lost = true;
    line->cv.notify_all();
  }
  ASSERT_TRUE(Gather(l, all, [&] { return l.Lost(); }));
  l.Stop();
  monitor::THeardBatch rest = l.Take();
  // The note may come with the batches gathered while waiting or with the one left after Stop, so
  // both are counted; each comparison adds 0 or 1.
  size_t lostNotes = 0;
  for (const auto& n : all.notes) lostNotes += n.kind == monitor::TNoteKind::LineLost;
  for (const auto& n : rest.notes) lostNotes += n.kind == monitor::TNoteKind::LineLost;
  EXPECT_EQ(lostNotes, 1u);
  // Likewise the request without an answer may be closed before or after the last Gather, but must
  // appear once in the two together.
  ASSERT_EQ(all.exchanges.size() + rest.exchanges.size(), 1u);
  const auto& e = all.exchanges.empty() ? rest.exchanges[0] : all.exchanges[0];
  EXPECT_EQ(e.outcome, monitor::TOutcome::NoAnswer);
}

TEST(MonitorListener, SaysWhichPortWouldNotOpenAndLeavesNothingOpen) {
  auto good = std::make_shared<testsupport::FakeLine>();
  auto busy = std::make_shared<testsupport::FakeLine>();
  busy->openError = EBUSY;
  int made = 0;
  SerialDeviceFactory factory = [&]() -> std::unique_ptr<SerialDevice> {
    return std::make_unique<testsupport::FakeSerialDevice>(made++ == 0 ? good : busy);
  };
  monitor::TLineListener l(Options(factory, true));
  EXPECT_FALSE(l.Start());
  EXPECT_EQ(l.FailedDevice(), "/dev/ttyFAKE1");
  EXPECT_EQ(l.OpenReason().code, TOpenReason::TCode::InUse);
  // The listener still exists here, so the first port, which did open, must have been let go by
  // the failed Start and not by the destructor.
  EXPECT_TRUE(good->released);
  EXPECT_EQ(good->alive, 0);
  EXPECT_EQ(busy->alive, 0);
}

}  // namespace

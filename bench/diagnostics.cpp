// The exchange log's cost:
//   - the receive path: answers written into a pseudo-terminal as fast as it takes them, read by
//     the port's receive thread, handed over to a pumped main thread and assembled and checked
//     by the protocol component, with the log's observer attached and recording against none
//     (bytes per second); for information also the component alone fed byte by byte;
//   - the heap the log holds with 100,000 weight exchanges stored;
//   - the I/O window's cycle against a simulated terminal with the log on (observing and
//     recording) and off, in turns of a quarter of a second with the log window open, and the
//     main thread's longest gap meanwhile.
// Goals: receive path and I/O cycle at least 0.95 of the same without the log, 100,000
// exchanges within 64 MB, the main thread's longest gap under 100 ms.
// Prints one "METRIC <name> <value> <goal> <unit>" line per figure.
// Usage: bench_diagnostics [seconds of the I/O cycle] (default 10)

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "comport/ReadThread.h"
#include "diagnostics/Exchange.h"
#include "diagnostics/ExchangeRecorder.h"
#include "forms/diagnostics/ExchangeLog.h"
#include "forms/dinout/UnitDInOut.h"
#include "forms/qt/Dialogs.h"
#include "forms/qt/QtMainThread.h"
#include "forms/settings/Port_P.h"
#include "forms/shell/Application.h"
#include "protocol/Frames.h"
#include "tests/support/Pty.h"
#include "tests/support/TestMainThread.h"
#include "tools/kalmir-sim/KalmirSim.h"

namespace {

using benchsupport::Now;
using Bytes = std::vector<uint8_t>;
constexpr uint8_t kNet = 5;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

Bytes WeightFrame(unsigned i) {
  const Bytes payload = {kNet, 0xC3, static_cast<uint8_t>(i % 100), 0x23, 0x01, 0x02};
  return kalmir::BuildStuffedFrame(payload);
}

// Bytes per second through the receive path: the stream written into the pty's master, the
// port's receive thread, the hand-over, the component. Observed, the log records exchanges:
// after an answer the next request is told to it from the answer handler, as a polling window
// sends it (the request itself is not written: that would empty the line's queue). On a line,
// an answer comes in a batch read after its request was written, so at most one exchange per
// delivered batch (everyAnswer false); everyAnswer makes every answer an exchange of its own,
// a density no line reaches. 0 when not every answer came.
double ReceiveBytesPerS(testsupport::Pty& pty, testsupport::TestMainThread& mainThread,
                        TComKalmir& k, TKalmirObserver* tap, const Bytes& stream, uint64_t answers,
                        const Bytes& request, bool everyAnswer = false) {
  uint64_t seen = 0;
  uint64_t requestBatch = 0;
  k.SetObserver(tap);
  k.SetOnNewPacketRead([&](std::span<const uint8_t>, uint8_t, bool findMail) {
    if (!findMail) return;
    ++seen;
    if (tap == nullptr) return;
    if (everyAnswer || TReadThread::Deliveries() != requestBatch) {
      requestBatch = TReadThread::Deliveries();
      tap->RequestWritten(request);
    }
  });
  if (tap != nullptr) tap->RequestWritten(request);
  const double t0 = Now();
  std::thread writer([&] { pty.Write(stream.data(), stream.size()); });
  const bool all = mainThread.PumpUntil([&] { return seen >= answers; }, std::chrono::seconds(30));
  const double t1 = Now();
  writer.join();
  k.SetObserver(nullptr);
  return all ? static_cast<double>(stream.size()) / (t1 - t0) : 0.0;
}

// ns per byte of the component alone fed byte by byte, with or without the log's observer.
double DecodeNsPerByte(TComPort& port, bool observed, int rounds) {
  diag::TExchangeStore store;
  diag::TExchangeRecorder recorder(store);
  TComKalmir k;
  k.SetComPort(&port);
  uint64_t answers = 0;
  k.SetOnNewPacketRead([&](std::span<const uint8_t>, uint8_t, bool) { ++answers; });
  TKalmirObserver* tap = &recorder.Tap(diag::TWindow::Weight);
  if (observed) k.SetObserver(tap);
  const Bytes request = kalmir::BuildStuffedFrame(Bytes{kNet, 0xC3});
  std::vector<Bytes> frames;
  for (unsigned i = 0; i < 64; ++i) frames.push_back(WeightFrame(i));
  std::array<uint8_t, 255> buffer{};
  size_t bytes = 0;
  const double t0 = Now();
  for (int r = 0; r < rounds; ++r) {
    for (const Bytes& f : frames) {
      // The request as the window writes it (the observer's side only: nothing goes out).
      if (observed) tap->RequestWritten(request);
      for (uint8_t b : f) {
        buffer[0] = b;
        k.ReadPacket(buffer, 1, 0);
      }
      bytes += f.size();
    }
  }
  const double t1 = Now();
  k.SetObserver(nullptr);
  if (answers == 0) std::exit(1);
  return (t1 - t0) * 1e9 / static_cast<double>(bytes);
}

void RunFor(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  QApplication app(argc, argv);
  MainThread::Install(std::make_shared<QtMainThread>());
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  dialogs::SetObserver([](const dialogs::Shown& box) {
    std::fprintf(stderr, "box: %s %s\n", box.text.toStdString().c_str(),
                 box.detail.toStdString().c_str());
  });

  // ---- Receive path ----
  double ratio = 0, plainBps = 0, observedBps = 0, everyAnswerRatio = 0;
  double decodeRatio = 0, plainNs = 0, observedNs = 0;
  {
    testsupport::Pty pty;
    ::setenv("QUILLET_COM16", pty.SlavePath().c_str(), 1);
    auto mainThread = std::make_shared<testsupport::TestMainThread>();
    TComPort port;
    port.SetComNumber(16);
    port.SetTimeReceiveByte(3600000);
    port.SetMainThread(mainThread);
    port.Open();
    pty.ReleaseSlave();
    if (!port.Connected()) return 1;
    port.SetReadActive(true);
    {
      // About 4 MB of weight answers per turn, turns with and without the log alternating.
      Bytes stream;
      uint64_t answers = 0;
      while (stream.size() < (4u << 20)) {
        const Bytes f = WeightFrame(static_cast<unsigned>(answers++));
        stream.insert(stream.end(), f.begin(), f.end());
      }
      diag::TExchangeStore store;
      diag::TExchangeRecorder recorder(store);
      TComKalmir k;
      k.SetComPort(&port);
      const Bytes request = kalmir::BuildStuffedFrame(Bytes{kNet, 0xC3});
      std::vector<double> ratios, plain, observed;
      for (int turn = 0; turn < 11; ++turn) {
        const double a = ReceiveBytesPerS(pty, *mainThread, k, nullptr, stream, answers, request);
        const double b = ReceiveBytesPerS(pty, *mainThread, k, &recorder.Tap(diag::TWindow::Weight),
                                          stream, answers, request);
        if (a == 0 || b == 0) {
          std::fprintf(stderr, "receive path: answers lost\n");
          return 1;
        }
        plain.push_back(a);
        observed.push_back(b);
        ratios.push_back(b / a);
      }
      ratio = Median(ratios);
      plainBps = Median(plain);
      observedBps = Median(observed);
      if (store.Size() == 0) return 1;
      std::vector<double> dense;
      for (int turn = 0; turn < 5; ++turn) {
        const double a = ReceiveBytesPerS(pty, *mainThread, k, nullptr, stream, answers, request);
        const double b = ReceiveBytesPerS(pty, *mainThread, k, &recorder.Tap(diag::TWindow::Weight),
                                          stream, answers, request, true);
        dense.push_back(a > 0 ? b / a : 0);
      }
      everyAnswerRatio = Median(dense);
    }
    {
      std::vector<double> ratios, plain, observed;
      for (int turn = 0; turn < 9; ++turn) {
        const double a = DecodeNsPerByte(port, false, 2000);
        const double b = DecodeNsPerByte(port, true, 2000);
        plain.push_back(a);
        observed.push_back(b);
        ratios.push_back(a / b);
      }
      decodeRatio = Median(ratios);
      plainNs = Median(plain);
      observedNs = Median(observed);
    }
    port.Close();
    mainThread->Shutdown();
  }

  // ---- Memory of 100,000 exchanges ----
  double storeMb = 0;
  {
    malloc_trim(0);
    const size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
    auto store = std::make_unique<diag::TExchangeStore>();
    diag::TExchangeRecorder recorder(*store);
    TKalmirObserver& tap = recorder.Tap(diag::TWindow::Weight);
    const Bytes request = kalmir::BuildStuffedFrame(Bytes{kNet, 0xC3});
    const Bytes payload = {kNet, 0xC3, 0x45, 0x23, 0x01, 0x02};
    for (unsigned i = 0; i < diag::TExchangeStore::kDefaultCapacity; ++i) {
      tap.RequestWritten(request);
      const Bytes frame = WeightFrame(i);
      tap.BytesReceived(frame);
      tap.AnswerAccepted(payload);
    }
    const size_t after = mallinfo2().uordblks + mallinfo2().hblkhd;
    storeMb = static_cast<double>(after - before) / (1024.0 * 1024.0);
    if (store->Size() != diag::TExchangeStore::kDefaultCapacity) return 1;
  }

  // ---- The I/O window with the log on and off ----
  kalmir::SimOptions o;
  o.net = kNet;
  o.io.modules = 4;
  o.keep_exchanges = 16;
  kalmir::KalmirSim sim(o);
  std::string error;
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "simulator: %s\n", error.c_str());
    return 1;
  }
  ::setenv("QUILLET_COM7", sim.SlavePath().c_str(), 1);
  app::CreateWindows();
  Form3->PortParametrs.NetNum = kNet;
  Form3->PortParametrs.Name = 6;
  Form3->PortParametrs.Speed = TBaudRate::br19200;
  DInOutTest->show();

  // The main thread's longest gap between two ticks of a 1 ms timer, while the log is open.
  double lastTick = 0, longestGap = 0;
  bool watching = false;
  QTimer watch;
  watch.setTimerType(Qt::PreciseTimer);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const double t = Now();
    if (watching && lastTick > 0) longestGap = std::max(longestGap, t - lastTick);
    lastTick = t;
  });
  watch.start(1);

  // The log window stays open throughout (opening it is no part of the cycle); with the log
  // off nothing observes the window.
  ExchangeLog->show();
  ExchangeLog->SetRecording(true);
  RunFor(0.2);
  std::vector<double> onRates, offRates, pairRatios;
  const int slices = std::max(2, static_cast<int>(seconds / 0.5));
  for (int s = 0; s < slices; ++s) {
    double rate[2] = {0, 0};
    for (int on = 0; on < 2; ++on) {
      if (on != 0) {
        app::AttachLog();
      } else {
        app::DetachLog();
      }
      DInOutTest->BitBtn1Click();
      const uint64_t before = sim.Counters().handled;
      const double t0 = Now();
      lastTick = 0;
      watching = on != 0;
      RunFor(0.25);
      watching = false;
      const double t1 = Now();
      rate[on] = static_cast<double>(sim.Counters().handled - before) / (t1 - t0);
      DInOutTest->BitBtn2Click();
    }
    offRates.push_back(rate[0]);
    onRates.push_back(rate[1]);
    pairRatios.push_back(rate[0] > 0 ? rate[1] / rate[0] : 0);
  }
  const uint64_t logged = ExchangeLog->Store().Size();
  app::DestroyWindows();

  std::printf("receive path: %.1f MB/s without the log, %.1f with it\n", plainBps / 1e6,
              observedBps / 1e6);
  std::printf("component alone: %.2f ns/byte without the log, %.2f with it\n", plainNs,
              observedNs);
  std::printf("store: %.1f MB for %zu exchanges\n", storeMb, diag::TExchangeStore::kDefaultCapacity);
  std::printf("I/O cycle: %.0f exchanges/s with the log off, %.0f on (%llu logged)\n",
              Median(offRates), Median(onRates), static_cast<unsigned long long>(logged));
  std::printf("METRIC diag_receive_off_bytes_per_s %.0f - bytes/s\n", plainBps);
  std::printf("METRIC diag_receive_on_bytes_per_s %.0f - bytes/s\n", observedBps);
  std::printf("METRIC diag_receive_on_of_off %.3f >=0.95 ratio\n", ratio);
  std::printf("METRIC diag_receive_every_answer_on_of_off %.3f - ratio\n", everyAnswerRatio);
  std::printf("METRIC diag_decode_ns_per_byte_off %.2f - ns\n", plainNs);
  std::printf("METRIC diag_decode_ns_per_byte_on %.2f - ns\n", observedNs);
  std::printf("METRIC diag_decode_on_of_off %.3f - ratio\n", decodeRatio);
  std::printf("METRIC diag_store_100k_mb %.1f <=64 MB\n", storeMb);
  std::printf("METRIC diag_dinout_off_per_s %.1f - exchanges/s\n", Median(offRates));
  std::printf("METRIC diag_dinout_on_per_s %.1f - exchanges/s\n", Median(onRates));
  std::printf("METRIC diag_dinout_on_of_off %.3f >=0.95 ratio\n", Median(pairRatios));
  std::printf("METRIC diag_main_thread_gap_ms %.1f <=100 ms\n", longestGap * 1000);
  return 0;
}

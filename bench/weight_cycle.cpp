// The weight window's polling cycle against a simulated terminal that answers at once.
//
// The cycle is bounded by the terminal's answer time plus the window's 50 ms pause: at most
// 1 / (answer time + 50 ms) exchanges per second. This program
//   1. measures the answer time with a minimal loop (write the request to the pty, read until the
//      answer's end marker) against the same simulator, before and after the window runs;
//   2. runs the real weight window (offscreen, shown) polling that simulator for a while, once
//      weight-only (RX-12/19) and once alternating weight and indicator (RX-47), and counts the
//      exchanges and the process's CPU time. The simulator runs in a process of its own, so the
//      CPU figures are the window's alone: main thread, receive thread and Qt.
//
// The rate is taken from the window's answer handler, first to last answer measured; "handler"
// is the mean time inside it (the 50 ms pause, within which the window paints the reading and
// the counters, and the next request), "between" the mean time from its return to the next
// answer's handler (the terminal's answer, the hand-over to the main thread, and whatever the
// main thread does meanwhile, such as the log's tick).
//
// 3. runs the weight-only cycle once more on a line that echoes (a second simulator, whose line
//      writes every request back before the answer, as a two-wire RS-485 adapter does): the
//      port takes the echo off, and the cycle's rate is to stay within 2% of the rate without
//      echo (its answer time, the echo included, measured by the minimal loop too).
//
// Goals: the rate within 2% of the bound; CPU below 2% of one core while polling; on the echoing
// line the rate within 2% of the rate without echo.
// Prints a table and one "METRIC <name> <value> <goal> <unit>" line per figure.
// Usage: bench_weight_cycle [seconds-per-mode] (default 10)
//
// Built with QUILLET_BENCH_LOG_ON (bench_diagnostics_weight_cycle), the exchange log window is
// open and recording while the window polls; its figures are named diag_weight_cycle*. It also
// times, on the main thread, every event the log window and its timer get (its ticks, layouts
// and repaints): "log ms/s", the main thread's time spent on the log window per second of
// polling. Each such millisecond falls between a request and its answer, so the log's share of
// the cycle is that figure over 1000, whatever else the machine does meanwhile.

#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "forms/diagnostics/ExchangeLog.h"
#include "forms/shell/Application.h"
#include "forms/qt/Dialogs.h"
#include "forms/settings/Port_P.h"
#include "forms/qt/QtMainThread.h"
#include "forms/weight/UnitFirstWin.h"
#include "protocol/Frames.h"
#include "tests/support/FrameReader.h"

#ifndef KALMIR_SIM_PROGRAM
#error "KALMIR_SIM_PROGRAM must name the simulator program"
#endif

namespace {

using benchsupport::Now, benchsupport::ProcessCpu;
constexpr uint8_t kNet = 5;
constexpr int kComNumber = 2;
constexpr double kPauseS = 0.050;
#ifdef QUILLET_BENCH_LOG_ON
constexpr bool kLogOn = true;
#define METRIC_PREFIX "diag_"
#else
constexpr bool kLogOn = false;
#define METRIC_PREFIX ""
#endif

// Runs the event loop for the given time (the window works meanwhile).
void RunFor(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

// ---- the minimal loop: request out, answer in, nothing else ----

struct AnswerTime {
  double mean_s = 0;
  double median_s = 0;
  int failures = 0;
};

// On an echoing line the request's own end marker comes back first: the answer is the frame
// after it.
AnswerTime MeasureAnswerTime(const std::string& path, uint8_t command, int rounds,
                             bool echo = false) {
  AnswerTime r;
  const int fd = testsupport::OpenRawLine(path);
  if (fd < 0) {
    r.failures = rounds;
    return r;
  }
  const std::vector<uint8_t> request = kalmir::BuildStuffedFrame(std::vector<uint8_t>{kNet, command});
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const double start = Now();
    if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()) ||
        !testsupport::ReadFrameEnd(fd, std::chrono::seconds(1), echo ? 2 : 1)) {
      ++r.failures;
      tcflush(fd, TCIOFLUSH);
      continue;
    }
    times.push_back(Now() - start);
  }
  ::close(fd);
  if (times.empty()) return r;
  double sum = 0;
  for (double x : times) sum += x;
  r.mean_s = sum / static_cast<double>(times.size());
  std::sort(times.begin(), times.end());
  r.median_s = times[times.size() / 2];
  return r;
}

// ---- the window ----

// Times the events that reach the exchange log window or its children (their repaints come
// through the window's update request) and its own objects, such as its timer.
class TimingApp : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_ > 0 || !kLogOn || ExchangeLog == nullptr || !OfTheLog(receiver)) {
      return QApplication::notify(receiver, event);
    }
    ++depth_;
    const double t = Now();
    const bool r = QApplication::notify(receiver, event);
    logSeconds_ += Now() - t;
    --depth_;
    return r;
  }
  double LogSeconds() const { return logSeconds_; }

 private:
  static bool OfTheLog(QObject* o) {
    for (; o != nullptr; o = o->parent()) {
      if (o == ExchangeLog) return true;
    }
    return false;
  }
  int depth_ = 0;
  double logSeconds_ = 0;
};

struct CycleResult {
  uint32_t exchanges = 0;
  uint32_t errors = 0;
  double seconds = 0;
  double cpu_s = 0;
  double rate = 0;       // exchanges per second, from the first to the last answer measured
  double handler_s = 0;  // mean time inside the answer handler (the pause, the next request)
  double between_s = 0;  // mean time from the handler's return to the next answer's handler
  double log_s = 0;      // main-thread time spent on the log window's events
};

// Times the window's answer handler from outside: the protocol's event goes through this
// wrapper to the window's own handler.
struct HandlerClock {
  double first = 0;  // entry of the first and of the last handler measured
  double last = 0;
  double left = 0;
  double inside = 0;
  double between = 0;
  uint64_t calls = 0;
  bool measuring = false;

  void Install() {
    FirstWin->ComKalmir1.SetOnNewPacketRead(
        [this](std::span<const uint8_t> Value, uint8_t ColByte, bool FindMail) {
          const double t = Now();
          if (measuring) {
            if (calls == 0) first = t;
            last = t;
            if (left > 0) between += t - left;
          }
          FirstWin->ComKalmir1NewPacketRead(Value, ColByte, FindMail);
          left = Now();
          if (measuring) {
            inside += left - t;
            ++calls;
          }
        });
  }
  void Start() {
    measuring = true;
    inside = between = 0;
    first = last = left = 0;
    calls = 0;
  }
  void Stop() { measuring = false; }
};

HandlerClock g_clock;

CycleResult RunWindow(bool rx47, double seconds) {
  if (rx47) {
    FirstWin->RadioButton1->setChecked(true);
  } else {
    FirstWin->RadioButton2->setChecked(true);
  }
  FirstWin->Button1->click();
  RunFor(1.0);  // settle: first exchanges, the first paint of every control

  CycleResult r;
  const uint32_t m0 = FirstWin->ColMessageCount();
  const uint32_t e0 = FirstWin->ColErrorCount();
  const double t0 = Now();
  const double c0 = ProcessCpu();
  const auto* app = static_cast<TimingApp*>(QCoreApplication::instance());
  const double l0 = app->LogSeconds();
  g_clock.Start();
  RunFor(seconds);
  g_clock.Stop();
  r.exchanges = FirstWin->ColMessageCount() - m0;
  r.errors = FirstWin->ColErrorCount() - e0;
  r.seconds = Now() - t0;
  r.cpu_s = ProcessCpu() - c0;
  r.log_s = app->LogSeconds() - l0;
  if (g_clock.calls > 1) {
    r.rate = static_cast<double>(g_clock.calls - 1) / (g_clock.last - g_clock.first);
    r.handler_s = g_clock.inside / static_cast<double>(g_clock.calls);
    r.between_s = g_clock.between / static_cast<double>(g_clock.calls - 1);
  }
  FirstWin->Button2->click();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10.0;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TimingApp app(argc, argv);
  auto dispatcher = std::make_shared<QtMainThread>();
  MainThread::Install(dispatcher);

  // The simulator in a process of its own: the CPU figures are the window's alone.
  benchsupport::SimProgram sim;
  benchsupport::SimProgram echoSim;
  if (!sim.Start(KALMIR_SIM_PROGRAM, kNet) ||
      (!kLogOn && !echoSim.Start(KALMIR_SIM_PROGRAM, kNet, {"--echo"}))) {
    std::fprintf(stderr, "cannot start %s\n", KALMIR_SIM_PROGRAM);
    return 1;
  }

  QTemporaryDir dir;  // "Param.dat" is read and written in the working directory
  if (!dir.isValid() || !QDir::setCurrent(dir.path())) return 1;
  dialogs::SetObserver([](const dialogs::Shown& box) {
    std::fprintf(stderr, "message box: %s %s\n", qPrintable(box.text), qPrintable(box.detail));
  });
  app::CreateWindows();
  setenv(("QUILLET_COM" + std::to_string(kComNumber)).c_str(), sim.Path().c_str(), 1);
  Form3->PortParametrs.Name = kComNumber - 1;
  Form3->PortParametrs.NetNum = kNet;
  FirstWin->show();
  // The log records from its first opening on.
  if (kLogOn) ExchangeLog->show();
  g_clock.Install();

  constexpr int kRounds = 300;
  const AnswerTime weightBefore = MeasureAnswerTime(sim.Path(), 0xC3, kRounds);
  const AnswerTime indicatorBefore = MeasureAnswerTime(sim.Path(), 0xC6, kRounds);
  const CycleResult weightOnly = RunWindow(false, seconds);
  const CycleResult alternating = RunWindow(true, seconds);
  const AnswerTime weightAfter = MeasureAnswerTime(sim.Path(), 0xC3, kRounds);
  const AnswerTime indicatorAfter = MeasureAnswerTime(sim.Path(), 0xC6, kRounds);
  // The same window and port on the echoing line.
  AnswerTime echoBefore, echoAfter;
  CycleResult echoing;
  if (!kLogOn) {
    echoBefore = MeasureAnswerTime(echoSim.Path(), 0xC3, kRounds, true);
    setenv(("QUILLET_COM" + std::to_string(kComNumber)).c_str(), echoSim.Path().c_str(), 1);
    echoing = RunWindow(false, seconds);
    echoAfter = MeasureAnswerTime(echoSim.Path(), 0xC3, kRounds, true);
  }

  const size_t logged = kLogOn ? ExchangeLog->Store().Size() : 0;
  app::DestroyWindows();
  dispatcher->Shutdown();
  MainThread::Install(nullptr);

  const int failures = weightBefore.failures + indicatorBefore.failures + weightAfter.failures +
                       indicatorAfter.failures + echoBefore.failures + echoAfter.failures;
  const double tEcho = (echoBefore.mean_s + echoAfter.mean_s) / 2;
  const double tWeight = (weightBefore.mean_s + weightAfter.mean_s) / 2;
  const double tIndicator = (indicatorBefore.mean_s + indicatorAfter.mean_s) / 2;

  struct Row {
    const char* name;
    const char* metric;
    CycleResult r;
    double answer_s;  // mean answer time of the requests of this cycle
  };
  std::vector<Row> rows = {
      {"RX-12/19 (weight only)", METRIC_PREFIX "weight_cycle", weightOnly, tWeight},
      {"RX-47 (weight, indicator)", METRIC_PREFIX "weight_cycle_rx47", alternating,
       (tWeight + tIndicator) / 2},
  };
  if (!kLogOn) rows.push_back({"RX-12/19, line with echo", "weight_cycle_echo", echoing, tEcho});

  std::printf("Weight window polling a simulated terminal that answers at once (%.0f s per mode)%s\n",
              seconds, kLogOn ? ", the exchange log open and recording" : "");
  std::printf("answer time, minimal loop of %d requests: weight %.3f ms (median %.3f / %.3f), "
              "indicator %.3f ms (median %.3f / %.3f), before / after; %d failed\n",
              kRounds, tWeight * 1e3, weightBefore.median_s * 1e3, weightAfter.median_s * 1e3,
              tIndicator * 1e3, indicatorBefore.median_s * 1e3, indicatorAfter.median_s * 1e3,
              failures);
  std::printf("%-26s %9s %7s %9s %9s %8s %8s %9s %9s %9s %7s\n", "mode", "exchanges", "errors",
              "rate/s", "bound/s", "of bound", "answer", "handler", "between", "CPU/exch", "CPU");
  for (const Row& row : rows) {
    const double rate = row.r.rate;
    const double bound = 1.0 / (row.answer_s + kPauseS);
    const double cpuPerExchange = row.r.exchanges > 0 ? row.r.cpu_s / row.r.exchanges : 0;
    const double cpuPercent = 100.0 * row.r.cpu_s / row.r.seconds;
    std::printf("%-26s %9u %7u %9.3f %9.3f %7.2f%% %6.3fms %7.3fms %7.3fms %7.3fms %6.2f%%\n",
                row.name, row.r.exchanges, row.r.errors, rate, bound, 100.0 * rate / bound,
                row.answer_s * 1e3, row.r.handler_s * 1e3, row.r.between_s * 1e3,
                cpuPerExchange * 1e3, cpuPercent);
  }
  for (const Row& row : rows) {
    const double rate = row.r.rate;
    const double bound = 1.0 / (row.answer_s + kPauseS);
    std::printf("METRIC %s_exchanges_per_s %.3f >=%.3f exchanges/s\n", row.metric, rate, 0.98 * bound);
    std::printf("METRIC %s_bound_per_s %.3f - exchanges/s\n", row.metric, bound);
    std::printf("METRIC %s_of_bound %.2f >=98 %%\n", row.metric, 100.0 * rate / bound);
    std::printf("METRIC %s_errors %u <=0 count\n", row.metric, row.r.errors);
    std::printf("METRIC %s_cpu_per_exchange %.3f - ms\n", row.metric,
                row.r.exchanges > 0 ? 1e3 * row.r.cpu_s / row.r.exchanges : 0.0);
    std::printf("METRIC %s_cpu %.2f <=2 %%\n", row.metric, 100.0 * row.r.cpu_s / row.r.seconds);
  }
  if (kLogOn) {
    std::printf("log window on the main thread: %.2f ms/s (RX-12/19), %.2f ms/s (RX-47)\n",
                1e3 * weightOnly.log_s / weightOnly.seconds,
                1e3 * alternating.log_s / alternating.seconds);
    for (const Row& row : rows) {
      std::printf("METRIC %s_log_ms_per_s %.2f - ms/s\n", row.metric,
                  1e3 * row.r.log_s / row.r.seconds);
    }
    std::printf("METRIC diag_weight_cycle_logged %zu - exchanges\n", logged);
    return failures == 0 ? 0 : 1;
  }
  std::printf("METRIC weight_answer_time %.3f - ms\n", tWeight * 1e3);
  std::printf("METRIC weight_answer_time_echo %.3f - ms\n", tEcho * 1e3);
  // The echo taken off costs the cycle next to nothing: its rate against the rate without echo.
  std::printf("METRIC weight_cycle_echo_of_plain %.2f >=98 %%\n",
              weightOnly.rate > 0 ? 100.0 * echoing.rate / weightOnly.rate : 0.0);
  std::printf("METRIC weight_cycle_handler_time %.3f - ms\n", weightOnly.handler_s * 1e3);
  std::printf("METRIC weight_cycle_request_to_answer %.3f - ms\n", weightOnly.between_s * 1e3);
  return failures == 0 ? 0 : 1;
}

// The discrete I/O window's request cycle against a simulated terminal that answers at once.
//
// The window has no pause between an answer and its next request, so its rate is bounded by
// how fast one request and its answer can cross a pseudo-terminal on this machine. This program
// compares, for the read mode (C4 / C5) and the write mode (C4 / D0):
//   - the floor: a minimal loop that writes the request frames the window would write to the
//     simulator's pty (input poll, then output read or output write, in turn) and reads until
//     each answer's end marker;
//   - the real I/O window (offscreen, shown) running its cycle against the same simulator.
// The two take turns in slices of a quarter of a second (the window opens its port before its
// slice and closes it after), so that a machine whose load changes meanwhile affects both
// alike; the ratio is the median of the ratios of the pairs of slices. The simulator runs inside this process on its
// own thread, for the loop and the window alike.
//
// Goal: the window reaches at least 0.8 of the floor in both modes, with no failed exchange.
// Exit status 1 when a run could not be made (simulator, port), else 0: goals show in figures.
// Prints a table and one "METRIC <name> <value> <goal> <unit>" line per figure.
// Usage: bench_dinout_cycle [seconds-per-mode] (default 10: 40 slices of the loop, 40 of the window)

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "forms/shell/Application.h"
#include "forms/qt/Dialogs.h"
#include "forms/settings/Port_P.h"
#include "forms/qt/QtMainThread.h"
#include "forms/dinout/UnitDInOut.h"
#include "protocol/Frames.h"
#include "tests/support/FrameReader.h"
#include "tools/kalmir-sim/KalmirSim.h"

namespace {

using benchsupport::Now, benchsupport::ProcessCpu;
constexpr uint8_t kNet = 5;
constexpr int kComNumber = 7;
constexpr double kSliceS = 0.25;

void RunFor(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

struct Mode {
  const char* name;
  bool write;
  std::vector<uint8_t> second;  // payload sent after each input poll
};

struct Run {
  double seconds = 0;
  uint64_t exchanges = 0;
  uint64_t failures = 0;
  double cpu_s = 0;
  double Rate() const { return seconds > 0 ? static_cast<double>(exchanges) / seconds : 0; }
};

// ---- the floor: request out, answer in, nothing else ----

Run MinimalLoop(const std::string& path, const Mode& mode, double seconds) {
  Run r;
  const int fd = testsupport::OpenRawLine(path, O_NONBLOCK);
  if (fd < 0) {
    std::perror("open pty");
    return r;
  }
  const std::vector<uint8_t> frames[2] = {
      kalmir::BuildStuffedFrame(std::vector<uint8_t>{kNet, 0xC4}),
      kalmir::BuildStuffedFrame(mode.second)};
  const double cpu0 = ProcessCpu();
  const double t0 = Now();
  size_t turn = 0;
  while (Now() - t0 < seconds) {
    const auto& f = frames[turn++ % 2];
    if (::write(fd, f.data(), f.size()) != static_cast<ssize_t>(f.size())) {
      ++r.failures;
      continue;
    }
    if (testsupport::ReadFrameEnd(fd, std::chrono::seconds(1))) {
      ++r.exchanges;
    } else {
      ++r.failures;
    }
  }
  r.seconds = Now() - t0;
  r.cpu_s = ProcessCpu() - cpu0;
  ::close(fd);
  return r;
}

// ---- the window ----

// Opens the window's port; the window starts its cycle.
bool OpenWindow(kalmir::KalmirSim& sim, const Mode& mode) {
  setenv(("QUILLET_COM" + std::to_string(kComNumber)).c_str(), sim.SlavePath().c_str(), 1);
  Form3->PortParametrs.Name = static_cast<uint8_t>(kComNumber - 1);
  Form3->PortParametrs.NetNum = kNet;
  Form3->PortParametrs.Speed = TBaudRate::br19200;
  DInOutTest->show();
  DInOutTest->RadioButton1->setChecked(true);
  DInOutTest->CheckBox34->setChecked(mode.write);
  DInOutTest->BitBtn1Click();
  if (!DInOutTest->ComPort1.Connected()) {
    std::fprintf(stderr, "the window could not open %s\n", sim.SlavePath().c_str());
    return false;
  }
  return true;
}

Run WindowCycle(kalmir::KalmirSim& sim, const Mode& mode, double seconds) {
  Run r;
  if (!OpenWindow(sim, mode)) return r;
  RunFor(0.05);  // the first exchanges (full drawing of the lamps) are not counted
  const kalmir::SimCounters c0 = sim.Counters();
  const double cpu0 = ProcessCpu();
  const double t0 = Now();
  RunFor(seconds);
  const kalmir::SimCounters c1 = sim.Counters();
  r.seconds = Now() - t0;
  r.cpu_s = ProcessCpu() - cpu0;
  r.exchanges = c1.answers - c0.answers;
  // A request whose answer does not come is repeated after the window's time-out.
  const uint64_t requests = c1.requests - c0.requests;
  r.failures = requests > r.exchanges + 1 ? requests - r.exchanges - 1 : 0;
  DInOutTest->BitBtn2Click();
  RunFor(0.02);  // the request in flight at the close is answered into the void
  return r;
}

void Add(Run& total, const Run& r) {
  total.seconds += r.seconds;
  total.exchanges += r.exchanges;
  total.failures += r.failures;
  total.cpu_s += r.cpu_s;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (seconds <= 0) seconds = 10.0;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  auto dispatcher = std::make_shared<QtMainThread>();
  MainThread::Install(dispatcher);
  dialogs::SetObserver([](const dialogs::Shown& box) {
    std::fprintf(stderr, "box: %s %s\n", box.text.toUtf8().constData(), box.detail.toUtf8().constData());
  });

  QTemporaryDir dir;  // "Param.dat" of this run
  const QString previous = QDir::currentPath();
  QDir::setCurrent(dir.path());
  app::CreateWindows();

  const Mode modes[] = {
      {"read", false, {kNet, 0xC5}},
      {"write", true, {0x01, 0xD0, 0x00, 0x00, 0x00, 0x00}},
  };
  struct Row {
    const Mode* mode;
    Run floor, window;
    double ratio = 0;  // median of the per-slice ratios
  };
  const int slices = std::max(1, static_cast<int>(seconds / kSliceS + 0.5));
  std::vector<Row> rows;
  for (const Mode& mode : modes) {
    kalmir::SimOptions o;
    o.net = kNet;
    o.type = kalmir::SimType::RX47;
    o.io.modules = 4;
    o.io.inputs = {0x01, 0x00, 0x00, 0x80};
    o.keep_exchanges = 0;  // no records: the simulator's own cost stays flat
    kalmir::KalmirSim sim(o);
    std::string error;
    if (!sim.Start(&error)) {
      std::fprintf(stderr, "simulator: %s\n", error.c_str());
      return 1;
    }
    Row row{&mode, {}, {}};
    std::vector<double> ratios;
    for (int i = 0; i < slices; ++i) {
      const Run f = MinimalLoop(sim.SlavePath(), mode, kSliceS);
      const Run w = WindowCycle(sim, mode, kSliceS);
      Add(row.floor, f);
      Add(row.window, w);
      if (f.Rate() > 0) ratios.push_back(w.Rate() / f.Rate());
    }
    row.ratio = Median(ratios);
    rows.push_back(row);
  }

  app::DestroyWindows();
  QDir::setCurrent(previous);
  dispatcher->Shutdown();
  MainThread::Install(nullptr);

  std::printf("\nI/O window cycle: %d slices of %.2f s of each, taking turns "
              "(exchanges per second)\n\n", slices, kSliceS);
  std::printf("%-6s %12s %12s %10s %10s %12s %12s\n", "mode", "floor", "window", "of floor",
              "failures", "floor CPU", "window CPU");
  for (const Row& row : rows) {
    std::printf("%-6s %12.1f %12.1f %9.1f%% %10llu %11.1f%% %11.1f%%\n", row.mode->name,
                row.floor.Rate(), row.window.Rate(), 100.0 * row.ratio,
                static_cast<unsigned long long>(row.window.failures),
                100.0 * row.floor.cpu_s / std::max(row.floor.seconds, 1e-9),
                100.0 * row.window.cpu_s / std::max(row.window.seconds, 1e-9));
  }
  std::printf("(CPU: the whole process, simulator thread included, in %% of one core)\n\n");
  for (const Row& row : rows) {
    // The goal is on the ratio of each slice's pair; the rates are shown for information.
    std::printf("METRIC dinout_%s_exchanges_per_s %.1f - exchanges/s\n", row.mode->name,
                row.window.Rate());
    std::printf("METRIC dinout_%s_floor_per_s %.1f - exchanges/s\n", row.mode->name,
                row.floor.Rate());
    std::printf("METRIC dinout_%s_of_floor %.3f >=0.8 ratio\n", row.mode->name, row.ratio);
    std::printf("METRIC dinout_%s_failures %llu <=0 count\n", row.mode->name,
                static_cast<unsigned long long>(row.window.failures));
  }
  // A missed goal shows in the figures; the exit status tells only whether the runs worked.
  for (const Row& row : rows) {
    if (row.floor.exchanges == 0 || row.window.exchanges == 0) return 1;
  }
  return 0;
}

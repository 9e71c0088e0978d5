// The port list's hot-plug watch while nothing is plugged in or pulled out.
//
// The program's own watcher (TPortWatcher: a QSocketNotifier on the udev monitor's descriptor)
// runs in a Qt event loop for a while with nothing else to do; the process's CPU time and its
// voluntary context switches (wake-ups) over that time are the figures: both must stay near zero,
// since nothing is polled. A udev monitor is made even where the udev daemon does not run (it is
// then silent, as it is on a machine where nothing is plugged in). Also: what one look at the
// ports costs with this machine's own device source (udev, else the sysfs walk).
//
//   bench_ports_idle [seconds]      default 10

#include <sys/resource.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "comport/ports/PortDevices.h"
#include "comport/ports/PortNames.h"
#include "forms/qt/PortWatcher.h"

namespace {

struct Usage {
  double cpuMs = 0;
  long wakeups = 0;     // voluntary context switches
  long ticks = 0;       // utime + stime of /proc/self/stat
};

Usage Now() {
  Usage u;
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  u.cpuMs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
            (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
  u.wakeups = ru.ru_nvcsw;
  std::ifstream stat("/proc/self/stat");
  std::string field;
  for (int i = 1; i <= 15 && stat >> field; ++i) {
    if (i == 14 || i == 15) u.ticks += std::atol(field.c_str());
  }
  return u;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

  // What one look costs with this machine's own source.
  const std::string systemSource = portnames::DeviceSourceName();
  constexpr int kLooks = 20;
  const auto t0 = std::chrono::steady_clock::now();
  size_t listed = 0;
  for (int i = 0; i < kLooks; ++i) listed = portnames::ListComPorts().size();
  const double lookMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
      kLooks;

  // The watcher on a udev monitor.
  std::shared_ptr<portdevices::DeviceSource> udev = portdevices::MakeUdevSource(false);
  if (!udev || udev->MonitorFd() < 0) {
    std::fprintf(stderr, "bench_ports_idle: no udev monitor could be made\n");
    return 1;
  }
  portnames::SetDeviceSource(udev);
  TPortWatcher* watcher = TPortWatcher::Instance();
  int changes = 0;
  QObject::connect(watcher, &TPortWatcher::PortsChanged, [&] { ++changes; });
  portnames::ListComPorts();
  // Let the start settle (the queued notice of the new source), then measure.
  QTimer::singleShot(200, [&] {
    const Usage before = Now();
    const auto start = std::chrono::steady_clock::now();
    QTimer::singleShot(seconds * 1000, [&, before, start] {
      const Usage after = Now();
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const double cpuMs = after.cpuMs - before.cpuMs;
      const double per10s = cpuMs * 10.0 / elapsed;
      const double wakeupsPerS = static_cast<double>(after.wakeups - before.wakeups) / elapsed;
      std::printf("system device source: %s (udev daemon %s); %zu ports listed, one look %.2f ms\n",
                  systemSource.c_str(), portdevices::MakeUdevSource(true) ? "running" : "not running",
                  listed, lookMs);
      std::printf("idle for %.1f s watching the udev monitor (fd %d): CPU %.2f ms (%ld clock ticks), "
                  "%ld wake-ups, %d change notices\n",
                  elapsed, portnames::DeviceMonitorFd(), cpuMs, after.ticks - before.ticks,
                  after.wakeups - before.wakeups, changes);
      std::printf("METRIC ports_monitor_idle_cpu_ms_per_10s %.3f <=10 ms\n", per10s);
      std::printf("METRIC ports_monitor_idle_wakeups_per_s %.3f <=1 wakeups/s\n", wakeupsPerS);
      std::printf("METRIC ports_look_ms %.3f - ms\n", lookMs);
      QCoreApplication::quit();
    });
  });
  const int rc = app.exec();
  portnames::SetDeviceSource(nullptr);
  return rc;
}

// The check report's cost with the exchange log's store full (100,000 exchanges of the three
// test windows, one in twenty failed): the time from «Отчёт…» accepted to the PDF saved (the
// content's one pass over the records, the pages laid out twice, the file written), the
// content's pass alone, and the main thread's longest gap meanwhile, as a 1 ms timer sees it
// (the pages are laid out and written on a thread of their own).
// Goals: the PDF within 1 s, the main thread's longest gap under 100 ms.
// Prints one "METRIC <name> <value> <goal> <unit>" line per figure.
// Usage: bench_report [runs] (default 5; the median is reported)

#include <time.h>

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "diagnostics/Exchange.h"
#include "forms/qt/Dialogs.h"
#include "forms/report/ReportUi.h"
#include "protocol/Frames.h"
#include "report/CheckReport.h"

namespace {

constexpr uint8_t kNet = 5;
constexpr size_t kRecords = diag::TExchangeStore::kDefaultCapacity;

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A session of the weight window (weight answers), the I/O window (inputs, output writes and
// read-backs) and the request window, 20 ms apart; every twentieth exchange failed in turn
// without an answer, with a bad checksum or cut short with 64 bytes of noise.
void Fill(diag::TExchangeStore& store) {
  const auto start = diag::TWallClock::now() - std::chrono::hours(1);
  for (uint64_t n = 0; n < kRecords; ++n) {
    diag::TExchange e;
    e.seq = n;
    e.time = start + std::chrono::milliseconds(20 * n);
    const unsigned kind = n % 10;
    std::vector<uint8_t> request, answer;
    if (kind < 6) {
      e.window = diag::TWindow::Weight;
      request = {kNet, 0xC3};
      answer = {kNet, 0xC3, static_cast<uint8_t>(n % 100), 0x23, 0x01, 0x02};
    } else if (kind < 9) {
      e.window = diag::TWindow::DInOut;
      switch (n % 3) {
        case 0:
          request = {kNet, 0xC4};
          answer = {kNet, 0xC4, 1, 2, 4, 8};
          break;
        case 1:
          request = {0x01, 0xD0, 0x81, 0x20, 0, 0};
          answer = {kNet, 0xD0};
          break;
        default:
          request = {kNet, 0xC5};
          answer = {kNet, 0xC5, 0x81, 0x20, 0, 0};
          break;
      }
    } else {
      e.window = diag::TWindow::Request;
      request = {kNet, 0xC6};
      answer = {kNet, 0xC6, '1', '2', '3', '.', '4', '5', 0x04};
    }
    e.bytes = kalmir::BuildStuffedFrame(request);
    e.requestLength = static_cast<uint16_t>(e.bytes.size());
    const std::vector<uint8_t> frame = kalmir::BuildStuffedFrame(answer);
    if (n % 20 == 7) {
      e.outcome = n % 60 == 7    ? diag::TOutcome::NoAnswer
                  : n % 60 == 27 ? diag::TOutcome::Checksum
                                 : diag::TOutcome::Broken;
      if (e.outcome != diag::TOutcome::NoAnswer) {
        for (int i = 0; i < 64; ++i) e.bytes.push_back(static_cast<uint8_t>(i * 13));
        e.received = 64;
      }
    } else {
      e.outcome = diag::TOutcome::Answer;
      e.responseUs = 800 + static_cast<int64_t>(n % 37) * 100;
      e.bytes.insert(e.bytes.end(), frame.begin(), frame.end());
      e.bytes.insert(e.bytes.end(), answer.begin(), answer.end());
      e.received = static_cast<uint32_t>(frame.size());
      e.payloadLength = static_cast<uint16_t>(answer.size());
    }
    e.weight = static_cast<float>(diag::DecodeWeight(e.window, e.Payload()));
    store.Add(std::move(e));
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  ::setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
  dialogs::SetObserver([](const dialogs::Shown& box) {
    std::fprintf(stderr, "box: %s %s\n", box.text.toUtf8().constData(),
                 box.detail.toUtf8().constData());
  });

  diag::TExchangeStore store;
  Fill(store);
  // The program has its windows up when «Отчёт…» is clicked: the style and the screen fonts
  // are loaded by then.
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLineEdit);
  layout->addWidget(new QPlainTextEdit);
  layout->addWidget(new QPushButton(QStringLiteral("Отчёт…")));
  window.show();
  QApplication::processEvents();

  std::vector<double> content;
  for (int r = 0; r < runs; ++r) {
    const double t0 = Now();
    const report::TCheckReport c = report::BuildCheckReport(store, {});
    content.push_back(Now() - t0);
    if (c.records != kRecords) return 1;
  }

  // «Отчёт…» as the window runs it, the dialog accepted at once, timed from a timer's event with
  // the 1 ms watch running.
  const QString path = dir.filePath(QStringLiteral("отчёт.pdf"));
  report_ui::THooks hooks;
  hooks.runDialog = [](QDialog& d) {
    d.accept();
    return true;
  };
  hooks.choosePath = [&](QWidget*, const QString&) { return path; };
  report_ui::SetHooks(hooks);
  double lastTick = 0, longestGap = 0;
  QTimer watch;
  watch.setTimerType(Qt::PreciseTimer);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const double t = Now();
    if (lastTick > 0) longestGap = std::max(longestGap, t - lastTick);
    lastTick = t;
  });
  std::vector<double> pdf;
  bool saved = true;
  for (int r = 0; r < runs; ++r) {
    QTimer::singleShot(20, [&] {
      const double t0 = Now();
      saved = report_ui::SaveReport(nullptr, store) && saved;
      pdf.push_back(Now() - t0);
      QTimer::singleShot(20, &app, &QApplication::quit);
    });
    lastTick = 0;
    watch.start(1);
    app.exec();
    watch.stop();
  }
  if (!saved) return 1;
  const double kb = static_cast<double>(QFileInfo(path).size()) / 1024;

  std::printf(
      "content of %zu records: %.1f ms; PDF: %.1f ms, %.0f KB; longest main-thread gap "
      "%.1f ms\n",
      kRecords, Median(content) * 1000, Median(pdf) * 1000, kb, longestGap * 1000);
  std::printf("METRIC report_pdf_100k_ms %.1f <=1000 ms\n", Median(pdf) * 1000);
  std::printf("METRIC report_content_100k_ms %.1f - ms\n", Median(content) * 1000);
  std::printf("METRIC report_pdf_kb %.0f - KB\n", kb);
  std::printf("METRIC report_main_thread_gap_ms %.1f <=100 ms\n", longestGap * 1000);
  return 0;
}

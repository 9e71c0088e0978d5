#pragma once
// TerminalSearch: finds the terminals on one serial port when nobody knows their line settings or
// network numbers. For each parity offered, each rate offered (in the order given) and each
// network number of the range, it sends one weight request (0xC3) and waits for the answer at
// most one short time-out (the port's TimeReceiveByte: the line quiet that long after the
// request). A terminal that answers is then sent the indicator request (0xC6): an answer makes it
// an RX-47, none an RX-12/19. Each terminal found is reported; the search stops at the first
// unless told to find all.
//
// Everything runs on the main thread, driven by the port's deliveries through the protocol
// component: Start returns at once, the handlers are called from deliveries. Any main loop works
// that runs the port's hand-over (MainThread): the program's Qt loop, quillet-cli's own loop, a
// test's pumped one. The port is opened anew for each line setting and closed at the end.
//
// The owner may call Cancel at any time on the main thread, also from a handler: the search ends
// at once (the request under way is not waited for), keeping what was found.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comport/ComPort.h"
#include "protocol/ComKalmir.h"

namespace search {

// The rates the search offers, in the order it tries them: the usual ones first.
inline constexpr std::array<TBaudRate, 7> kRates = {
    TBaudRate::br19200, TBaudRate::br9600,  TBaudRate::br115200, TBaudRate::br57600,
    TBaudRate::br38400, TBaudRate::br4800,  TBaudRate::br2400};
// The parities of --all-parities, in the order tried.
inline constexpr std::array<TParity, 3> kParities = {TParity::ptNONE, TParity::ptEVEN,
                                                     TParity::ptODD};
inline constexpr uint32_t kDefaultTimeoutMs = 100;

struct Options {
  int32_t comNumber = 2;  // the port searched (COMn; the device is portnames::ComDevicePath)
  std::vector<TBaudRate> rates{kRates.begin(), kRates.end()};
  std::vector<TParity> parities{TParity::ptNONE};
  TStopbits stopBits = TStopbits::sb1BITS;
  uint8_t firstNet = 0;  // the network numbers tried, firstNet..lastNet
  uint8_t lastNet = 255;
  uint32_t timeoutMs = kDefaultTimeoutMs;  // the line quiet this long: no answer
  bool all = false;        // go on after the first terminal found
  bool rx1219Lines = false;  // DTR raised and RTS lowered after each opening, as for RX-12/19
  TEchoMode echo = TEchoMode::Auto;  // the line's echo (see comport/LineEcho.h)
};

struct Found {
  int32_t comNumber = 0;
  TBaudRate rate = TBaudRate::br19200;
  TParity parity = TParity::ptNONE;
  TStopbits stopBits = TStopbits::sb1BITS;
  uint8_t net = 0;
  bool rx47 = false;   // answered the indicator request
  std::string weight;  // the weight its answer gave, as the window shows it
};

struct Progress {
  uint64_t done = 0;   // tries finished
  uint64_t total = 0;  // tries in all (line settings times network numbers)
  TBaudRate rate = TBaudRate::br19200;  // the try about to start
  TParity parity = TParity::ptNONE;
  uint8_t net = 0;
};

enum class Outcome {
  Finished,    // every try made, or the first terminal found (without Options::all)
  Cancelled,   // Cancel
  PortFailed,  // the port would not open at some line setting (Result::reason says why)
};

struct Result {
  Outcome outcome = Outcome::Finished;
  std::vector<Found> found;
  uint64_t tries = 0;
  TOpenReason reason;  // PortFailed: why the port would not open
};

// Rate in bits per second, and names for people and scripts ("none", "even", "odd").
uint32_t RateValue(TBaudRate rate);
const char* ParityName(TParity parity);

class TerminalSearch {
 public:
  TerminalSearch();
  ~TerminalSearch();  // closes the port; no handler is called from here on
  TerminalSearch(const TerminalSearch&) = delete;
  TerminalSearch& operator=(const TerminalSearch&) = delete;

  // Called on the main thread. OnProgress before each try; OnFound for each terminal found;
  // OnFinished once at the end (also after Cancel and after a port that would not open).
  std::function<void(const Progress&)> OnProgress;
  std::function<void(const Found&)> OnFound;
  std::function<void(const Result&)> OnFinished;

  // Starts a search; false when one is running or the options are empty (nothing is called
  // then). A port that will not open ends the search with PortFailed through OnFinished, from
  // inside Start when it is the first opening.
  bool Start(const Options& options);
  void Cancel();
  bool Running() const { return running_; }
  const std::vector<Found>& FoundSoFar() const { return result_.found; }
  uint64_t TotalTries() const;

  // The dispatcher the port hands over with (default: MainThread::Installed() at each opening).
  void SetMainThread(std::shared_ptr<MainThread> dispatcher) { mainThread_ = std::move(dispatcher); }

 private:
  enum class Step { Probe, Identify };
  bool OpenLine();      // opens the port at the current line setting and sends the first probe
  void SendProbe();
  void SendIdentify();
  void Advance();       // the next network number, or the next line setting, or the end
  void Finish(Outcome outcome);
  void OnPacket(std::span<const uint8_t> value, uint8_t colByte);
  void ReportProgress();

  Options options_;
  Result result_;
  bool running_ = false;
  size_t parityIndex_ = 0;
  size_t rateIndex_ = 0;
  unsigned net_ = 0;
  Step step_ = Step::Probe;
  Found candidate_;
  std::shared_ptr<MainThread> mainThread_;
  // The port and the protocol on it; the protocol's handlers refer to this object, and the port
  // is closed before either goes.
  std::unique_ptr<TComPort> port_;
  std::unique_ptr<TComKalmir> kalmir_;
  // A handler that destroys this object (or cancels) is noticed through this cell.
  std::shared_ptr<bool> alive_;
};

}  // namespace search

// The terminal search (see TerminalSearch.h).

#include "search/TerminalSearch.h"

#include <array>

#include "comport/ports/PortNames.h"
#include "terminal/WeightDecode.h"

namespace search {

// Steps through every combination of parity, rate and network number on one port, one request at a
// time. OpenLine applies a line setting and sends the first probe; from then on each delivery from
// kalmir_ enters OnPacket, which either asks a responder for its indicator or moves on through
// Advance. The network number changes fastest, then the rate, then the parity, and the port is
// reopened just for a new rate or parity. Every ending goes through Finish.
uint32_t RateValue(TBaudRate rate) {
  const auto i = static_cast<size_t>(rate);
  return i < kBaudRates.size() ? kBaudRates[i] : 0;
}

const char* ParityName(TParity parity) {
  switch (parity) {
    case TParity::ptNONE: return "none";
    case TParity::ptODD: return "odd";
    case TParity::ptEVEN: return "even";
    case TParity::ptMARK: return "mark";
    case TParity::ptSPACE: return "space";
  }
  return "?";
}

TerminalSearch::TerminalSearch()
    : port_(std::make_unique<TComPort>()),
      kalmir_(std::make_unique<TComKalmir>()),
      alive_(std::make_shared<bool>(true)) {
  kalmir_->SetComPort(port_.get());
  kalmir_->SetProtocol(TProtocol::KALMIR);
  kalmir_->SetOnNewPacketRead(
      [this](std::span<const uint8_t> value, uint8_t colByte, bool /*found*/) {
        OnPacket(value, colByte);
      });
  // Broken frames are no answer: the time-out delivery that follows ends the try.
}

TerminalSearch::~TerminalSearch() {
  *alive_ = false;
  if (port_->Connected()) port_->Close();
}

// The range is inclusive: the default 0..255 gives 256 numbers, so seven rates and one parity make
// 1792 tries.
uint64_t TerminalSearch::TotalTries() const {
  const uint64_t nets = options_.lastNet >= options_.firstNet
                            ? uint64_t{options_.lastNet} - options_.firstNet + 1
                            : 0;
  return uint64_t{options_.rates.size()} * options_.parities.size() * nets;
}

bool TerminalSearch::Start(const Options& options) {
  // OpenLine indexes rates and parities at 0 without a check, so empty lists must be refused here.
  if (running_ || options.rates.empty() || options.parities.empty() ||
      options.firstNet > options.lastNet) {
    return false;
  }
  options_ = options;
  result_ = Result{};
  // Must be set before OpenLine, because SendProbe gives up while it is false.
  running_ = true;
  parityIndex_ = 0;
  rateIndex_ = 0;
  net_ = options_.firstNet;
  step_ = Step::Probe;
  port_->SetComNumber(options_.comNumber);
  port_->SetEchoMode(options_.echo);
  port_->SetInBufSize(255);
  port_->SetPutClearEvents(false);
  port_->SetTimeReceiveByte(options_.timeoutMs);
  port_->SetMainThread(mainThread_);
  OpenLine();
  return true;
}

void TerminalSearch::Cancel() {
  if (running_) Finish(Outcome::Cancelled);
}

bool TerminalSearch::OpenLine() {
  if (port_->Connected()) port_->Close();
  kalmir_->ClearMessage();
  TComProp& prop = port_->ComProp();
  prop.SetBaudRate(options_.rates[rateIndex_]);
  prop.SetByteSize(TByteSize::bs8);
  prop.SetParity(options_.parities[parityIndex_]);
  prop.SetStopbits(options_.stopBits);
  port_->Open();
  if (!port_->Connected()) {
    // Stored before Finish, which hands OnFinished a copy of result_.
    result_.reason = port_->LastOpenReason();
    Finish(Outcome::PortFailed);
    return false;
  }
  if (options_.rx1219Lines) {
    port_->ToggleDTR(true);
    port_->ToggleRTS(false);
  }
  SendProbe();
  port_->SetReadActive(true);
  return true;
}

void TerminalSearch::ReportProgress() {
  if (!OnProgress) return;
  Progress p;
  // Counts completed tries, so the first report shows 0 and that of the last combination shows
  // total - 1.
  p.done = result_.tries;
  p.total = TotalTries();
  p.rate = options_.rates[rateIndex_];
  p.parity = options_.parities[parityIndex_];
  p.net = static_cast<uint8_t>(net_);
  const auto handler = OnProgress;  // the handler may replace itself, or destroy the search
  handler(p);
}

void TerminalSearch::SendProbe() {
  // This local copy keeps the flag readable after a handler has destroyed the object.
  const auto alive = alive_;
  ReportProgress();
  if (!*alive || !running_) return;  // the handler cancelled or destroyed the search
  step_ = Step::Probe;
  const std::array<uint8_t, 2> request = {static_cast<uint8_t>(net_), weight::kWeightCommand};
  kalmir_->SendValue(request, 2);
}

void TerminalSearch::SendIdentify() {
  step_ = Step::Identify;
  const std::array<uint8_t, 2> request = {static_cast<uint8_t>(net_), weight::kIndicatorCommand};
  kalmir_->SendValue(request, 2);
}

void TerminalSearch::OnPacket(std::span<const uint8_t> value, uint8_t colByte) {
  if (!running_) return;
  if (step_ == Step::Probe) {
    const uint8_t command = weight::DecodableCommand(value, colByte);
    // An answer bearing another network number than the one asked counts as a miss.
    if (colByte != 0 && command == weight::kWeightCommand && value[0] == net_) {
      // A terminal: ask for its indicator to tell RX-47 from RX-12/19.
      candidate_ = Found{};
      candidate_.comNumber = options_.comNumber;
      candidate_.rate = options_.rates[rateIndex_];
      candidate_.parity = options_.parities[parityIndex_];
      candidate_.stopBits = options_.stopBits;
      candidate_.net = static_cast<uint8_t>(net_);
      candidate_.weight = weight::WeightText(weight::BCDToInt(value, 2), value[5]);
      // The try is not counted yet: a terminal found costs two requests but adds one to tries,
      // after the identify step.
      SendIdentify();
      return;
    }
    ++result_.tries;
    Advance();
    return;
  }
  // Identify: an indicator answer makes an RX-47; no answer (or another one) an RX-12/19.
  candidate_.rx47 = colByte != 0 &&
                    weight::DecodableCommand(value, colByte) == weight::kIndicatorCommand;
  ++result_.tries;
  result_.found.push_back(candidate_);
  const auto alive = alive_;
  if (OnFound) {
    const auto handler = OnFound;
    const Found found = candidate_;  // the handler may destroy the search, and candidate_ with it
    handler(found);
    // If the handler cancelled, Finish has already run, and going on would report the end twice.
    if (!*alive || !running_) return;
  }
  if (!options_.all) {
    Finish(Outcome::Finished);
    return;
  }
  Advance();
}

// Works like an odometer. With rates 19200 and 9600 and one parity, passing lastNet at 19200
// resets net_ and reopens at 9600; passing it again wraps rateIndex_ to 0, takes parityIndex_ to
// 1, the list's size, and ends the search.
void TerminalSearch::Advance() {
  if (net_ < options_.lastNet) {
    ++net_;
    SendProbe();
    return;
  }
  net_ = options_.firstNet;
  if (++rateIndex_ >= options_.rates.size()) {
    rateIndex_ = 0;
    if (++parityIndex_ >= options_.parities.size()) {
      Finish(Outcome::Finished);
      return;
    }
  }
  OpenLine();
}

void TerminalSearch::Finish(Outcome outcome) {
  // Cleared first, so OnPacket ignores anything delivered during the close and a Cancel from
  // OnFinished does nothing.
  running_ = false;
  if (port_->Connected()) port_->Close();
  kalmir_->ClearMessage();
  result_.outcome = outcome;
  if (!OnFinished) return;
  const Result result = result_;
  const auto handler = OnFinished;  // may destroy this object
  handler(result);
}

}  // namespace search

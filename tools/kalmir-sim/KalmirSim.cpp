// The simulator's public face: KalmirSim's members, each a locked read or change of the engine's
// state, or a command posted to the engine thread (SimEngine.h has the engine and its threads).

#include "tools/kalmir-sim/KalmirSim.h"

#include <sys/eventfd.h>

#include <cerrno>

#include "tools/kalmir-sim/SimEngine.h"

namespace kalmir {

// Only stores the options; nothing is opened before Start. No lock is needed, as no other thread
// can know the object yet.
KalmirSim::KalmirSim(SimOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->opt = std::move(options);
}

// The engine thread works on the Impl by reference, so it must be joined before impl_ is freed.
KalmirSim::~KalmirSim() { Stop(); }

// Everything the engine uses is opened first and the thread is started last, so each failure on
// the way can be undone here without a thread to stop. life_mu is held throughout to keep Start
// and Stop from overlapping; mu is taken only for the state that other members read.
bool KalmirSim::Start(std::string* error) {
  std::string local_error;
  if (!error) error = &local_error;
  Impl& d = *impl_;
  std::lock_guard life(d.life_mu);
  std::string capture_path;
  {
    std::lock_guard lock(d.mu);
    if (d.running) {
      *error = "already running";
      return false;
    }
    // The running simulator keeps its own copy, so a link path changed later through SetOptions
    // waits for the next Start.
    d.link_path = d.opt.link_path;
    capture_path = d.opt.capture_path;
    d.terminals.clear();
    // Index 0 is the first terminal and 1 onwards are the others, hence <=: two others give 0, 1
    // and 2.
    for (size_t i = 0; i <= d.opt.others.size(); ++i) d.Terminal(i);
    d.records.clear();
    d.counters = {};
    // Moves on whenever the records and counters are cleared, here and in ResetRecords.
    ++d.generation;
    d.next_seq = 0;
    d.fault_count = 0;
    d.cycle_pos = 0;
    d.start_time = Clock::now();
    // Stop leaves stop_req set, so a second Start has to clear it before the new thread looks at
    // it.
    d.stop_req = d.close_req = d.reopen_req = false;
  }
  d.wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (d.wake < 0) {
    *error = ErrnoText("eventfd", errno);
    return false;
  }
  if (!capture_path.empty()) {
    if (capture_path == "-") {
      d.capture = stdout;
      // stdout belongs to the process: this flag keeps the fclose calls here and in Stop away from
      // it.
      d.capture_owned = false;
    } else {
      d.capture = std::fopen(capture_path.c_str(), "w");
      d.capture_owned = true;
      if (!d.capture) {
        *error = ErrnoText(capture_path.c_str(), errno);
        CloseFd(d.wake);
        return false;
      }
    }
  }
  // When the taps fail, the pty is not tried. CloseTaps runs in both cases, so it has to cope with
  // taps that are only partly open.
  if (!d.OpenTaps(error) || !d.OpenPty(error)) {
    d.CloseTaps();
    if (d.capture && d.capture_owned) std::fclose(d.capture);
    d.capture = nullptr;
    CloseFd(d.wake);
    return false;
  }
  {
    std::lock_guard lock(d.mu);
    d.running = true;
  }
  d.thread = std::thread([&d] { d.Run(); });
  return true;
}

void KalmirSim::Stop() {
  // A second caller waits on life_mu until the first is done, then finds running false and
  // returns.
  Impl& d = *impl_;
  std::lock_guard life(d.life_mu);
  {
    std::lock_guard lock(d.mu);
    if (!d.running) return;
    d.stop_req = true;
    d.Signal();
  }
  // Joined without mu, since the engine needs that lock to finish; holding it here would deadlock.
  if (d.thread.joinable()) d.thread.join();
  {
    // From here on no caller signals the engine or waits for it.
    std::lock_guard lock(d.mu);
    d.running = false;
    d.close_req = d.reopen_req = false;
    // Wakes ClosePty and ReopenPty callers, whose wait also ends when running is false.
    d.cv.notify_all();
  }
  d.ClosePtyFds(false);
  // Drops a reconnection still pending after a hang-up, so it does not carry over into the next
  // Start.
  d.reconnect_at.reset();
  d.RemoveLink();
  d.CloseTaps();
  if (d.capture && d.capture_owned) std::fclose(d.capture);
  d.capture = nullptr;
  // Closed only after running went false under mu, so ClosePty and ReopenPty can no longer signal
  // through a closed descriptor.
  CloseFd(d.wake);
}

bool KalmirSim::Running() const {
  std::lock_guard lock(impl_->mu);
  return impl_->running;
}

std::string KalmirSim::SlavePath() const {
  std::lock_guard lock(impl_->mu);
  return impl_->slave_path;
}

std::string KalmirSim::LinkPath() const {
  std::lock_guard lock(impl_->mu);
  // While running, the link Start was given; otherwise the one the next Start will use.
  return impl_->running ? impl_->link_path : impl_->opt.link_path;
}

std::string KalmirSim::DevicePath() const {
  std::lock_guard lock(impl_->mu);
  const std::string& link = impl_->running ? impl_->link_path : impl_->opt.link_path;
  // With a link set, this path stays the same while the pty is closed or replaced; without one it
  // is empty while no pty is open.
  return link.empty() ? impl_->slave_path : link;
}

SimOptions KalmirSim::Options() const {
  std::lock_guard lock(impl_->mu);
  return impl_->opt;
}

void KalmirSim::SetOptions(const SimOptions& options) {
  std::lock_guard lock(impl_->mu);
  // Only these four fields restart the count. With every at 3 and two requests counted, a new
  // weight or delay leaves the next request as the third.
  const bool faults_changed = options.faults.kind != impl_->opt.faults.kind ||
                              options.faults.cycle != impl_->opt.faults.cycle ||
                              options.faults.every != impl_->opt.faults.every ||
                              options.faults.commands != impl_->opt.faults.commands;
  impl_->opt = options;
  if (faults_changed) {
    impl_->fault_count = 0;
    impl_->cycle_pos = 0;
  }
}

void KalmirSim::SetNet(uint8_t net) {
  std::lock_guard lock(impl_->mu);
  impl_->opt.net = net;
}

void KalmirSim::SetType(SimType type) {
  std::lock_guard lock(impl_->mu);
  impl_->opt.type = type;
}

void KalmirSim::SetWeight(int32_t value, uint8_t decimals, uint8_t flags) {
  std::lock_guard lock(impl_->mu);
  SimWeight& w = impl_->opt.weight;
  w.value = value;
  w.decimals = decimals;
  w.flags = flags;
  // Raw bytes take precedence over value, decimals and flags, so without this the new weight would
  // not be sent.
  w.raw.reset();
}

void KalmirSim::SetWeightRaw(std::array<uint8_t, 4> bytes) {
  std::lock_guard lock(impl_->mu);
  impl_->opt.weight.raw = bytes;
}

void KalmirSim::SetIndicator(std::string text, uint8_t lamps) {
  std::lock_guard lock(impl_->mu);
  impl_->opt.indicator.text = std::move(text);
  impl_->opt.indicator.lamps = lamps;
}

void KalmirSim::SetModules(int modules) {
  std::lock_guard lock(impl_->mu);
  impl_->opt.io.modules = modules;
}

void KalmirSim::SetInputs(std::vector<uint8_t> inputs) {
  std::lock_guard lock(impl_->mu);
  impl_->opt.io.inputs = std::move(inputs);
  // Walk or Count would treat the bytes as a starting state and change them.
  impl_->opt.io.pattern = SimInputPattern::Fixed;
}

void KalmirSim::SetFaults(const SimFaults& faults) {
  std::lock_guard lock(impl_->mu);
  impl_->opt.faults = faults;
  impl_->fault_count = 0;
  impl_->cycle_pos = 0;
}

void KalmirSim::SetFault(SimFault kind, uint32_t every) {
  std::lock_guard lock(impl_->mu);
  impl_->opt.faults.kind = kind;
  // A non-empty cycle wins over kind, so it has to go. The command filter and the fault timings
  // stay as they were, also through ClearFaults.
  impl_->opt.faults.cycle.clear();
  impl_->opt.faults.every = every;
  impl_->fault_count = 0;
  impl_->cycle_pos = 0;
}

void KalmirSim::SetAnswerDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(impl_->mu);
  impl_->opt.answer_delay = delay;
}

void KalmirSim::SetEcho(bool echo) {
  std::lock_guard lock(impl_->mu);
  impl_->opt.echo = echo;
}

std::vector<uint8_t> KalmirSim::Outputs() const {
  std::lock_guard lock(impl_->mu);
  std::vector<uint8_t> out = impl_->Terminal(0).outputs;
  // Only the copy is fitted to the module count: with four modules, two stored bytes read as those
  // two and two zeros, and surplus bytes are cut off.
  out.resize(static_cast<size_t>(ModuleCount(impl_->opt)), 0);
  return out;
}

std::vector<uint8_t> KalmirSim::Outputs(uint8_t net) const {
  std::lock_guard lock(impl_->mu);
  const SimOptions& o = impl_->opt;
  for (size_t i = 0; i <= o.others.size(); ++i) {
    // Terminals are tried in order, so the first one with this number answers.
    if (TerminalNet(o, i) != net) continue;
    std::vector<uint8_t> out = impl_->Terminal(i).outputs;
    // The module count comes from this terminal's own view of the options, because its type may
    // differ from the first terminal's.
    out.resize(static_cast<size_t>(ModuleCount(TerminalView(o, i))), 0);
    return out;
  }
  return {};
}

void KalmirSim::SetOutputs(std::vector<uint8_t> outputs) {
  std::lock_guard lock(impl_->mu);
  impl_->Terminal(0).outputs = std::move(outputs);
}

void KalmirSim::ClosePty() {
  Impl& d = *impl_;
  std::unique_lock lock(d.mu);
  if (!d.running) return;
  d.close_req = true;
  d.Signal();
  // The wait releases mu so the engine can take the request and clear the flag. Stop also ends the
  // wait, through running.
  d.cv.wait(lock, [&] { return !d.close_req || !d.running; });
}

bool KalmirSim::ReopenPty(std::string* error) {
  Impl& d = *impl_;
  std::unique_lock lock(d.mu);
  if (!d.running) {
    if (error) *error = "not running";
    return false;
  }
  d.reopen_req = true;
  d.Signal();
  d.cv.wait(lock, [&] { return !d.reopen_req || !d.running; });
  // The wait may have ended because of Stop; reopen_ok would then not be the answer to this
  // request.
  if (!d.running) {
    if (error) *error = "stopped";
    return false;
  }
  if (!d.reopen_ok && error) *error = d.reopen_error;
  return d.reopen_ok;
}

bool KalmirSim::PtyOpen() const {
  std::lock_guard lock(impl_->mu);
  // An empty slave path is the mark of a closed pty; there is no separate flag.
  return !impl_->slave_path.empty();
}

SimCounters KalmirSim::Counters() const {
  std::lock_guard lock(impl_->mu);
  return impl_->counters;
}

std::vector<SimExchange> KalmirSim::Exchanges() const {
  std::lock_guard lock(impl_->mu);
  return {impl_->records.begin(), impl_->records.end()};
}

std::vector<CapturedFrame> KalmirSim::Captured() const {
  std::lock_guard lock(impl_->mu);
  std::vector<CapturedFrame> out;
  out.reserve(impl_->records.size());
  for (const auto& r : impl_->records) out.push_back({r.time, r.frame});
  return out;
}

void KalmirSim::ResetRecords() {
  std::lock_guard lock(impl_->mu);
  impl_->records.clear();
  // Threads already waiting count from zero again: one waiting for 3 with 2 handled now needs
  // three more.
  impl_->counters = {};
  ++impl_->generation;
  impl_->cv.notify_all();
}

bool KalmirSim::WaitForRequests(uint64_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  // Returns at once if the count is already reached. Stop does not cut the wait short, as the
  // condition looks only at the counter.
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->counters.handled >= n; });
}

bool KalmirSim::WaitForFrames(uint64_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  // Frames with a bad checksum or an unknown number count too, so this can succeed where
  // WaitForRequests times out.
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->counters.frames >= n; });
}

}  // namespace kalmir

#pragma once
// Waiting for a condition with a deadline, instead of sleeping "long enough".

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// Calls step() (e.g. pumping a main-thread queue) until pred() holds or the deadline passes.
// Returns pred() at the end.
inline bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds deadline,
                    const std::function<void()>& step = {}) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= until) return pred();
    if (step) {
      step();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

}  // namespace testsupport

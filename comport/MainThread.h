#pragma once
// The hand-over from a receive thread to the program's main thread.
//
// The receive thread calls RunAndWait with a job; the job runs on the main thread and
// RunAndWait returns once it has returned (or once it is certain never to run, for
// instance because the main loop has ended). The program installs its own implementation
// (the Qt event loop); tests install one that they pump themselves.

#include <functional>
#include <memory>

class MainThread {
 public:
  virtual ~MainThread() = default;

  // Runs job on the main thread and waits for it to finish. Called from other threads only.
  // Returns true when the job ran, false when it was dropped without running.
  virtual bool RunAndWait(const std::function<void()>& job) = 0;

  // The dispatcher ports use unless they are given one of their own (see TComPort).
  static void Install(std::shared_ptr<MainThread> dispatcher);
  static std::shared_ptr<MainThread> Installed();
};

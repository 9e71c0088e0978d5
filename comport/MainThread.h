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

  // A watch of one descriptor for input. Made, used and destroyed on the main thread only.
  class InputWatch {
   public:
    virtual ~InputWatch() = default;
    // While enabled, `ready` runs on the main thread whenever the descriptor is readable (also
    // on a hang-up); it starts enabled. Turn it off while nothing is to be read, or it repeats.
    virtual void SetEnabled(bool enabled) = 0;
    // Runs `ready` once soon from the main loop, whatever the descriptor says.
    virtual void Poke() = 0;
  };
  // Starts watching fd; nullptr when this dispatcher does not watch descriptors (the receive
  // thread then waits for input itself). Called on the main thread; the watch is destroyed
  // before the descriptor is closed.
  virtual std::unique_ptr<InputWatch> WatchInput(int fd, std::function<void()> ready) {
    (void)fd;
    (void)ready;
    return nullptr;
  }

  // The dispatcher ports use unless they are given one of their own (see TComPort).
  static void Install(std::shared_ptr<MainThread> dispatcher);
  static std::shared_ptr<MainThread> Installed();
};

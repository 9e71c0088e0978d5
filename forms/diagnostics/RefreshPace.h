#pragma once
// The exchange log's refresh pacing: when the table takes in new records.

// When the table takes in new records. Every repaint of the log falls on the main thread, and
// while a test window polls, its cycle waits for it; so records that come after a quiet tick (a
// request sent by hand, a slow poll) or before one (the end of a stream) are shown at once, a
// steady stream only every busyTicks ticks.
class TRefreshPace {
 public:
  explicit TRefreshPace(int busyTicks) : busyTicks_(busyTicks), sinceSync_(busyTicks) {}
  // Called at every tick: whether records came since the tick before, whether any are not shown
  // yet. True when the table is to take them in now.
  bool Tick(bool arrived, bool unshown);
  // They were taken in otherwise (at once, on demand).
  void Synced() { sinceSync_ = 0; }

 private:
  const int busyTicks_;
  int sinceSync_;
  bool quietBefore_ = true;  // nothing came during the tick before
};

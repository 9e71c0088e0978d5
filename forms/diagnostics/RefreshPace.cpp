// The exchange log's refresh pacing.

#include "forms/diagnostics/RefreshPace.h"

// Counts ticks since the last sync, capped at busyTicks_: with 4, a steady stream syncs on every
// fourth tick.
bool TRefreshPace::Tick(bool arrived, bool unshown) {
  const bool quiet = quietBefore_;
  quietBefore_ = !arrived;
  if (sinceSync_ < busyTicks_) ++sinceSync_;
  if (!unshown || (arrived && !quiet && sinceSync_ < busyTicks_)) return false;
  sinceSync_ = 0;
  return true;
}

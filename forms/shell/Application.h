#pragma once
// The program's windows: created once at start, in a fixed order, and kept until the end.

#include <chrono>

namespace app {

// Creates Form1, Form3, FirstWin, DInOutTest, MessEd and AboutBox, in this order; each runs
// its creation handler, so "Param.dat" has been read (or created) when this returns. The
// windows stay hidden; closing Form1 quits the application's event loop.
void CreateWindows();

// Deletes the windows in reverse order and clears the global pointers.
void DestroyWindows();

// SIGTERM, SIGINT and SIGHUP quit the event loop, so the program ends as if its main window
// had been closed. Call once, after the application object exists.
void QuitOnTerminationSignals();

// Waits, at most `bound`, until the receive threads of closed ports have ended; true when none
// is left. The program calls it after closing its windows, before the application object goes.
bool WaitForReceiveThreads(std::chrono::milliseconds bound);

// Whether such a signal has arrived (it may come while a start-up message box runs its own
// loop, before the program's loop has begun).
bool QuitRequested();

}  // namespace app

#pragma once
// The program's windows: created once at start, in a fixed order, and kept until the end.

#include <chrono>

namespace app {

// Creates Form1, Form3, FirstWin, DInOutTest, MessEd, ListenWin, AboutBox and ExchangeLog, in
// this order;
// each runs its creation handler, so "Param.dat" has been read (or created) when this returns.
// The windows stay hidden; closing Form1 quits the application's event loop. The shell wires
// them: the test windows' settings come from Form3, the log observes the test windows and
// names the weight window's last failure on its error count.
void CreateWindows();

// Deletes the windows in reverse order and clears the global pointers.
void DestroyWindows();

// The exchange log observes the test windows: its observers set on their protocol components
// and the request window, the listening window's exchanges given to it (CreateWindows does so),
// or taken off again.
void AttachLog();
void DetachLog();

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

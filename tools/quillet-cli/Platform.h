#pragma once
// What quillet-cli asks of the system it runs on, in one place: the process's start (arguments
// and output in UTF-8, a reader gone seen as EPIPE rather than a signal), the stop requests
// handed to the loop, standard output written and waited for, and a few facts about the
// machine. On Linux the stop requests are the signals SIGINT, SIGTERM and SIGHUP; on Windows
// the console's Ctrl+C, Ctrl+Break and close, which end a command alike (130, 143, 129).
// PlatformPosix.cpp and PlatformWin.cpp.

#include <cstddef>
#include <functional>
#include <string>

namespace cli {

// Called first in main: *argc and *argv become the arguments in UTF-8, output is UTF-8 and
// binary (LF), and a write to a reader that has gone fails with EPIPE.
void StartProcess(int* argc, char*** argv);

// Keeps the stop requests from every thread started from here on: they go to the loop only.
void HoldStopRequests();
// Calls stop, from a thread of its own, with the exit status of every stop request that comes
// (128 + the signal's number on Linux).
void StartStopWatch(std::function<void(int status)> stop);

// write(2) on standard output: the count written, or -1 with errno.
long WriteStdout(const char* data, size_t size);
// Waits until standard output takes more (it was left non-blocking by whoever started us).
void WaitStdoutWritable();
// Ends the program as a reader gone ends other tools (SIGPIPE on Linux); returns the exit
// status where the system has no such end.
int EndByBrokenPipe();

// Whether standard error is a terminal (progress lines go there then).
bool ErrorIsTerminal();
// The machine's name, "" when unknown.
std::string HostName();
// Sets an environment variable for this process.
void SetEnvironment(const std::string& name, const std::string& value);

}  // namespace cli

// quillet-cli on Windows: UTF-8 arguments and console, and the console's stop events handed to
// the loop as the signals are on Linux (see Platform.h).

#include <windows.h>
// After <windows.h>:
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/WinText.h"
#include "tools/quillet-cli/Platform.h"

namespace cli {

namespace {

// Set once, before the handler is installed.
std::function<void(int)>* g_stop = nullptr;

// The status a console event ends a command with: as SIGINT (Ctrl+C), SIGTERM (Ctrl+Break, as
// a service manager stops a console program) and SIGHUP (the console closed, the user logged
// off, the system going down).
int StatusOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return 130;
    case CTRL_BREAK_EVENT:
      return 143;
    default:
      return 129;
  }
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (g_stop == nullptr) return FALSE;
  (*g_stop)(StatusOf(event));
  // A closing console ends the process once this returns: it waits for the command's summary
  // and the end of main instead (Windows allows some seconds).
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void StartProcess(int* argc, char*** argv) {
  SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // The arguments as typed, in UTF-8 (the C library's are in the ANSI code page).
  static std::vector<std::string> args;
  static std::vector<char*> pointers;
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr) return;
  args.clear();
  for (int i = 0; i < n; ++i) args.push_back(wintext::Narrow(wide[i]));
  LocalFree(wide);
  pointers.clear();
  for (auto& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  *argc = n;
  *argv = pointers.data();
}

void HoldStopRequests() {}

void StartStopWatch(std::function<void(int status)> stop) {
  g_stop = new std::function<void(int)>(std::move(stop));  // for as long as the process lives
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

long WriteStdout(const char* data, size_t size) {
  const unsigned chunk = static_cast<unsigned>(size > (1u << 30) ? (1u << 30) : size);
  const int n = _write(_fileno(stdout), data, chunk);
  // A pipe whose reader has gone.
  if (n < 0 && GetLastError() == ERROR_NO_DATA) errno = EPIPE;
  return n;
}

void WaitStdoutWritable() {
  Sleep(1);
}

int EndByBrokenPipe() {
  return 141;
}

bool ErrorIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

std::string HostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) return {};
  return wintext::Narrow(std::wstring(name, size));
}

void SetEnvironment(const std::string& name, const std::string& value) {
  _wputenv_s(wintext::Widen(name).c_str(), wintext::Widen(value).c_str());
}

}  // namespace cli

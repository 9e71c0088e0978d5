#pragma once
// quillet-cli's reporter: every line the program writes, standard output (text or JSON) and
// standard error, and the exit status that tells whether the output could be written.

#include <string>
#include <string_view>

namespace cli {

class CliLoop;

const char* const kProgram = "quillet-cli";

// The loop stopped when standard output cannot be written (none when no loop runs).
extern CliLoop* g_outLoop;

// Writes text to standard output as it is; after the first failure, nothing.
void WriteOut(std::string_view text);
// One line of text on standard output, made printable (see Printable.h): what a terminal sent
// stays on its line and never drives the user's terminal.
void Out(const std::string& line);
// One JSON object on standard output, as it is (JsonString has escaped what needs it).
void OutJson(const std::string& line);
// One line on standard error, after the program's name, made printable.
void Err(const std::string& line);
// The search's progress on standard error, one line written over in place (on a terminal only):
// the line after the program's name (made printable), and the line cleared.
void Progress(const std::string& line);
void ClearProgress();
// The exit status: code, unless standard output could not be written.
int ExitStatus(int code);

}  // namespace cli

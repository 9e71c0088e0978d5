#pragma once
// The command line of kalmir-sim, turned into SimOptions. Kept apart from main() so that tests
// can check it.

#include <string>

#include "tools/kalmir-sim/KalmirSim.h"

namespace kalmir {

struct SimCommandLine {
  SimOptions options;
  bool help = false;
  bool version = false;
  bool quiet = false;
};

// Parses argv[1..argc-1]. False with a message for the user on a bad option or value.
bool ParseSimCommandLine(int argc, const char* const* argv, SimCommandLine* out,
                         std::string* error);
// The --help text.
std::string SimUsage(const std::string& program);

}  // namespace kalmir

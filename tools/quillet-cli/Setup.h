#pragma once
// quillet-cli's set-up: the line settings from the settings file and the line options.

#include <cstdint>
#include <string>

#include "tools/quillet-cli/CliOptions.h"
#include "tools/quillet-cli/Link.h"
#include "tools/quillet-cli/Run.h"

namespace cli {

constexpr uint32_t kWeightTimeoutMs = 900;  // the weight window's TimeReceiveByte
constexpr uint32_t kIoTimeoutMs = 250;      // the I/O and request windows'

// The line settings: the settings file (given, or the working folder's when no line option is
// given), else the defaults; then the line options.
bool ResolveLine(const cli::Options& opt, cli::LineConfig* line, std::string* error);

}  // namespace cli

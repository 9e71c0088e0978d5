#pragma once
// Why a port would not open, in quillet-cli's words (English).

#include <string>

#include "comport/OpenReason.h"

namespace cli {

// "no such device", "in use by minicom (PID 1234)", "baud rate: invalid value 255", ...
std::string ReasonText(const TOpenReason& reason);

}  // namespace cli

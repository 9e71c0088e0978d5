#pragma once
// The time of an exchange record as the log window's parts use it: ms since the epoch.

#include <QtGlobal>
#include <chrono>

#include "diagnostics/Exchange.h"

namespace exchange_log {

inline qint64 EpochMs(const diag::TExchange& e) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(e.time.time_since_epoch()).count();
}

}  // namespace exchange_log

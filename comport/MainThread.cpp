/*
 * Keeps one process-wide dispatcher behind a mutex; Installed returns a shared copy that survives
 * a later Install.
 */
#include "comport/MainThread.h"

#include <mutex>

namespace {
std::mutex g_mu;
std::shared_ptr<MainThread> g_installed;
}  // namespace

void MainThread::Install(std::shared_ptr<MainThread> dispatcher) {
  std::lock_guard lock(g_mu);
  g_installed = std::move(dispatcher);
}

std::shared_ptr<MainThread> MainThread::Installed() {
  std::lock_guard lock(g_mu);
  return g_installed;
}

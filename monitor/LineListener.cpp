// The listener: the devices opened for reading only, a thread reading them into the engine.

#include "monitor/LineListener.h"

namespace monitor {

struct TLineListener::TImpl {};

TLineListener::TLineListener(TListenOptions options) : options_(std::move(options)) {}
TLineListener::~TLineListener() {
  Stop();
}
bool TLineListener::Start() {
  return false;
}
void TLineListener::Stop() {
  running_ = false;
}
THeardBatch TLineListener::Take() {
  return {};
}
bool TLineListener::Wait(std::chrono::milliseconds) {
  return false;
}

}  // namespace monitor

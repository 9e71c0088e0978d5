#pragma once
// The listening window's capture: every frame heard, kept as the packets of a pcap file within
// a bound, the oldest going first when it is full (counted), and saved as a pcap file through
// the program's one file writer. Qt-free.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "base/AtomicFile.h"
#include "monitor/LineMonitor.h"

namespace listening {

class TCapture {
 public:
  // An hour of a fully loaded 115200 line fits: 64 MiB of packets.
  static constexpr size_t kDefaultBytes = size_t{64} << 20;
  explicit TCapture(size_t capacityBytes = kDefaultBytes) : capacity_(capacityBytes) {}

  void Add(const monitor::TFrame& frame);
  void Clear();

  // Frames kept, and frames dropped because the capture was full, since the last Clear.
  uint64_t Frames() const { return frames_; }
  uint64_t Dropped() const { return dropped_; }
  bool Empty() const { return frames_ == 0; }

  // Writes the file header and the frames kept to file (opened by the caller, committed by the
  // caller). False when a write fails (file.Error() says why).
  bool WriteTo(files::TAtomicFile& file) const;

 private:
  // Packets are kept in blocks; a block is dropped whole when the capture is full.
  struct TBlock {
    std::vector<uint8_t> bytes;
    uint64_t frames = 0;
  };
  static constexpr size_t kBlockBytes = size_t{1} << 20;

  size_t capacity_;
  size_t bytes_ = 0;
  uint64_t frames_ = 0;
  uint64_t dropped_ = 0;
  std::deque<TBlock> blocks_;
};

}  // namespace listening

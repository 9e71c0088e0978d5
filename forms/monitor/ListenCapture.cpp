// The listening window's capture, kept and saved as pcap.

#include "forms/monitor/ListenCapture.h"

#include <algorithm>
#include <string_view>

#include "monitor/Pcap.h"

namespace listening {

// Stores each frame heard as a ready pcap packet, so saving is just the file header followed by
// the blocks in order. Packets gather in blocks of about 1 MiB, and a full capture sheds its
// oldest blocks whole. The totals for bytes and frames are the sums over the blocks held, so each
// change to the blocks must change them too.
void TCapture::Add(const monitor::TFrame& frame) {
  const std::vector<uint8_t> packet = monitor::PcapPacket(frame);
  if (blocks_.empty() || blocks_.back().bytes.size() + packet.size() > kBlockBytes) {
    blocks_.emplace_back();
    // A packet larger than kBlockBytes gets a block of its own size; reserving up front saves
    // copying the bytes as the block grows.
    blocks_.back().bytes.reserve(std::max(kBlockBytes, packet.size()));
  }
  TBlock& block = blocks_.back();
  block.bytes.insert(block.bytes.end(), packet.begin(), packet.end());
  ++block.frames;
  ++frames_;
  bytes_ += packet.size();
  // The oldest whole block goes; the one being filled always stays.
  while (bytes_ > capacity_ && blocks_.size() > 1) {
    // The block's size and frame count must be read before pop_front destroys it.
    bytes_ -= blocks_.front().bytes.size();
    frames_ -= blocks_.front().frames;
    dropped_ += blocks_.front().frames;
    blocks_.pop_front();
  }
}

void TCapture::Clear() {
  blocks_.clear();
  bytes_ = 0;
  frames_ = 0;
  dropped_ = 0;
}

bool TCapture::WriteTo(files::TAtomicFile& file) const {
  const std::vector<uint8_t> header = monitor::PcapFileHeader();
  const auto view = [](const std::vector<uint8_t>& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  if (!file.Write(view(header))) return false;
  // Front to back is oldest to newest, so the packets land in the order they were added.
  for (const TBlock& block : blocks_) {
    if (!file.Write(view(block.bytes))) return false;
  }
  return true;
}

}  // namespace listening

// The pcap capture of a monitored line: the file header, a packet per frame, and the writer.

#include "monitor/Pcap.h"

#include <string_view>

#include "base/AtomicFile.h"

namespace monitor {

namespace {

// Turns heard frames into a pcap byte stream and writes it through an atomic file. Open must
// succeed first, as it puts the file header ahead of the packets; Write then appends one packet
// per frame, and Close commits. All header numbers go out low byte first on any host.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

constexpr uint32_t kSnapLength = 65535;

}  // namespace

std::vector<uint8_t> PcapFileHeader() {
  std::vector<uint8_t> h;
  Put32(h, 0xA1B2C3D4);  // microsecond times
  Put16(h, 2);
  Put16(h, 4);
  Put32(h, 0);  // this zone
  Put32(h, 0);  // accuracy
  Put32(h, kSnapLength);
  Put32(h, kLinkTypeUser0);
  return h;
}

// The direction byte precedes the wire bytes and counts in both lengths, so kept is at least 1 and
// kept - 1 cannot wrap, even for an empty frame. A 70000-byte frame gives length 70001, kept 65535
// and 65534 wire bytes copied.
std::vector<uint8_t> PcapPacket(const TFrame& frame) {
  // A time before the epoch becomes 0, since the fields are unsigned; 1500000 us splits into 1 and
  // 500000.
  const int64_t us = frame.time.count() < 0 ? 0 : frame.time.count();
  const size_t length = frame.wire.size() + 1;
  const auto kept = static_cast<uint32_t>(length < kSnapLength ? length : kSnapLength);
  std::vector<uint8_t> p;
  p.reserve(16 + kept);
  Put32(p, static_cast<uint32_t>(us / 1000000));
  Put32(p, static_cast<uint32_t>(us % 1000000));
  Put32(p, kept);
  Put32(p, static_cast<uint32_t>(length));
  p.push_back(static_cast<uint8_t>(frame.direction));
  p.insert(p.end(), frame.wire.begin(), frame.wire.begin() + (kept - 1));
  return p;
}

TPcapWriter::TPcapWriter(std::string path) : path_(std::move(path)) {}

TPcapWriter::~TPcapWriter() = default;

bool TPcapWriter::Open() {
  file_ = std::make_unique<files::TAtomicFile>(path_);
  const std::vector<uint8_t> header = PcapFileHeader();
  if (file_->Open() &&
      file_->Write(std::string_view(reinterpret_cast<const char*>(header.data()), header.size()))) {
    return true;
  }
  // Take the error text before reset destroys its source.
  error_ = file_->Error();
  file_.reset();
  return false;
}

bool TPcapWriter::Write(const TFrame& frame) {
  if (!file_) return false;
  const std::vector<uint8_t> packet = PcapPacket(frame);
  if (!file_->Write(
          std::string_view(reinterpret_cast<const char*>(packet.data()), packet.size()))) {
    error_ = file_->Error();
    return false;
  }
  ++packets_;
  return true;
}

bool TPcapWriter::Close() {
  if (!file_) return false;
  const bool ok = file_->Commit();
  if (!ok) error_ = file_->Error();
  // Dropped even when the commit fails, so later Write and Close calls return false.
  file_.reset();
  return ok;
}

}  // namespace monitor

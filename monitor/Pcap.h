#pragma once
// The capture of a monitored line as a pcap file (the classic format, microsecond times, link
// type DLT_USER0 = 147): one packet per frame, its time the time of the frame's last byte, its
// data one direction byte (0x00 master to terminal, 0x01 terminal to master) and the frame's
// bytes as they went over the wire. Our Wireshark dissector (contrib/wireshark/kalmir.lua) reads
// it. Written through the program's one file writer: a regular file appears complete when the
// capture ends (Close), a FIFO or device (a live Wireshark reading a FIFO) gets each packet as
// it comes. Qt-free.
//
//   monitor::TPcapWriter pcap(path);
//   if (!pcap.Open()) ... pcap.Error();
//   for (const monitor::TFrame& f : batch.frames) pcap.Write(f);
//   pcap.Close();

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "monitor/LineMonitor.h"

namespace files {
class TAtomicFile;
}

namespace monitor {

inline constexpr uint32_t kLinkTypeUser0 = 147;

// The file header (24 bytes, little-endian, snap length 65535).
std::vector<uint8_t> PcapFileHeader();
// One packet: its 16-byte header and data. time is microseconds since the Unix epoch.
std::vector<uint8_t> PcapPacket(const TFrame& frame);

class TPcapWriter {
 public:
  explicit TPcapWriter(std::string path);
  ~TPcapWriter();  // a file not closed is not left behind (a FIFO or device: closed)
  TPcapWriter(const TPcapWriter&) = delete;
  TPcapWriter& operator=(const TPcapWriter&) = delete;

  bool Open();
  bool Write(const TFrame& frame);
  bool Close();
  // Why the last call failed, as the system says it.
  const std::string& Error() const { return error_; }
  uint64_t Packets() const { return packets_; }

 private:
  std::unique_ptr<files::TAtomicFile> file_;
  std::string path_;
  std::string error_;
  uint64_t packets_ = 0;
};

}  // namespace monitor

#pragma once
// The checksums and frame builders of the terminal protocol, as free functions: the protocol
// component, the request window and the simulated terminal all frame through this one code.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kalmir {

// CRC-8, polynomial 0x69, shift-in form (see TComKalmir::CRCMaker): over payload + one 0x00
// it gives the payload's checksum; over payload + checksum it gives 0.
uint8_t Crc8ShiftIn(std::span<const uint8_t> bytes);
// The checksum byte a frame carries for this payload.
uint8_t PayloadCrc8(std::span<const uint8_t> payload);

// CRC-16/MODBUS over bytes (table driven, constant tables).
uint16_t Crc16Modbus(std::span<const uint8_t> bytes);

// The stuffed frame: FF, payload with FF as FF FE, CRC-8 (FF as FF FE), FF FF.
std::vector<uint8_t> BuildStuffedFrame(std::span<const uint8_t> payload);
// The same into a caller's buffer; returns the frame length, or 0 when out is too small.
size_t BuildStuffedFrame(std::span<const uint8_t> payload, std::span<uint8_t> out);
// Length of the stuffed frame for this payload.
size_t StuffedFrameLength(std::span<const uint8_t> payload);

// The linked frame: FF, link byte, payload and CRC-8 with FF replaced by links, FF.
// Always payload + 4 bytes long. A link is one byte that must not read as a marker, so payloads
// longer than kMaxLinkedPayload cannot be linked: the result is then empty.
inline constexpr size_t kMaxLinkedPayload = 252;
std::vector<uint8_t> BuildLinkedFrame(std::span<const uint8_t> payload);
// The same into a caller's buffer; returns the frame length, or 0 when out is too small or the
// payload is longer than kMaxLinkedPayload.
size_t BuildLinkedFrame(std::span<const uint8_t> payload, std::span<uint8_t> out);

}  // namespace kalmir

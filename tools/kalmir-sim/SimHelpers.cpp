// Pure helpers of the simulator: weight encoding and text, hex bytes, fault names, and the
// terminal's request-frame parser.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "protocol/Frames.h"
#include "tools/kalmir-sim/KalmirSim.h"

namespace kalmir {

namespace {

// Converts between the simulator's values and their text or wire form, and cuts the incoming byte
// stream into request frames. The free functions keep no state, and the parsers among them write
// their results only on success. RequestParser holds a partial frame between calls to Feed, so a
// request may arrive in pieces of any size. FF marks both ends of a frame, one at the start and
// two at the end, and an FF inside travels as FF FE.
constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kEscape = 0xFE;

struct FaultNameEntry {
  SimFault fault;
  const char* name;
};
constexpr FaultNameEntry kFaultNames[] = {
    {SimFault::None, "none"},          {SimFault::NoAnswer, "no-answer"},
    {SimFault::BadChecksum, "bad-crc"}, {SimFault::Truncated, "truncated"},
    {SimFault::GarbageBefore, "garbage"}, {SimFault::Delay, "delay"},
    {SimFault::Split, "split"},        {SimFault::Flood, "flood"},
    {SimFault::Hangup, "hangup"},
};
// Checks the number of entries only, not that each fault appears once.
static_assert(std::size(kFaultNames) == kSimFaultCount);

}  // namespace

const char* SimFaultName(SimFault fault) {
  for (const auto& e : kFaultNames) {
    if (e.fault == fault) return e.name;
  }
  return "?";
}

std::optional<SimFault> ParseSimFault(std::string_view name) {
  for (const auto& e : kFaultNames) {
    if (name == e.name) return e.fault;
  }
  return std::nullopt;
}

// Must agree with WriteReply: these are the faults after which it can still report the valid frame
// as sent.
bool SimFaultKeepsAnswer(SimFault fault) {
  return fault == SimFault::None || fault == SimFault::GarbageBefore ||
         fault == SimFault::Delay || fault == SimFault::Split;
}

// Packs six decimal digits two to a byte, lowest pair first, then a status byte: -1234 with 2
// decimals and no flags gives 34 12 00 82.
std::array<uint8_t, 4> EncodeWeight(int32_t value, uint8_t decimals, uint8_t flags) {
  // Widened before negating, since the lowest int32_t has no positive counterpart.
  int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
  if (magnitude > 999999) magnitude = 999999;
  std::array<uint8_t, 4> out{};
  for (int i = 0; i < 3; ++i) {
    const int lo = static_cast<int>(magnitude % 10);
    magnitude /= 10;
    const int hi = static_cast<int>(magnitude % 10);
    magnitude /= 10;
    out[i] = static_cast<uint8_t>((hi << 4) | lo);
  }
  // Bits 0 to 2 hold the decimals, bits 3 to 6 the flags and bit 7 the sign, so other bits of the
  // arguments are dropped.
  uint8_t status = static_cast<uint8_t>((flags & 0x78) | (decimals & 0x07));
  if (value < 0) status |= 0x80;
  out[3] = status;
  return out;
}

// Reads "-12.50" as value -1250 with 2 decimals. ".5" is accepted; an empty text, a lone sign and
// "5." are refused.
bool ParseWeightText(std::string_view text, int32_t* value, uint8_t* decimals) {
  bool negative = false;
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t v = 0;
  int digits = 0;       // significant digits
  int any_digits = 0;   // all digits seen
  int places = -1;      // digits after the point; -1 before a point
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      if (places >= 0) return false;
      places = 0;
      continue;
    }
    if (c < '0' || c > '9') return false;
    ++any_digits;
    if (places >= 0) ++places;
    // Leading zeros do not use up the six digits EncodeWeight can hold, so "0.000012" counts as
    // two.
    if (v != 0 || c != '0') ++digits;
    v = v * 10 + (c - '0');
    if (digits > 6) return false;
  }
  if (any_digits == 0 || places == 0 || places > 7) return false;
  *value = static_cast<int32_t>(negative ? -v : v);
  *decimals = static_cast<uint8_t>(places < 0 ? 0 : places);
  return true;
}

std::string WeightText(int32_t value, uint8_t decimals) {
  const int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
  std::string digits = std::to_string(magnitude);
  const size_t places = decimals & 0x07;
  // Pads so that a digit stands before the point: 5 with 2 decimals becomes "005", then "0.05".
  if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
  if (places > 0) digits.insert(digits.size() - places, 1, '.');
  if (value < 0) digits.insert(0, 1, '-');
  return digits;
}

// A token without a prefix may hold several bytes, and an odd one gets a leading zero: "0x1F,123"
// gives 1F 01 23. After 0x at most two digits may follow. Empty text succeeds with no bytes.
bool ParseHexBytes(std::string_view text, std::vector<uint8_t>* out) {
  std::vector<uint8_t> bytes;
  std::string token;
  auto flush = [&]() -> bool {
    if (token.empty()) return true;
    std::string t = token;
    token.clear();
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
      t = t.substr(2);
      if (t.size() > 2) return false;
    }
    if (t.size() % 2 != 0) t = std::string(1, '0') + t;
    for (size_t i = 0; i < t.size(); i += 2) {
      if (!std::isxdigit(static_cast<unsigned char>(t[i])) ||
          !std::isxdigit(static_cast<unsigned char>(t[i + 1]))) {
        return false;
      }
      bytes.push_back(static_cast<uint8_t>(std::strtoul(t.substr(i, 2).c_str(), nullptr, 16)));
    }
    return true;
  };
  for (char c : text) {
    if (c == ' ' || c == ',' || c == ':' || c == '\t') {
      if (!flush()) return false;
    } else {
      token.push_back(c);
    }
  }
  if (!flush()) return false;
  *out = std::move(bytes);
  return true;
}

std::string HexBytes(std::span<const uint8_t> bytes) {
  std::string s;
  s.reserve(bytes.size() * 3);
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, i == 0 ? "%02X" : " %02X", bytes[i]);
    s += buf;
  }
  return s;
}

std::vector<uint8_t> BuildBadChecksumFrame(std::span<const uint8_t> payload) {
  std::vector<uint8_t> frame = BuildStuffedFrame(payload);
  uint8_t wrong = static_cast<uint8_t>(PayloadCrc8(payload) ^ 0x01);
  // Keeps the wrong checksum free of FF, which would need an escape: a true FE becomes FF, then
  // FD, and still differs.
  if (wrong == kMarker) wrong ^= 0x02;
  // The checksum sits before the end marker, escaped as FF FE when it is 0xFF.
  const size_t end = frame.size() - 2;
  // A checksum of FF takes two bytes, so the FE goes and the FF is overwritten: FF FE FF FF ends
  // up as FE FF FF.
  if (frame[end - 1] == kEscape && frame[end - 2] == kMarker) {
    frame.erase(frame.begin() + static_cast<std::ptrdiff_t>(end - 1));
    frame[end - 2] = wrong;
  } else {
    frame[end - 1] = wrong;
  }
  return frame;
}

// ---- RequestParser ----

void RequestParser::Reset() {
  // stray_ is kept, so the count of lost bytes survives a reset.
  state_ = State::Idle;
  raw_.clear();
  data_.clear();
}

// Takes one byte and returns true only when it completes a frame. A frame with a bad checksum is
// returned too, with checksum_ok false, so the caller must look at it.
bool RequestParser::Feed(uint8_t b, Frame* frame) {
  switch (state_) {
    case State::Idle:
      if (b == kMarker) {
        raw_.assign(1, kMarker);
        data_.clear();
        state_ = State::Start;
      } else {
        ++stray_;
      }
      return false;
    case State::Start:  // a start marker is held
      raw_.push_back(b);
      if (b == kMarker) {
        state_ = State::StartFF;
      } else {
        data_.push_back(b);
        state_ = State::Body;
      }
      break;
    case State::StartFF:  // FF FF: a repeated start marker, or the first half of an escaped FF
      raw_.push_back(b);
      if (b == kEscape) {
        data_.push_back(kMarker);
        state_ = State::Body;
      } else if (b != kMarker) {
        data_.push_back(b);
        state_ = State::Body;
      }
      break;
    case State::Body:
      raw_.push_back(b);
      if (b == kMarker) {
        state_ = State::BodyFF;
      } else {
        data_.push_back(b);
      }
      break;
    case State::BodyFF:
      if (b == kEscape) {
        raw_.push_back(b);
        data_.push_back(kMarker);
        state_ = State::Body;
      } else if (b == kMarker) {
        raw_.push_back(b);
        frame->raw = std::move(raw_);
        // Running the CRC over the payload and its checksum leaves zero when they match. data_
        // cannot be empty here, because each way into Body has stored a byte.
        frame->checksum_ok = Crc8ShiftIn(data_) == 0;
        data_.pop_back();  // the checksum byte
        frame->payload = std::move(data_);
        // A moved-from vector has no promised content, so both are set empty for the next frame.
        raw_ = {};
        data_ = {};
        state_ = State::Idle;
        return true;
      } else {
        // FF and a plain byte: the frame broke off and a new one begins here.
        stray_ += raw_.size() - 1;  // its last FF becomes the new start marker
        // After FF 01 02 FF 05, three bytes are counted as stray and the new frame starts as FF
        // 05.
        raw_.assign({kMarker, b});
        data_.assign(1, b);
        state_ = State::Body;
      }
      break;
  }
  // Bounds a frame that never ends, including an endless run of FF in StartFF. What follows is
  // stray until the next FF.
  if (raw_.size() > kMaxFrame) {
    stray_ += raw_.size();
    Reset();
  }
  return false;
}

}  // namespace kalmir

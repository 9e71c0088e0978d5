#pragma once
// TLineEcho: the echo of a two-wire line, taken off where the port receives. Many RS-485
// adapters hear their own transmission, so the bytes a port writes come back before the
// answer. The port tells the filter what it wrote; the filter looks at every byte received
// (however the reads split them) and says whether it is delivered, swallowed as echo, or
// dropped after an echo that differed from the request.
//
// On a line whose echo is not known yet (mode Auto) the bytes that repeat the request are held
// back: a request that came back whole and then more bytes teaches that the line echoes (the
// held bytes were the echo); a byte that differs teaches that it does not (the held bytes are
// delivered first, as they came). A request that came back whole and then silence teaches
// nothing: a terminal may answer with a frame equal to the request (a free-form request that it
// acknowledges, or a malformed answer), so it is delivered as it came, as on a line without echo.
//
// Main thread only (the port's writes and deliveries); allocates only when a request longer
// than any before is written.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

enum class TEchoMode : uint8_t { Auto, Off, On };  // «авто» / «нет» / «есть»

// The mode's name in settings files and on command lines: "auto", "off", "on".
const char* EchoModeName(TEchoMode mode);
std::optional<TEchoMode> EchoModeFromName(std::string_view name);

// What the line did with the last request.
enum class TEchoSeen : uint8_t {
  None,      // no echo taken off (none came, or the line is not known to echo)
  Whole,     // the request came back whole and was taken off
  Mismatch,  // what came back differs from the request, or stopped short of it
};

class TLineEcho {
 public:
  enum class TStep : uint8_t {
    Deliver,     // the byte goes to the handler
    FlushFirst,  // the held bytes (HeldBytes) go first, then the byte
    Swallow,     // echo (or held back): not delivered
    Drop,        // after an echo that differed: the exchange gets nothing more
  };

  TEchoMode Mode() const { return mode_; }
  void SetMode(TEchoMode mode);
  // A new line (the port opened): whether it echoes is learned anew.
  void Restart();
  // Whether echoes are taken off now: mode On, or Auto on a line learned to echo.
  bool Echoes() const;

  // The port wrote these bytes: what comes back from now on is compared with them.
  void Written(std::span<const uint8_t> bytes);
  // The next byte received.
  TStep Step(uint8_t b);
  // The line fell quiet (the clear event): held bytes (HeldBytes) are to be delivered before
  // it; an echo cut short is a mismatch.
  void Quiet();
  // The bytes held back that a FlushFirst step or Quiet gives back; taken by the caller.
  std::span<const uint8_t> HeldBytes() const { return std::span(sent_).first(held_); }
  void TakeHeld() { held_ = 0; }

  TEchoSeen Seen() const { return seen_; }
  // Whether the last Step or Quiet ended an echo (Seen tells how); cleared by the next one.
  bool JustEnded() const { return justEnded_; }
  // What came back of the request before the echo ended, for a mismatch: the matching bytes
  // and the first one that differs.
  std::span<const uint8_t> Came() const { return std::span(came_).first(cameLen_); }

 private:
  enum class TPhase : uint8_t { Idle, Matching, Whole, Mismatch };
  enum class TKnown : uint8_t { Unknown, Echoes, Plain };
  void End(TEchoSeen seen);

  TEchoMode mode_ = TEchoMode::Auto;
  TKnown known_ = TKnown::Unknown;
  TPhase phase_ = TPhase::Idle;
  std::vector<uint8_t> sent_;
  size_t pos_ = 0;   // bytes of sent_ matched so far
  size_t held_ = 0;  // bytes of sent_ held back, to be delivered
  std::vector<uint8_t> came_;
  size_t cameLen_ = 0;
  TEchoSeen seen_ = TEchoSeen::None;
  bool justEnded_ = false;
};

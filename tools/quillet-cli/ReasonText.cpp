// Why a port would not open, in quillet-cli's words (see ReasonText.h).

#include "tools/quillet-cli/ReasonText.h"

#include <cstring>

namespace cli {

namespace {

// Turns the reason a port failed to open into one line of English. ReasonText takes the main
// wording from CodeText, which calls on SettingName for a refused setting and Holders for the
// programs that have the device, and then adds the system's own words where they are not already
// the main text. Nothing is kept between calls.
const char* SettingName(TOpenReason::TSetting setting) {
  switch (setting) {
    case TOpenReason::TSetting::BaudRate:
      return "baud rate";
    case TOpenReason::TSetting::ByteSize:
      return "data bits";
    case TOpenReason::TSetting::Parity:
      return "parity";
    case TOpenReason::TSetting::StopBits:
      return "stop bits";
  }
  return "setting";
}

// "minicom (PID 1234)", "a (PID 1), b (PID 2), c (PID 3) and 2 more".
std::string Holders(const std::vector<deviceholder::Holder>& holders) {
  std::string text;
  for (size_t i = 0; i < holders.size() && i < kNamedHolders; ++i) {
    text +=
        (i == 0 ? "" : ", ") + holders[i].name + " (PID " + std::to_string(holders[i].pid) + ")";
  }
  // Strictly greater, so exactly kNamedHolders programs are all named and no tail follows.
  if (holders.size() > kNamedHolders) {
    text += " and " + std::to_string(holders.size() - kNamedHolders) + " more";
  }
  return text;
}

// The switch has no default, which lets a compiler warn of a code not handled here; the return
// after it covers a value outside the enumeration.
std::string CodeText(const TOpenReason& reason) {
  using TCode = TOpenReason::TCode;
  switch (reason.code) {
    case TCode::None:
      return {};
    case TCode::NoDevice:
      return "no such device";
    case TCode::InUse:
      return "in use by another program";
    case TCode::HeldBy:
      return "in use by " + Holders(reason.holders);
    case TCode::Access:
      return "permission denied: add the user to the dialout group";
    case TCode::NotResponding:
      return "the device does not respond (input/output error)";
    case TCode::NotSerial:
      return "not a serial device";
    case TCode::System:
      // The system's text is preferred when there is one; otherwise the words come from the error
      // number.
      return reason.errorText.empty() ? std::strerror(reason.error) : reason.errorText;
    case TCode::InvalidSetting:
      return std::string(SettingName(reason.setting)) + ": invalid value " +
             std::to_string(reason.value);
  }
  return {};
}

}  // namespace

// System is excluded because CodeText has already used errorText there, and it would appear twice.
// For NoDevice with the text "xyz" the result is "no such device (xyz)".
std::string ReasonText(const TOpenReason& reason) {
  using TCode = TOpenReason::TCode;
  // Where the system words every failure itself (Windows), its words follow ours.
  const std::string system =
      reason.code == TCode::System || reason.errorText.empty() ? "" : " (" + reason.errorText + ")";
  return CodeText(reason) + system;
}

}  // namespace cli

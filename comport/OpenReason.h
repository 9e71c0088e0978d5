#pragma once
// Why a port did not open, as data: what happened and its particulars (the errno and its text,
// the programs holding the device, the setting out of range). The words belong to whoever shows
// it: the windows word it in the interface's language, quillet-cli in English.

#include <string>
#include <vector>

#include "comport/ports/DeviceHolder.h"

struct TOpenReason {
  enum class TCode {
    None,            // opened, or never tried
    NoDevice,        // ENOENT, ENODEV, ENXIO, ENOTDIR: nothing at the path
    InUse,           // EBUSY or a refused exclusive lock, the holder not found
    HeldBy,          // in use by the programs in holders
    Access,          // EACCES, EPERM, EROFS: not in the dialout group
    NotResponding,   // EIO, EPIPE, ...: the device does not respond
    NotSerial,       // ENOTTY, EINVAL, EISDIR: not a serial device
    System,          // any other errno: errorText says it
    InvalidSetting,  // a line setting outside its enumeration (a damaged settings file)
  };
  // The line settings, in the order they are checked.
  enum class TSetting { BaudRate, ByteSize, Parity, StopBits };

  TCode code = TCode::None;
  int error = 0;                              // the errno, where one is behind it
  std::string errorText;                      // System: the system's text for error
  std::vector<deviceholder::Holder> holders;  // HeldBy: every holder found, by pid
  TSetting setting = TSetting::BaudRate;      // InvalidSetting: which one,
  unsigned value = 0;                         // and the ordinal it had

  bool operator==(const TOpenReason&) const = default;
};

// The holders a reason names; the rest are counted ("and 2 more").
inline constexpr size_t kNamedHolders = 3;

// The reason behind an errno of an open (None for 0).
TOpenReason OpenReasonOf(int err);

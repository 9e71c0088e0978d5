#pragma once
// Reading "Param.dat" without Qt and without touching the file: the one reader of the record,
// for programs that take the settings the windows use (quillet-cli) but must not create or
// change them, and for the dialog's loader (paramdat::Load in Port_P.h), which creates a missing
// file first.

#include <string>

#include "terminal/PortParametrs.h"

namespace paramdat {

inline constexpr char kFileName[] = "Param.dat";

// The record a new file gets: 19200 bit/s, no parity, one stop bit, COM2, network number 0.
TPortParametrs Defaults();

enum class ReadStatus {
  Ok,
  Missing,  // no such file
  Failed,   // a directory, FIFO or other non-regular file, unreadable, or fewer than five bytes
};

// Reads the first five bytes of the file at path into *out. The file is opened read-only and
// never created; bytes after the first five are not looked at. On failure *error says why
// ("Param.dat: read beyond end of file (3 of 5 bytes)") and *out is left alone.
ReadStatus Read(const std::string& path, TPortParametrs* out, std::string* error);

}  // namespace paramdat

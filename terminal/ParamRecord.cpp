// Reading "Param.dat" without Qt (see ParamRecord.h).

#include "terminal/ParamRecord.h"

#include <errno.h>

#include <cstring>

#include "base/SmallFile.h"

namespace paramdat {

// Supplies default settings and reads stored ones by copying a file's leading bytes straight over
// TPortParametrs, so changing that struct's layout changes the file format.
TPortParametrs Defaults() {
  TPortParametrs p{};
  p.Speed = TBaudRate::br19200;
  p.Parity = TParity::ptNONE;
  p.StopBits = TStopbits::sb1BITS;
  // Name counts from zero, so 1 means COM2.
  p.Name = 1;
  p.NetNum = 0;
  return p;
}

ReadStatus Read(const std::string& path, TPortParametrs* out, std::string* error) {
  std::string bytes;
  int err = 0;
  TPortParametrs p{};
  switch (files::ReadSmallFile(path, sizeof p, &bytes, &err, /*prefix=*/true)) {
    case files::ReadStatus::Missing:
      if (error) *error = path + ": " + files::ErrorText(err);
      return ReadStatus::Missing;
    case files::ReadStatus::Failed:
      if (error) {
        *error = path + ": " + (err == EINVAL ? std::string("not a regular file") : files::ErrorText(err));
      }
      return ReadStatus::Failed;
    case files::ReadStatus::Read:
      break;
  }
  // Without this check the memcpy below would read past the end of a short string.
  if (bytes.size() < sizeof p) {
    if (error) {
      *error = path + ": read beyond end of file (" + std::to_string(bytes.size()) + " of " +
               std::to_string(sizeof p) + " bytes)";
    }
    return ReadStatus::Failed;
  }
  // Filled through the local p, so *out changes only once the whole record is there.
  std::memcpy(&p, bytes.data(), sizeof p);
  *out = p;
  return ReadStatus::Ok;
}

}  // namespace paramdat

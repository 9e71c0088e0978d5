// libFuzzer target for reading "Param.dat" and what the program does with the record: the line
// settings it gives a port, and whether that port may open with them.
//
// Input: the first byte chooses what lies at the file's path (a regular file, nothing, a folder,
// a FIFO, a link to a file, a dangling link); the rest is the file's bytes.
//
// Checked: a regular file of five bytes or more reads as its first five bytes, a shorter one
// fails saying how many it had, anything else fails or is missing, and a failure leaves the
// record alone; a record opens a port exactly when its rate, parity and stop bits are inside
// their enumerations, and otherwise the port says which setting is wrong, in valid UTF-8; the
// line plan takes what the record says and refuses the rest.

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "comport/ComPort.h"
#include "comport/platform/LineSettings.h"
#include "comport/platform/SerialDevice.h"
#include "terminal/ParamRecord.h"
#include "terminal/PortParametrs.h"
#include "tests/fuzz/FuzzSupport.h"

using fuzzsupport::Require;

namespace {

enum class Kind : uint8_t { Regular, Missing, Folder, Fifo, Link, DanglingLink, kCount };

struct Paths {
  std::string file = fuzzsupport::ScratchDir() + "/" + paramdat::kFileName;
  std::string target = fuzzsupport::ScratchDir() + "/target.dat";
};

void RemoveAll(const Paths& p) {
  ::unlink(p.file.c_str());
  ::rmdir(p.file.c_str());
  ::unlink(p.target.c_str());
}

// A port that never reaches a device: opening fails with ENODEV once the settings are accepted.
// Every COM number it can get names a path of its own, so the user's ports are never looked at.
TComPort& ThePort() {
  static TComPort* port = [] {
    for (int n = 1; n <= 256; ++n) {
      const std::string path = fuzzsupport::ScratchDir() + "/none";
      ::setenv(("QUILLET_COM" + std::to_string(n)).c_str(), path.c_str(), 1);
    }
    TComPort::SetDeviceFactory([] { return std::unique_ptr<SerialDevice>(); });
    return new TComPort;
  }();
  return *port;
}

void CheckRecordUse(const TPortParametrs& p) {
  const auto speed = static_cast<size_t>(p.Speed);
  const auto parity = static_cast<unsigned>(p.Parity);
  const auto stop = static_cast<unsigned>(p.StopBits);
  const bool valid = speed < kBaudRates.size() &&
                     parity <= static_cast<unsigned>(TParity::ptSPACE) &&
                     stop <= static_cast<unsigned>(TStopbits::sb2BITS);

  TComPort& port = ThePort();
  ApplyPortParametrs(p, port);
  Require(port.ComNumber() == p.Name + 1, "the port number is Name + 1");
  port.Open();
  Require(!port.Connected(), "no device behind the port");
  Require(port.LastOpenError() == (valid ? ENODEV : EINVAL),
          "the port refuses exactly the settings outside their enumerations");
  const TOpenReason why = port.LastOpenReason();
  if (!valid) {
    using TSetting = TOpenReason::TSetting;
    Require(why.code == TOpenReason::TCode::InvalidSetting, "the reason is the setting");
    const TSetting first = speed >= kBaudRates.size()                         ? TSetting::BaudRate
                           : parity > static_cast<unsigned>(TParity::ptSPACE) ? TSetting::Parity
                                                                              : TSetting::StopBits;
    const unsigned value = first == TSetting::BaudRate ? static_cast<unsigned>(speed)
                           : first == TSetting::Parity ? parity
                                                       : stop;
    Require(why.setting == first, "the reason names the first wrong setting");
    Require(why.value == value, "the reason names the value");
  } else {
    Require(why.code == TOpenReason::TCode::NoDevice, "no device behind the port");
  }

  const DCB dcb = port.ComProp().DCB();
  Require(dcb.BaudRate == (speed < kBaudRates.size() ? kBaudRates[speed] : 0u),
          "the record's rate, or none");
  Require(dcb.ByteSize == 8, "always eight data bits");
  termios t{};
  const LinePlan plan = PlanLineSettings(dcb, t);
  Require(plan.rateOk == (speed < kBaudRates.size()), "the plan takes exactly the table's rates");
  Require(plan.sizeOk, "the plan takes eight data bits");
  Require(plan.parityOk == (parity <= 4), "the plan takes exactly the five parities");
  Require(plan.stopOk == (stop <= 2), "the plan takes exactly the three stop settings");
  if (plan.rateOk && plan.customRate == 0) {
    Require(cfgetospeed(&t) != B0, "a named rate is set, never the hang-up rate");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Input in(data, size);
  const auto kind = static_cast<Kind>(in.Byte() % static_cast<uint8_t>(Kind::kCount));
  const std::string content = in.Rest();

  static const Paths paths;
  RemoveAll(paths);
  switch (kind) {
    case Kind::Regular:
      fuzzsupport::WriteFile(paths.file, content);
      break;
    case Kind::Missing:
      break;
    case Kind::Folder:
      Require(::mkdir(paths.file.c_str(), 0755) == 0, "mkdir");
      break;
    case Kind::Fifo:
      Require(::mkfifo(paths.file.c_str(), 0644) == 0, "mkfifo");
      break;
    case Kind::Link:
      fuzzsupport::WriteFile(paths.target, content);
      Require(::symlink(paths.target.c_str(), paths.file.c_str()) == 0, "symlink");
      break;
    case Kind::DanglingLink:
      Require(::symlink(paths.target.c_str(), paths.file.c_str()) == 0, "symlink");
      break;
    case Kind::kCount:
      break;
  }

  // A record unlike the defaults: a failed read must leave it as it is.
  TPortParametrs p{};
  p.Speed = static_cast<TBaudRate>(0xA7);
  p.Parity = static_cast<TParity>(0xA7);
  p.StopBits = static_cast<TStopbits>(0xA7);
  p.Name = 0xA7;
  p.NetNum = 0xA7;
  const TPortParametrs before = p;
  std::string error;
  const auto status = paramdat::Read(paths.file, &p, &error);
  const bool isFile = kind == Kind::Regular || kind == Kind::Link;

  if (isFile && content.size() >= sizeof p) {
    Require(status == paramdat::ReadStatus::Ok, "a file of five bytes or more reads");
    Require(std::memcmp(&p, content.data(), sizeof p) == 0, "the record is the first five bytes");
  } else {
    Require(status != paramdat::ReadStatus::Ok, "nothing else reads");
    Require(std::memcmp(&p, &before, sizeof p) == 0, "a failed read leaves the record alone");
    Require(error.rfind(paths.file + ": ", 0) == 0, "the reason names the file");
    Require(fuzzsupport::IsUtf8(error), "the reason is valid UTF-8");
    const bool missing = kind == Kind::Missing || kind == Kind::DanglingLink;
    Require((status == paramdat::ReadStatus::Missing) == missing,
            "missing exactly when nothing is at the path");
    if (isFile) {
      const std::string count = "(" + std::to_string(content.size()) + " of 5 bytes)";
      Require(error.find(count) != std::string::npos, "a short file says how many bytes it had");
    }
  }
  RemoveAll(paths);

  CheckRecordUse(status == paramdat::ReadStatus::Ok ? p : paramdat::Defaults());
  return 0;
}

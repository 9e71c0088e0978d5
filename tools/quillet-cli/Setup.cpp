// quillet-cli's set-up: the line settings from the settings file and the line options.

#include "tools/quillet-cli/Setup.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "comport/ports/PortNames.h"
#include "terminal/ParamRecord.h"
#include "tools/quillet-cli/Platform.h"
#include "tools/quillet-cli/ReasonText.h"

namespace cli {

// The line settings: the settings file (given, or the working folder's when no line option is
// given), else the defaults; then the line options.
bool ResolveLine(const cli::Options& opt, cli::LineConfig* line, std::string* error) {
  TPortParametrs p = paramdat::Defaults();
  std::string from;  // the settings file read, if any
  if (opt.settingsDir) {
    from = *opt.settingsDir + "/" + paramdat::kFileName;
    if (paramdat::Read(from, &p, error) != paramdat::ReadStatus::Ok) return false;
  } else if (!opt.LineOptionsGiven()) {
    const auto status = paramdat::Read(paramdat::kFileName, &p, error);
    if (status == paramdat::ReadStatus::Failed) return false;
    if (status == paramdat::ReadStatus::Missing) p = paramdat::Defaults();
    if (status == paramdat::ReadStatus::Ok) from = paramdat::kFileName;
  }
  if (opt.rate) p.Speed = *opt.rate;
  if (opt.parity) p.Parity = *opt.parity;
  if (opt.stop) p.StopBits = *opt.stop;
  // A damaged file (a byte outside its setting's values, not overridden by an option) is told
  // here, as a settings error, before any port is touched.
  TComProp prop;
  prop.SetBaudRate(p.Speed);
  prop.SetByteSize(TByteSize::bs8);
  prop.SetParity(p.Parity);
  prop.SetStopbits(p.StopBits);
  if (const TOpenReason bad = InvalidLineSetting(prop); bad.code != TOpenReason::TCode::None) {
    *error = from + ": " + ReasonText(bad);
    return false;
  }
  if (opt.netFirst) p.NetNum = *opt.netFirst;
  int com = static_cast<int>(p.Name) + 1;
  line->label = "COM" + std::to_string(com);
  if (opt.port) {
    const int n = cli::ParseComName(*opt.port);
    if (n > 0) {
      com = n;
      line->label = "COM" + std::to_string(n);
    } else {
      // A device path: the COM number it is known by, or one that no setting uses, pointed at it
      // for this process ($QUILLET_COM<n>, as the program maps its ports).
      line->label = *opt.port;
      com = 0;
      for (int k = 1; k <= 255 && com == 0; ++k) {
        if (portnames::ComDevicePath(k) == *opt.port) com = k;
      }
      for (int k = 1000; com == 0; ++k) {
        if (portnames::ComOverrides().count(k) == 0) {
          SetEnvironment("QUILLET_COM" + std::to_string(k), *opt.port);
          com = k;
        }
      }
    }
  }
  p.Name = static_cast<uint8_t>(std::clamp(com - 1, 0, 255));
  line->comNumber = com;
  line->device = portnames::ComDevicePath(com);
  line->params = p;
  line->rx1219 = opt.rx1219;
  line->echo = opt.echo;
  return true;
}

}  // namespace cli

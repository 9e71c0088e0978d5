// The COM number arbiter: its core as a table, its file, the environment's override, and the
// sysfs walk it falls back to where udev does not run.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "comport/ComPort.h"
#include "comport/platform/ComArbiter.h"
#include "comport/platform/PortDevices.h"
#include "comport/platform/PortNames.h"
#include "tests/support/FakeDeviceSource.h"

namespace fs = std::filesystem;
using comarbiter::Assignments;
using comarbiter::PresentDevice;
using testsupport::FakeDeviceSource;

namespace {

// Two FTDI adapters with serial numbers, and two identical CH340 adapters without.
const PresentDevice kFtdiA = FakeDeviceSource::Usb(
    "/dev/ttyUSB0", "usb-FTDI_FT232R_USB_UART_A1-if00-port0", true,
    "pci-0000:00:14.0-usb-0:1:1.0-port0", "FT232R USB UART (FTDI)");
const PresentDevice kFtdiB = FakeDeviceSource::Usb(
    "/dev/ttyUSB1", "usb-FTDI_FT232R_USB_UART_B2-if00-port0", true,
    "pci-0000:00:14.0-usb-0:2:1.0-port0", "FT232R USB UART (FTDI)");
const std::string kA = kFtdiA.byId;
const std::string kB = kFtdiB.byId;

PresentDevice At(PresentDevice d, const std::string& node, const std::string& place) {
  d.node = node;
  d.byPath = "/dev/serial/by-path/" + place;
  return d;
}
PresentDevice Ch340(const std::string& node, const std::string& place) {
  return FakeDeviceSource::Usb(node, "usb-1a86_USB2.0-Serial-if00-port0", false, place,
                               "USB2.0-Serial (1a86)");
}

// "COM3 /dev/ttyUSB0" for every number that has a device or an identity ("away": not present
// now), "COM- /dev/ttyUSB9" for a device present without a number.
std::vector<std::string> Lines(const std::vector<comarbiter::ResolvedPort>& ports) {
  std::vector<std::string> out;
  for (const auto& p : ports) {
    if (!p.present && p.identity.empty()) continue;
    out.push_back("COM" + (p.number > 0 ? std::to_string(p.number) : std::string("-")) + " " +
                  p.path + (p.present ? "" : " away"));
  }
  return out;
}

struct CoreCase {
  const char* name;
  Assignments stored;
  std::vector<PresentDevice> present;
  Assignments expected;
  std::vector<std::string> lines;
};

Assignments Full() {  // COM 3..19 given to adapters that are away
  Assignments a;
  for (int n = 3; n <= 19; ++n) a[n] = "/dev/serial/by-id/usb-Old_" + std::to_string(n) + "-if00";
  return a;
}

class Ports : public ::testing::Test {
 protected:
  testsupport::PortsSandbox sandbox;
};

}  // namespace

TEST_F(Ports, CoreTable) {
  const PresentDevice chFirst = Ch340("/dev/ttyUSB0", "pci-0000:00:14.0-usb-0:1:1.0-port0");
  const PresentDevice chSecond = Ch340("/dev/ttyUSB1", "pci-0000:00:14.0-usb-0:2:1.0-port0");
  const CoreCase cases[] = {
      {"first adapter gets COM 3", {}, {FakeDeviceSource::Uart(0), kFtdiA}, {{3, kA}},
       {"COM1 /dev/ttyS0", "COM3 /dev/ttyUSB0"}},
      {"a second adapter gets COM 4", {{3, kA}}, {kFtdiA, kFtdiB}, {{3, kA}, {4, kB}},
       {"COM3 /dev/ttyUSB0", "COM4 /dev/ttyUSB1"}},
      {"the first re-plugged elsewhere keeps COM 3",
       {{3, kA}, {4, kB}},
       {At(kFtdiB, "/dev/ttyUSB0", "pci-0000:00:14.0-usb-0:1:1.0-port0"),
        At(kFtdiA, "/dev/ttyUSB1", "pci-0000:00:14.0-usb-0:3:1.0-port0")},
       {{3, kA}, {4, kB}},
       {"COM3 /dev/ttyUSB1", "COM4 /dev/ttyUSB0"}},
      {"an adapter away keeps its number", {{3, kA}}, {At(kFtdiB, "/dev/ttyUSB0", "x")},
       {{3, kA}, {4, kB}}, {"COM3 " + kA + " away", "COM4 /dev/ttyUSB0"}},
      {"identical adapters without serial numbers told apart by place",
       {}, {chSecond, chFirst},
       {{3, chFirst.byPath}, {4, chSecond.byPath}},
       {"COM3 /dev/ttyUSB0", "COM4 /dev/ttyUSB1"}},
      {"... and each keeps its place's number when their nodes swap",
       {{3, chFirst.byPath}, {4, chSecond.byPath}},
       {At(chFirst, "/dev/ttyUSB1", "pci-0000:00:14.0-usb-0:1:1.0-port0"),
        At(chSecond, "/dev/ttyUSB0", "pci-0000:00:14.0-usb-0:2:1.0-port0")},
       {{3, chFirst.byPath}, {4, chSecond.byPath}},
       {"COM3 /dev/ttyUSB1", "COM4 /dev/ttyUSB0"}},
      {"on-board UARTs keep COM k+1 and are never stored; adapters go round them",
       {{3, kA}}, {FakeDeviceSource::Uart(0), FakeDeviceSource::Uart(2), kFtdiA},
       {{4, kA}}, {"COM1 /dev/ttyS0", "COM3 /dev/ttyS2", "COM4 /dev/ttyUSB0"}},
      {"a ttyS beyond COM 19 is numbered as an adapter", {}, {FakeDeviceSource::Uart(20, "")},
       {{3, "/dev/ttyS20"}}, {"COM3 /dev/ttyS20"}},
      {"3..19 full: a new adapter gets no number", Full(), {kFtdiA}, Full(),
       [] {
         std::vector<std::string> l;
         for (int n = 3; n <= 19; ++n) l.push_back("COM" + std::to_string(n) + " " + Full()[n] + " away");
         l.push_back("COM- /dev/ttyUSB0");
         return l;
       }()},
      {"stored nonsense never gives two devices one number",
       {{2, kB}, {3, kA}, {5, kA}, {20, kB}}, {kFtdiA, kFtdiB}, {{3, kA}, {4, kB}},
       {"COM3 /dev/ttyUSB0", "COM4 /dev/ttyUSB1"}},
  };
  for (const CoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    const comarbiter::Outcome out = comarbiter::Arbitrate(c.present, c.stored);
    EXPECT_EQ(out.assignments, c.expected);
    EXPECT_EQ(Lines(comarbiter::Resolve(c.present, out.assignments)), c.lines);
    std::set<std::string> ids;
    for (const auto& [n, id] : out.assignments) EXPECT_TRUE(ids.insert(id).second) << id;
  }
}

TEST_F(Ports, DamagedFileIsReadAsFarAsItIsSoundWithOneWarning) {
  const std::string text =
      "# a comment, and an empty line\n"
      "\n"
      "COM3 = /dev/serial/by-id/a\n"
      "  COM4=/dev/serial/by-id/b  \n"
      "COM3 = /dev/serial/by-id/c\n"  // 5: number twice
      "COM5 = /dev/serial/by-id/a\n"  // 6: device twice
      "COM2 = /dev/serial/by-id/d\n"  // 7: out of range
      "COM20 = /dev/serial/by-id/e\n"  // 8: out of range
      "COM03 = /dev/serial/by-id/f\n"  // 9: not how 3 is written
      "\x01\xff garbage\n"             // 10
      "COM6 =\n"                       // 11: no device
      "COM7 = /dev/serial/by-id/g";   // no line end at the end
  const comarbiter::ParsedFile parsed = comarbiter::ParseAssignments(text);
  const Assignments sound = {{3, "/dev/serial/by-id/a"}, {4, "/dev/serial/by-id/b"},
                             {7, "/dev/serial/by-id/g"}};
  EXPECT_EQ(parsed.assignments, sound);
  EXPECT_EQ(parsed.droppedLines, (std::vector<int>{5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(comarbiter::ParseAssignments(comarbiter::FormatAssignments(sound)).assignments, sound);

  // In the user's file: one warning however often it is read, and the file written back sound.
  const std::string path = sandbox.FilePath();
  ASSERT_EQ(path, sandbox.dir + "/config/quillet/com-ports.conf");
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
  sandbox.source->Set({kFtdiA});
  testing::internal::CaptureStderr();
  const std::string com3 = portnames::ComDevicePath(3);
  portnames::SetDeviceSource(sandbox.source);  // looked at afresh
  const std::string com5 = portnames::ComDevicePath(5);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(com3, "/dev/serial/by-id/a");  // away
  EXPECT_EQ(com5, "/dev/ttyUSB0");         // the lowest number free
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("lines 5, 6, 7, 8, 9, 10, 11 dropped"), std::string::npos) << err;
  Assignments stored = sound;
  stored[5] = kA;
  EXPECT_EQ(comarbiter::LoadAssignments(path), stored);
  std::string warning = "x";
  comarbiter::LoadAssignments(path, &warning);
  EXPECT_EQ(warning, "");
}

TEST_F(Ports, TheNumbersAreKeptAcrossRunsAndTheEnvironmentOverridesThem) {
  sandbox.source->Set({FakeDeviceSource::Uart(0), kFtdiA});
  EXPECT_EQ(portnames::ComDevicePath(3), "/dev/ttyUSB0");
  EXPECT_EQ(portnames::ComDevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(portnames::ComDevicePath(5), "/dev/ttyS4");  // nobody's: as it always was
  EXPECT_EQ(portnames::ComDevicePath(25), "/dev/ttyS24");
  EXPECT_EQ(comarbiter::LoadAssignments(sandbox.FilePath()), (Assignments{{3, kA}}));

  // Another run, with the other adapter plugged in first: the first one's number stays its own.
  portnames::SetDeviceSource(nullptr);
  portnames::SetDeviceSource(sandbox.source);
  sandbox.source->Set({At(kFtdiB, "/dev/ttyUSB0", "p1"), At(kFtdiA, "/dev/ttyUSB1", "p2")});
  TComPort port;
  port.SetComNumber(3);
  EXPECT_EQ(port.DevicePath(), "/dev/ttyUSB1");
  port.SetComNumber(4);
  EXPECT_EQ(port.DevicePath(), "/dev/ttyUSB0");

  // QUILLET_COM<n> goes before everything, also in the list.
  setenv("QUILLET_COM3", "/dev/null", 1);
  setenv("QUILLET_COM23", "/nonexistent/quillet", 1);
  port.SetComNumber(3);
  EXPECT_EQ(port.DevicePath(), "/dev/null");
  EXPECT_TRUE(portnames::ComOverridden(3));
  std::vector<std::string> listed;
  for (const auto& p : portnames::ListComPorts()) {
    listed.push_back(std::to_string(p.number) + " " + p.path + (p.present ? "" : " -"));
  }
  unsetenv("QUILLET_COM3");
  unsetenv("QUILLET_COM23");
  EXPECT_FALSE(portnames::ComOverridden(3));
  ASSERT_EQ(listed.size(), 20u);
  EXPECT_EQ(listed[2], "3 /dev/null");
  EXPECT_EQ(listed[3], "4 /dev/ttyUSB0");
  EXPECT_EQ(listed[4], "5 /dev/ttyS4 -");
  EXPECT_EQ(listed[19], "23 /nonexistent/quillet -");
  // The lists of the port component: present devices only, by their numbers.
  std::vector<std::string> plain;
  TComPort::EnumComPorts(plain);
  EXPECT_EQ(plain, (std::vector<std::string>{"COM3", "COM4"}));
}

TEST_F(Ports, SysfsWalkWhereUdevDoesNotRun) {
  // A tree of our own: ttyS0 with a UART, ttyS1 without, a USB adapter with a serial number and
  // none of udev's links, a virtual console.
  const fs::path root = sandbox.dir + "/root";
  const auto file = [&](const std::string& p, const std::string& text) {
    fs::create_directories((root / fs::path(p).relative_path()).parent_path());
    std::ofstream(root / fs::path(p).relative_path()) << text;
  };
  const auto tty = [&](const std::string& name, const std::string& deviceDir) {
    file("/dev/" + name, "");
    const fs::path cls = root / "sys/devices" / deviceDir / "tty" / name;
    fs::create_directories(cls);
    fs::create_directories(root / "sys/class/tty");
    fs::create_directory_symlink(cls, root / "sys/class/tty" / name);
    fs::create_directory_symlink(root / "sys/devices" / deviceDir, cls / "device");
  };
  tty("ttyS0", "pnp0/00:00");
  file("/sys/class/tty/ttyS0/type", "4\n");
  tty("ttyS1", "platform/serial8250/serial8250:0.1");
  file("/sys/class/tty/ttyS1/type", "0\n");
  const std::string usb = "pci0000:00/0000:00:14.0/usb1/1-2";
  tty("ttyUSB0", usb + "/1-2:1.0/ttyUSB0");
  file("/sys/devices/" + usb + "/idVendor", "0403\n");
  file("/sys/devices/" + usb + "/product", "FT232R USB UART\n");
  file("/sys/devices/" + usb + "/manufacturer", "FTDI\n");
  file("/sys/devices/" + usb + "/serial", "A1\n");
  file("/sys/devices/" + usb + "/1-2:1.0/bInterfaceNumber", "00\n");
  file("/sys/devices/" + usb + "/1-2:1.0/ttyUSB0/port_number", "0\n");
  file("/dev/tty1", "");
  fs::create_directories(root / "sys/devices/virtual/tty/tty1");
  fs::create_directory_symlink(root / "sys/devices/virtual/tty/tty1", root / "sys/class/tty/tty1");

  std::vector<std::string> found;
  for (const PresentDevice& d : portdevices::MakeSysfsSource(root.string())->Scan()) {
    found.push_back(d.node + " uart " + std::to_string(d.uart) + " [" + d.description + "] " +
                    comarbiter::Identity(d));
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{
                       "/dev/ttyS0 uart 0 [] /dev/ttyS0",
                       "/dev/ttyUSB0 uart -1 [FT232R USB UART (FTDI)] "
                       "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0",
                   }));
  // This machine's own source is one of the two, and says which.
  const std::string name = portdevices::MakeSystemSource()->Name();
  EXPECT_TRUE(name == "udev" || name == "sysfs") << name;
}

// The COM number arbiter: its core as a table, its file (as users edit it, or when it cannot be
// read), the environment's override, and the sysfs walk it falls back to where udev does not run.

#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "comport/ComPort.h"
#include "comport/ports/ComArbiter.h"
#include "comport/ports/PortDevices.h"
#include "comport/ports/PortNames.h"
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
// An adapter with a serial number of its own is stored under its by-id name, so these two strings
// are what the expected tables hold for it.
const std::string kA = kFtdiA.byId;
const std::string kB = kFtdiB.byId;

// Moves an adapter to another socket: d is a copy, its node and by-path name change and its by-id
// name stays, so it is still the same adapter to the arbiter.
PresentDevice At(PresentDevice d, const std::string& node, const std::string& place) {
  d.node = node;
  d.byPath = "/dev/serial/by-path/" + place;
  return d;
}
// Two of these share one by-id name and are marked as having no serial number, which leaves only
// the by-path name, made from place, to tell them apart.
PresentDevice Ch340(const std::string& node, const std::string& place) {
  return FakeDeviceSource::Usb(node, "usb-1a86_USB2.0-Serial-if00-port0", false, place,
                               "USB2.0-Serial (1a86)");
}
// Look-alike adapters: every one reports the same serial number.
PresentDevice Clone(const std::string& node, const std::string& place) {
  return FakeDeviceSource::Usb(node, "usb-Prolific_USB-Serial_Controller_0123-if00-port0", true,
                               place, "USB-Serial Controller (Prolific)");
}

// "COM3 /dev/ttyUSB0" for every number that has a device or an identity ("away": not present
// now), "COM- /dev/ttyUSB9" for a device present without a number.
std::vector<std::string> Lines(const std::vector<comarbiter::ResolvedPort>& ports) {
  std::vector<std::string> out;
  for (const auto& p : ports) {
    // A number with neither a device nor an identity is an empty slot; leaving it out keeps the
    // expected lists short. A device without a number still gets through, because it is present.
    if (!p.present && p.identity.empty()) continue;
    out.push_back("COM" + (p.number > 0 ? std::to_string(p.number) : std::string("-")) + " " +
                  p.path + (p.present ? "" : " away"));
  }
  return out;
}

// One row of the table: stored and present go into Arbitrate, expected is the assignments that
// come out, and lines is what Resolve then makes of them.
struct CoreCase {
  const char* name;
  Assignments stored;
  std::vector<PresentDevice> present;
  Assignments expected;
  std::vector<std::string> lines;
};

// Fills all 17 numbers that an adapter can be given, so that none is free for a newcomer.
Assignments Full() {  // COM 3..19 given to adapters that are away
  Assignments a;
  for (int n = 3; n <= 19; ++n) a[n] = "/dev/serial/by-id/usb-Old_" + std::to_string(n) + "-if00";
  return a;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
void WriteAll(const std::string& path, const std::string& text) {
  // The folders are made first because an ofstream does not create them; it would fail without a
  // word and the test would run with no file.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own sandbox:
// folder, device source and numbers file.
class Ports : public ::testing::Test {
 protected:
  testsupport::PortsSandbox sandbox;
};

}  // namespace

TEST_F(Ports, CoreTable) {
  const PresentDevice chFirst = Ch340("/dev/ttyUSB0", "pci-0000:00:14.0-usb-0:1:1.0-port0");
  const PresentDevice chSecond = Ch340("/dev/ttyUSB1", "pci-0000:00:14.0-usb-0:2:1.0-port0");
  const PresentDevice cloneFirst = Clone("/dev/ttyUSB0", "pci-0000:00:14.0-usb-0:1:1.0-port0");
  const PresentDevice cloneSecond = Clone("/dev/ttyUSB1", "pci-0000:00:14.0-usb-0:2:1.0-port0");
  // New adapters take the lowest free number from 3 up, whatever their order in present: chSecond
  // is listed before chFirst, yet chFirst gets 3. In the last row 2 and 20 are out of range and 5
  // names kA a second time, so only 3 for kA is left and kB takes 4. In the UART row ttyS2 is COM
  // 3 by its position, so kA moves from 3 to 4.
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
      {"look-alikes reporting one serial number are both known by their sockets",
       {}, {cloneSecond, cloneFirst},
       {{3, cloneFirst.byPath}, {4, cloneSecond.byPath}},
       {"COM3 /dev/ttyUSB0", "COM4 /dev/ttyUSB1"}},
      {"... and each keeps its socket's number when their nodes swap",
       {{3, cloneFirst.byPath}, {4, cloneSecond.byPath}},
       {At(cloneSecond, "/dev/ttyUSB0", "pci-0000:00:14.0-usb-0:2:1.0-port0"),
        At(cloneFirst, "/dev/ttyUSB1", "pci-0000:00:14.0-usb-0:1:1.0-port0")},
       {{3, cloneFirst.byPath}, {4, cloneSecond.byPath}},
       {"COM3 /dev/ttyUSB1", "COM4 /dev/ttyUSB0"}},
      {"... and also when one of them is plugged in alone",
       {{3, cloneFirst.byPath}, {4, cloneSecond.byPath}},
       {At(cloneSecond, "/dev/ttyUSB0", "pci-0000:00:14.0-usb-0:2:1.0-port0")},
       {{3, cloneFirst.byPath}, {4, cloneSecond.byPath}},
       {"COM3 " + cloneFirst.byPath + " away", "COM4 /dev/ttyUSB0"}},
      {"a number kept by the shared serial number goes to the first look-alike, by its socket",
       {{5, cloneFirst.byId}}, {cloneSecond, cloneFirst},
       {{3, cloneSecond.byPath}, {5, cloneFirst.byPath}},
       {"COM3 /dev/ttyUSB1", "COM5 /dev/ttyUSB0"}},
      {"on-board UARTs keep COM k+1 and are never stored; adapters go round them",
       {{3, kA}}, {FakeDeviceSource::Uart(0), FakeDeviceSource::Uart(2), kFtdiA},
       {{4, kA}}, {"COM1 /dev/ttyS0", "COM3 /dev/ttyS2", "COM4 /dev/ttyUSB0"}},
      {"a ttyS beyond COM 19 is numbered as an adapter", {}, {FakeDeviceSource::Uart(20, "")},
       {{3, "/dev/ttyS20"}}, {"COM3 /dev/ttyS20"}},
      {"3..19 full: a new adapter gets no number", Full(), {kFtdiA}, Full(),
       [] {
         // Builds the 17 lines of the absent adapters, COM3 to COM19, and then the newcomer's,
         // which has a dash for its number.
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
    // The numbers are keys and so cannot repeat; the set checks the other direction, that no
    // identity holds two numbers.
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
  // What FormatAssignments writes must read back as the same assignments.
  EXPECT_EQ(comarbiter::ParseAssignments(comarbiter::FormatAssignments(sound)).assignments, sound);

  // In the user's file: one warning however often it is read or written, and the lines that give
  // no number left in it as written.
  const std::string path = sandbox.FilePath();
  // An ASSERT and not an EXPECT, because the lines below write to this path: if it lay outside the
  // sandbox, the test must stop before touching a user's real file.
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
  // The file is damaged at both looks, before and after the source is set again, yet a single line
  // may reach stderr.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("lines 5, 6, 7, 8, 9, 10, 11 dropped"), std::string::npos) << err;
  Assignments stored = sound;
  stored[5] = kA;
  EXPECT_EQ(comarbiter::LoadAssignments(path), stored);
  std::string warning = "x";
  comarbiter::LoadAssignments(path, &warning);
  EXPECT_NE(warning.find("lines 5, 6, 7, 8, 9, 10, 11 dropped"), std::string::npos) << warning;
  EXPECT_EQ(ReadAll(path), text + "\nCOM5 = " + kA + "\n");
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
  // The second adapter now has the node that the first one had. Numbers given by node would hand
  // it COM 3; given by identity, COM 3 follows the first to ttyUSB1 and the newcomer gets 4.
  sandbox.source->Set({At(kFtdiB, "/dev/ttyUSB0", "p1"), At(kFtdiA, "/dev/ttyUSB1", "p2")});
  TComPort port;
  port.SetComNumber(3);
  EXPECT_EQ(port.DevicePath(), "/dev/ttyUSB1");
  port.SetComNumber(4);
  EXPECT_EQ(port.DevicePath(), "/dev/ttyUSB0");

  // QUILLET_COM<n> goes before everything, also in the list.
  setenv("QUILLET_COM3", "/dev/null", 1);
  // Number 23 lies beyond the usual 19 and its path does not exist, so it tests that an override
  // adds an entry to the list even when no device is there.
  setenv("QUILLET_COM23", "/nonexistent/quillet", 1);
  port.SetComNumber(3);
  EXPECT_EQ(port.DevicePath(), "/dev/null");
  EXPECT_TRUE(portnames::ComOverridden(3));
  std::vector<std::string> listed;
  for (const auto& p : portnames::ListComPorts()) {
    listed.push_back(std::to_string(p.number) + " " + p.path + (p.present ? "" : " -"));
  }
  // Both variables are cleared before the first ASSERT, which would leave the test on failure and
  // let them reach the tests that follow in this process.
  unsetenv("QUILLET_COM3");
  unsetenv("QUILLET_COM23");
  EXPECT_FALSE(portnames::ComOverridden(3));
  // The list has the 19 usual numbers and then the overridden 23. COM n is therefore at index n -
  // 1 up to 19, and COM 23 at index 19.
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
  // relative_path() takes off the leading slash; joined to root with it, an absolute path would
  // replace root and the file would land in the machine's own /dev or /sys.
  const auto file = [&](const std::string& p, const std::string& text) {
    fs::create_directories((root / fs::path(p).relative_path()).parent_path());
    std::ofstream(root / fs::path(p).relative_path()) << text;
  };
  // Lays out one tty as sysfs does: the real folder under sys/devices, a link to it in
  // sys/class/tty, and a device link back to the hardware. For ttyS0 the folder is
  // sys/devices/pnp0/00:00/tty/ttyS0.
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
  // The by-id name expected below is put together from these files: FTDI, then the product with
  // underscores for its spaces, then serial A1, interface 00 as if00 and port 0 as port0. The
  // description comes from product and manufacturer.
  file("/sys/devices/" + usb + "/idVendor", "0403\n");
  file("/sys/devices/" + usb + "/product", "FT232R USB UART\n");
  file("/sys/devices/" + usb + "/manufacturer", "FTDI\n");
  file("/sys/devices/" + usb + "/serial", "A1\n");
  file("/sys/devices/" + usb + "/1-2:1.0/bInterfaceNumber", "00\n");
  file("/sys/devices/" + usb + "/1-2:1.0/ttyUSB0/port_number", "0\n");
  // The console gets a node and a class entry but no device link, unlike those made by tty(), and
  // must not be found.
  file("/dev/tty1", "");
  fs::create_directories(root / "sys/devices/virtual/tty/tty1");
  fs::create_directory_symlink(root / "sys/devices/virtual/tty/tty1", root / "sys/class/tty/tty1");

  std::vector<std::string> found;
  for (const PresentDevice& d : portdevices::MakeSysfsSource(root.string())->Scan()) {
    found.push_back(d.node + " uart " + std::to_string(d.uart) + " [" + d.description + "] " +
                    comarbiter::Identity(d));
  }
  // Sorted so that the comparison does not hang on the order in which the walk meets the folders.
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

namespace {


const PresentDevice kFtdiC = FakeDeviceSource::Usb(
    "/dev/ttyUSB2", "usb-FTDI_FT232R_USB_UART_C3-if00-port0", true,
    "pci-0000:00:14.0-usb-0:3:1.0-port0", "FT232R USB UART (FTDI)");
const std::string kC = kFtdiC.byId;

// Comment lines up to more than `bytes` in all.
std::string Padding(size_t bytes) {
  std::string text;
  // Stops at the first whole line that takes the text past bytes. Padding(64 * 1024 - 30) asks for
  // more than 65506 and ends at 65517, so a COM9 line put after it starts 19 bytes before the
  // 65536 mark and runs across it.
  for (int i = 0; text.size() <= bytes; ++i) {
    text += "# note " + std::to_string(i) + ": " + std::string(60, '-') + "\n";
  }
  return text;
}

// One row: text is put in the file, ArbitrateWithFile runs with present, and then both the numbers
// and every byte of the file are compared.
struct FormCase {
  const char* name;
  std::string text;                    // the file as the user left it
  std::vector<PresentDevice> present;
  Assignments numbers;                 // the numbers given
  std::string written;                 // the file afterwards
};

}  // namespace

TEST_F(Ports, HandEditedFileFormsAreReadAndKeptAsWritten) {
  const std::string big = Padding(70 * 1024);
  // The byte-order mark is a literal of its own because C is a hex digit and would be taken into
  // the \xBF escape. In the row with Uart(3), ttyS3 is COM 4 by its position, so the first adapter
  // moves from 4 to the free 3 and its line alone is rewritten. With Windows line ends the
  // unfinished last line gets its CR LF before COM5 is added.
  const FormCase cases[] = {
      {"a byte-order mark before the first line", "\xEF\xBB\xBF" "COM7 = " + kA + "\n", {kFtdiA},
       {{7, kA}}, "\xEF\xBB\xBF" "COM7 = " + kA + "\n"},
      {"the number in lower case", "com6 = " + kA + "\n", {kFtdiA}, {{6, kA}},
       "com6 = " + kA + "\n"},
      {"a comment after the identity", "COM7 = " + kA + " # scale\n", {kFtdiA, kFtdiB},
       {{3, kB}, {7, kA}}, "COM7 = " + kA + " # scale\nCOM3 = " + kB + "\n"},
      {"comments, blank lines and lines not understood stay; a new number is added at the end",
       "# my adapters\n\nCOM3 = " + kA + "\t# scale\nCOM 4 = something odd\ncom4=" + kB + "\n",
       {kFtdiA, kFtdiB, kFtdiC}, {{3, kA}, {4, kB}, {5, kC}},
       "# my adapters\n\nCOM3 = " + kA + "\t# scale\nCOM 4 = something odd\ncom4=" + kB +
           "\nCOM5 = " + kC + "\n"},
      {"only the line whose number changed is rewritten, in place and with its comment",
       "# top\nCOM4  =  " + kA + "  # scale\n  com5=" + kB + "\n",
       {FakeDeviceSource::Uart(3), kFtdiA, kFtdiB}, {{3, kA}, {5, kB}},
       "# top\nCOM3 = " + kA + "  # scale\n  com5=" + kB + "\n"},
      {"Windows line ends, and none after the last line", "COM3 = " + kA + "\r\nCOM4 = " + kB,
       {kFtdiA, kFtdiB, kFtdiC}, {{3, kA}, {4, kB}, {5, kC}},
       "COM3 = " + kA + "\r\nCOM4 = " + kB + "\r\nCOM5 = " + kC + "\r\n"},
      {"look-alikes: the shared serial number's line follows the first one to its socket, once",
       "COM7 = " + Clone("", "").byId + " # scale\n",
       {Clone("/dev/ttyUSB0", "pci-0:1"), Clone("/dev/ttyUSB1", "pci-0:2")},
       {{3, "/dev/serial/by-path/pci-0:2"}, {7, "/dev/serial/by-path/pci-0:1"}},
       "COM7 = /dev/serial/by-path/pci-0:1 # scale\nCOM3 = /dev/serial/by-path/pci-0:2\n"},
      {"a file over 64 KiB is read whole", big + "COM9 = " + kA + "\n", {kFtdiA, kFtdiB},
       {{3, kB}, {9, kA}}, big + "COM9 = " + kA + "\nCOM3 = " + kB + "\n"},
      {"a line across the 64 KiB mark", Padding(64 * 1024 - 30) + "COM9 = " + kA + "\n", {kFtdiA},
       {{9, kA}}, Padding(64 * 1024 - 30) + "COM9 = " + kA + "\n"},
  };
  const std::string path = sandbox.FilePath();
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(path, c.text);
    // Some rows hold lines that are not understood and may bring a warning; it is caught and
    // thrown away, as these rows are about numbers and bytes.
    testing::internal::CaptureStderr();
    const comarbiter::Outcome out = comarbiter::ArbitrateWithFile(c.present, path);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.assignments, c.numbers);
    EXPECT_EQ(ReadAll(path), c.written);
    // Read again as written: the same numbers, nothing more to write.
    EXPECT_EQ(comarbiter::LoadAssignments(path), c.numbers);
    EXPECT_EQ(comarbiter::ArbitrateWithFile(c.present, path).assignments, c.numbers);
    EXPECT_EQ(ReadAll(path), c.written);
  }
}

namespace {

// What is at a path, to tell whether it was replaced: its kind and its bytes or link.
std::string Thing(const std::string& path) {
  std::error_code ec;
  // symlink_status looks at the link itself. Following it would describe the target, and a link
  // replaced by something else could go unnoticed.
  const fs::file_status st = fs::symlink_status(path, ec);
  if (fs::is_symlink(st)) return "link to " + fs::read_symlink(path, ec).string();
  if (fs::is_directory(st)) return "folder";
  if (fs::is_regular_file(st)) {
    // Only the size is compared, which needs no right to read the file, so this also works on one
    // whose permissions have all been taken away.
    return "file of " + std::to_string(fs::file_size(path, ec)) + " bytes";
  }
  return "nothing";
}

// Runs `look` in a child process, as user nobody when this is root (as the same user otherwise),
// and gives back what it wrote.
std::string InAnotherProcessAsNobody(const std::function<std::string()>& look) {
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  // The child shares no memory with the parent after the fork, so a failed expectation in it would
  // not count; it sends its findings back as text. It leaves by _exit, which runs no destructors,
  // so the sandbox stays for the parent to use and clean up.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    std::string text;
    // The groups go first and the user last: once setuid has given up root, the process may no
    // longer change its groups.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      text = "cannot become nobody";
    } else {
      text = look();
    }
    // A write to a pipe may take only part of the text, so it goes on from where the last one
    // ended.
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(out[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buf[512];
  // Read to the end before waiting for the child: with the order turned round, a child with more
  // text than the pipe holds would block while the parent waited for it. The end is seen only
  // because the parent has closed its own writing end.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) {
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return text;
}

}  // namespace

TEST_F(Ports, AnUnreadableFileIsNeverWrittenAndTheSessionKeepsItsNumbers) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    bool anotherUser = false;
  };
  // Each row makes something at the path that exists but cannot be read as a numbers file. The
  // large one is over 2 MiB, far above the 70 KiB that the test before expects to be read whole.
  const Case cases[] = {
      {"a folder in its place", [](const std::string& p) { fs::create_directories(p); }},
      // Root reads every file it may open; this one answers every read with EIO.
      {"a file that cannot be read (input/output error)",
       [](const std::string& p) { fs::create_symlink("/proc/self/mem", p); }},
      {"larger than a numbers file can be",
       [](const std::string& p) { WriteAll(p, Padding(2 << 20) + "COM5 = " + kA + "\n"); }},
      // As left by one run as root: the folder is the user's, the file root's own.
      {"another user's file",
       [](const std::string& p) {
         WriteAll(p, "COM5 = " + kA + "\n");
         fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
         // Without root the look runs as the file's owner, whom owner-only rights would not keep
         // out, so all rights are removed.
         if (::geteuid() != 0) fs::permissions(p, fs::perms::none);
         // Opens the folders up to the sandbox's own, so that nobody can reach the file and only
         // the file itself refuses. The length limit ends the climb at /tmp, four characters long,
         // if the sandbox's name is not met.
         for (fs::path d = fs::path(p).parent_path(); d.string().size() > 4; d = d.parent_path()) {
           fs::permissions(d, fs::perms::all, fs::perm_options::add);
           if (d.filename().string().rfind("quillet-ports-", 0) == 0) break;
         }
       },
       true},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A config folder for each row keeps one row's file from being found by the next. The path is
    // asked for only after the variable is set.
    const std::string config = sandbox.dir + "/case" + std::to_string(++i);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const std::string path = sandbox.FilePath();
    fs::create_directories(fs::path(path).parent_path());
    c.make(path);
    const std::string before = Thing(path);

    // Gives its findings as one string, so that the same check serves whether it ran here or in a
    // child process.
    const auto look = [&] {
      // The first adapter gets COM 3; pulled out, it keeps it for this session, and the next
      // one gets COM 4.
      sandbox.source->Set({kFtdiA});
      portnames::SetDeviceSource(sandbox.source);
      testing::internal::CaptureStderr();
      // Two of the files say COM5 for this adapter. Getting COM 3 shows that nothing from the
      // unreadable file was used.
      std::string seen = "COM3 " + portnames::ComDevicePath(3);
      sandbox.source->Pull(kFtdiA.node);
      sandbox.source->Plug(kFtdiB);
      seen += ", then COM3 " + portnames::ComDevicePath(3) + " COM4 " + portnames::ComDevicePath(4);
      const portnames::NumbersFileState file = portnames::NumbersFile();
      // The state must name this very file and a read error, with no write error beside it.
      if (file.path == path && file.readError != 0 && file.writeError == 0) seen += " (read error)";
      testing::internal::GetCapturedStderr();
      return seen;
    };
    const std::string seen = c.anotherUser ? InAnotherProcessAsNobody(look) : look();
    EXPECT_EQ(seen, "COM3 /dev/ttyUSB0, then COM3 " + kA + " COM4 /dev/ttyUSB1 (read error)");
    // The path must hold the same kind of thing, with the same size or link target, as before the
    // look.
    EXPECT_EQ(Thing(path), before);
  }
}

// A write-protected numbers file is read and used but never written over, and the numbers file's
// trouble says why (as a write-protected Param.dat is refused). Root may write it, so the look
// is taken as nobody then.
TEST_F(Ports, AWriteProtectedFileIsReadButNeverWrittenOver) {
  const std::string config = sandbox.dir + "/protected";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const std::string path = sandbox.FilePath();
  WriteAll(path, "COM5 = " + kA + "\n");
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The folders are writable by everyone, so a new file could be put in place of the protected
  // one; the file's own protection has to be what stops the write.
  for (fs::path d = fs::path(path).parent_path(); d.string().size() > 4; d = d.parent_path()) {
    fs::permissions(d, fs::perms::all, fs::perm_options::add);
    if (d.filename().string().rfind("quillet-ports-", 0) == 0) break;
  }
  const std::string seen = InAnotherProcessAsNobody([&] {
    sandbox.source->Set({kFtdiA, kFtdiB});  // B is new: its number would be written down
    portnames::SetDeviceSource(sandbox.source);
    testing::internal::CaptureStderr();
    // The first adapter's 5 comes from the file, and the new one takes the lowest free number, 3.
    // Both are given although the second cannot be written down.
    std::string text = "COM5 " + portnames::ComDevicePath(5) + " COM3 " + portnames::ComDevicePath(3);
    const portnames::NumbersFileState file = portnames::NumbersFile();
    text += " write error " + std::to_string(file.writeError);
    const std::string said = testing::internal::GetCapturedStderr();
    // The reason must reach the user as well as the state: stderr has to contain the system's own
    // text for EACCES.
    if (said.find(std::strerror(EACCES)) != std::string::npos) text += " (said)";
    return text;
  });
  EXPECT_EQ(seen, "COM5 /dev/ttyUSB0 COM3 /dev/ttyUSB1 write error " + std::to_string(EACCES) +
                      " (said)");
  EXPECT_EQ(ReadAll(path), "COM5 = " + kA + "\n");
}

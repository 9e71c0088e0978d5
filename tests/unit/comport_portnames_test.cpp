// The port list built from device nodes and sysfs, over a tree of our own.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "comport/ComPort.h"
#include "comport/ports/PortDevices.h"
#include "comport/ports/PortNames.h"

namespace fs = std::filesystem;

namespace {

class FakeSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quillet-sysfs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
  }
  void TearDown() override { fs::remove_all(root); }

  void File(const std::string& path, const std::string& text = "") {
    const fs::path p = root / fs::path(path).relative_path();
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  void Dir(const std::string& path) { fs::create_directories(root / fs::path(path).relative_path()); }
  void Link(const std::string& at, const std::string& target) {
    const fs::path p = root / fs::path(at).relative_path();
    fs::create_directories(p.parent_path());
    fs::create_directory_symlink(target, p);
  }

  // A tty registered in /sys/class/tty whose device is deviceDir (under /sys/devices).
  void Tty(const std::string& name, const std::string& deviceDir) {
    File("/dev/" + name);
    const std::string cls = "/sys/devices/" + deviceDir + "/tty/" + name;
    Dir(cls);
    Link("/sys/class/tty/" + name, (root / fs::path(cls).relative_path()).string());
    Link(cls + "/device", (root / "sys/devices" / deviceDir).string());
  }
  void Driver(const std::string& deviceDir, const std::string& driver,
              const std::string& subsystem = "usb-serial") {
    Dir("/sys/bus/" + subsystem + "/drivers/" + driver);
    Link("/sys/devices/" + deviceDir + "/driver",
         (root / "sys/bus" / subsystem / "drivers" / driver).string());
    Link("/sys/devices/" + deviceDir + "/subsystem", (root / "sys/bus" / subsystem).string());
  }

  std::vector<std::string> Entries(const std::map<int, std::string>& overrides = {}) {
    std::vector<std::string> out;
    for (const auto& p : portnames::ListPorts(root.string(), overrides)) {
      out.push_back("COM" + std::to_string(p.number) + " " + p.path +
                    (p.description.empty() ? "" : " [" + p.description + "]"));
    }
    return out;
  }

  fs::path root;
};

}  // namespace

TEST_F(FakeSysfs, PortsWhoseDeviceExistsWithTheirDescriptions) {
  // COM1: a UART on the board, described by its platform driver beneath the serial core.
  Tty("ttyS0", "pnp0/00:00/00:00:0/00:00:0.0");
  File("/sys/class/tty/ttyS0/type", "4\n");
  Driver("pnp0/00:00/00:00:0/00:00:0.0", "port", "serial-base");
  Driver("pnp0/00:00", "serial", "pnp");
  // COM2: a node without a UART behind it.
  Tty("ttyS1", "platform/serial8250/serial8250:0/serial8250:0.1");
  File("/sys/class/tty/ttyS1/type", "0\n");
  // COM5 has no node at all; COM11 is a node with no sysfs entry.
  File("/dev/ttyS10");
  // COM20: a USB adapter chosen through the environment, by a link under /dev/serial.
  Tty("ttyUSB0", "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0");
  Driver("pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0", "ftdi_sio");
  File("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/idVendor", "0403\n");
  File("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/product", "FT232R USB UART\n");
  File("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/manufacturer", "FTDI\n");
  Dir("/dev/serial/by-id");
  fs::create_symlink("../../ttyUSB0", root / "dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
  // COM21: a USB modem with a product string only; COM22: an override whose node is missing.
  Tty("ttyACM0", "pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0");
  Driver("pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0", "cdc_acm", "usb");
  File("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3/idVendor", "2341\n");
  File("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3/product", "Uno\n");

  const std::vector<std::string> expected = {
      "COM1 /dev/ttyS0 [serial]",
      "COM11 /dev/ttyS10",
      "COM20 /dev/serial/by-id/usb-FTDI_FT232R-if00-port0 [FT232R USB UART (FTDI)]",
      "COM21 /dev/ttyACM0 [Uno]",
  };
  EXPECT_EQ(Entries({{20, "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"},
                     {21, "/dev/ttyACM0"},
                     {22, "/dev/ttyUSB7"}}),
            expected);
}

TEST_F(FakeSysfs, ADevicesStringsAreShownAsValidUtf8) {
  // An adapter's own strings are bytes: what is not UTF-8 in them is replaced, not passed on.
  Tty("ttyACM0", "pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0");
  File("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3/idVendor", "2341\n");
  File("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3/product", "Waage \xfc\xe4 \xd0\xb2\n");
  File("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3/manufacturer", "Acme\xc3\n");
  EXPECT_EQ(portnames::DescribeTty(root.string(), "/dev/ttyACM0"),
            "Waage \uFFFD\uFFFD \u0432 (Acme\uFFFD)");
  EXPECT_EQ(portdevices::DescribeDevice("Scale\xed\xa0\x80", "", ""), "Scale\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(portdevices::DescribeDevice("", "", "drv\xff"), "drv\uFFFD");
}

TEST_F(FakeSysfs, OverrideReplacesTheDefaultNode) {
  File("/dev/ttyS1");
  File("/dev/pts/3");
  EXPECT_EQ(Entries(), std::vector<std::string>{"COM2 /dev/ttyS1"});
  EXPECT_EQ(Entries({{2, "/dev/pts/3"}}), std::vector<std::string>{"COM2 /dev/pts/3"});
  EXPECT_EQ(Entries({{2, "/dev/pts/9"}}), std::vector<std::string>{});
}

TEST(PortNames, OverridesFromTheEnvironment) {
  setenv("QUILLET_COM7", "/dev/pts/7", 1);
  setenv("QUILLET_COM31", "/dev/ttyUSB1", 1);
  setenv("QUILLET_COM8", "", 1);          // empty: not set
  setenv("QUILLET_COM09", "/dev/x", 1);   // not how COM9 is written
  setenv("QUILLET_COMX", "/dev/x", 1);
  const auto o = portnames::ComOverrides();
  EXPECT_EQ(o.count(7), 1u);
  EXPECT_EQ(o.at(7), "/dev/pts/7");
  EXPECT_EQ(o.at(31), "/dev/ttyUSB1");
  EXPECT_EQ(o.count(8), 0u);
  EXPECT_EQ(o.count(9), 0u);
  for (const char* v : {"QUILLET_COM7", "QUILLET_COM31", "QUILLET_COM8", "QUILLET_COM09", "QUILLET_COMX"})
    unsetenv(v);
}

TEST(PortNames, TheListsUseTheNames) {
  // The system's own list, whatever this machine has: every entry is COMn, and the plain list
  // is the first word of the described one.
  setenv("QUILLET_COM23", "/dev/null", 1);
  std::vector<std::string> plain{"kept"}, described{"kept"};
  TComPort::EnumComPorts(plain);
  TComPort::EnumComPortsEx(described);
  unsetenv("QUILLET_COM23");
  ASSERT_EQ(plain.size(), described.size());
  EXPECT_EQ(plain.front(), "kept");  // appended, not replaced
  EXPECT_NE(std::find(plain.begin(), plain.end(), "COM23"), plain.end());
  for (size_t i = 1; i < plain.size(); ++i) {
    EXPECT_EQ(plain[i].rfind("COM", 0), 0u);
    EXPECT_EQ(described[i].substr(0, described[i].find(' ')), plain[i]);
  }
}

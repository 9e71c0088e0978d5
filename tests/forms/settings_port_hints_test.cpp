// The settings dialog names, as the tool tip of each "COM n" item, the device that COM number
// opens and what the port list knows of it; the item texts stay as they are. Under the port box
// it says when the COM numbers cannot be kept in their file.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QComboBox>
#include <QLabel>
#include <QString>
#include <filesystem>

#include "tests/support/AppWindowsFixture.h"
#include "tests/support/FakeDeviceSource.h"
#include "tests/support/Pty.h"

namespace {

class SettingsPortHints : public testsupport::AppWindowsTest {};

QString Hint(int n) { return Form3->ComboBox1->itemData(n - 1, Qt::ToolTipRole).toString(); }

TEST_F(SettingsPortHints, EachItemNamesItsDeviceAndTheTextsStay) {
  testsupport::Pty pty;
  UsePort(7, pty.SlavePath());
  Form3->show();  // the hints are refreshed at every showing

  ASSERT_EQ(Form3->ComboBox1->count(), 19);
  for (int n = 1; n <= 19; ++n) {
    EXPECT_EQ(Form3->ComboBox1->itemText(n - 1), QStringLiteral("COM %1").arg(n));
    EXPECT_FALSE(Hint(n).isEmpty()) << n;
  }
  // COM 7 opens the pty, which exists: its path, and no "not found" note.
  EXPECT_TRUE(Hint(7).startsWith(QString::fromStdString(pty.SlavePath()))) << Hint(7).toStdString();
  EXPECT_FALSE(Hint(7).contains(QStringLiteral("не обнаружен")));
  // An unmapped number names its default device.
  EXPECT_TRUE(Hint(5).startsWith(QStringLiteral("/dev/ttyS4"))) << Hint(5).toStdString();
  Form3->hide();
}

TEST_F(SettingsPortHints, AMappingMadeLaterShowsAtTheNextShowing) {
  Form3->show();
  Form3->hide();
  EXPECT_TRUE(Hint(12).startsWith(QStringLiteral("/dev/ttyS11")));

  UsePort(12, "/nonexistent/quillet-adapter");
  Form3->show();
  EXPECT_TRUE(Hint(12).startsWith(QStringLiteral("/nonexistent/quillet-adapter")));
  EXPECT_TRUE(Hint(12).contains(QStringLiteral("порт не обнаружен")));
  Form3->hide();
}

TEST_F(SettingsPortHints, ANumbersFileThatCannotBeReadIsSaidUnderThePortBox) {
  const std::string path = ports_.FilePath();
  std::filesystem::create_directories(path);  // a folder where the file should be
  ports_.source->Plug(testsupport::FakeDeviceSource::Usb(
      "/dev/ttyUSB0", "usb-FTDI_FT232R_USB_UART_A1-if00-port0", true,
      "pci-0000:00:14.0-usb-0:1:1.0-port0", "FT232R USB UART (FTDI)"));
  Form3->ComboBox1->setCurrentIndex(2);
  Form3->show();

  const QString note = QStringLiteral(
                           "Номера COM не сохраняются: файл %1 не читается (на его месте папка). "
                           "Номера действуют до выхода из программы, файл не изменяется.")
                           .arg(QString::fromStdString(path));
  const QString line = QStringLiteral("COM 3: /dev/ttyUSB0 — FT232R USB UART (FTDI)\n") + note;
  EXPECT_EQ(Form3->PortDeviceLabel->text().toStdString(), line.toStdString());
  EXPECT_TRUE(Form3->PortDeviceLabel->accessibleName().endsWith(note))
      << Form3->PortDeviceLabel->accessibleName().toStdString();
  EXPECT_TRUE(std::filesystem::is_directory(path));
  Form3->hide();
}

}  // namespace

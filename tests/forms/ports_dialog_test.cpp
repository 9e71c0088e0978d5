// The settings dialog follows adapters plugged in and pulled out while it is shown: the line
// under the port box and the tool tips of the "COM n" items, from fake udev events.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QString>
#include <chrono>

#include "tests/support/AppWindowsFixture.h"
#include "tests/support/FakeDeviceSource.h"
#include "tests/support/WaitFor.h"

using namespace std::chrono_literals;
using testsupport::FakeDeviceSource;

namespace {

class PortsDialog : public testsupport::AppWindowsTest {
 protected:
  static QString Line() { return Form3->PortDeviceLabel->text(); }
  static QString Hint(int n) {
    return Form3->ComboBox1->itemData(n - 1, Qt::ToolTipRole).toString();
  }
  // Waits, serving the event loop (the notices come through it), until the line reads `text`.
  static bool LineBecomes(const QString& text) {
    return testsupport::WaitFor([&] { return Line() == text; }, 5s,
                                [] { QApplication::processEvents(QEventLoop::AllEvents, 5); });
  }
};

const std::string kFtdi = "usb-FTDI_FT232R_USB_UART_A1-if00-port0";
const std::string kUno = "usb-Arduino_Uno_7543-if00";

TEST_F(PortsDialog, TheLineAndTheHintsFollowAdaptersWhileTheDialogIsShown) {
  FakeDeviceSource& devices = *ports_.source;
  devices.Plug(FakeDeviceSource::Uart(0));
  Form3->ComboBox1->setCurrentIndex(2);
  Form3->show();
  EXPECT_EQ(Line(), QStringLiteral("COM 3: /dev/ttyS2 (порт не обнаружен)"));
  EXPECT_EQ(Hint(1), QStringLiteral("/dev/ttyS0 — serial"));

  // Plugged in while the dialog is shown: COM 3 is the adapter.
  devices.Plug(FakeDeviceSource::Usb("/dev/ttyUSB0", kFtdi, true, "pci-0000:00:14.0-usb-0:1:1.0-port0",
                                     "FT232R USB UART (FTDI)"));
  ASSERT_TRUE(LineBecomes(QStringLiteral("COM 3: /dev/ttyUSB0 — FT232R USB UART (FTDI)"))) << Line().toStdString();
  EXPECT_EQ(Hint(3), QStringLiteral("/dev/ttyUSB0 — FT232R USB UART (FTDI)"));
  EXPECT_EQ(Form3->PortDeviceLabel->accessibleName(),
            QStringLiteral("Устройство порта: COM 3: /dev/ttyUSB0 — FT232R USB UART (FTDI)"));
  EXPECT_EQ(Form3->ComboBox1->itemText(2), QStringLiteral("COM 3"));  // the texts stay

  // A second one is COM 4; choosing it moves the line.
  devices.Plug(FakeDeviceSource::Usb("/dev/ttyACM0", kUno, true, "", "Uno (Arduino)"));
  ASSERT_TRUE(testsupport::WaitFor(
      [] { return Hint(4) == QStringLiteral("/dev/ttyACM0 — Uno (Arduino)"); }, 5s,
      [] { QApplication::processEvents(QEventLoop::AllEvents, 5); }))
      << Hint(4).toStdString();
  Form3->ComboBox1->setCurrentIndex(3);
  EXPECT_EQ(Line(), QStringLiteral("COM 4: /dev/ttyACM0 — Uno (Arduino)"));

  // Pulled out: the number stays the adapter's, which is not there.
  devices.Pull("/dev/ttyACM0");
  const QString away = QStringLiteral("/dev/serial/by-id/%1 (порт не обнаружен)").arg(QString::fromStdString(kUno));
  ASSERT_TRUE(LineBecomes(QStringLiteral("COM 4: ") + away)) << Line().toStdString();
  EXPECT_EQ(Hint(4), away);

  // Fifteen more take COM 5..19; the sixteenth gets no number, and the dialog says so.
  for (int i = 1; i <= 16; ++i) {
    devices.Plug(FakeDeviceSource::Usb("/dev/ttyUSB" + std::to_string(i),
                                       "usb-Acme_Serial_" + std::to_string(i) + "-if00", true, "",
                                       "Serial (Acme)"));
  }
  ASSERT_TRUE(LineBecomes(QStringLiteral("COM 4: %1\nНет свободного номера COM (3–19 заняты): "
                                         "/dev/ttyUSB16 — Serial (Acme)")
                              .arg(away)))
      << Line().toStdString();
  EXPECT_EQ(Hint(19), QStringLiteral("/dev/ttyUSB15 — Serial (Acme)"));
  Form3->hide();
}

}  // namespace

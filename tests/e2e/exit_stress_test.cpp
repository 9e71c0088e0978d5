// Quitting while ports deliver: the program's end sequence (the hand-over stops taking jobs, the
// ports close, the receive threads are waited for, then the application object goes) run again
// and again while each port delivers a clear event every millisecond. Under AddressSanitizer
// this shows any job posted after the hand-over stopped, and any hand-over object released on a
// receive thread after the application has gone.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QTimer>
#include <array>
#include <memory>
#include <string>

#include "comport/ComPort.h"
#include "comport/ReadThread.h"
#include "forms/qt/QtMainThread.h"
#include "forms/shell/Application.h"
#include "tests/support/Pty.h"

namespace {

constexpr int kRounds = 100;
constexpr int kPorts = 3;

TEST(ExitStress, QuittingWhilePortsDeliverClearEvents) {
  std::array<std::unique_ptr<testsupport::Pty>, kPorts> lines;
  for (int i = 0; i < kPorts; ++i) {
    lines[i] = std::make_unique<testsupport::Pty>();
    setenv(("QUILLET_COM" + std::to_string(11 + i)).c_str(), lines[i]->SlavePath().c_str(), 1);
  }
  long delivered = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    int argc = 1;
    char name[] = "exit_stress_test";
    char* argv[] = {name, nullptr};
    auto application = std::make_unique<QCoreApplication>(argc, argv);
    auto dispatcher = std::make_shared<QtMainThread>();

    std::array<std::unique_ptr<TComPort>, kPorts> ports;
    for (int i = 0; i < kPorts; ++i) {
      auto& port = ports[i];
      port = std::make_unique<TComPort>();
      port->SetMainThread(dispatcher);
      port->SetComNumber(11 + i);
      port->ComProp().SetByteSize(TByteSize::bs8);
      port->SetTimeReceiveByte(1);
      TComPort* p = port.get();
      port->SetOnReadPacket([p, &delivered](std::span<const uint8_t>, int32_t size, uint32_t) {
        if (size == 0) {
          ++delivered;
          p->SetPutClearEvents(true);  // the next clear event after another millisecond
        }
      });
      port->Open();
      ASSERT_TRUE(port->Connected()) << port->LastOpenError();
      port->SetPutClearEvents(true);
      port->SetReadActive(true);
    }

    // A few milliseconds of deliveries, ending at a different moment each round.
    QTimer::singleShot(2 + round % 7, application.get(), &QCoreApplication::quit);
    QCoreApplication::exec();

    // The program's end sequence.
    dispatcher->Shutdown();
    for (auto& port : ports) port.reset();
    EXPECT_TRUE(app::WaitForReceiveThreads(std::chrono::seconds(10)));
    EXPECT_EQ(dispatcher.use_count(), 1) << "no receive thread still holds the hand-over";
    dispatcher.reset();
    application.reset();
  }
  EXPECT_GT(delivered, 0) << "the ports delivered while the program quit";
  for (int i = 0; i < kPorts; ++i) unsetenv(("QUILLET_COM" + std::to_string(11 + i)).c_str());
}

}  // namespace

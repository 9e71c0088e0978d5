// The discrete inputs and outputs test window.

#include "forms/dinout/UnitDInOut.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QPushButton>
#include <QRadioButton>

#include "forms/widgets/Lamp.h"
#include "forms/widgets/RadioPairs.h"

TDInOutTest* DInOutTest = nullptr;

using dinout::kModules;
using dinout::kRows;

namespace {
// How long the line must stay quiet before an exchange counts as failed.
constexpr uint32_t kTimeReceiveByte = 250;
}  // namespace

TDInOutTest::TDInOutTest(QWidget* parent)
    : QWidget(parent), Session(this, ComPort1, {kTimeReceiveByte, false}) {
  setupUi(this);
  MakeRadioChoicesExclusive(this);
  // A fixed-size dialog-style window; closing it only hides it.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(526, 369);

  ComKalmir1.SetComPort(&ComPort1);
  ComKalmir1.SetProtocol(TProtocol::KALMIR);
  ComKalmir1.SetOnNewPacketRead([this](std::span<const uint8_t> Value, uint8_t ColByte,
                                       bool FindMail) {
    Session.Guard([&] { ComKalmir1NewPacketRead(Value, ColByte, FindMail); });
  });

  connect(BitBtn1, &QPushButton::clicked, this,
          [this] { Session.Guard([this] { BitBtn1Click(); }); });
  connect(BitBtn2, &QPushButton::clicked, this, &TDInOutTest::BitBtn2Click);
  FormCreate();
}

TDInOutTest::~TDInOutTest() = default;

void TDInOutTest::FormCreate() {
  RadioButton1->setChecked(true);
  const std::array<TImage*, kModules * kRows> images = {
      Image1,  Image2,  Image3,  Image4,  Image5,  Image6,  Image7,  Image8,
      Image9,  Image10, Image11, Image12, Image13, Image14, Image15, Image16,
      Image17, Image18, Image19, Image20, Image21, Image22, Image23, Image24,
      Image25, Image26, Image27, Image28, Image29, Image30, Image31, Image32};
  const std::array<QCheckBox*, kModules * kRows> boxes = {
      CheckBox1,  CheckBox2,  CheckBox3,  CheckBox4,  CheckBox5,  CheckBox6,  CheckBox7,
      CheckBox8,  CheckBox9,  CheckBox10, CheckBox11, CheckBox12, CheckBox13, CheckBox14,
      CheckBox15, CheckBox16, CheckBox17, CheckBox18, CheckBox19, CheckBox20, CheckBox21,
      CheckBox22, CheckBox23, CheckBox24, CheckBox25, CheckBox26, CheckBox27, CheckBox28,
      CheckBox29, CheckBox30, CheckBox31, CheckBox32};
  for (int m = 1; m <= kModules; ++m) {
    for (int k = 1; k <= kRows; ++k) {
      const size_t n = static_cast<size_t>(kRows * (m - 1) + k - 1);
      Lamps[Index(m)][Index(k)] = images[n];
      Outs[Index(m)][Index(k)] = boxes[n];
    }
  }
  for (int m = 1; m <= kModules; ++m) {
    for (int k = 1; k <= kRows; ++k) ResetLamp(m, k);
  }
}

void TDInOutTest::BitBtn1Click() {
  const TPortParametrs settings = TPortSession::Settings();
  NetNum = settings.NetNum;
  // The modem lines stay off for both terminal types: this window never switches them.
  if (!Session.Open(settings, false)) return;
  buf[0] = NetNum;
  buf[1] = dinout::kCmdInputs;
  SendPoll();
  ComPort1.SetReadActive(true);
  FirstShow = false;
  Drawn.fill(false);
}

void TDInOutTest::BitBtn2Click() {
  for (int m = 1; m <= kModules; ++m) {
    for (int k = 1; k <= kRows; ++k) {
      ResetLamp(m, k);
      Out(m, k)->setChecked(false);
    }
  }
  Session.Close();
}

void TDInOutTest::FormClose() {
  BitBtn2Click();
  emit Closed();
}

void TDInOutTest::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TDInOutTest::ComKalmir1NewPacketRead(std::span<const uint8_t> Value, uint8_t ColByte,
                                          bool /*FindMail*/) {
  // The time-out delivery leaves buf alone: the last poll (input poll or output read) goes out
  // again, to the device come back if it was lost. An answer too short to hold a command code
  // counts as one of an unknown command.
  if (ColByte == 0) Session.Reconnect();
  if (ColByte != 0) {
    switch (dinout::CommandCode(Value, ColByte)) {
      case dinout::kCmdInputs:
        ShowInputs(Value, ColByte);
        if (CheckBox34->isChecked()) {
          SendOutputs();
          ComPort1.SetReadActive(true);
          return;
        }
        buf[1] = dinout::kCmdOutputs;
        break;
      case dinout::kCmdOutputs:
        ShowOutputs(Value, ColByte);
        buf[1] = dinout::kCmdInputs;
        break;
      default:  // the output write's answer, or any other code
        buf[1] = dinout::kCmdInputs;
        break;
    }
  }
  SendPoll();
  ComPort1.SetReadActive(true);
}

void TDInOutTest::SendPoll() { ComKalmir1.SendValue(std::span<const uint8_t>(buf), 2); }

void TDInOutTest::SendOutputs() {
  std::array<uint8_t, kModules> moduleBytes{};
  for (int m = 1; m <= kModules; ++m) {
    std::array<bool, kRows> checked{};
    for (int k = 1; k <= kRows; ++k) checked[Index(k)] = Out(m, k)->isChecked();
    moduleBytes[Index(m)] = dinout::ModuleByteFromOutputs(checked);
  }
  const bool rx47 = RadioButton1->isChecked();
  std::array<uint8_t, 6> payload{};
  const int length = dinout::BuildOutputWrite(moduleBytes, rx47, payload);
  ComKalmir1.SendValue(std::span<const uint8_t>(payload), static_cast<uint8_t>(length));
  if (!rx47) ComPort1.SetReadActive(true);
}

void TDInOutTest::ShowInputs(std::span<const uint8_t> Value, uint8_t ColByte) {
  if (dinout::LooksLikeRx1219(ColByte) && RadioButton1->isChecked()) {
    RadioButton2->setChecked(true);
  }
  const int n = dinout::ModulesToShow(ColByte);
  if (n == 0) return;
  // The first reading of a module since the open draws all its lamps; afterwards a lamp is
  // redrawn only when its bit changed. A module that an earlier answer of this open did not
  // report still shows "no reading", so it too is drawn in full the first time it comes.
  for (int m = 1; m <= n; ++m) {
    const uint8_t b = dinout::AnswerModuleByte(Value, m);
    const bool full = !FirstShow || !Drawn[Index(m)];
    for (int k = 1; k <= kRows; ++k) {
      const bool set = dinout::InputBit(b, k);
      if (full || LampsF[Index(m)][Index(k)] != set) ShowLamp(m, k, set);
    }
    Drawn[Index(m)] = true;
  }
  FirstShow = true;
}

void TDInOutTest::ShowOutputs(std::span<const uint8_t> Value, uint8_t ColByte) {
  const int n = dinout::ModulesToShow(ColByte);
  for (int m = 1; m <= n; ++m) {
    const uint8_t b = dinout::AnswerModuleByte(Value, m);
    for (int k = 1; k <= kRows; ++k) Out(m, k)->setChecked(dinout::OutputBit(b, k));
  }
}

void TDInOutTest::ShowLamp(int m, int k, bool set) {
  TImage* lamp = Lamp(m, k);
  lamp->LoadPicture(QString::fromLatin1(dinout::LampPictureForBit(set)));
  LampsF[Index(m)][Index(k)] = set;
  lamp->setAccessibleName(tr("Модуль %1, вход %2: %3")
                              .arg(m - 1)
                              .arg(k)
                              .arg(set ? QLatin1Char('1') : QLatin1Char('0')));
}

void TDInOutTest::ResetLamp(int m, int k) {
  TImage* lamp = Lamp(m, k);
  lamp->LoadPicture(QString::fromLatin1(dinout::kLampSet));
  LampsF[Index(m)][Index(k)] = false;
  lamp->setAccessibleName(tr("Модуль %1, вход %2: -").arg(m - 1).arg(k));
}

void TDInOutTest::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    // Each lamp keeps its reading ("1", "0", or "-" for none) in its accessible name.
    std::array<QString, kModules * kRows> readings;
    for (int m = 1; m <= kModules; ++m) {
      for (int k = 1; k <= kRows; ++k) {
        readings[Index(m) * kRows + Index(k)] =
            Lamp(m, k)->accessibleName().section(QStringLiteral(": "), -1);
      }
    }
    retranslateUi(this);
    for (int m = 1; m <= kModules; ++m) {
      for (int k = 1; k <= kRows; ++k) {
        Lamp(m, k)->setAccessibleName(tr("Модуль %1, вход %2: %3")
                                          .arg(m - 1)
                                          .arg(k)
                                          .arg(readings[Index(m) * kRows + Index(k)]));
      }
    }
  }
  QWidget::changeEvent(event);
}

// The weight reading window.

#include "forms/weight/UnitFirstWin.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <chrono>
#include <thread>

#include "forms/widgets/RadioPairs.h"

TFirstWin* FirstWin = nullptr;

namespace {

// The pause between an answer and the next request.
constexpr std::chrono::milliseconds kPause{50};
// How long the line must stay quiet before an exchange counts as failed.
constexpr uint32_t kTimeReceiveByte = 900;

const QString kTimeOutText = QStringLiteral("------");

}  // namespace

TFirstWin::TFirstWin(QWidget* parent)
    : QWidget(parent), Session(this, ComPort1, {kTimeReceiveByte, false}) {
  setupUi(this);
  MakeRadioChoicesExclusive(this);
  // A fixed-size dialog-style window with an empty caption; closing it only hides it.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  // The counters change at every answer: a fixed size with room for the largest count, so that
  // a new count repaints the label without laying the window out again.
  for (QLabel* counter : {Label4, Label5}) {
    const QFontMetrics fm(counter->font());
    counter->setFixedSize(fm.horizontalAdvance(QStringLiteral("4294967295")) + fm.averageCharWidth(),
                          counter->sizeHint().height());
  }
  // The window has the same size in every language: the captions' column is at least as wide
  // as its widest caption in Russian, which sets it there.
  Label2->setMinimumWidth(
      Label2->fontMetrics().horizontalAdvance(QStringLiteral("Всего передано посылок:")));

  ComKalmir1.SetComPort(&ComPort1);
  ComKalmir1.SetProtocol(TProtocol::KALMIR);
  ComKalmir1.SetOnNewPacketRead(
      [this](std::span<const uint8_t> Value, uint8_t ColByte, bool FindMail) {
        Session.Guard([&] { ComKalmir1NewPacketRead(Value, ColByte, FindMail); });
      });

  FormCreate();

  connect(Button1, &QPushButton::clicked, this,
          [this] { Session.Guard([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this,
          [this] { Session.Guard([this] { Button2Click(); }); });
  connect(RadioButton1, &QRadioButton::toggled, this, [this](bool checked) {
    if (checked) RadioButton1Click();
  });
  connect(RadioButton2, &QRadioButton::toggled, this, [this](bool checked) {
    if (checked) RadioButton2Click();
  });
}

TFirstWin::~TFirstWin() = default;

void TFirstWin::FormCreate() {
  LampsOut();
  RadioButton1->setChecked(true);
}

void TFirstWin::FormClose() {
  Session.Close();
  emit Closed();
}

void TFirstWin::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TFirstWin::Button1Click() {
  const TPortParametrs settings = TPortSession::Settings();
  NetNum = settings.NetNum;
  if (!Session.Open(settings, RadioButton2->isChecked())) return;
  ColMessage = 0;
  ColError = 0;

  buf[0] = NetNum;
  buf[1] = weight::kWeightCommand;
  ComKalmir1.SendValue(buf, 2);
  ComPort1.SetReadActive(true);
}

void TFirstWin::ComKalmir1NewPacketRead(std::span<const uint8_t> Value, uint8_t ColByte,
                                        bool /*FindMail*/) {
  ++ColMessage;
  if (ColByte == 0) {
    // No valid answer: the same request goes out again, to the device come back if it was lost.
    LCD991->SetValue(kTimeOutText);
    ++ColError;
    Session.Reconnect();
  } else {
    // An answer too short for its decoder counts as one with another code.
    const uint8_t command = weight::DecodableCommand(Value, ColByte);
    if (command == weight::kWeightCommand) LCD991->SetValue(DecodeWeight(Value));
    if (command == weight::kIndicatorCommand) DecodeIndicators(Value, ColByte);
    buf[0] = NetNum;
    buf[1] = command == weight::kWeightCommand && RadioButton1->isChecked()
                 ? weight::kIndicatorCommand
                 : weight::kWeightCommand;
  }
  Label4->setText(QString::number(ColMessage));
  Label5->setText(QString::number(ColError));

  // The pause is part of the cycle as designed: the window and the receive thread wait with it.
  // What is due to be painted (the reading, the counters, the log's rows) is painted within the
  // pause, not after the request, where the next answer would wait for it; the pause itself is
  // as long as ever.
  const auto pauseEnd = std::chrono::steady_clock::now() + kPause;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  std::this_thread::sleep_until(pauseEnd);
  ComKalmir1.SendValue(buf, 2);
}

void TFirstWin::Button2Click() {
  Session.Close();
  ComKalmir1.ClearMessage();
  LampsOut();
  LCD991->SetValue(QString());
}

void TFirstWin::RadioButton1Click() {
  LampsOut();
  StaticText2->clear();
}

void TFirstWin::RadioButton2Click() {
  LampsOut();
  StaticText2->clear();
}

int32_t TFirstWin::BCDToInt(std::span<const uint8_t> Value, uint16_t Pos) const {
  return weight::BCDToInt(Value, Pos);
}

QString TFirstWin::DecodeWeight(std::span<const uint8_t> Value) {
  const int32_t r = BCDToInt(Value, 2);
  const QString text = QString::fromLatin1(weight::WeightText(r, Value[5]));
  if (RadioButton2->isChecked()) LoadLamps(weight::StatusLamps(Lamp, Value[5]));
  return text;
}

void TFirstWin::DecodeIndicators(std::span<const uint8_t> Value, uint8_t ColByte) {
  // Each byte is the character with that code.
  StaticText2->setText(QString::fromLatin1(weight::IndicatorText(Value, ColByte)));
  LoadLamps(weight::IndicatorLamps(Lamp, weight::IndicatorLampByte(Value, ColByte)));
}

void TFirstWin::LampsOut() {
  for (uint8_t image = 1; image <= 4; ++image) ShowLamp(image, false);
  Lamp = TLamp{};
}

void TFirstWin::LoadLamps(const weight::LampLoads& loads) {
  for (const weight::LampLoad& load : loads) ShowLamp(load.image, load.on);
}

void TFirstWin::ShowLamp(uint8_t image, bool on) {
  TImage* const images[] = {Image1, Image2, Image3, Image4};
  const QLabel* const captions[] = {Label10, Label8, Label7, Label9};
  TImage* img = images[image - 1];
  img->LoadPicture(on ? QStringLiteral("lamp_on") : QStringLiteral("lamp_off"));
  img->setAccessibleName(captions[image - 1]->text() +
                         (on ? QStringLiteral(": on") : QStringLiteral(": off")));
}

void TFirstWin::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    // The counters and the indicator's text are readings, not texts of the language.
    const QString sent = Label4->text();
    const QString failed = Label5->text();
    const QString indicator = StaticText2->text();
    retranslateUi(this);
    Label4->setText(sent);
    Label5->setText(failed);
    StaticText2->setText(indicator);
  }
  QWidget::changeEvent(event);
}

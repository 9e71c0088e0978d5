// The free-form request window.

#include "forms/request/UnitEdMes.h"

#include <QCloseEvent>

#include "forms/qt/Dialogs.h"
#include "forms/settings/Port_P.h"
#include "forms/widgets/RadioPairs.h"
#include "protocol/Frames.h"

TMessEd* MessEd = nullptr;

namespace {
// How long the line must stay quiet before an answer is complete.
constexpr uint32_t kTimeReceiveByte = 250;
}  // namespace

TMessEd::TMessEd(QWidget* parent)
    : QWidget(parent), Session(this, ComPort1, {kTimeReceiveByte, true}) {
  setupUi(this);
  MakeRadioChoicesExclusive(this);
  // A fixed-size dialog-style window; closing it only hides it.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(705, 401);

  ComPort1.SetOnReadPacket([this](std::span<const uint8_t> Buffer, int32_t Size, uint32_t ErrCode) {
    Session.Guard([&] { ComPort1ReadPacket(Buffer, Size, ErrCode); });
  });
  ComPort1.SetOnEcho([this](TEchoSeen Seen, std::span<const uint8_t> Came) {
    if (Observer != nullptr) Observer->EchoSeen(Seen == TEchoSeen::Whole, Came);
  });

  connect(BitBtn1, &QPushButton::clicked, this, &TMessEd::BitBtn1Click);
  OutArr.reserve(255);
  FormCreate();
}

TMessEd::~TMessEd() = default;

void TMessEd::FormCreate() { ColArr = 0; }

request::Notation TMessEd::SelectedNotation() const {
  return RadioButton2->isChecked() ? request::Notation::Dec : request::Notation::Hex;
}

void TMessEd::BitBtn1Click() {
  dialogs::RunHandler(this, [this] {
    Memo1->clear();
    // The network number is always decimal; a text that is no integer ends the click here.
    const uint8_t net = paramdat::NetNumFromText(Edit1->text());
    if (Edit2->text().isEmpty()) return;

    const request::ParsedRequest parsed =
        request::ParseRequest(net, Edit2->text(), SelectedNotation());
    switch (parsed.status) {
      case request::ParsedRequest::Status::BadToken:
        dialogs::ShowMessage(this, request::BadTokenMessage(parsed.token));
        return;
      case request::ParsedRequest::Status::TooLong:
        dialogs::ShowMessage(this, request::TooLongMessage());
        return;
      case request::ParsedRequest::Status::Ok:
        break;
    }
    SendRequest(parsed.payload);
    temp = 0;
  });
}

void TMessEd::SendRequest(std::span<const uint8_t> payload) {
  // A port still open from the last request whose device was lost goes to the device come back;
  // a closed one is opened, wherever its device is now.
  if (ComPort1.Connected()) {
    Session.Reconnect();
  } else if (!Session.Open(TPortSession::Settings(), RadioButton4->isChecked())) {
    return;
  }
  // The same frame the protocol component sends for this payload; a full payload of 255 bytes
  // makes at most 515 bytes.
  const std::vector<uint8_t> frame = kalmir::BuildStuffedFrame(payload);
  ComPort1.WriteBuffer(frame.data(), static_cast<uint16_t>(frame.size()));
  if (Observer != nullptr) Observer->RequestWritten(frame);
  ComPort1.SetPutClearEvents(true);
  ComPort1.SetReadActive(true);
  Memo1->appendPlainText(request::MemoLine(frame, SelectedNotation()));
}

void TMessEd::ComPort1ReadPacket(std::span<const uint8_t> Buffer, int32_t Size,
                                 uint32_t /*ErrCode*/) {
  if (Observer != nullptr) {
    if (Size > 0 && !Buffer.empty()) Observer->BytesReceived(Buffer.first(1));
    if (Size == 0 && ComPort1.Connected()) Observer->TimeOut(false);
  }
  ++temp;
  ShowCount(temp < 2 ? QStringLiteral("0") : QString::number(temp - 1));
  if (Size > 0 && !Buffer.empty()) {
    if (OutArr.size() < kMaxAnswerBytes) {
      OutArr.push_back(Buffer[0]);
      ColArr = static_cast<uint32_t>(OutArr.size());
    } else {
      ++OutRest;
    }
  }
  if (Size == 0 && ComPort1.Connected()) {
    // The line has been quiet since the last byte: the answer is complete.
    Memo2->clear();
    Memo2->appendPlainText(request::MemoLineWithRest(OutArr, OutRest, SelectedNotation()));
    ShowEcho(ComPort1.LastEcho());
    ForgetAnswer();
    ComPort1.Close();
  }
}

void TMessEd::ShowEcho(TEchoSeen seen) {
  shownEcho_ = seen;
  switch (seen) {
    case TEchoSeen::None: Memo2->setToolTip({}); break;
    case TEchoSeen::Whole:
      Memo2->setToolTip(tr("Запрос вернулся эхом линии и снят: показан только ответ терминала"));
      break;
    case TEchoSeen::Mismatch:
      Memo2->setToolTip(tr("Эхо не совпало с запросом: ответ не принят"));
      break;
  }
}

void TMessEd::ForgetAnswer() {
  OutArr.clear();
  // A flood may have grown the buffer far beyond the usual answer: give that memory back.
  if (OutArr.capacity() > 4096) OutArr.shrink_to_fit();
  OutRest = 0;
  ColArr = 0;
}

void TMessEd::ShowCount(const QString& text) {
  Label3->setText(text);
  Label3->setAccessibleName(Label4->text() + QLatin1Char(' ') + text);
}

void TMessEd::FormClose() {
  Session.Close();
  // An answer cut off by closing is not shown in front of the next one.
  ForgetAnswer();
  emit Closed();
}

void TMessEd::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TMessEd::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    // The terminal number typed and the count received stay.
    const QString net = Edit1->text();
    const QString count = Label3->text();
    retranslateUi(this);
    Edit1->setText(net);
    Label3->setText(count);
    Label3->setAccessibleName(Label4->text() + QLatin1Char(' ') + count);
    ShowEcho(shownEcho_);
  }
  QWidget::changeEvent(event);
}

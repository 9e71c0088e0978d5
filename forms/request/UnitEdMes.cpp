#include "forms/request/UnitEdMes.h"

#include <QCloseEvent>
#include <thread>

#include "forms/qt/Dialogs.h"
#include "forms/shell/Main.h"
#include "forms/qt/PortOpen.h"
#include "forms/settings/PortParametrs.h"
#include "forms/settings/Port_P.h"
#include "protocol/Frames.h"

TMessEd* MessEd = nullptr;

TMessEd::TMessEd(QWidget* parent) : QWidget(parent) {
  setupUi(this);
  // A fixed-size dialog-style window; closing it only hides it.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(705, 401);

  // The port as the form stores it.
  ComPort1.SetComNumber(1);
  ComPort1.ComProp().SetBaudRate(TBaudRate::br19200);
  ComPort1.ComProp().SetByteSize(TByteSize::bs8);
  ComPort1.ComProp().SetParity(TParity::ptNONE);
  ComPort1.ComProp().SetStopbits(TStopbits::sb1BITS);
  ComPort1.SetInBufSize(255);
  ComPort1.SetPutClearEvents(true);
  ComPort1.SetTimeReceiveByte(250);
  ComPort1.SetOnReadPacket([this](std::span<const uint8_t> Buffer, int32_t Size, uint32_t ErrCode) {
    ComPort1ReadPacket(Buffer, Size, ErrCode);
  });

  connect(BitBtn1, &QPushButton::clicked, this, &TMessEd::BitBtn1Click);
  OutArr.reserve(255);
  FormCreate();
}

TMessEd::~TMessEd() {
  ComPort1.SetOnReadPacket({});
  ComPort1.Close();
}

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
  if (!ComPort1.Connected()) {
    if (Form3 != nullptr) ApplyPortParametrs(Form3->PortParametrs, ComPort1);
    ComPort1.Open();
    if (!ComPort1.Connected()) {
      ReportPortNotOpened(this, ComPort1);
      return;
    }
    if (RadioButton4->isChecked()) {
      ComPort1.ToggleDTR(true);
      ComPort1.ToggleRTS(false);
    }
  }
  if (ComPort1.Connected()) {
    // The same frame the protocol component sends for this payload; a full payload of 255
    // bytes makes at most 515 bytes.
    const std::vector<uint8_t> frame = kalmir::BuildStuffedFrame(payload);
    ComPort1.WriteBuffer(frame.data(), static_cast<uint16_t>(frame.size()));
    ComPort1.SetPutClearEvents(true);
    ComPort1.SetReadActive(true);
    Memo1->appendPlainText(request::MemoLine(frame, SelectedNotation()));
  }
  std::this_thread::yield();
}

void TMessEd::ComPort1ReadPacket(std::span<const uint8_t> Buffer, int32_t Size,
                                 uint32_t /*ErrCode*/) {
  ++temp;
  ShowCount(temp < 2 ? QStringLiteral("0") : QString::number(temp - 1));
  if (Size > 0 && !Buffer.empty()) {
    OutArr.push_back(Buffer[0]);
    ColArr = static_cast<uint32_t>(OutArr.size());
  }
  if (Size == 0 && ComPort1.Connected()) {
    // The line has been quiet since the last byte: the answer is complete.
    Memo2->clear();
    Memo2->appendPlainText(request::MemoLine(OutArr, SelectedNotation()));
    OutArr.clear();
    ColArr = 0;
    ComPort1.Close();
  }
}

void TMessEd::ShowCount(const QString& text) {
  Label3->setText(text);
  Label3->setAccessibleName(Label4->text() + QLatin1Char(' ') + text);
}

void TMessEd::FormClose() {
  if (ComPort1.Connected()) ComPort1.Close();
  if (Form1 != nullptr) Form1->ShowWin = false;
}

void TMessEd::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

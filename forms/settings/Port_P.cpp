// The port settings dialog and "Param.dat".

#include "forms/settings/Port_P.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QRadioButton>
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "base/SmallFile.h"
#include "comport/ports/PortNames.h"
#include "forms/qt/Dialogs.h"
#include "forms/qt/UserSettings.h"
#include "terminal/ParamRecord.h"
#include "forms/settings/SearchDialog.h"
#include "forms/qt/PortWatcher.h"

TForm3* Form3 = nullptr;

namespace paramdat {
namespace {

constexpr std::array<TBaudRate, 7> kSpeedItems = {TBaudRate::br2400,  TBaudRate::br4800,
                                                  TBaudRate::br9600,  TBaudRate::br19200,
                                                  TBaudRate::br38400, TBaudRate::br57600,
                                                  TBaudRate::br115200};
// "Нет", "Чет" (even), "Нечет" (odd). The stored byte is the line parity, as the port takes it.
constexpr std::array<TParity, 3> kParityItems = {TParity::ptNONE, TParity::ptEVEN, TParity::ptODD};
constexpr std::array<TStopbits, 3> kStopBitsItems = {TStopbits::sb1BITS, TStopbits::sb1HALFBITS,
                                                     TStopbits::sb2BITS};

template <typename T, size_t N>
int ItemOf(const std::array<T, N>& items, T value) {
  for (size_t i = 0; i < N; ++i) {
    if (items[i] == value) return static_cast<int>(i);
  }
  return -1;
}

template <typename T, size_t N>
T ValueOf(const std::array<T, N>& items, int item) {
  if (item < 0 || static_cast<size_t>(item) >= N) throw std::out_of_range("no such item");
  return items[static_cast<size_t>(item)];
}

[[noreturn]] void Fail(const char* path, const std::string& what) {
  throw ParamFileError("I/O error: " + std::string(path) + ": " + what);
}

[[noreturn]] void FailErrno(const char* path, int err) { Fail(path, std::strerror(err)); }

}  // namespace

TPortParametrs Load(const char* path) {
  // A missing file is created with the defaults first. A file that may not be written is read
  // as it is; "OK" reports when it cannot store.
  TPortParametrs p{};
  std::string error;
  paramdat::ReadStatus status = paramdat::Read(path, &p, &error);
  if (status == paramdat::ReadStatus::Missing) {
    Store(Defaults(), path);
    status = paramdat::Read(path, &p, &error);
  }
  if (status != paramdat::ReadStatus::Ok) throw ParamFileError("I/O error: " + error);
  return p;
}

void Store(const TPortParametrs& p, const char* path) {
  // Only a regular file we may write is replaced: a directory, a FIFO or a write-protected
  // file stays as it is.
  struct stat st {};
  if (::stat(path, &st) == 0) {
    if (S_ISDIR(st.st_mode)) FailErrno(path, EISDIR);
    if (!S_ISREG(st.st_mode)) Fail(path, "not a regular file");
    if (::access(path, W_OK) != 0) FailErrno(path, errno);
  }
  // Written aside and renamed over the old file: a full disk or a crash leaves the old settings
  // whole. In a folder that takes no new files the file itself is rewritten, as it can be.
  const int err = files::ReplaceFile(
      path, std::string_view(reinterpret_cast<const char*>(&p), sizeof p),
      /*inPlaceWhenFolderRefuses=*/true);
  if (err != 0) FailErrno(path, err);
}

int SpeedItem(TBaudRate speed) { return ItemOf(kSpeedItems, speed); }
TBaudRate SpeedOfItem(int item) { return ValueOf(kSpeedItems, item); }
int ParityItem(TParity parity) { return ItemOf(kParityItems, parity); }
TParity ParityOfItem(int item) { return ValueOf(kParityItems, item); }
int StopBitsItem(TStopbits stopBits) { return ItemOf(kStopBitsItems, stopBits); }
TStopbits StopBitsOfItem(int item) { return ValueOf(kStopBitsItems, item); }

uint8_t NetNumFromText(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok, 10);
  if (!ok) {
    throw std::invalid_argument("'" + text.toStdString() + "' is not a valid integer value");
  }
  return static_cast<uint8_t>(static_cast<unsigned>(value) & 0xFFu);
}

}  // namespace paramdat

namespace {

QList<QRadioButton*> RadioItems(const QGroupBox* group) {
  return group->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
}

}  // namespace

int RadioGroupItemIndex(const QGroupBox* group) {
  const auto items = RadioItems(group);
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (items[i]->isChecked()) return static_cast<int>(i);
  }
  return -1;
}

void SetRadioGroupItemIndex(QGroupBox* group, int index) {
  const auto items = RadioItems(group);
  for (qsizetype i = 0; i < items.size(); ++i) {
    QRadioButton* b = items[i];
    // An exclusive button refuses to be unchecked while it is the checked one.
    const bool exclusive = b->autoExclusive();
    b->setAutoExclusive(false);
    b->setChecked(i == index);
    b->setAutoExclusive(exclusive);
    // Tab stops once in the group: at the chosen item, or at the first when none is chosen.
    const bool stop = i == (index >= 0 ? index : 0);
    b->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

TForm3::TForm3(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  // Nothing is chosen until the file has been read.
  for (QGroupBox* g : {RadioGroup1, RadioGroup2, RadioGroup3}) SetRadioGroupItemIndex(g, -1);
  ComboBox1->setCurrentIndex(-1);
  connect(BitBtn1, &QPushButton::clicked, this, &TForm3::BitBtn1Click);
  connect(SearchButton, &QPushButton::clicked, this, &TForm3::SearchButtonClick);
  // Adapters plugged in or pulled out while the dialog is shown; the line follows the choice.
  connect(TPortWatcher::Instance(), &TPortWatcher::PortsChanged, this, [this] {
    if (isVisible()) UpdatePortHints();
  });
  connect(ComboBox1, &QComboBox::currentTextChanged, this, &TForm3::UpdatePortLine);
  UpdatePortHints();
  FormCreate();
}

namespace {

// "/dev/ttyUSB0 — FT232R USB UART (FTDI)", "/dev/ttyS4 (порт не обнаружен)".
QString PortText(const portnames::PortInfo& p) {
  QString text = QString::fromStdString(p.path);
  if (!p.present) return text + TForm3::tr(" (порт не обнаружен)");
  if (!p.description.empty()) text += QStringLiteral(" — ") + QString::fromStdString(p.description);
  return text;
}

// Why the COM numbers are not kept in their file now, "" when they are.
QString NumbersFileNote(const portnames::NumbersFileState& file) {
  const int err = file.readError != 0 ? file.readError : file.writeError;
  if (err == 0) return {};
  QString reason;
  switch (err) {
    case EACCES:
    case EPERM:
      reason = TForm3::tr("нет прав");
      break;
    case EISDIR:
      reason = TForm3::tr("на его месте папка");
      break;
    case EINVAL:
      reason = TForm3::tr("это не обычный файл");
      break;
    case EFBIG:
      reason = TForm3::tr("слишком большой");
      break;
    case EIO:
      reason = TForm3::tr("ошибка ввода-вывода");
      break;
    case ENOSPC:
      reason = TForm3::tr("нет места на диске");
      break;
    case EROFS:
      reason = TForm3::tr("файловая система только для чтения");
      break;
    default:
      reason = QString::fromLocal8Bit(std::strerror(err));
      break;
  }
  const QString path = QString::fromStdString(file.path);
  if (file.readError != 0) {
    return TForm3::tr("Номера COM не сохраняются: файл %1 не читается (%2). "
                      "Номера действуют до выхода из программы, файл не изменяется.")
        .arg(path, reason);
  }
  return TForm3::tr("Номера COM не сохраняются: файл %1 не записывается (%2). "
                    "Номера действуют до выхода из программы.")
      .arg(path, reason);
}

}  // namespace

void TForm3::UpdatePortHints() {
  const auto ports = portnames::ListComPorts();
  for (int i = 0; i < ComboBox1->count(); ++i) {
    const int n = i + 1;
    const auto it = std::find_if(ports.begin(), ports.end(),
                                 [n](const portnames::PortInfo& p) { return p.number == n; });
    const QString hint = it != ports.end()
                             ? PortText(*it)
                             : QString::fromStdString(portnames::ComDevicePath(n)) +
                                   TForm3::tr(" (порт не обнаружен)");
    ComboBox1->setItemData(i, hint, Qt::ToolTipRole);
  }
  UpdatePortLine();
}

void TForm3::UpdatePortLine() {
  QStringList lines;
  const int item = ComboBox1->findText(ComboBox1->currentText(), Qt::MatchFixedString);
  if (item >= 0) {
    lines << ComboBox1->itemText(item) + QStringLiteral(": ") +
                 ComboBox1->itemData(item, Qt::ToolTipRole).toString();
  }
  // Devices present that got no number: 3..19 are all taken.
  for (const auto& p : portnames::ListComPorts()) {
    if (p.number != 0) continue;
    lines << TForm3::tr("Нет свободного номера COM (3–19 заняты): ") + PortText(p);
  }
  // The numbers file cannot be read or written: the numbers last for this session only.
  if (const QString note = NumbersFileNote(portnames::NumbersFile()); !note.isEmpty()) {
    lines << note;
  }
  const QString text = lines.join(QLatin1Char('\n'));
  PortDeviceLabel->setText(text);
  PortDeviceLabel->setAccessibleName(text.isEmpty() ? TForm3::tr("Устройство порта")
                                                    : TForm3::tr("Устройство порта: ") + text);
}

void TForm3::showEvent(QShowEvent* event) {
  // An adapter may have been plugged in since the last showing; the choices stay as they were.
  UpdatePortHints();
  QDialog::showEvent(event);
}

void TForm3::FormCreate() {
  dialogs::RunHandler(this, [this] { PortParametrs = paramdat::Load(); });
  LineEcho = EchoModeFromName(usersettings::Value(kEchoKey).toStdString()).value_or(TEchoMode::Auto);
  // The controls show the settings in force, also when the file could not be read.
  ShowParametrs();
}

void TForm3::ShowParametrs() {
  SetRadioGroupItemIndex(RadioGroup1, paramdat::SpeedItem(PortParametrs.Speed));
  SetRadioGroupItemIndex(RadioGroup2, paramdat::ParityItem(PortParametrs.Parity));
  SetRadioGroupItemIndex(RadioGroup3, paramdat::StopBitsItem(PortParametrs.StopBits));
  ComboBox1->setCurrentIndex(PortParametrs.Name < ComboBox1->count() ? PortParametrs.Name : -1);
  Edit1->setText(QString::number(PortParametrs.NetNum));
  EchoBox->setCurrentIndex(static_cast<int>(LineEcho));  // авто, нет, есть
}

void TForm3::TakeEcho() {
  const int item = EchoBox->currentIndex();
  if (item < 0) return;
  const auto echo = static_cast<TEchoMode>(item);
  if (echo == LineEcho) return;
  LineEcho = echo;  // for this session, also when it cannot be kept
  const QString why = usersettings::Keep({{kEchoKey, QString::fromLatin1(EchoModeName(echo))}});
  if (!why.isEmpty()) dialogs::ShowMessage(this, TForm3::tr("Эхо линии не сохранено: %1").arg(why));
}

void TForm3::TakeChoices() {
  // The choices take effect only once the whole record is stored: a network number that is no
  // integer, or a file that cannot be written, leaves the settings in force as the file has them.
  TPortParametrs p = PortParametrs;
  if (const int i = RadioGroupItemIndex(RadioGroup1); i >= 0) {
    p.Speed = paramdat::SpeedOfItem(i);
  }
  if (const int i = RadioGroupItemIndex(RadioGroup2); i >= 0) {
    p.Parity = paramdat::ParityOfItem(i);
  }
  if (const int i = RadioGroupItemIndex(RadioGroup3); i >= 0) {
    p.StopBits = paramdat::StopBitsOfItem(i);
  }
  // The port is the item whose text is in the box; a typed text that is no item chooses none.
  const int port = ComboBox1->findText(ComboBox1->currentText(), Qt::MatchFixedString);
  p.Name = static_cast<uint8_t>(port);  // no item (-1) gives 255
  p.NetNum = paramdat::NetNumFromText(Edit1->text());
  paramdat::Store(p);
  PortParametrs = p;
}

void TForm3::BitBtn1Click() {
  TakeEcho();
  dialogs::RunHandler(this, [this] { TakeChoices(); });
  accept();
}

void TForm3::SearchButtonClick() {
  if (SearchDialog != nullptr) return;
  const int port = ComboBox1->findText(ComboBox1->currentText(), Qt::MatchFixedString);
  if (port < 0) {
    dialogs::ShowMessage(this, TForm3::tr("Выберите порт, на котором искать терминал."));
    return;
  }
  search::Options options = SearchOptions;
  options.comNumber = port + 1;
  const int stop = RadioGroupItemIndex(RadioGroup3);
  options.stopBits = stop >= 0 ? paramdat::StopBitsOfItem(stop) : PortParametrs.StopBits;
  if (EchoBox->currentIndex() >= 0) options.echo = static_cast<TEchoMode>(EchoBox->currentIndex());
  auto* box = new TSearchDialog(options, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  SearchDialog = box;
  connect(box, &QDialog::finished, this, [this, box](int result) {
    if (SearchDialog == box) SearchDialog = nullptr;
    if (result == QDialog::Accepted && box->Chosen()) ShowFound(*box->Chosen());
  });
  box->open();
  box->Start();
}

void TForm3::ShowFound(const search::Found& found) {
  if (const int i = paramdat::SpeedItem(found.rate); i >= 0) SetRadioGroupItemIndex(RadioGroup1, i);
  if (const int i = paramdat::ParityItem(found.parity); i >= 0) SetRadioGroupItemIndex(RadioGroup2, i);
  if (const int i = paramdat::StopBitsItem(found.stopBits); i >= 0) {
    SetRadioGroupItemIndex(RadioGroup3, i);
  }
  if (found.comNumber >= 1 && found.comNumber <= ComboBox1->count()) {
    ComboBox1->setCurrentIndex(found.comNumber - 1);
  }
  Edit1->setText(QString::number(found.net));
}

void TForm3::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    // The network number typed stays; the port line is made again in the new language.
    const QString net = Edit1->text();
    retranslateUi(this);
    Edit1->setText(net);
    UpdatePortHints();
  }
  QDialog::changeEvent(event);
}

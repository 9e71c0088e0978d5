// The window «Прослушивание линии».

#include "forms/monitor/UnitListen.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

#include "comport/ports/PortNames.h"
#include "forms/monitor/ListenModel.h"
#include "forms/qt/Dialogs.h"
#include "forms/qt/PortOpen.h"
#include "forms/qt/PortSession.h"
#include "terminal/PortParametrs.h"

// Ties a line listener working on its own thread to a table, a pcap capture, the exchange log and
// a line of state text. The listener's thread only queues a call to TakeHeard; the window's thread
// then takes the batch, and TakeIn shares it out. A timer brings the table and the state line up
// to date at a fixed pace, so a busy line does not cause a refresh per batch. Stopping takes in
// what is left and refreshes at once. What was heard stays for viewing and saving until the next
// successful start clears it.
TListenWin* ListenWin = nullptr;

namespace {

// The COM numbers the second port box offers (item n is COM n; item 0: none).
constexpr int kComNumbers = 19;
// How long after a request its answer is in time: the weight window's time-out, as quillet-cli
// monitor takes it.
constexpr std::chrono::milliseconds kAnswerTimeout{900};
// How often the table and the state line are brought up to date while listening.
constexpr int kRefreshMs = 250;

QString ComText(int n) { return QStringLiteral("COM %1").arg(n); }

}  // namespace

TListenWin::TListenWin(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ListenWin"));
  setWindowFlags(Qt::Dialog);

  PortLabel = new QLabel(this);
  PortLabel->setObjectName(QStringLiteral("PortLabel"));
  PortLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* port2Label = new QLabel(this);
  port2Label->setObjectName(QStringLiteral("Port2Label"));
  Port2Box = new QComboBox(this);
  Port2Box->setObjectName(QStringLiteral("Port2Box"));
  // Item 0 gets its text in RetranslateUi. It must stay first, so that an item's index equals its
  // COM number, which StartClick relies on.
  Port2Box->addItem(QString());
  for (int n = 1; n <= kComNumbers; ++n) Port2Box->addItem(ComText(n));
  port2Label->setBuddy(Port2Box);

  StartButton = new QPushButton(this);
  StartButton->setObjectName(QStringLiteral("StartButton"));
  StopButton = new QPushButton(this);
  StopButton->setObjectName(QStringLiteral("StopButton"));
  SaveButton = new QPushButton(this);
  SaveButton->setObjectName(QStringLiteral("SaveButton"));

  TableLabel = new QLabel(this);
  TableLabel->setObjectName(QStringLiteral("TableLabel"));
  // The model keeps a reference to summary_ and reads it whenever the view asks for a cell, so the
  // two must be taken apart before the members go (see the destructor).
  model_ = new TListenModel(summary_, this);
  Table = new QTableView(this);
  Table->setObjectName(QStringLiteral("Table"));
  Table->setModel(model_);
  Table->verticalHeader()->hide();
  Table->setSelectionBehavior(QAbstractItemView::SelectRows);
  Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  Table->horizontalHeader()->setStretchLastSection(true);
  TableLabel->setBuddy(Table);

  StateLabel = new QLabel(this);
  StateLabel->setObjectName(QStringLiteral("StateLabel"));
  StateLabel->setWordWrap(true);

  auto* portRow = new QHBoxLayout;
  portRow->addWidget(PortLabel, 1);
  portRow->addWidget(port2Label);
  portRow->addWidget(Port2Box);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(StartButton);
  buttons->addWidget(StopButton);
  buttons->addStretch(1);
  buttons->addWidget(SaveButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(portRow);
  layout->addLayout(buttons);
  layout->addWidget(TableLabel);
  layout->addWidget(Table, 1);
  layout->addWidget(StateLabel);

  timer_ = new QTimer(this);
  timer_->setInterval(kRefreshMs);
  connect(timer_, &QTimer::timeout, this, [this] {
    // The table is synced only if exchanges came in since the last tick, while the state line is
    // renewed on every tick, as frames and notes can change it without any exchange.
    if (tablePending_) {
      tablePending_ = false;
      model_->Sync();
    }
    ShowState();
  });

  // Each click runs inside RunHandler, so an exception from the handler ends in an error box
  // instead of travelling into Qt's event loop, which does not support that.
  connect(StartButton, &QPushButton::clicked, this,
          [this] { dialogs::RunHandler(this, [this] { StartClick(); }); });
  connect(StopButton, &QPushButton::clicked, this,
          [this] { dialogs::RunHandler(this, [this] { StopClick(); }); });
  connect(SaveButton, &QPushButton::clicked, this,
          [this] { dialogs::RunHandler(this, [this] { SaveClick(); }); });

  // The texts must be set before the width is worked out below, because the columns are sized to
  // their contents.
  RetranslateUi();
  ShowState();
  // Every column in sight: as wide as the table's columns, with room for the longest readings.
  const QMargins margins = layout->contentsMargins();
  const int tableWidth = Table->horizontalHeader()->length() + 2 * Table->frameWidth() +
                         Table->fontMetrics().horizontalAdvance(QStringLiteral("0000000"));
  resize(std::max(860, tableWidth + margins.left() + margins.right()), 360);
}

TListenWin::~TListenWin() {
  // The listener's thread ends before anything it may post to is gone.
  listener_.reset();
  // The table reads the summary through its model; the summary goes with the members, before
  // the widget's own destructor hides the table (which asks the model for its sizes once more).
  Table->setModel(nullptr);
}

void TListenWin::RetranslateUi() {
  setWindowTitle(tr("Прослушивание линии"));
  // This label is not kept as a member, so it is found by its object name; the name here must
  // match the one given in the constructor.
  findChild<QLabel*>(QStringLiteral("Port2Label"))->setText(tr("Второй порт (RS-232):"));
  Port2Box->setItemText(0, tr("нет"));
  Port2Box->setAccessibleName(tr("Второй порт"));
  Port2Box->setToolTip(tr("Отвод RS-232: порт, который слышит ответы терминала; первый порт "
                          "слышит запросы"));
  StartButton->setText(tr("Начать прослушивание"));
  StartButton->setAccessibleName(tr("Начать прослушивание"));
  StopButton->setText(tr("Остановить"));
  StopButton->setAccessibleName(tr("Остановить"));
  SaveButton->setText(tr("Сохранить запись…"));
  SaveButton->setAccessibleName(tr("Сохранить запись…"));
  TableLabel->setText(tr("Терминалы на линии"));
  Table->setAccessibleName(tr("Терминалы на линии"));
  PortLabel->setAccessibleName(tr("Порт"));
  StateLabel->setAccessibleName(tr("Состояние"));
  ShowPort();
  ShowState();
}

// Shows the stored settings, which are not necessarily those of a session already running. Speed,
// parity and stop bits are used as indexes into lists; an index past the end shows "?" instead of
// reading outside the list. Name counts from 0, so 0 shows as COM 1, and 255 means no port is
// chosen.
void TListenWin::ShowPort() {
  const TPortParametrs p = TPortSession::Settings();
  const QString parity[] = {tr("нет"), tr("нечет"), tr("чет"), tr("маркер"), tr("пробел")};
  const QString stopBits[] = {tr("1 стоп бит"), tr("1.5 стоп бита"), tr("2 стоп бита")};
  const auto speed = static_cast<size_t>(p.Speed);
  const auto par = static_cast<size_t>(p.Parity);
  const auto stop = static_cast<size_t>(p.StopBits);
  PortLabel->setText(
      tr("Порт: %1, %2 бит/с, паритет: %3, %4")
          .arg(p.Name == 255 ? tr("не выбран") : ComText(p.Name + 1),
               speed < kBaudRates.size() ? QString::number(kBaudRates[speed]) : QStringLiteral("?"),
               par < std::size(parity) ? parity[par] : QStringLiteral("?"),
               stop < std::size(stopBits) ? stopBits[stop] : QStringLiteral("?")));
}

// Sets the buttons and the state text from the current members, so it has to be called after they
// change. The second port is locked while listening because it is read only at the start. Saving
// depends on the capture alone, so it works during listening and after it.
void TListenWin::ShowState() {
  StartButton->setEnabled(!Listening());
  StopButton->setEnabled(Listening());
  Port2Box->setEnabled(!Listening());
  SaveButton->setEnabled(!capture_.Empty());
  QString text = Listening() ? tr("Идёт прослушивание. ") : tr("Прослушивание остановлено. ");
  text += tr("Обменов: %1, кадров записано: %2").arg(exchanges_).arg(capture_.Frames());
  if (capture_.Dropped() != 0) text += tr(" (старых отброшено: %1)").arg(capture_.Dropped());
  text += QLatin1Char('.');
  if (garbage_ != 0) text += tr(" Байтов вне кадров: %1.").arg(garbage_);
  if (wrongRate_) {
    text += tr(" Кадры не складываются: похоже, линия работает на другой скорости или с другим "
               "паритетом.");
  }
  if (lost_) text += tr(" Порт пропал (адаптер отключён?).");
  if (StateLabel->text() != text) StateLabel->setText(text);  // repainted only when it changed
}

void TListenWin::StartClick() {
  if (Listening()) return;
  ShowPort();
  const TPortParametrs settings = TPortSession::Settings();
  TComPort port;  // only the settings' line record and names, never opened
  ApplyPortParametrs(settings, port);

  monitor::TListenOptions o;
  const std::string device = port.DevicePath();
  const int com2 = Port2Box->currentIndex();
  // An index of 0, or -1 for no selection, leaves the path empty, meaning no second port.
  const std::string device2 = com2 > 0 ? portnames::ComDevicePath(com2) : std::string();
  o.device = device;
  o.device2 = device2;
  o.line = port.ComProp().DCB();
  o.monitor.answerTimeout = kAnswerTimeout;
  o.factory = factory_;
  auto listener = std::make_unique<monitor::TLineListener>(std::move(o));
  // Told on the listener's thread; the window takes the batch on its own. The listener's
  // thread ends before the window goes (the destructor), so the call never outlives it.
  listener->SetOnHeard([this] {
    // A queued call runs TakeHeard later, on the window's thread. That is why the summary, the
    // capture and the counters need no lock: only that thread touches them.
    QMetaObject::invokeMethod(this, &TListenWin::TakeHeard, Qt::QueuedConnection);
  });
  // The listener is still a local here. When it fails to start it is simply destroyed, and the
  // previous session's table and capture stay as they were, still there to be saved.
  if (!listener->Start()) {
    // The second port is blamed only if its path is the one that failed and differs from the
    // first. With the same device chosen for both, the message names the first.
    const bool second = com2 > 0 && listener->FailedDevice() == device2 && device2 != device;
    ReportPortNotOpened(this, second ? "COM" + std::to_string(com2) : port.GetComName(false),
                        second ? device2 : device, listener->OpenReason());
    return;
  }
  // The summary is cleared before the model is reset, so the view asks again only once the old
  // figures are gone. Batches already announced by the new listener wait in the event queue until
  // this method returns, so they cannot be wiped here.
  summary_.Clear();
  model_->Reset();
  capture_.Clear();
  exchanges_ = 0;
  garbage_ = 0;
  wrongRate_ = false;
  lost_ = false;
  first_ = true;
  // From here Listening() is true, so ShowState has to come after this.
  listener_ = std::move(listener);
  timer_->start();
  ShowState();
}

void TListenWin::StopClick() {
  if (!Listening()) return;
  listener_->Stop();
  // Taken after Stop and before the listener is destroyed, so that what was heard but not yet
  // collected still reaches the table, the capture and the log.
  monitor::THeardBatch rest = listener_->Take();
  listener_.reset();
  TakeIn(rest);
  timer_->stop();
  // The timer was still active during TakeIn, which therefore only marked the table as pending.
  // With the timer now stopped no tick would follow, so the table is synced here.
  model_->Sync();
  tablePending_ = false;
  ShowState();
}

void TListenWin::TakeHeard() {
  // A call queued before StopClick can arrive after it, when the listener is gone and its last
  // batch has already been taken in.
  if (!Listening()) return;
  monitor::THeardBatch batch = listener_->Take();
  TakeIn(batch);
}

// Frames go to the capture, exchanges to the summary and the log, and notes to the state line's
// flags and counters. It does not need a listener, so a batch can also be handed in directly.
void TListenWin::TakeIn(monitor::THeardBatch& batch) {
  for (const monitor::TFrame& frame : batch.frames) capture_.Add(frame);
  for (const monitor::THeard& heard : batch.exchanges) {
    summary_.Add(heard);
    ++exchanges_;
    // One good answer shows that the rate fits, so the warning is withdrawn. Notes are handled
    // after the exchanges, so a WrongRate note in the same batch still sets it again.
    if (heard.outcome == monitor::TOutcome::Answer) wrongRate_ = false;
    if (!logSink_) continue;
    // Not every exchange yields a log record. One that yields none leaves first_ set, so the mark
    // goes to the first record really handed to the log.
    if (std::optional<diag::TExchange> record = monitor::ToLogRecord(heard, diag::TWindow::Monitor)) {
      logSink_(std::move(*record), first_);
      first_ = false;
    }
  }
  for (const monitor::TNote& note : batch.notes) {
    switch (note.kind) {
      case monitor::TNoteKind::Garbage: garbage_ += note.bytes; break;
      case monitor::TNoteKind::WrongRate: wrongRate_ = true; break;
      case monitor::TNoteKind::LineLost: lost_ = true; break;
    }
  }
  // While listening the table follows at its own pace; the rest after stopping at once.
  if (timer_->isActive()) {
    // Once set, the flag stays until the table is synced; a later batch without exchanges must not
    // cancel it.
    tablePending_ = tablePending_ || !batch.exchanges.empty();
  } else {
    if (!batch.exchanges.empty()) model_->Sync();
    ShowState();
  }
}

void TListenWin::SaveClick() {
  const QString path = QFileDialog::getSaveFileName(this, tr("Сохранить запись"), tr("линия.pcap"),
                                                    tr("Запись pcap (*.pcap);;Все файлы (*)"));
  // An empty path means the user cancelled the file dialog.
  if (path.isEmpty()) return;
  SaveTo(path);
}

bool TListenWin::SaveTo(const QString& path) {
  // Written aside and renamed over the name only once complete.
  files::TAtomicFile file(QFile::encodeName(path).toStdString());
  // The steps run in this order and the first failure skips the rest, so Commit is reached only
  // after every block has been written.
  if (file.Open() && capture_.WriteTo(file) && file.Commit()) return true;
  file.Cancel();
  dialogs::ShowError(this, tr("Не могу сохранить файл!"),
                     QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(file.Error())));
  return false;
}

void TListenWin::showEvent(QShowEvent* event) {
  // The settings may have changed since the window was last open.
  ShowPort();
  QWidget::showEvent(event);
}

void TListenWin::closeEvent(QCloseEvent* event) {
  // Closing ends the session, and does nothing more if none is running. It comes before Closed, so
  // whoever receives the signal finds the window no longer listening.
  StopClick();
  event->accept();
  emit Closed();
}

void TListenWin::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) RetranslateUi();
  QWidget::changeEvent(event);
}

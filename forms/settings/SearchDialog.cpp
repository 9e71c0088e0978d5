// The settings dialog's terminal search (see SearchDialog.h).

#include "forms/settings/SearchDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "comport/ports/PortNames.h"
#include "forms/qt/PortReason.h"

namespace {

// Called through TSearchDialog::tr because a free function has no tr of its own; the texts so
// share the dialog's translation context. A parity not named here shows as "?".
QString ParityText(TParity parity) {
  switch (parity) {
    case TParity::ptNONE: return TSearchDialog::tr("нет чётности");
    case TParity::ptEVEN: return TSearchDialog::tr("чёт");
    case TParity::ptODD: return TSearchDialog::tr("нечёт");
    default: return QStringLiteral("?");
  }
}

QString PortText(int32_t com) {
  return QStringLiteral("COM %1 (%2)").arg(com).arg(QString::fromStdString(portnames::ComDevicePath(com)));
}

}  // namespace

// Builds the box and wires the engine but opens no port: the search runs only once Start() is
// called. The controls are made before the engine's callbacks are set, since those write to them.
TSearchDialog::TSearchDialog(const search::Options& options, QWidget* parent)
    : QDialog(parent), options_(options) {
  setWindowTitle(tr("Поиск терминала"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* layout = new QVBoxLayout(this);
  InfoLabel = new QLabel(tr("Порт %1: поиск терминала…").arg(PortText(options_.comNumber)), this);
  InfoLabel->setObjectName(QStringLiteral("InfoLabel"));
  InfoLabel->setWordWrap(true);
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setAccessibleName(tr("Ход поиска"));
  ProgressBar->setRange(0, 1);  // set from the first progress report
  CurrentLabel = new QLabel(this);
  CurrentLabel->setObjectName(QStringLiteral("CurrentLabel"));
  auto* foundCaption = new QLabel(tr("Найденные терминалы:"), this);
  FoundView = new QListWidget(this);
  FoundView->setObjectName(QStringLiteral("FoundView"));
  FoundView->setAccessibleName(tr("Найденные терминалы"));
  foundCaption->setBuddy(FoundView);
  ChooseButton = new QPushButton(tr("Выбрать"), this);
  ChooseButton->setObjectName(QStringLiteral("ChooseButton"));
  ChooseButton->setAccessibleName(tr("Выбрать"));
  ChooseButton->setEnabled(false);
  // Push buttons in a QDialog are auto-default, so Enter could click one of them. With this off
  // here and on CancelButton, Enter pressed in the list does not stop the search by way of a
  // button.
  ChooseButton->setAutoDefault(false);
  CancelButton = new QPushButton(tr("Отмена"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  CancelButton->setAccessibleName(tr("Отмена"));
  CancelButton->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ChooseButton);
  buttons->addWidget(CancelButton);
  layout->addWidget(InfoLabel);
  layout->addWidget(ProgressBar);
  layout->addWidget(CurrentLabel);
  layout->addWidget(foundCaption);
  layout->addWidget(FoundView, 1);
  layout->addLayout(buttons);
  resize(420, 320);

  // Clearing the list or having no selection gives row -1, which disables the button again.
  connect(FoundView, &QListWidget::currentRowChanged, this,
          [this](int row) { ChooseButton->setEnabled(row >= 0); });
  connect(FoundView, &QListWidget::itemActivated, this, [this] { Choose(); });
  connect(ChooseButton, &QPushButton::clicked, this, &TSearchDialog::Choose);
  connect(CancelButton, &QPushButton::clicked, this, &TSearchDialog::reject);

  engine_.OnProgress = [this](const search::Progress& p) {
    // The maximum is at least 1 because QProgressBar treats a range of 0 to 0 as a busy indicator:
    // a total of 0 gives the range 0 to 1.
    ProgressBar->setMaximum(static_cast<int>(std::max<uint64_t>(p.total, 1)));
    ProgressBar->setValue(static_cast<int>(p.done));
    CurrentLabel->setText(tr("Скорость %1, %2, номер %3")
                              .arg(search::RateValue(p.rate))
                              .arg(ParityText(p.parity))
                              .arg(p.net));
  };
  engine_.OnFound = [this](const search::Found& f) {
    // found_ and FoundView grow together and in the same order, so a row of the list is also the
    // index into found_. Choose() relies on this.
    found_.push_back(f);
    FoundView->addItem(LineText(f));
    // The first terminal found is selected, which also enables ChooseButton through
    // currentRowChanged. Later ones leave the user's selection alone.
    if (FoundView->currentRow() < 0) FoundView->setCurrentRow(0);
  };
  engine_.OnFinished = [this](const search::Result& r) { Finished(r); };
}

TSearchDialog::~TSearchDialog() {
  // The callbacks capture this. found_ is declared after engine_ and so is destroyed before it;
  // with the callbacks cleared first, nothing the engine does while it goes can reach a member
  // already gone.
  engine_.OnFinished = nullptr;
  engine_.OnProgress = nullptr;
  engine_.OnFound = nullptr;
}

QString TSearchDialog::LineText(const search::Found& f) {
  return tr("%1 бит/с, %2, номер %3 — %4, вес %5")
      .arg(search::RateValue(f.rate))
      .arg(ParityText(f.parity))
      .arg(f.net)
      .arg(f.rx47 ? QStringLiteral("RX-47") : QStringLiteral("RX-12/19"))
      .arg(QString::fromStdString(f.weight));
}

void TSearchDialog::Start() {
  // Both lists are emptied together, to keep rows and indexes matched, and before the engine
  // starts, so that nothing it reports is wiped.
  found_.clear();
  FoundView->clear();
  ProgressBar->setValue(0);
  engine_.Start(options_);
}

void TSearchDialog::Finished(const search::Result& result) {
  // A search that ended (every try made, or the terminal found) fills the bar: what it says
  // above is the whole answer. A stopped one keeps the bar where it stopped.
  if (result.outcome == search::Outcome::Finished) {
    ProgressBar->setValue(ProgressBar->maximum());
  } else {
    // QProgressBar ignores a value outside its range, so the count is limited to the maximum: 40
    // tries of 200 show as 40, while 5 tries against a maximum still at 1 show as 1.
    ProgressBar->setValue(std::min(static_cast<int>(result.tries), ProgressBar->maximum()));
  }
  switch (result.outcome) {
    case search::Outcome::PortFailed:
      // Both texts go in with one arg() call, so a "%1" inside the path or the reason would not be
      // taken for a place marker.
      InfoLabel->setText(tr("Не могу открыть порт! %1: %2")
                             .arg(PortText(options_.comNumber), PortReasonText(result.reason)));
      break;
    case search::Outcome::Cancelled:
      InfoLabel->setText(tr("Поиск остановлен. Найдено терминалов: %1").arg(result.found.size()));
      break;
    case search::Outcome::Finished:
      InfoLabel->setText(result.found.empty()
                             ? tr("Терминал не найден.")
                             : tr("Поиск закончен. Найдено терминалов: %1").arg(result.found.size()));
      break;
  }
  CurrentLabel->clear();
}

void TSearchDialog::Choose() {
  const int row = FoundView->currentRow();
  // With nothing selected the row is -1. The test comes before the cast, which would turn -1 into
  // a huge index.
  if (row < 0 || static_cast<size_t>(row) >= found_.size()) return;
  engine_.Cancel();
  // Set before accept(), which ends the dialog's loop and lets the caller read Chosen().
  chosen_ = found_[static_cast<size_t>(row)];
  accept();
}

// QDialog brings Escape and the window's close button here too. While a search runs, the first
// request only stops it and a second one closes the box.
void TSearchDialog::reject() {
  if (engine_.Running()) {
    engine_.Cancel();  // "Отмена" stops the search; the box stays with what was found
    return;
  }
  QDialog::reject();
}

// The exchange log's saving: the log or the weight readings as a CSV file.

#include "forms/diagnostics/ExchangeLog.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QProgressDialog>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "diagnostics/LogFile.h"
#include "forms/qt/Dialogs.h"

namespace {

using diag::TExchange;

// Save: bytes per write and progress step.
constexpr int kSaveRowsPerStep = 2000;

}  // namespace

void TExchangeLog::SaveClick() {
  const bool weightOnly = SaveWhat->currentIndex() == 1;
  const QString path = QFileDialog::getSaveFileName(this, tr("Сохранить"),
                                                    weightOnly ? tr("вес.csv") : tr("журнал.csv"),
                                                    tr("CSV (*.csv);;Все файлы (*)"));
  if (path.isEmpty()) return;
  SaveTo(path, weightOnly);
}

bool TExchangeLog::SaveTo(const QString& path, bool weightOnly) {
  // Written aside and renamed over the name only once complete.
  diag::TLogFile file(QFile::encodeName(path).toStdString(), writeCall_);
  // The progress box goes before the error box comes: its own timer must not show it over it.
  std::optional<QProgressDialog> progress;
  const auto fail = [&](const QString& why) {
    progress.reset();
    file.Cancel();
    dialogs::ShowError(this, tr("Не могу сохранить файл!"),
                       QStringLiteral("%1: %2").arg(path, why));
    return false;
  };
  const auto reason = [&] { return QString::fromLocal8Bit(file.Error()); };
  if (!file.Open()) return fail(reason());

  // The records the table shows now, by their numbers: polling goes on while the progress
  // dialog lets events through, and the full store drops records meanwhile, which shifts their
  // places but not their numbers.
  TakeIn();
  const uint64_t begin = store_.FirstNumber();
  const uint64_t end = store_.Added();
  const uint64_t total = end - begin;
  progress.emplace(tr("Сохранение…"), tr("Отмена"), 0,
                   static_cast<int>(std::min<uint64_t>(total, INT32_MAX)), this);
  progress->setObjectName(QStringLiteral("SaveProgress"));
  progress->setAccessibleName(tr("Сохранение"));
  progress->setWindowModality(Qt::WindowModal);
  progress->setMinimumDuration(500);  // shown only when saving takes longer than a moment

  std::string chunk = weightOnly ? diag::WeightCsvHeader() : diag::LogCsvHeader();
  for (uint64_t n = begin; n < end; ++n) {
    const TExchange* e = store_.ByNumber(n);
    if (e == nullptr) {
      // Dropped before it was written: only when polling outran the save.
      return fail(tr("журнал полон, и опрос отбросил записи раньше, чем они были "
                     "сохранены. Снимите «Вести журнал» и сохраните снова."));
    }
    if (!weightOnly) {
      chunk += diag::LogCsvRow(*e);
    } else if (diag::IsWeightReading(*e)) {
      chunk += diag::WeightCsvRow(*e);
    }
    const uint64_t done = n + 1 - begin;
    if (done % kSaveRowsPerStep == 0 || done == total) {
      if (!file.Write(chunk)) return fail(reason());
      chunk.clear();
      progress->setValue(static_cast<int>(std::min<uint64_t>(done, INT32_MAX)));
      if (progress->wasCanceled()) {
        file.Cancel();
        return false;
      }
    }
  }
  if (!chunk.empty() && !file.Write(chunk)) return fail(reason());
  if (!file.Commit()) return fail(reason());
  return true;
}

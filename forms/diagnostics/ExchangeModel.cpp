// The exchange log's table model.

#include "forms/diagnostics/ExchangeModel.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QStringList>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "forms/diagnostics/ExchangeClock.h"

namespace {

using diag::TExchange;
using exchange_log::EpochMs;

// Passes the size along, so a zero byte inside the string does not end the text early.
QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The texts of diag::WindowName and diag::OutcomeName, for the translation.
[[maybe_unused]] const char* const kLayerTexts[] = {
    QT_TRANSLATE_NOOP("TExchangeModel", "Чтение веса"),
    QT_TRANSLATE_NOOP("TExchangeModel", "Входы/выходы"),
    QT_TRANSLATE_NOOP("TExchangeModel", "Произвольные запросы"),
    QT_TRANSLATE_NOOP("TExchangeModel", "Прослушивание линии"),
    QT_TRANSLATE_NOOP("TExchangeModel", "ответ"),
    QT_TRANSLATE_NOOP("TExchangeModel", "нет ответа"),
    QT_TRANSLATE_NOOP("TExchangeModel", "ошибка контрольной суммы"),
    QT_TRANSLATE_NOOP("TExchangeModel", "переполнение буфера"),
    QT_TRANSLATE_NOOP("TExchangeModel", "обрыв кадра"),
    QT_TRANSLATE_NOOP("TExchangeModel", "ответ после тайм-аута"),
    QT_TRANSLATE_NOOP("TExchangeModel", "прервано закрытием порта"),
    QT_TRANSLATE_NOOP("TExchangeModel", "ответ не разобран"),
    QT_TRANSLATE_NOOP("TExchangeModel", "эхо не совпало с запросом"),
};

// The words of diag::DecodeMeaning, longest first where one holds another; what comes between
// them (numbers, bytes, the indicator's characters, the lamps' letters) stays as it is.
const char* const kMeaningWords[] = {
    QT_TRANSLATE_NOOP("TExchangeModel", "запись выходов подтверждена"),
    QT_TRANSLATE_NOOP("TExchangeModel", "», лампы: нет"),
    QT_TRANSLATE_NOOP("TExchangeModel", "», лампы: "),
    QT_TRANSLATE_NOOP("TExchangeModel", "индикатор «"),
    QT_TRANSLATE_NOOP("TExchangeModel", ", статус "),
    QT_TRANSLATE_NOOP("TExchangeModel", "выходы: "),
    QT_TRANSLATE_NOOP("TExchangeModel", "входы: "),
    QT_TRANSLATE_NOOP("TExchangeModel", "модуль "),
    QT_TRANSLATE_NOOP("TExchangeModel", "вес "),
};

}  // namespace

// WindowName's text serves as the lookup key, so it must match a kLayerTexts entry character for
// character; a text without a translation comes back as it is.
QString WindowText(diag::TWindow window) {
  return QCoreApplication::translate("TExchangeModel", diag::WindowName(window));
}

QString OutcomeText(diag::TOutcome outcome) {
  return QCoreApplication::translate("TExchangeModel", diag::OutcomeName(outcome));
}

// Scans left to right, swapping each known word for its translation and copying what lies between
// unchanged. For "вес 12.50, статус 02", "вес " matches at 0 and moves both positions to 4; the
// scan reaches ", статус " at 9, copies "12.50" and continues at 18; the tail "02" is copied after
// the loop.
QString MeaningText(const std::string& meaning) {
  const QString text = Utf8(meaning);
  QString out;
  qsizetype at = 0;
  qsizetype plain = 0;  // start of the text not yet copied
  // Decoded once and kept in the order of kMeaningWords: index w must name the same word in both,
  // as the match is made here and the translation looked up there. The order also decides between
  // words sharing a beginning, since the first match wins.
  static const QList<QString> sources = [] {
    QList<QString> list;
    for (const char* word : kMeaningWords) list << QString::fromUtf8(word);
    return list;
  }();
  while (at < text.size()) {
    bool matched = false;
    for (qsizetype w = 0; w < sources.size(); ++w) {
      if (!QStringView(text).sliced(at).startsWith(sources[w])) continue;
      // Flush the unmatched stretch before the translated word, or the pieces would come out in
      // the wrong order.
      out += QStringView(text).sliced(plain, at - plain);
      out += QCoreApplication::translate("TExchangeModel", kMeaningWords[w]);
      at += sources[w].size();
      plain = at;
      matched = true;
      break;
    }
    if (!matched) ++at;
  }
  out += QStringView(text).sliced(plain);
  return out;
}

// Starts with no rows even when the store already holds records; the first Sync inserts them,
// since both counters stand at the oldest record.
TExchangeModel::TExchangeModel(diag::TExchangeStore& store, QObject* parent)
    : QAbstractTableModel(parent), store_(store) {
  first_ = scanned_ = store_.FirstNumber();
}

int TExchangeModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has rows, a cell has no children.
  if (parent.isValid()) return 0;
  return static_cast<int>(onlyFailures_ ? failed_.size() : rows_);
}

int TExchangeModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

// Splits the record's time into a whole second, whose text is cached, and the milliseconds, which
// are formatted at each call.
QString TExchangeModel::ClockText(const TExchange& e) const {
  const qint64 ms = EpochMs(e);
  // Rounds down also below zero, where plain division would round towards zero. For ms = -1, (-1 -
  // 999) / 1000 gives second -1, and the milliseconds become -1 + 1000 = 999, within 0 to 999.
  const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  if (second != clockSecond_) {
    const auto t = static_cast<time_t>(second);
    tm local{};
    localtime_r(&t, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.", local.tm_hour, local.tm_min, local.tm_sec);
    clockText_ = QString::fromLatin1(text);
    clockSecond_ = second;
  }
  const auto milli = static_cast<int>(ms - second * 1000);
  return clockText_ + QStringLiteral("%1").arg(milli, 3, 10, QLatin1Char('0'));
}

const TExchange* TExchangeModel::Record(int row) const {
  if (row < 0 || row >= rowCount()) return nullptr;
  // Row to record number: with first_ = 100, unfiltered row 3 is record 103; filtered, it is
  // whatever number failed_[3] holds.
  const uint64_t n =
      onlyFailures_ ? failed_[static_cast<size_t>(row)] : first_ + static_cast<uint64_t>(row);
  // The store may have dropped it since the table last took in records.
  return store_.ByNumber(n);
}

// Looks the record up afresh at each call and keeps no pointer, because the store can drop records
// between two Syncs while the view still counts their rows.
QVariant TExchangeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const TExchange* record = Record(index.row());
  if (record == nullptr) {
    // A row whose record is gone: it leaves the table when the table next takes in records.
    return role == Qt::DisplayRole && index.column() == ColTime ? QStringLiteral("—") : QVariant();
  }
  const TExchange& e = *record;
  const bool failed = diag::IsFailure(e.outcome);
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case ColTime: return ClockText(e);
        case ColWindow: return WindowText(e.window);
        case ColRequest: return Utf8(diag::HexBytes(e.Request()));
        case ColAnswer:
          // The request came back before the answer: the port took it off, the row says so.
          if (e.echoed) return tr("эхо · %1").arg(Utf8(diag::ReceivedText(e)));
          return Utf8(diag::ReceivedText(e));
        case ColOutcome: return OutcomeText(e.outcome);
        case ColResponse: return Utf8(diag::ResponseMs(e.responseUs));
        case ColMeaning: return MeaningText(diag::Meaning(e));
        default: return {};
      }
    case Qt::BackgroundRole:
      // Tested before the grey of a cut exchange, so the failure colour wins wherever both would
      // apply.
      if (failed) return QBrush(QColor(255, 215, 215));
      if (e.outcome == diag::TOutcome::Cut) return QBrush(QColor(235, 235, 235));
      return {};
    case Qt::ForegroundRole:
      return failed ? QBrush(QColor(150, 0, 0)) : QVariant();
    case Qt::TextAlignmentRole:
      return index.column() == ColResponse ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    default:
      return {};
  }
}

QVariant TExchangeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  // QT_TR_NOOP only marks the titles for translation; tr below translates them at each call, so a
  // header asked for again follows the current language. The order must be that of enum Column.
  static const char* const kTitles[] = {QT_TR_NOOP("Время"),     QT_TR_NOOP("Окно"),
                                        QT_TR_NOOP("Запрос"),    QT_TR_NOOP("Ответ"),
                                        QT_TR_NOOP("Результат"), QT_TR_NOOP("Время ответа, мс"),
                                        QT_TR_NOOP("Значение")};
  return section >= 0 && section < ColumnCount ? tr(kTitles[section]) : QVariant();
}

// Brings the rows in line with the store, removing at the top before inserting at the bottom. Each
// change of the counters or of failed_ stands between its begin and end calls, because views ask
// rowCount and expect it to agree with the announced change.
bool TExchangeModel::Sync() {
  const uint64_t added = store_.Added();
  const uint64_t first = store_.FirstNumber();
  bool grew = false;
  if (!onlyFailures_) {
    // Records the store dropped leave at the top, new ones come at the bottom.
    if (first > first_) {
      // The store may have dropped more than the table ever showed. With rows 100 to 149 and a new
      // first number of 160, gone is min(60, 50) = 50, not 60.
      const auto gone = static_cast<size_t>(std::min<uint64_t>(first - first_, rows_));
      if (gone > 0) {
        beginRemoveRows({}, 0, static_cast<int>(gone) - 1);
        rows_ -= gone;
        first_ += gone;
        endRemoveRows();
      }
      // Skips records that came and went between two calls and never had a row. In the example
      // above first_ goes from 150 to 160; with added = 200, 40 rows are then inserted.
      first_ = first;
    }
    const uint64_t total = added - first_;
    if (total > rows_) {
      beginInsertRows({}, static_cast<int>(rows_), static_cast<int>(total) - 1);
      rows_ = static_cast<size_t>(total);
      endInsertRows();
      grew = true;
    }
  } else {
    // failed_ is in ascending order, as numbers are only appended from a rising scan, so a binary
    // search finds the first one still stored. For {5, 9, 14} and first = 9, only row 0 goes.
    const auto keep = std::lower_bound(failed_.begin(), failed_.end(), first);
    if (keep != failed_.begin()) {
      beginRemoveRows({}, 0, static_cast<int>(keep - failed_.begin()) - 1);
      failed_.erase(failed_.begin(), keep);
      endRemoveRows();
    }
    // Collected first, because beginInsertRows needs the final row count before failed_ may grow.
    std::vector<uint64_t> fresh;
    // Resumes where the last scan ended, or at the oldest stored record if the store has moved
    // past that point. Staying within first and added is what lets ByNumber's result be used
    // without a null check.
    for (uint64_t n = std::max(scanned_, first); n < added; ++n) {
      if (diag::IsFailure(store_.ByNumber(n)->outcome)) fresh.push_back(n);
    }
    if (!fresh.empty()) {
      const int at = static_cast<int>(failed_.size());
      beginInsertRows({}, at, at + static_cast<int>(fresh.size()) - 1);
      failed_.insert(failed_.end(), fresh.begin(), fresh.end());
      endInsertRows();
      grew = true;
    }
  }
  scanned_ = added;
  // A record changed in place (an answer after its time-out): its row is redrawn.
  if (store_.Revision() != revision_) {
    revision_ = store_.Revision();
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
  }
  return grew;
}

// Rebuilds the row mapping from the store under a model reset, since the two modes number their
// rows differently. It also takes in all records pending, so the next Sync starts from here.
void TExchangeModel::SetOnlyFailures(bool on) {
  if (on == onlyFailures_) return;
  beginResetModel();
  onlyFailures_ = on;
  failed_.clear();
  const uint64_t added = store_.Added();
  const uint64_t first = store_.FirstNumber();
  first_ = first;
  rows_ = store_.Size();
  if (on) {
    for (uint64_t n = first; n < added; ++n) {
      if (diag::IsFailure(store_.ByNumber(n)->outcome)) failed_.push_back(n);
    }
  }
  scanned_ = added;
  revision_ = store_.Revision();
  endResetModel();
}

// Empties the table but keeps the filter setting. Whatever the store holds or gains afterwards
// comes in with the next Sync, counted from its current first number.
void TExchangeModel::Reset() {
  beginResetModel();
  failed_.clear();
  first_ = scanned_ = store_.FirstNumber();
  rows_ = 0;
  revision_ = store_.Revision();
  endResetModel();
}

// Goes through data, so the copied text equals the displayed one. A row whose record is gone gives
// the dash and six tabs with nothing between them.
QString TExchangeModel::RowText(int row) const {
  QStringList fields;
  for (int c = 0; c < ColumnCount; ++c) fields << data(index(row, c)).toString();
  return fields.join(QLatin1Char('\t'));
}

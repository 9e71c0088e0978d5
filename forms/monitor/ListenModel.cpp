// The listening window's table of the terminals heard.

#include "forms/monitor/ListenModel.h"

#include <QDateTime>

#include "diagnostics/Exchange.h"

namespace {

// Response time in milliseconds, as the log shows it ("12.3"); empty without an answer.
QString Ms(const monitor::TNetRow& row, int64_t us) {
  // Tested on the answer count, not on the time, so a number that never answered shows an empty
  // cell rather than a figure.
  if (row.answers == 0) return {};
  return QString::fromStdString(diag::ResponseMs(us));
}

}  // namespace

TListenModel::TListenModel(const monitor::TNetSummary& summary, QObject* parent)
    : QAbstractTableModel(parent), summary_(summary) {}

int TListenModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: a valid parent is a cell, and cells have no children.
  return parent.isValid() ? 0 : static_cast<int>(nets_.size());
}

int TListenModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

// Goes from a row's position to its network number in nets_, then to the live figures in the
// summary, so no figures are copied here. Null when the position is out of range, or when the
// summary no longer has the number, as between clearing the summary and Reset.
const monitor::TNetRow* TListenModel::Row(int row) const {
  if (row < 0 || row >= static_cast<int>(nets_.size())) return nullptr;
  const auto it = summary_.Rows().find(nets_[static_cast<size_t>(row)]);
  return it == summary_.Rows().end() ? nullptr : &it->second;
}

QString TListenModel::CellText(int row, int column) const {
  const monitor::TNetRow* r = Row(row);
  if (r == nullptr) return {};
  using monitor::TOutcome;
  switch (column) {
    case ColNet: return QString::number(r->net);
    case ColRequests: return QString::number(r->requests);
    case ColAnswers: return QString::number(r->answers);
    case ColNoAnswer: return QString::number(r->Count(TOutcome::NoAnswer));
    case ColChecksum: return QString::number(r->Count(TOutcome::Checksum));
    case ColBroken: return QString::number(r->Count(TOutcome::Broken));
    case ColOverflow: return QString::number(r->Count(TOutcome::Overflow));
    // An answer to no request heard is a late one, as the log keeps it.
    case ColLate: return QString::number(r->Count(TOutcome::Late) + r->Count(TOutcome::Unasked));
    case ColEcho: return QString::number(r->Count(TOutcome::Echo));
    case ColWeight: return QString::fromStdString(r->lastWeight);
    case ColLastHeard:
      // The time is kept in microseconds since the epoch and Qt wants milliseconds: 1500000
      // becomes 1500, shown as local time.
      return QDateTime::fromMSecsSinceEpoch(r->lastHeard.count() / 1000).toString(QStringLiteral("HH:mm:ss"));
    case ColMedian: return Ms(*r, r->MedianUs());
    case ColMax: return Ms(*r, r->MaxUs());
    default: return {};
  }
}

QVariant TListenModel::data(const QModelIndex& index, int role) const {
  // Past this point the row is known to exist, so an empty text means an empty value and not a
  // missing row.
  if (!index.isValid() || Row(index.row()) == nullptr) return {};
  switch (role) {
    case Qt::DisplayRole: return CellText(index.row(), index.column());
    case Qt::AccessibleTextRole: {
      // The column's name with the value, so that a cell read alone says what it is; an empty
      // cell says so.
      const QString text = CellText(index.row(), index.column());
      return QStringLiteral("%1: %2").arg(headerData(index.column(), Qt::Horizontal, Qt::DisplayRole).toString(),
                                          text.isEmpty() ? tr("нет") : text);
    }
    case Qt::TextAlignmentRole:
      // The figures are right-aligned so that their digits line up; an empty QVariant leaves the
      // time at the view's default alignment.
      return index.column() == ColLastHeard ? QVariant() : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    default: return {};
  }
}

QVariant TListenModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
    // Row headers and other roles such as fonts keep Qt's defaults.
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  switch (section) {
    case ColNet: return tr("Номер");
    case ColRequests: return tr("Запросов");
    case ColAnswers: return tr("Ответов");
    case ColNoAnswer: return tr("Нет ответа");
    case ColChecksum: return tr("Ошибка КС");
    case ColBroken: return tr("Обрыв кадра");
    case ColOverflow: return tr("Переполнение");
    case ColLate: return tr("Поздно");
    case ColEcho: return tr("Эхо");
    case ColWeight: return tr("Последний вес");
    case ColLastHeard: return tr("Последний раз");
    case ColMedian: return tr("Медиана, мс");
    case ColMax: return tr("Макс., мс");
    default: return {};
  }
}

// Walks the summary and nets_ side by side, inserting each number that nets_ lacks. With nets_ 1,
// 5 and a summary of 1, 3, 5: 1 matches, 3 meets 5 and goes in at position 1, then 5 matches at
// position 2. This needs the summary to be walked in the same order every time and to lose no
// numbers between Resets, since rows are never removed here.
void TListenModel::Sync() {
  const auto& rows = summary_.Rows();
  // New numbers are inserted where they belong; the view keeps its selection and scroll.
  size_t at = 0;
  for (const auto& [net, row] : rows) {
    if (at < nets_.size() && nets_[at] == net) {
      ++at;
      continue;
    }
    beginInsertRows({}, static_cast<int>(at), static_cast<int>(at));
    // nets_ may change only between the begin and end calls, because rowCount reads it and the
    // view must see the count change exactly there.
    nets_.insert(nets_.begin() + static_cast<std::ptrdiff_t>(at), net);
    endInsertRows();
    ++at;
  }
  // Any row's figures may have moved, so the whole table is reported as changed. An empty table
  // has no valid corner cells to name.
  if (!nets_.empty()) {
    emit dataChanged(index(0, 0), index(static_cast<int>(nets_.size()) - 1, ColumnCount - 1),
                     {Qt::DisplayRole, Qt::AccessibleTextRole});
  }
}

// Empties only the list of rows and leaves the summary alone. The next Sync fills it again from
// whatever the summary then holds.
void TListenModel::Reset() {
  beginResetModel();
  nets_.clear();
  endResetModel();
}

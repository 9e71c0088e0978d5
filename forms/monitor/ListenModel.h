#pragma once
// The table «Терминалы на линии» of the listening window: one row per network number heard,
// from the monitor's summary per number. Each cell tells a screen reader its column and value.

#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <vector>

#include "monitor/NetSummary.h"

class TListenModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column {
    ColNet, ColRequests, ColAnswers, ColNoAnswer, ColChecksum, ColBroken, ColOverflow, ColLate,
    ColEcho, ColWeight, ColLastHeard, ColMedian, ColMax, ColumnCount
  };

  explicit TListenModel(const monitor::TNetSummary& summary, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Brings the rows up to the summary: new numbers inserted in their places, the others'
  // cells changed.
  void Sync();
  // The summary was cleared.
  void Reset();

  // The text of a cell as shown (tests, copying).
  QString CellText(int row, int column) const;

 private:
  const monitor::TNetRow* Row(int row) const;

  const monitor::TNetSummary& summary_;
  std::vector<uint8_t> nets_;  // the rows' numbers as the view was last told them
};

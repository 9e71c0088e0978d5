#pragma once
// The exchange log's table model: the store's records as rows, all or only the failed ones.

#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "diagnostics/Exchange.h"

// The table's rows: the store's records, all or only the failed ones. New records are taken in
// by Sync, in one batch per call, never one model signal per exchange.
class TExchangeModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { ColTime, ColWindow, ColRequest, ColAnswer, ColOutcome, ColResponse, ColMeaning,
                ColumnCount };

  explicit TExchangeModel(diag::TExchangeStore& store, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Takes in what the store gained and lost since the last call; true when rows were added.
  bool Sync();
  void SetOnlyFailures(bool on);
  bool OnlyFailures() const { return onlyFailures_; }
  // The store was cleared.
  void Reset();
  // The record of a row, or nullptr when the store has dropped it since the last Sync (the row
  // shows as gone until then).
  const diag::TExchange* Record(int row) const;
  // The text of one row as copied: the columns separated by tabs.
  QString RowText(int row) const;

 private:
  diag::TExchangeStore& store_;
  bool onlyFailures_ = false;
  // The rows as the store's numbers of records (see TExchangeStore::ByNumber), as the view was
  // last told them. Unfiltered, row r is record first_ + r and rows_ counts them; filtered,
  // failed_ lists them.
  uint64_t first_ = 0;
  uint64_t scanned_ = 0;  // records looked at so far
  size_t rows_ = 0;
  std::vector<uint64_t> failed_;
  uint64_t revision_ = 0;
  // The time column's "HH:mm:ss." of the second last shown: the local time is worked out once
  // per second of records, not per cell painted.
  mutable int64_t clockSecond_ = INT64_MIN;
  mutable QString clockText_;
  QString ClockText(const diag::TExchange& e) const;
};

// The log's texts that come from the Qt-free layer, in the interface's language: a window's
// name, an outcome, and what an answer means ("вес 12.50, статус 02", ...).
QString WindowText(diag::TWindow window);
QString OutcomeText(diag::TOutcome outcome);
QString MeaningText(const std::string& meaning);

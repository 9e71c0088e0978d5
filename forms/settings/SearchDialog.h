#pragma once
// "Поиск терминала": the settings dialog's search for a terminal of unknown line settings on the
// chosen port. It runs the Qt-free search engine (search/TerminalSearch.h) on the program's main
// loop and shows its progress (a bar, the rate and network number being tried), the terminals
// found, and "Отмена", which stops a running search at once and otherwise closes the box.
// Choosing a terminal found ("Выбрать", or a double click) accepts the box; the settings dialog
// then shows that terminal's settings in its controls, stored, as always, only with "OK".

#include <QDialog>
#include <optional>
#include <vector>

#include "search/TerminalSearch.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

class TSearchDialog : public QDialog {
  Q_OBJECT

 public:
  TSearchDialog(const search::Options& options, QWidget* parent = nullptr);
  ~TSearchDialog() override;

  // Starts the search (the box shows the port's error when it will not open).
  void Start();
  bool Running() const { return engine_.Running(); }
  // The terminal chosen, once the box was accepted.
  const std::optional<search::Found>& Chosen() const { return chosen_; }
  const std::vector<search::Found>& FoundList() const { return found_; }

  QLabel* InfoLabel = nullptr;     // the port, and how the search ended
  QProgressBar* ProgressBar = nullptr;
  QLabel* CurrentLabel = nullptr;  // "Скорость 19200, нет чётности, номер 37"
  QListWidget* FoundView = nullptr;
  QPushButton* ChooseButton = nullptr;  // "Выбрать"
  QPushButton* CancelButton = nullptr;  // "Отмена"

 protected:
  void reject() override;  // Escape and closing the box also stop the search

 private:
  void Choose();
  void Finished(const search::Result& result);
  static QString LineText(const search::Found& f);

  search::Options options_;
  search::TerminalSearch engine_;
  std::vector<search::Found> found_;
  std::optional<search::Found> chosen_;
};

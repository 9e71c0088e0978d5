#pragma once
// Every message box of the program goes through here, so that tests can see what would have
// been shown without a person clicking (install an observer: boxes are then only reported).

#include <QString>
#include <functional>

class QWidget;

namespace dialogs {

enum class Kind {
  Error,         // an error message box with one "OK" ("Не могу открыть порт!")
  Message,       // a plain message with one "OK" ("Ошибка:..." of the request window)
  RunTimeError,  // the standard error box for a run-time error that ended a handler
};

struct Shown {
  Kind kind;
  QString text;
  QString detail;  // the box's detail text (why), may be empty
};

void ShowError(QWidget* parent, const QString& text, const QString& detail = {});
void ShowMessage(QWidget* parent, const QString& text);
void ShowRunTimeError(QWidget* parent, const QString& text);

// Runs a handler's body; a run-time error that escapes it (file access, text to number, ...)
// ends the handler and is shown in the standard error box, and the program goes on.
void RunHandler(QWidget* parent, const std::function<void()>& body);

// Tests: a non-empty observer receives every box instead of it being shown.
using Observer = std::function<void(const Shown&)>;
void SetObserver(Observer observer);

}  // namespace dialogs

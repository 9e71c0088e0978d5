// The program's message boxes (see Dialogs.h).

#include "forms/qt/Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

namespace dialogs {
namespace {

// Shows the program's message boxes, or reports them to an observer if one is set. The public Show
// functions each describe a box as a Shown and pass it to the one internal Show, which makes the
// choice; RunHandler turns an escaped exception into such a box. The observer is created on first
// use, so it can be set at any time, even during static initialisation.
Observer& TheObserver() {
  static Observer observer;
  return observer;
}

void Show(QWidget* parent, const Shown& box) {
  // With an observer set, the call returns without waiting for a click.
  if (TheObserver()) {
    TheObserver()(box);
    return;
  }
  QMessageBox mb(parent);
  switch (box.kind) {
    case Kind::Error:
      mb.setIcon(QMessageBox::Critical);
      mb.setWindowTitle(QApplication::applicationDisplayName());
      break;
    case Kind::Message:
      mb.setIcon(QMessageBox::NoIcon);
      mb.setWindowTitle(QApplication::applicationDisplayName());
      break;
    case Kind::RunTimeError:
      mb.setIcon(QMessageBox::Critical);
      mb.setWindowTitle(QStringLiteral("Error"));
      break;
  }
  mb.setText(box.text);
  if (!box.detail.isEmpty()) mb.setInformativeText(box.detail);
  mb.setStandardButtons(QMessageBox::Ok);
  // Blocks the caller until the box is closed, but events are still processed meanwhile, so timers
  // and queued calls can run.
  mb.exec();
}

}  // namespace

void ShowError(QWidget* parent, const QString& text, const QString& detail) {
  Show(parent, Shown{Kind::Error, text, detail});
}

void ShowMessage(QWidget* parent, const QString& text) {
  Show(parent, Shown{Kind::Message, text, {}});
}

void ShowRunTimeError(QWidget* parent, const QString& text) {
  Show(parent, Shown{Kind::RunTimeError, text, {}});
}

void RunHandler(QWidget* parent, const std::function<void()>& body) {
  // Nothing is rolled back: what body changed before throwing stays changed. Exceptions not
  // derived from std::exception pass through.
  try {
    body();
  } catch (const std::exception& e) {
    ShowRunTimeError(parent, QString::fromUtf8(e.what()));
  }
}

// An empty observer brings the real boxes back.
void SetObserver(Observer observer) { TheObserver() = std::move(observer); }

}  // namespace dialogs

// Radio buttons that stand for one choice (see RadioPairs.h).

#include "forms/widgets/RadioPairs.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QWidget>

void MakeRadioChoicesExclusive(QWidget* window) {
  // findChildren leaves out the window itself, so the list starts with it; searching direct
  // children only then puts each button in its own parent's group and no other.
  QList<QWidget*> parents{window};
  for (QWidget* w : window->findChildren<QWidget*>()) parents.append(w);
  for (QWidget* parent : parents) {
    const auto buttons = parent->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    if (buttons.size() < 2) continue;
    auto* group = new QButtonGroup(parent);
    group->setExclusive(true);
    for (QRadioButton* b : buttons) group->addButton(b);
  }
}

#pragma once
// Radio buttons that stand for one choice: exactly one of them is checked at any time.

class QWidget;

// Puts the radio buttons that share a parent inside window (the window itself or a group box)
// into one exclusive button group each, so that neither a click on the checked button nor
// unchecking it from code leaves the choice empty.
void MakeRadioChoicesExclusive(QWidget* window);

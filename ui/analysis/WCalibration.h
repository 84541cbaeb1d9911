#pragma once
// The calibration window: the three monochromator calibration constants with their labels, as
// editable text. It computes, reads and stores nothing.

#include "ui/common/WToolWindow.h"

class QPlainTextEdit;

class TForm4 : public TToolWindow {
    Q_OBJECT
public:
    explicit TForm4(QWidget* MainWindow);

    QPlainTextEdit* Values() const { return FValues; }

private:
    QPlainTextEdit* FValues = nullptr;
};

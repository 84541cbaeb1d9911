#pragma once
// The pause window: shown while a script is paused; its button (or Escape) lets it go on.

#include "ui/common/WToolWindow.h"

class TForm15 : public TToolWindow {
    Q_OBJECT
public:
    explicit TForm15(QWidget* MainWindow);

    // Beside the main window, at its left + 50 and top + 50.
    void ShowBeside(const QWidget& MainWindow);

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    // Esc is this window's own, not the program's "stop the script" key.
    bool event(QEvent* Event) override;
};

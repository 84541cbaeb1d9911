#pragma once
// The busy notice, shown centred on the main window while a logbook is read; a click hides it.

#include <QWidget>

class TForm11 : public QWidget {
    Q_OBJECT
public:
    explicit TForm11(QWidget* MainWindow);
    void ShowCentred();

protected:
    void mousePressEvent(QMouseEvent* Event) override;
};

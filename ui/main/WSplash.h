#pragma once
// The splash window: the program's start picture while the windows are made.

#include <QWidget>

class TForm2 : public QWidget {
    Q_OBJECT
public:
    TForm2();

protected:
    void paintEvent(QPaintEvent* Event) override;
};

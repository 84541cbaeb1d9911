#pragma once
// Finding a window's controls by name and clicking them, for the window tests.

#include <QPushButton>
#include <QTest>
#include <QWidget>

template <typename T> T* Control(QWidget& Window, const char* Name) {
    T* control = Window.findChild<T*>(QString::fromUtf8(Name));
    if (!control) qFatal("no control %s", Name);
    return control;
}

inline void Click(QWidget& Window, const char* Name) {
    QTest::mouseClick(Control<QPushButton>(Window, Name), Qt::LeftButton);
}

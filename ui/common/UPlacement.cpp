/*
 * Keeps a window's position and visibility under keys built from its object name, so that name
 * must be set before either call, and be unique and the same in every run, for restoring to find
 * what saving wrote.
 */
#include "ui/common/UPlacement.h"

#include "backend/UIniFile.h"
#include "ui/common/UQtText.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {
const std::string Section = "WMain";

std::string Key(const QWidget& Window, const char* Field) {
    return FromQ(PlacementPrefix(Window)) + Field;
}
} // namespace

QString PlacementPrefix(const QWidget& Window) {
    return Window.objectName() + QStringLiteral("0");
}

bool LiesOnAScreen(const QWidget& Window, int Left, int Top) {
    // Only the corner is saved, so the size is that of the window's frame as it is now. One pixel
    // shared with one screen is enough.
    const QRect place(Left, Top, Window.frameGeometry().width(), Window.frameGeometry().height());
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().intersects(place)) return true;
    return false;
}

void RestorePlacement(const TMemIniFile& Ini, QWidget& Window) {
    const int left = Ini.ReadInteger(Section, Key(Window, ".X"), 0);
    const int top = Ini.ReadInteger(Section, Key(Window, ".Y"), 0);
    Window.move(left, top);
    // Off every screen the saved flag is not even read, and a SavePlacement made while the window
    // is still hidden stores false.
    const bool visible =
        LiesOnAScreen(Window, left, top) && Ini.ReadBool(Section, Key(Window, ".Visible"), false);
    Window.setVisible(visible);
}

void SavePlacement(TMemIniFile& Ini, const QWidget& Window) {
    Ini.WriteBool(Section, Key(Window, ".Visible"), Window.isVisible());
    Ini.WriteInteger(Section, Key(Window, ".X"), Window.x());
    Ini.WriteInteger(Section, Key(Window, ".Y"), Window.y());
}

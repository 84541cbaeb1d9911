#pragma once
// Where each window was and whether it was shown, kept in the settings file's section "WMain"
// under the window's name followed by its tag (always 0 here): "<name>0.X", ".Y", ".Visible".

#include <QString>

class QWidget;
class TMemIniFile;

QString PlacementPrefix(const QWidget& Window);

// Moves the window to its saved place (0, 0 when none) and shows or hides it as saved; a window
// whose place lies on no screen (a monitor no longer connected) stays hidden.
void RestorePlacement(const TMemIniFile& Ini, QWidget& Window);
void SavePlacement(TMemIniFile& Ini, const QWidget& Window);

// True when some part of the rectangle at Left, Top of the window's size lies on a screen.
bool LiesOnAScreen(const QWidget& Window, int Left, int Top);

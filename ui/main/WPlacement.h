#pragma once
// Where each tool window is and whether it is shown, kept in the settings file's section "WMain"
// under the window's name followed by its tag (always 0 here): "<name>0.X", ".Y", ".Visible",
// and for a window the user can resize ".Width" and ".Height". A window without a known place
// opens at its default place beside the main window; a known place is brought inside the screen.

#include "ui/main/UWindowLayout.h"

#include <QObject>
#include <QRect>
#include <QString>
#include <set>
#include <vector>

class QWidget;
class TMemIniFile;

QString PlacementPrefix(const QWidget& Window);

class TWindowPlacer : public QObject {
public:
    // Main is the main window, StatusBar the strip that sits on top of it (may be nullptr).
    TWindowPlacer(QWidget& Main, QWidget* StatusBar);

    // The windows placed and restored, in the order in which they get their default places
    // (the first get the best ones). A window once shown, however, has a place of its own.
    void SetWindows(std::vector<QWidget*> Windows);
    const std::vector<QWidget*>& Windows() const { return FWindows; }

    // Every window at its saved place, or at its default place when none is saved, and shown as
    // saved; a window whose saved place lies on no screen (a monitor no longer connected) stays
    // hidden.
    void Restore(const TMemIniFile& Ini);
    // Place and visibility of the main window and of every window.
    void Save(TMemIniFile& Ini) const;

    // Shows the window where it was last, kept inside the screen, or at its default place when
    // it has had none or that place is on no screen any more; a shown window comes to the front.
    void Open(QWidget& Window);

    // Where the window opens when it has no place of its own, given where the main window is now.
    QRect DefaultPlace(const QWidget& Window) const;
    // The screen area the main window's screen offers to windows.
    QRect AvailableArea() const;
    // The main window with its status bar: what default places keep free.
    QRect MainBlock() const;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void PlaceInside(QWidget& Window) const;

    QWidget& FMain;
    QWidget* FStatusBar;
    std::vector<QWidget*> FWindows;
    std::set<const QWidget*> FPlaced; // windows that have a place of their own
};

// The size a window wants and the smallest it can have.
TWindowShape ShapeOf(const QWidget& Window);

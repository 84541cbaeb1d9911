#pragma once
// The loaded parameters window: what a loaded event data file recorded besides its events, as
// a read-only listing that FillParams replaces.

#include "core/UTypes.h"
#include "ui/common/WToolWindow.h"

#include <string>

class QPlainTextEdit;
class TEPICS;

class TForm17 : public TToolWindow {
    Q_OBJECT
public:
    // Channels describes and formats the beamline status; without it the status lines are
    // left out.
    TForm17(QWidget* MainWindow, const TEPICS* Channels);

    // Replaces the listing.
    void FillParams(const TResultsList& ResultsList);
    // One of the four small buttons: its tag says how the window's size changes.
    void ResizeByTag(int Tag);

    QPlainTextEdit* Listing() const { return FMemo; }

private:
    const TEPICS* FChannels;
    QPlainTextEdit* FMemo = nullptr;
};

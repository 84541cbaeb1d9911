#pragma once
// The loaded parameters window: what a loaded event data file recorded besides its events, as
// a read-only listing that FillParams replaces.

#include "core/UTypes.h"
#include "ui/analysis/UParamsListing.h"
#include "ui/common/WToolWindow.h"

#include <memory>
#include <string>

class QPlainTextEdit;
class TEPICS;

class TForm17 : public TToolWindow {
    Q_OBJECT
public:
    // Channels describes and formats the beamline status; without it the status lines are
    // left out. Model is the listing the window shows (it outlives the window); without one
    // the window keeps its own.
    TForm17(QWidget* MainWindow, const TEPICS* Channels, TLoadedParams* Model = nullptr);

    // Replaces the listing.
    void FillParams(const TResultsList& ResultsList) { FModel.FillParams(ResultsList); }
    // One of the four small buttons: its tag says how the window's size changes.
    void ResizeByTag(int Tag);

    QPlainTextEdit* Listing() const { return FMemo; }

private:
    void ShowListing();

    std::unique_ptr<TLoadedParams> FOwnModel;
    TLoadedParams& FModel;
    QPlainTextEdit* FMemo = nullptr;
    TModelChanges::TListening FListening;
};

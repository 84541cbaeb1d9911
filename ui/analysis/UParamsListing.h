#pragma once
// The listing of the loaded parameters window: what a loaded event data file recorded besides
// its events, one line of text per item.

#include "core/UTypes.h"
#include "ui/analysis/UModelChanges.h"

#include <functional>
#include <string>
#include <vector>

class TEPICS;

// The measurement start as the user's locale writes a date and time.
using TDateTimeText = std::function<std::string(TDateTime)>;

// The lines FillParams shows for ResultsList: start, duration, identifier, clock restarts, the
// photon energy, the count and rate of every channel that counted, the beamline status at the
// start (and, after " vs. ", at the end) as the channel table describes and formats it, and the
// monochromator calibration. Labels are padded with blanks to 22 characters. Without a
// DateText the start is written "YYYY-MM-DD hh:mm:ss".
std::vector<std::string> LoadedParamsListing(const TResultsList& ResultsList,
                                             const TEPICS& Channels,
                                             const TDateTimeText& DateText = {});
// The same without a channel table (the program could not read it): the beamline status, which
// only the table can describe, is left out.
std::vector<std::string> LoadedParamsListing(const TResultsList& ResultsList,
                                             const TEPICS* Channels,
                                             const TDateTimeText& DateText = {});

// What the loaded parameters window shows: the listing of the results FillParams was given
// last, in the channel table's and the date text's terms set before (none at first: the
// status lines left out, dates written "YYYY-MM-DD hh:mm:ss").
class TLoadedParams {
public:
    void SetFormat(const TEPICS* Channels, TDateTimeText DateText);
    // Replaces the listing.
    void FillParams(const TResultsList& ResultsList);
    const std::vector<std::string>& Lines() const { return FLines; }
    // Told once per FillParams (see UModelChanges.h).
    TModelChanges& Changes() { return FChanges; }

private:
    const TEPICS* FChannels = nullptr;
    TDateTimeText FDateText;
    std::vector<std::string> FLines;
    TModelChanges FChanges;
};

// The window's four small resize buttons carry their change in their tag: a tag up to 50 is
// added to the height, a larger one less 100 to the width (-12, 12: shorter, taller; 88, 112:
// narrower, wider).
struct TSizeChange {
    int Width = 0;
    int Height = 0;
    bool operator==(const TSizeChange&) const = default;
};
TSizeChange SizeChangeOfTag(int Tag);

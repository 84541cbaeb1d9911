#pragma once
// The listing of the loaded parameters window: what a loaded event data file recorded besides
// its events, one line of text per item.

#include "core/UTypes.h"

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

// The window's four small resize buttons carry their change in their tag: a tag up to 50 is
// added to the height, a larger one less 100 to the width (-12, 12: shorter, taller; 88, 112:
// narrower, wider).
struct TSizeChange {
    int Width = 0;
    int Height = 0;
    bool operator==(const TSizeChange&) const = default;
};
TSizeChange SizeChangeOfTag(int Tag);

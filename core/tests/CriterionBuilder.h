#pragma once
// Coincidence criteria in one line, for the tests and the fuzz target.

#include "core/UEventFormat.h"
#include "core/UTypes.h"

#include <string>

// A criterion in one line: code, window, TOF roles, image flags, region signature.
inline TCoincidenceCriterium Criterion(int Event, int64_t TOFMin = 0, int64_t TOFMax = 0,
                                       bool TOFStart = false, bool TOFStop = false,
                                       bool Image1 = false, bool Image2 = false,
                                       const std::string& sROI = "") {
    TCoincidenceCriterium c;
    c.Event = Event;
    c.TOFMin = TOFMin;
    c.TOFMax = TOFMax;
    c.IsTOF = {TOFStart, TOFStop};
    c.IsImage = {Image1, Image2};
    c.sROI = sROI;
    return c;
}

#pragma once
// The moments of a TOF distribution between two times, with an optional periodic background:
// the light source's bunches repeat every 0.96 us, so counts one or more periods away from a
// peak sample the background under it.

#include "core/UTypes.h"

constexpr double BackgroundPeriod_us = 0.96;
constexpr int MaxNoiseIter = 50;

struct TTOFMomentRequest {
    double From_us = 0;
    double To_us = 0;
    double Shift_us = 0; // offset of the first background sample; 0: no background
    int Power = 0;       // 0: the sum only
    double X0_us = 0;
    int NoiseIter = 1; // background samples, BackgroundPeriod_us apart
};

struct TTOFMoment {
    bool Reversed = false; // the end bin lies before the start bin: nothing was summed
    double Sum = 0;        // counts minus background
    double Moment = 0;     // sum of (counts - background) * (t - X0)^Power
    bool Background = false;
};

// Bins from Trunc((From - t0) / w) to Trunc((To - t0) / w), clipped to the histogram. The
// background is taken only when all its samples lie inside the histogram. TOF must have a
// bin width other than 0.
TTOFMoment TOFMoment(const TResults& TOF, const TTOFMomentRequest& Request);

// The value of TOFCOG: "0" when reversed; the sum, fixed (7, 1), for power 0; else the moment
// divided by the sum, fixed (10, 6), or 0 when the sum is not positive.
std::string TOFMomentText(const TTOFMoment& Moment, int Power);

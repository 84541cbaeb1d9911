#pragma once
// The moments of a TOF distribution between two times, with an optional periodic background:
// the light source's bunches repeat every 0.96 us, so counts one or more periods away from a
// peak sample the background under it. Beside the values, their standard errors when every
// bin holds a Poisson count, and the integral with the false coincidences that a random-start
// (pulser) distribution measures taken away.

#include "core/UTypes.h"

#include <cstdint>
#include <vector>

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

// What each bin of the histogram contributes to the sum and to the moment: the sum is
// Sum over j of Sum[j - First] * H[j], the moment the same with Moment[]. A bin counts +1 each
// time it is summed as signal and -1/NoiseIter each time it is one of the background samples;
// wide windows make the samples overlap each other and the signal, so one bin may collect
// several uses. Bins outside First ... First + size - 1 do not contribute.
struct TTOFNetCoefficients {
    bool Reversed = false;
    int64_t First = 0;
    std::vector<double> Sum;
    std::vector<double> Moment;
};
TTOFNetCoefficients TOFNetCoefficients(const TResults& TOF, const TTOFMomentRequest& Request);

// The standard error of the value TOFMoment gives, each bin's count taken as a Poisson count
// (variance |H[j]|): for power 0 the variance is Sum over j of c[j]^2 |H[j]|, with c the net
// coefficients above; for a moment M / S the same per-bin variances are carried through the
// ratio, Var = Sum over j of |H[j]| (a[j] - (M / S) c[j])^2 / S^2. Defined is false when the
// moment of a sum that is not positive is asked for: that value has no uncertainty to give.
struct TTOFMomentSigma {
    bool Reversed = false;
    bool Defined = true;
    double Sigma = 0;
};
TTOFMomentSigma TOFMomentSigma(const TResults& TOF, const TTOFMomentRequest& Request);

// The text of the standard error in the form of the value it belongs to: "0" when reversed,
// fixed (7, 1) for power 0, fixed (10, 6) for a moment, empty when it is not defined.
std::string TOFMomentSigmaText(const TTOFMomentSigma& Sigma, int Power);

// The integral of a TOF distribution with the false coincidences subtracted that a pulser
// measures: a pulser firing at random on a timing channel opens the same definition as the
// electrons do, so its distribution has the shape of the random electron-ion pairs, and per
// start the same height. Scaled by Starts / PulserStarts (electron starts over pulser starts
// of the same measurement) it is the false-coincidence spectrum.
struct TRandomStartRequest {
    double From_us = 0;
    double To_us = 0;
    double Starts = 0;       // starts of the distribution that is corrected
    double PulserStarts = 0; // starts of the pulser distribution; above 0
    // Standard errors of the two start numbers. Starts counted in the measurement that made
    // the two distributions are exact (0): the random pairs follow the starts that happened.
    // Numbers taken from elsewhere (rates times time, another measurement) carry their own.
    double StartsSigma = 0;
    double PulserStartsSigma = 0;
};
struct TRandomStartIntegral {
    bool Reversed = false;
    double Signal = 0; // counts of the corrected distribution in the window
    double Pulser = 0; // counts of the pulser distribution in the window
    double Scale = 0;  // Starts / PulserStarts
    double Net = 0;    // Signal - Scale * Pulser
    // Signal + Scale^2 Pulser + (Scale Pulser)^2 ((StartsSigma / Starts)^2 +
    // (PulserStartsSigma / PulserStarts)^2), the counts taken as Poisson counts.
    double Variance = 0;
};
// The window is that of TOFMoment, in the bins of TOF; Pulser must have the same bins.
TRandomStartIntegral RandomStartIntegral(const TResults& TOF, const TResults& Pulser,
                                         const TRandomStartRequest& Request);
// The two distributions have the same bins (number, width and start).
bool SameTOFBins(const TResults& A, const TResults& B);

#pragma once
// The mass scale of the TOF window fitted to several identified peaks. An ion of mass per
// charge m/q flies for t = t0 + a * sqrt(m/q): a, the time per square root of a mass unit, and
// t0, the time the electronics add to every flight (cable and trigger delays). Two peaks or
// more of known m/q with their fitted centres fix both; each centre weighs with the inverse
// square of its standard error, so that a sharp, strong peak counts for more than a weak one.

#include <optional>
#include <span>
#include <string>
#include <vector>

// One identified peak.
struct TCalibrationPeak {
    double MassPerCharge = 0; // m/q of the ion
    double Time = 0;          // the fitted centre, us
    double TimeSigma = 0;     // its standard error, us
    bool operator==(const TCalibrationPeak&) const = default;
};

// t = T0 + A * sqrt(m/q), with the covariance of (T0, A) and the fit's chi-square.
struct TMassCalibration {
    double T0 = 0;
    double A = 0;
    double VarT0 = 0;
    double CovT0A = 0;
    double VarA = 0;
    double ChiSquare = 0;
    int DegreesOfFreedom = 0;

    double TimeOf(double MassPerCharge) const;
    // The standard error of TimeOf from the covariance of (T0, A).
    double TimeSigma(double MassPerCharge) const;
    bool operator==(const TMassCalibration&) const = default;
};

// The weighted least-squares calibration through the peaks. Fails with an EVesquinError when
// fewer than two different masses are given, or a peak has no positive mass or standard error.
TMassCalibration FitMassCalibration(std::span<const TCalibrationPeak> Peaks);

// The peaks as one settings value, "m t sigma" per peak, peaks separated by ";", and back.
// Unreadable peaks are left out.
std::string CalibrationPeaksText(std::span<const TCalibrationPeak> Peaks);
std::vector<TCalibrationPeak> ReadCalibrationPeaks(const std::string& Text);

// The TOF-to-mass scale in use, as the TOF window shows masses and scripts convert: the
// calibration fitted to several peaks when there is one, else the one-point scale, on which an
// ion of mass per charge Mass flies for TOF us and t = TOF * sqrt(m / Mass).
struct TMassScale {
    double TOF = 14;
    double Mass = 40;
    std::optional<TMassCalibration> Fitted;

    // The mass per charge of a time of flight; a time before the scale's zero gives 0.
    double MassOf(double Time) const;
    double TimeOf(double MassPerCharge) const;
    // The standard error of TimeOf: from the fitted calibration's covariance, 0 for the
    // one-point scale, whose two numbers are taken as exact.
    double TimeSigma(double MassPerCharge) const;
};

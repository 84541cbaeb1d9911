/*
 * Fits flight time as a straight line in the square root of mass per charge, converts between time
 * and mass with the result, and stores the peaks as text. FitMassCalibration yields the line with
 * its covariance, which TMassScale uses when present in place of its one-point scale. Peaks read
 * back from text are checked for usable values only when they are fitted.
 */
#include "script/UMassCalibration.h"

#include "core/UError.h"
#include "core/UNumberText.h"

#include <algorithm>
#include <cmath>
#include <sstream>

double TMassCalibration::TimeOf(double MassPerCharge) const {
    return T0 + A * std::sqrt(MassPerCharge);
}

double TMassCalibration::TimeSigma(double MassPerCharge) const {
    const double s = std::sqrt(MassPerCharge);
    // The covariance is negative after a fit, so rounding could push a tiny variance below 0 and
    // the root to NaN; the clamp prevents that.
    return std::sqrt(std::max(VarT0 + 2 * s * CovT0A + s * s * VarA, 0.0));
}

double TMassScale::MassOf(double Time) const {
    const double zero = Fitted ? Fitted->T0 : 0,
                 perRoot = Fitted ? Fitted->A : TOF / std::sqrt(Mass);
    // Without the clamp a time before the zero would give a negative root, and squaring it a false
    // positive mass. On the default scale 28 us, twice TOF, gives four times Mass, 160.
    const double root = std::max(Time - zero, 0.0) / perRoot;
    return root * root;
}

double TMassScale::TimeOf(double MassPerCharge) const {
    if (Fitted) return Fitted->TimeOf(MassPerCharge);
    return TOF * std::sqrt(std::max(MassPerCharge, 0.0) / Mass);
}

double TMassScale::TimeSigma(double MassPerCharge) const {
    return Fitted ? Fitted->TimeSigma(std::max(MassPerCharge, 0.0)) : 0;
}

TMassCalibration FitMassCalibration(std::span<const TCalibrationPeak> Peaks) {
    double weights = 0, weightedRoot = 0;
    for (const TCalibrationPeak& peak : Peaks) {
        if (!(peak.MassPerCharge > 0) || !std::isfinite(peak.MassPerCharge))
            throw EVesquinError("A calibration peak needs a mass per charge above 0.");
        if (!(peak.TimeSigma > 0) || !std::isfinite(peak.TimeSigma) || !std::isfinite(peak.Time))
            throw EVesquinError("A calibration peak needs a centre with a standard error above 0.");
        const double w = 1 / (peak.TimeSigma * peak.TimeSigma);
        weights += w;
        weightedRoot += w * std::sqrt(peak.MassPerCharge);
    }
    // About the weighted mean of sqrt(m/q) the slope and the intercept there are independent,
    // and the sums hold no cancellation of large terms.
    const double mean = Peaks.empty() ? 0 : weightedRoot / weights;
    double spread = 0, slope = 0, level = 0;
    for (const TCalibrationPeak& peak : Peaks) {
        const double w = 1 / (peak.TimeSigma * peak.TimeSigma);
        const double s = std::sqrt(peak.MassPerCharge) - mean;
        spread += w * s * s;
        // The plain time is enough here: the weighted s sum to zero, so subtracting a mean time
        // would change nothing.
        slope += w * s * peak.Time;
        level += w * peak.Time;
    }
    // Must come before the divisions below; one mass alone leaves no spread to take a slope from.
    if (Peaks.size() < 2 || !(spread > 0))
        throw EVesquinError("A mass calibration needs peaks of two different masses.");
    TMassCalibration calibration;
    // Peaks of mass 1 and 4 at 3 and 5 us, both with sigma 1, have mean 1.5, spread 0.5 and slope
    // 1, so A = 2 and T0 = 4 - 2 * 1.5 = 1.
    calibration.A = slope / spread;
    const double atMean = level / weights;
    calibration.T0 = atMean - calibration.A * mean;
    calibration.VarA = 1 / spread;
    calibration.VarT0 = 1 / weights + mean * mean / spread;
    calibration.CovT0A = -mean / spread;
    for (const TCalibrationPeak& peak : Peaks) {
        const double residual =
            (peak.Time - calibration.TimeOf(peak.MassPerCharge)) / peak.TimeSigma;
        calibration.ChiSquare += residual * residual;
    }
    // Two peaks leave 0 degrees of freedom: the line passes through both, and ChiSquare says
    // nothing about the fit.
    calibration.DegreesOfFreedom = static_cast<int>(Peaks.size()) - 2;
    return calibration;
}

std::string CalibrationPeaksText(std::span<const TCalibrationPeak> Peaks) {
    std::string text;
    for (const TCalibrationPeak& peak : Peaks) {
        if (!text.empty()) text += "; ";
        text += FloatToStrGeneral(peak.MassPerCharge) + " " + FloatToStrGeneral(peak.Time) + " " +
                FloatToStrGeneral(peak.TimeSigma);
    }
    return text;
}

std::vector<TCalibrationPeak> ReadCalibrationPeaks(const std::string& Text) {
    std::vector<TCalibrationPeak> peaks;
    std::istringstream items(Text);
    std::string item;
    while (std::getline(items, item, ';')) {
        std::istringstream words(item);
        std::string m, t, sigma, more;
        TCalibrationPeak peak;
        // An item needs exactly three words; a fourth drops it, as does the empty item between two
        // semicolons.
        if (!(words >> m >> t >> sigma) || (words >> more)) continue;
        if (TryStrToFloat(m, peak.MassPerCharge) && TryStrToFloat(t, peak.Time) &&
            TryStrToFloat(sigma, peak.TimeSigma))
            peaks.push_back(peak);
    }
    return peaks;
}

/*
 * Turns an inverted image into a table of particle counts, densities and anisotropies per bin.
 * EnergySpectrum and RadialSpectrum differ only in how they place the bin edges; both store the
 * edges as radii too, and FillBins then works from those radii alone, asking the inversion for the
 * values and their covariances. SpectrumTable prints the finished bins, and ReadEnergyRange
 * supplies the Range that ties radius to energy.
 */
#include "core/UPhotoelectronSpectrum.h"

#include "core/UError.h"
#include "core/UNumberText.h"
#include "core/UText.h"

#include <cmath>

namespace {

// The distance of the image window's energy scale, image units.
constexpr double ScaleDistance = 0.4;

// Drops blanks and tabs at any position, then folds case, so "120 v / cm" and "120V/cm" both
// become "120V/CM".
std::string WithoutBlanks(const std::string& Text) {
    std::string out;
    for (char c : Text)
        if (c != ' ' && c != '\t') out += c;
    return UpperCase(out);
}

} // namespace

const std::vector<TFieldPreset>& FieldPresets() {
    static const std::vector<TFieldPreset> presets = {
        {"120 V/cm", "1.27"}, {"80 V/cm", "0.85"}, {"40 V/cm", "0.38"}, {"20 V/cm", "0.19"}};
    return presets;
}

// A plain number wins; the preset captions are searched only when the text is not one. Range is
// written only on success, so a caller's earlier value survives a false return.
bool ReadEnergyRange(const std::string& Text, double& Range) {
    double value = 0;
    if (!TryStrToFloat(Text, value)) {
        const std::string wanted = WithoutBlanks(Text);
        for (const TFieldPreset& preset : FieldPresets())
            if (WithoutBlanks(preset.Caption) == wanted) value = StrToFloat(preset.Range);
    }
    // Written as a negated comparison so that NaN is refused along with 0 and negative values;
    // infinity needs the second test.
    if (!(value > 0) || !std::isfinite(value)) return false;
    Range = value;
    return true;
}

// With Range 1.27, a radius of 0.2 is half the scale distance, so d is 0.5 and the energy 1.27 *
// 0.25 = 0.3175 eV.
double EnergyOfRadius(double Radius, double Range) {
    const double d = Radius / ScaleDistance;
    return Range * d * d;
}

// Inverse of EnergyOfRadius for energies from 0 up; a negative energy gives radius 0 instead of
// NaN. Range must be above 0, which EnergySpectrum checks before calling.
double RadiusOfEnergy(double Energy, double Range) {
    return ScaleDistance * std::sqrt(std::max(0.0, Energy) / Range);
}

namespace {

// The counts and anisotropies between the radii of each bin (image units).
void FillBins(const TAbelInversion& Inversion, std::vector<TSpectrumBin>& Spectrum) {
    const double pixels = Inversion.AxisLength() - 1; // per image unit
    const int orders = static_cast<int>(Inversion.Orders().size());
    for (TSpectrumBin& bin : Spectrum) {
        // One linear form per order over the same band, estimated together because the errors of
        // the ratios below need the covariances between orders.
        std::vector<TLinearForm> forms;
        for (int o = 0; o < orders; ++o)
            forms.push_back(
                Inversion.BandForm(o, bin.RadiusFrom * pixels, bin.RadiusTo * pixels, 0));
        std::vector<double> values, cov;
        Inversion.Estimates(forms, values, cov);
        const size_t n = forms.size();
        // Rounding can leave a variance slightly below 0, which would make the root NaN.
        bin.Counts = {values[0], std::sqrt(std::max(0.0, cov[0]))};
        const double width = bin.To - bin.From;
        bin.Density = {bin.Counts.Value / width, bin.Counts.Sigma / width};
        // Order 0 gets the constant 1 without error, which keeps the indices of Beta in step with
        // those of Orders().
        bin.Beta.assign(1, {1, 0});
        for (int o = 1; o < orders; ++o) {
            const size_t i = static_cast<size_t>(o);
            TValueError beta;
            if (values[0] != 0) {
                beta.Value = values[i] / values[0];
                // First-order error of a ratio, including the covariance of numerator and
                // denominator; cov is n x n, stored flat. For values 100 and 50, variances 100 and
                // 75 and covariance 0, beta is 0.5 and its variance (75 + 0.25 * 100) / 10000 =
                // 0.01, so sigma is 0.1.
                const double variance = (cov[i * n + i] - 2 * beta.Value * cov[i * n] +
                                         beta.Value * beta.Value * cov[0]) /
                                        (values[0] * values[0]);
                beta.Sigma = std::sqrt(std::max(0.0, variance));
            }
            bin.Beta.push_back(beta);
        }
    }
}

void CheckBins(int Bins) {
    if (Bins < 1 || Bins > 100000) throw EVesquinError("A spectrum has 1 to 100000 bins");
}

} // namespace

std::vector<TSpectrumBin> EnergySpectrum(const TAbelInversion& Inversion, double Range, int Bins,
                                         double MaxEnergy) {
    if (!(Range > 0) || !std::isfinite(Range))
        throw EVesquinError("The energy range must be a number of eV above 0");
    CheckBins(Bins);
    const double pixels = Inversion.AxisLength() - 1; // per image unit
    const double top = EnergyOfRadius(Inversion.MaxRadius() / pixels, Range);
    // Zero, negative and NaN limits all select the full range. A limit beyond the largest radius
    // is cut to it below, so no bin reaches past what the inversion covers.
    if (!(MaxEnergy > 0)) MaxEnergy = top;
    if (!std::isfinite(MaxEnergy)) throw EVesquinError("The largest energy must be a number");
    MaxEnergy = std::min(MaxEnergy, top);
    std::vector<TSpectrumBin> spectrum(Bins);
    for (int b = 0; b < Bins; ++b) {
        TSpectrumBin& bin = spectrum[b];
        // Edges come from the index, not from a running sum, so each bin starts exactly where the
        // one before it ends.
        bin.From = MaxEnergy * b / Bins;
        bin.To = MaxEnergy * (b + 1) / Bins;
        bin.RadiusFrom = RadiusOfEnergy(bin.From, Range);
        bin.RadiusTo = RadiusOfEnergy(bin.To, Range);
    }
    FillBins(Inversion, spectrum);
    return spectrum;
}

std::vector<TSpectrumBin> RadialSpectrum(const TAbelInversion& Inversion, int Bins) {
    CheckBins(Bins);
    const double top = Inversion.MaxRadius() / (Inversion.AxisLength() - 1);
    std::vector<TSpectrumBin> spectrum(Bins);
    for (int b = 0; b < Bins; ++b) {
        TSpectrumBin& bin = spectrum[b];
        // The bin's own scale is the radius here, so FillBins divides by a width in image units.
        bin.From = bin.RadiusFrom = top * b / Bins;
        bin.To = bin.RadiusTo = top * (b + 1) / Bins;
    }
    FillBins(Inversion, spectrum);
    return spectrum;
}

std::string SpectrumTable(const TAbelInversion& Inversion, const std::vector<TSpectrumBin>& Bins) {
    const std::vector<int>& orders = Inversion.Orders();
    std::string text = "E (eV)\tfrom (eV)\tto (eV)\tr from\tr to\tcounts\tsigma\tcounts/eV\tsigma";
    // Starts at 1 because order 0 is the constant 1. The bins must stem from the same inversion,
    // or the rows below would not match these headings.
    for (size_t o = 1; o < orders.size(); ++o) {
        const std::string beta = "beta" + IntToStr(orders[o]);
        text += "\t" + beta + "\tsigma " + beta;
    }
    text += "\r\n";
    for (const TSpectrumBin& bin : Bins) {
        text += FloatToStrFixed((bin.From + bin.To) / 2, 10, 5) + "\t" +
                FloatToStrFixed(bin.From, 10, 5) + "\t" + FloatToStrFixed(bin.To, 10, 5) + "\t" +
                FloatToStrFixed(bin.RadiusFrom, 8, 5) + "\t" + FloatToStrFixed(bin.RadiusTo, 8, 5) +
                "\t" + FloatToStrFixed(bin.Counts.Value, 12, 1) + "\t" +
                FloatToStrFixed(bin.Counts.Sigma, 12, 1) + "\t" +
                FloatToStrFixed(bin.Density.Value, 12, 2) + "\t" +
                FloatToStrFixed(bin.Density.Sigma, 12, 2);
        for (size_t o = 1; o < bin.Beta.size(); ++o)
            text += "\t" + FloatToStrFixed(bin.Beta[o].Value, 8, 4) + "\t" +
                    FloatToStrFixed(bin.Beta[o].Sigma, 8, 4);
        text += "\r\n";
    }
    return text;
}

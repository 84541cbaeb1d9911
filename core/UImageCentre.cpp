#include "core/UImageCentre.h"

#include "core/UError.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace {

using TComplex = std::complex<double>;

// The self-convolution S of the profile, taken out its noise term, as a band-limited function
// of a continuous shift: S(s) = Re sum_k Spectrum[k] exp(2 pi i k s / Period) / Period over the
// frequencies k = 0 ... Period / 2 (the negative ones folded onto them).
struct TConvolution {
    int Period = 0;
    std::vector<TComplex> Spectrum;

    // S, S' and S'' at s.
    void At(double S, double& Value, double& First, double& Second) const {
        Value = First = Second = 0;
        const double omega = 2 * std::numbers::pi / Period;
        for (size_t k = 0; k < Spectrum.size(); ++k) {
            const double w = omega * static_cast<double>(k);
            const TComplex turn = std::polar(1.0, w * S);
            const TComplex term = Spectrum[k] * turn;
            Value += term.real();
            First += -w * term.imag();
            Second += -w * w * term.real();
        }
    }
};

TConvolution SelfConvolution(const std::vector<double>& Profile) {
    const int n = static_cast<int>(Profile.size());
    TConvolution c;
    c.Period = 2 * n; // no wrap-around: the convolution is 2n - 1 long
    const int half = c.Period / 2;
    std::vector<TComplex> spectrum(c.Period);
    // The profile's discrete Fourier transform at all frequencies (direct sums: the profiles are
    // a few thousand samples at most).
    for (int k = 0; k < c.Period; ++k) {
        TComplex sum = 0, turn = 1;
        const TComplex step = std::polar(1.0, -2 * std::numbers::pi * k / c.Period);
        for (int x = 0; x < n; ++x) {
            sum += Profile[x] * turn;
            turn *= step;
        }
        spectrum[k] = sum;
    }
    // The convolution's spectrum is the square; its noise term, the profile's value at s / 2
    // for even s, has the spectrum at twice the frequency.
    c.Spectrum.resize(half + 1);
    for (int k = 0; k <= half; ++k) {
        TComplex value = spectrum[k] * spectrum[k] - spectrum[(2 * k) % c.Period];
        // Negative frequencies are the conjugates of the positive ones; the Nyquist term and
        // the constant appear once.
        const double weight = (k == 0 || k == half) ? 1.0 : 2.0;
        c.Spectrum[k] = value * weight / static_cast<double>(c.Period);
    }
    return c;
}

} // namespace

double SymmetryCentre(const std::vector<double>& Profile) {
    const int n = static_cast<int>(Profile.size());
    if (n == 0 || !std::any_of(Profile.begin(), Profile.end(), [](double v) { return v > 0; }))
        throw EVesquinError("An image without counts has no centre");
    // The largest value of the convolution on the whole shifts, then Newton's method between
    // its neighbours.
    int best = 0;
    double bestValue = -1e300;
    for (int s = 0; s <= 2 * n - 2; ++s) {
        double sum = 0;
        for (int x = std::max(0, s - n + 1); x <= std::min(n - 1, s); ++x)
            sum += Profile[x] * Profile[s - x];
        if (s % 2 == 0) sum -= Profile[s / 2];
        if (sum > bestValue) {
            bestValue = sum;
            best = s;
        }
    }
    const TConvolution convolution = SelfConvolution(Profile);
    double s = best;
    for (int iteration = 0; iteration < 30; ++iteration) {
        double value, first, second;
        convolution.At(s, value, first, second);
        if (!(second < 0)) break;
        const double step = std::clamp(-first / second, -0.25, 0.25);
        s = std::clamp(s + step, best - 1.0, best + 1.0);
        if (std::abs(step) < 1e-9) break;
    }
    return s / 2;
}

TDoublePoint FindImageCentre(const TImageData& Image, int AxisLength) {
    const size_t side = static_cast<size_t>(AxisLength);
    if (AxisLength <= 0 || Image.size() != side * side)
        throw EVesquinError("The image is not " + std::to_string(AxisLength) + " pixels square");
    std::vector<double> columns(side, 0.0), rows(side, 0.0);
    for (size_t row = 0; row < side; ++row)
        for (size_t column = 0; column < side; ++column) {
            const double v = Image[row * side + column];
            columns[column] += v;
            rows[row] += v;
        }
    return {SymmetryCentre(columns), SymmetryCentre(rows)};
}

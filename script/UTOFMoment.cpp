/*
 * Turns time windows into histogram bin ranges and computes background-corrected sums, moments and
 * their standard errors over them. One helper maps a request to bins and background offsets, and
 * the value, the per-bin coefficients and the random-start integral all start from it, so they
 * agree on clipping and on whether a background applies. The standard error squares the
 * coefficients against the counts and, for a moment, also needs the value itself. Nothing is kept
 * between calls, and the text functions only format results already computed.
 */
#include "script/UTOFMoment.h"

#include "core/UNumberText.h"

#include <algorithm>
#include <cmath>

namespace {

// Values far outside the histogram clip to its ends; the doubles never reach an integer
// conversion that could overflow.
int64_t Clipped(double Value, int64_t Low, int64_t High) {
    return static_cast<int64_t>(
        std::clamp(Value, static_cast<double>(Low), static_cast<double>(High)));
}

// The bins a request sums and the offsets of their background samples (none: no background).
struct TWindowBins {
    bool Reversed = false;
    // The defaults form an empty window (Last before First), so a reversed request makes the
    // summing loops run zero times.
    int64_t First = 0;
    int64_t Last = -1;
    std::vector<int64_t> Offsets;
};

TWindowBins WindowBins(const TResults& TOF, const TTOFMomentRequest& Request) {
    TWindowBins bins;
    const double w = TOF.TOFConversion_us;
    const double t0 = TOF.TOFMin_us;
    const int64_t n = static_cast<int64_t>(TOF.TOF.size());

    // Truncation goes toward zero, so a time less than one bin before the start still lands in bin
    // 0: with t0 = 10 and w = 0.5, 9.7 gives -0.6 and then 0.
    const double first = std::trunc((Request.From_us - t0) / w);
    const double last = std::trunc((Request.To_us - t0) / w);
    // Compared before clipping, so only the order of the requested times decides; a window wholly
    // outside the histogram is empty, not reversed.
    if (last < first) {
        bins.Reversed = true;
        return bins;
    }
    // The limits n and -1 let a window off either end become empty instead of collapsing onto an
    // edge bin: with n = 100, bins 150 to 160 become 100 to 99, and -20 to -10 become 0 to -1.
    bins.First = Clipped(first, 0, n);
    bins.Last = Clipped(last, -1, n - 1);

    // Background samples at i + k + Round((j - 1) * period / w), j = 1 ... NoiseIter.
    const double k = std::nearbyint(Request.Shift_us / w);
    // Every sample must lie inside the histogram (the span is negative for a negative bin width).
    const double span = std::nearbyint((Request.NoiseIter - 1) * BackgroundPeriod_us / w);
    // A shift that rounds to 0 bins means no background. Otherwise the lowest and highest sample
    // are checked here once, which is what lets callers index bin + offset without a range test.
    if (k == 0 || static_cast<double>(bins.First) + k + std::min(span, 0.0) < 0 ||
        static_cast<double>(n - 1) < std::max(span, 0.0) + bins.Last + k)
        return bins;
    // Each offset is rounded from the full distance, so rounding errors do not add up: with w =
    // 0.7 the steps are 0, 1, 3, 4, where repeating a rounded period would give 0, 1, 2, 3.
    for (int j = 1; j <= Request.NoiseIter; ++j)
        bins.Offsets.push_back(static_cast<int64_t>(k) + static_cast<int64_t>(std::nearbyint(
                                                             (j - 1) * BackgroundPeriod_us / w)));
    return bins;
}

double Weight(const TResults& TOF, const TTOFMomentRequest& Request, int64_t Bin) {
    return Request.Power == 0 ? 1.0
                              : std::pow(Bin * TOF.TOFConversion_us + TOF.TOFMin_us - Request.X0_us,
                                         Request.Power);
}

// A Poisson count's variance is its mean, estimated by the count; a bin made negative by
// arithmetic on the distribution still has a spread of about its size.
double CountVariance(double Count) {
    return std::abs(Count);
}

double WindowSum(const TTOF& H, int64_t First, int64_t Last) {
    double sum = 0;
    for (int64_t i = First; i <= Last; ++i) sum += H[i];
    return sum;
}

double WindowVariance(const TTOF& H, int64_t First, int64_t Last) {
    double sum = 0;
    for (int64_t i = First; i <= Last; ++i) sum += CountVariance(H[i]);
    return sum;
}

} // namespace

TTOFMoment TOFMoment(const TResults& TOF, const TTOFMomentRequest& Request) {
    TTOFMoment result;
    const TWindowBins bins = WindowBins(TOF, Request);
    result.Reversed = bins.Reversed;
    result.Background = !bins.Offsets.empty();
    const TTOF& h = TOF.TOF;
    for (int64_t i = bins.First; i <= bins.Last; ++i) {
        double b = 0;
        if (!bins.Offsets.empty()) {
            for (int64_t offset : bins.Offsets) b += h[i + offset];
            b /= static_cast<double>(bins.Offsets.size());
        }
        // The background is weighted with the time of signal bin i, not with the time of the bin
        // it was sampled from. For power 0 Moment stays 0.
        if (Request.Power != 0) result.Moment += (h[i] - b) * Weight(TOF, Request, i);
        result.Sum += h[i] - b;
    }
    return result;
}

std::string TOFMomentText(const TTOFMoment& Moment, int Power) {
    if (Moment.Reversed) return "0";
    if (Power == 0) return FloatToStrFixed(Moment.Sum, 7, 1);
    return FloatToStrFixed(Moment.Sum > 0 ? Moment.Moment / Moment.Sum : 0.0, 10, 6);
}

TTOFNetCoefficients TOFNetCoefficients(const TResults& TOF, const TTOFMomentRequest& Request) {
    TTOFNetCoefficients net;
    const TWindowBins bins = WindowBins(TOF, Request);
    net.Reversed = bins.Reversed;
    if (bins.Last < bins.First) return net;
    int64_t low = bins.First, high = bins.Last;
    // Widens the range to cover the samples, which may lie on either side of the window, so the
    // indices below stay within the vectors.
    for (int64_t offset : bins.Offsets) {
        low = std::min(low, bins.First + offset);
        high = std::max(high, bins.Last + offset);
    }
    net.First = low;
    net.Sum.assign(static_cast<size_t>(high - low + 1), 0.0);
    net.Moment.assign(net.Sum.size(), 0.0);
    const double share =
        bins.Offsets.empty() ? 0.0 : 1.0 / static_cast<double>(bins.Offsets.size());
    for (int64_t i = bins.First; i <= bins.Last; ++i) {
        const double weight = Weight(TOF, Request, i);
        net.Sum[i - low] += 1;
        net.Moment[i - low] += weight;
        // Uses of one bin add up here. Window 10 to 11 with offsets 1 and 2 gives bins 10 to 13
        // the sum coefficients 1, 0.5, -1, -0.5.
        for (int64_t offset : bins.Offsets) {
            net.Sum[i + offset - low] -= share;
            net.Moment[i + offset - low] -= share * weight;
        }
    }
    return net;
}

TTOFMomentSigma TOFMomentSigma(const TResults& TOF, const TTOFMomentRequest& Request) {
    TTOFMomentSigma result;
    const TTOFNetCoefficients net = TOFNetCoefficients(TOF, Request);
    result.Reversed = net.Reversed;
    if (net.Reversed) return result;
    const TTOF& h = TOF.TOF;
    double variance = 0;
    if (Request.Power == 0) {
        // Squaring must follow the adding up, because all uses of a bin share one count: a
        // coefficient of 1 - 0.5 contributes 0.25 of the variance, not 1 + 0.25.
        for (size_t j = 0; j < net.Sum.size(); ++j)
            variance += net.Sum[j] * net.Sum[j] * CountVariance(h[net.First + j]);
    } else {
        // The ratio R = M / S moves by (a[j] - R c[j]) / S per count in bin j.
        const TTOFMoment moment = TOFMoment(TOF, Request);
        // Also true for an empty window, whose sum is 0, and it keeps the division below away from
        // zero.
        if (!(moment.Sum > 0)) {
            result.Defined = false;
            return result;
        }
        const double ratio = moment.Moment / moment.Sum;
        for (size_t j = 0; j < net.Sum.size(); ++j) {
            const double slope = net.Moment[j] - ratio * net.Sum[j];
            variance += slope * slope * CountVariance(h[net.First + j]);
        }
        variance /= moment.Sum * moment.Sum;
    }
    result.Sigma = std::sqrt(variance);
    return result;
}

std::string TOFMomentSigmaText(const TTOFMomentSigma& Sigma, int Power) {
    if (Sigma.Reversed) return "0";
    if (!Sigma.Defined) return {};
    if (Power == 0) return FloatToStrFixed(Sigma.Sigma, 7, 1);
    return FloatToStrFixed(Sigma.Sigma, 10, 6);
}

bool SameTOFBins(const TResults& A, const TResults& B) {
    // Exact comparison of the doubles, without tolerance; the counts play no part.
    return A.TOF.size() == B.TOF.size() && A.TOFConversion_us == B.TOFConversion_us &&
           A.TOFMin_us == B.TOFMin_us;
}

TRandomStartIntegral RandomStartIntegral(const TResults& TOF, const TResults& Pulser,
                                         const TRandomStartRequest& Request) {
    TRandomStartIntegral result;
    TTOFMomentRequest window;
    window.From_us = Request.From_us;
    window.To_us = Request.To_us;
    // The window request keeps its default shift of 0, so no periodic background is involved. The
    // bins come from TOF alone and index Pulser too, hence the need for equal bins.
    const TWindowBins bins = WindowBins(TOF, window);
    result.Reversed = bins.Reversed;
    if (bins.Reversed) return result;
    result.Signal = WindowSum(TOF.TOF, bins.First, bins.Last);
    result.Pulser = WindowSum(Pulser.TOF, bins.First, bins.Last);
    result.Scale = Request.Starts / Request.PulserStarts;
    result.Net = result.Signal - result.Scale * result.Pulser;
    const double falseCounts = result.Scale * result.Pulser;
    double relative = 0; // relative variance of the scale
    // With no starts the scale and the false counts are 0; dividing would put an infinity or NaN
    // into the variance.
    if (Request.Starts != 0) relative += std::pow(Request.StartsSigma / Request.Starts, 2);
    relative += std::pow(Request.PulserStartsSigma / Request.PulserStarts, 2);
    // With 100 signal and 50 pulser counts, 500 starts, 1000 pulser starts and no start errors,
    // the scale is 0.5, Net is 75 and the variance is 100 + 0.25 * 50 = 112.5.
    result.Variance =
        WindowVariance(TOF.TOF, bins.First, bins.Last) +
        result.Scale * result.Scale * WindowVariance(Pulser.TOF, bins.First, bins.Last) +
        falseCounts * falseCounts * relative;
    return result;
}

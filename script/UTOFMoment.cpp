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

} // namespace

TTOFMoment TOFMoment(const TResults& TOF, const TTOFMomentRequest& Request) {
    TTOFMoment result;
    const TTOF& h = TOF.TOF;
    const double w = TOF.TOFConversion_us;
    const double t0 = TOF.TOFMin_us;
    const int64_t n = static_cast<int64_t>(h.size());

    const double first = std::trunc((Request.From_us - t0) / w);
    const double last = std::trunc((Request.To_us - t0) / w);
    if (last < first) {
        result.Reversed = true;
        return result;
    }
    const int64_t i1 = Clipped(first, 0, n);
    const int64_t i2 = Clipped(last, -1, n - 1);

    // Background samples at i + k + Round((j - 1) * period / w), j = 1 ... NoiseIter.
    double k = std::nearbyint(Request.Shift_us / w);
    // Every sample must lie inside the histogram (the span is negative for a negative bin width).
    const double span = std::nearbyint((Request.NoiseIter - 1) * BackgroundPeriod_us / w);
    if (static_cast<double>(i1) + k + std::min(span, 0.0) < 0 ||
        static_cast<double>(n - 1) < std::max(span, 0.0) + i2 + k)
        k = 0;
    result.Background = k != 0;
    std::vector<int64_t> offsets;
    if (result.Background)
        for (int j = 1; j <= Request.NoiseIter; ++j)
            offsets.push_back(static_cast<int64_t>(k) + static_cast<int64_t>(std::nearbyint(
                                                            (j - 1) * BackgroundPeriod_us / w)));

    for (int64_t i = i1; i <= i2; ++i) {
        double b = 0;
        if (!offsets.empty()) {
            for (int64_t offset : offsets) b += h[i + offset];
            b /= static_cast<double>(offsets.size());
        }
        if (Request.Power != 0)
            result.Moment += (h[i] - b) * std::pow(i * w + t0 - Request.X0_us, Request.Power);
        result.Sum += h[i] - b;
    }
    return result;
}

std::string TOFMomentText(const TTOFMoment& Moment, int Power) {
    if (Moment.Reversed) return "0";
    if (Power == 0) return FloatToStrFixed(Moment.Sum, 7, 1);
    return FloatToStrFixed(Moment.Sum > 0 ? Moment.Moment / Moment.Sum : 0.0, 10, 6);
}

#include "core/UNumberText.h"
#include "script/UTOFMoment.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Bins of 0.01 us from 0: the background period of 0.96 us is 96 bins.
TResults Histogram(std::vector<double> Counts) {
    TResults result;
    result.TOF = std::move(Counts);
    result.TOFConversion_us = 0.01;
    result.TOFMin_us = 0;
    result.TOFMax_us = 0.01 * result.TOF.size();
    return result;
}

// A flat background of 3 counts a bin with a peak of 10 + 20 + 10 counts on bins 200 ... 202,
// and a second, unrelated bump one background period later that a single sample would hit.
TResults PeakOnBackground() {
    std::vector<double> counts(1000, 3);
    counts[200] += 10;
    counts[201] += 20;
    counts[202] += 10;
    return Histogram(counts);
}

TTOFMomentRequest Window(double From, double To, double Shift, int Power = 0, double X0 = 0,
                         int NoiseIter = 1) {
    return {From, To, Shift, Power, X0, NoiseIter};
}

TEST(TOFMoment, SumWithoutShiftHasNoBackground) {
    const TTOFMoment m = TOFMoment(PeakOnBackground(), Window(2.005, 2.025, 0));
    EXPECT_FALSE(m.Background);
    EXPECT_EQ(m.Sum, 40 + 3 * 3);
    EXPECT_EQ(TOFMomentText(m, 0), "49.0");
}

TEST(TOFMoment, ShiftedSamplesRemoveTheFlatBackground) {
    for (int samples : {1, 3, 7}) {
        const TTOFMoment m =
            TOFMoment(PeakOnBackground(), Window(2.005, 2.025, -1.5, 0, 0, samples));
        EXPECT_TRUE(m.Background) << samples;
        EXPECT_EQ(m.Sum, 40) << samples;
    }
}

TEST(TOFMoment, BackgroundSamplesAreOnePeriodApart) {
    // Samples land on bins i - 50 + 96 (j - 1): with bin 150 + 96 = 246 raised, the second of
    // three samples of bin 200 sees it, and the mean rises by a third of it.
    TResults histogram = PeakOnBackground();
    histogram.TOF[246] += 30;
    EXPECT_EQ(TOFMoment(histogram, Window(2.005, 2.005, -0.5, 0, 0, 3)).Sum, 0);
    EXPECT_EQ(TOFMoment(histogram, Window(2.005, 2.005, -0.5, 0, 0, 1)).Sum, 10);
}

TEST(TOFMoment, BackgroundLeavingTheHistogramIsNotSubtracted) {
    // Before the start: bin 200 - 250 < 0.
    EXPECT_FALSE(TOFMoment(PeakOnBackground(), Window(2.005, 2.025, -2.5)).Background);
    // Past the end: 202 + 700 + round(2 * 96) = 1094 > 999 with three samples, fits with one.
    EXPECT_FALSE(TOFMoment(PeakOnBackground(), Window(2.005, 2.025, 7.0, 0, 0, 3)).Background);
    EXPECT_TRUE(TOFMoment(PeakOnBackground(), Window(2.005, 2.025, 7.0, 0, 0, 1)).Background);
    // The last sample exactly on the last bin still fits: 202 + 797 = 999.
    EXPECT_TRUE(TOFMoment(PeakOnBackground(), Window(2.005, 2.025, 7.97)).Background);
    EXPECT_FALSE(TOFMoment(PeakOnBackground(), Window(2.005, 2.025, 7.98)).Background);
}

TEST(TOFMoment, ReversedWindowGivesTheTextZero) {
    const TTOFMoment m = TOFMoment(PeakOnBackground(), Window(5, 2, 0));
    EXPECT_TRUE(m.Reversed);
    EXPECT_EQ(TOFMomentText(m, 0), "0");
    EXPECT_EQ(TOFMomentText(m, 1), "0");
}

TEST(TOFMoment, WindowIsClippedToTheHistogram) {
    EXPECT_EQ(TOFMoment(PeakOnBackground(), Window(-100, 100000, 0)).Sum, 3000 + 40);
    // Entirely after the end, or entirely before the start: nothing summed, not reversed.
    const TTOFMoment after = TOFMoment(PeakOnBackground(), Window(50, 60, 0));
    EXPECT_FALSE(after.Reversed);
    EXPECT_EQ(TOFMomentText(after, 0), "0.0");
    EXPECT_EQ(TOFMoment(PeakOnBackground(), Window(-60, -50, 0)).Sum, 0);
    // Values far beyond any whole number type clip as well.
    EXPECT_EQ(TOFMoment(PeakOnBackground(), Window(-1e300, 1e300, 1e300)).Sum, 3040);
}

TEST(TOFMoment, BinsAreFoundByTruncationTowardZero) {
    TResults histogram = Histogram({1, 2, 4, 8});
    histogram.TOFMin_us = 1;
    // (0.995 - 1) / 0.01 = -0.5 truncates to bin 0, (1.029 - 1) / 0.01 = 2.9 to bin 2.
    EXPECT_EQ(TOFMoment(histogram, Window(0.995, 1.029, 0)).Sum, 7);
    // (0.985 - 1) / 0.01 = -1.5 truncates to -1, below 0.985's own bin: still clipped to 0.
    EXPECT_EQ(TOFMoment(histogram, Window(0.985, 1.0, 0)).Sum, 1);
}

TEST(TOFMoment, CentreOfGravityAndVariance) {
    const TResults histogram = PeakOnBackground();
    const TTOFMoment centre = TOFMoment(histogram, Window(1.9, 2.1, -1.5, 1, 0));
    // Peak counts 10, 20, 10 at 2.00, 2.01, 2.02 us.
    EXPECT_EQ(TOFMomentText(centre, 1), "2.010000");
    const TTOFMoment variance = TOFMoment(histogram, Window(1.9, 2.1, -1.5, 2, 2.01));
    EXPECT_EQ(TOFMomentText(variance, 2), "0.000050"); // (10 + 10) * 1e-4 / 40
}

TEST(TOFMoment, MomentOfNoCountsIsZero) {
    const TTOFMoment m = TOFMoment(Histogram(std::vector<double>(10, 0)), Window(0, 1, 0, 1, 0));
    EXPECT_EQ(TOFMomentText(m, 1), "0.000000");
}

TEST(TOFMoment, BackgroundOfANegativeBinWidthStaysInsideTheHistogram) {
    // Bins run backwards in time; the later samples lie at lower bin numbers, here below 0.
    TResults histogram = Histogram(std::vector<double>(1000, 2));
    histogram.TOFConversion_us = -0.01;
    const TTOFMoment m = TOFMoment(histogram, Window(-0.105, -0.115, -0.05, 0, 0, 3));
    EXPECT_FALSE(m.Background);
    EXPECT_EQ(m.Sum, 4);
    EXPECT_TRUE(TOFMoment(histogram, Window(-5.005, -5.015, -0.05, 0, 0, 3)).Background);
}

// The standard errors: every bin a Poisson count, each weighed by its net coefficient.

TEST(TOFMomentSigma, WithoutBackgroundTheVarianceIsTheSummedCount) {
    const TTOFMomentSigma sigma = TOFMomentSigma(PeakOnBackground(), Window(2.005, 2.025, 0));
    EXPECT_DOUBLE_EQ(sigma.Sigma, 7); // 13 + 23 + 13 counts
    EXPECT_EQ(TOFMomentSigmaText(sigma, 0), "7.0");
}

TEST(TOFMomentSigma, DisjointSamplesAddTheirCountsOverNoiseIterSquared) {
    // Three samples of 3 bins with 3 counts each, at -150, -54 and +42 bins: -1/3 on each.
    const TTOFMomentRequest request = Window(2.005, 2.025, -1.5, 0, 0, 3);
    const TTOFNetCoefficients net = TOFNetCoefficients(PeakOnBackground(), request);
    EXPECT_EQ(net.First, 50);
    ASSERT_EQ(net.Sum.size(), 195u); // bins 50 ... 244
    for (int64_t bin : {50, 52, 146, 148, 242, 244}) EXPECT_DOUBLE_EQ(net.Sum[bin - 50], -1.0 / 3);
    for (int64_t bin : {200, 201, 202}) EXPECT_EQ(net.Sum[bin - 50], 1);
    EXPECT_EQ(net.Sum[53 - 50], 0);
    const TTOFMomentSigma sigma = TOFMomentSigma(PeakOnBackground(), request);
    EXPECT_DOUBLE_EQ(sigma.Sigma * sigma.Sigma, 49 + 27.0 / 9);
}

// A flat histogram of 3 counts a bin and 150-bin windows, wider than the period of 96 bins.
struct TOverlapCase {
    double Shift;
    int NoiseIter;
    double Value;
    double Variance;     // sum of c^2 H over the bins
    double DisjointForm; // S + sum of the samples over NoiseIter^2, right only without overlap
};

class TOFMomentSigmaOverlap : public ::testing::TestWithParam<TOverlapCase> {};

TEST_P(TOFMomentSigmaOverlap, SharedBinsCountWithTheirNetCoefficient) {
    const TOverlapCase& c = GetParam();
    const TResults flat = Histogram(std::vector<double>(1000, 3));
    // Bins 400 ... 549.
    const TTOFMomentRequest request = Window(4.005, 5.495, c.Shift, 0, 0, c.NoiseIter);
    EXPECT_DOUBLE_EQ(TOFMoment(flat, request).Sum, c.Value);
    const double sigma = TOFMomentSigma(flat, request).Sigma;
    EXPECT_NEAR(sigma * sigma, c.Variance, 1e-9);
    EXPECT_GT(std::abs(sigma * sigma - c.DisjointForm), 50);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, TOFMomentSigmaOverlap,
    ::testing::Values(
        // Two samples at bins 100 ... 249 and 196 ... 345 share 54 bins, each -1/2 - 1/2 = -1:
        // 450 + 3 (192 / 4 + 54) = 756, not 450 + 900 / 4.
        TOverlapCase{-3.0, 2, 0, 756, 675},
        // One sample at bins 300 ... 449 overlaps the signal on 400 ... 449, where +1 and -1
        // cancel: 100 bins +1 and 100 bins -1 remain, 600, not 450 + 450.
        TOverlapCase{-1.0, 1, 0, 600, 900}));

TEST(TOFMomentSigma, CentreOfGravityCarriesTheBinVariancesThroughTheRatio) {
    // 50 counts at 2.00 us and 50 at 2.02 us: R = 2.01, Var = (50 + 50) 0.01^2 / 100^2.
    std::vector<double> counts(1000, 0);
    counts[200] = counts[202] = 50;
    const TTOFMomentRequest centre = Window(1.9, 2.1, 0, 1, 0);
    EXPECT_EQ(TOFMomentSigmaText(TOFMomentSigma(Histogram(counts), centre), 1), "0.001000");
    // The same shifted by x0 changes nothing.
    EXPECT_EQ(TOFMomentSigmaText(TOFMomentSigma(Histogram(counts), Window(1.9, 2.1, 0, 1, 2)), 1),
              "0.001000");
    // Bins 190 ... 210 with the background of one sample 150 bins before: each signal bin i and
    // its sample move R by (t(i) - R) / S, so Var = sum over i of (t(i) - R)^2 (H[i] + 3) / S^2
    // with S = 40 and R = 2.01: 0.01^2 (6 (11^2 + ... + 1^2 + 1^2 + ... + 9^2) + 10 + 10).
    const TTOFMomentSigma withBackground =
        TOFMomentSigma(PeakOnBackground(), Window(1.905, 2.105, -1.5, 1, 0));
    EXPECT_NEAR(withBackground.Sigma, std::sqrt(4766e-4 / 1600), 1e-12);
}

TEST(TOFMomentSigma, NoneForAMomentOfNoCountsAndZeroWhenReversed) {
    const TResults empty = Histogram(std::vector<double>(10, 0));
    const TTOFMomentSigma moment = TOFMomentSigma(empty, Window(0, 1, 0, 1, 0));
    EXPECT_FALSE(moment.Defined);
    EXPECT_EQ(TOFMomentSigmaText(moment, 1), "");
    EXPECT_EQ(TOFMomentSigmaText(TOFMomentSigma(empty, Window(0, 1, 0)), 0), "0.0");
    const TTOFMomentSigma reversed = TOFMomentSigma(PeakOnBackground(), Window(5, 2, 0));
    EXPECT_EQ(TOFMomentSigmaText(reversed, 0), "0");
    EXPECT_EQ(TOFMomentSigmaText(reversed, 1), "0");
}

TEST(TOFMomentSigma, ANegativeBinCountsWithItsSize) {
    std::vector<double> counts(1000, 0);
    counts[200] = -9;
    counts[201] = 16;
    EXPECT_DOUBLE_EQ(TOFMomentSigma(Histogram(counts), Window(2.005, 2.015, 0)).Sigma, 5);
}

// The random-start integral: electrons with 3 counts a bin and the peak, a pulser with 2.
TEST(RandomStartIntegral, ThePulserSpectrumScaledByTheStartsIsSubtracted) {
    const TResults electrons = PeakOnBackground();
    const TResults pulser = Histogram(std::vector<double>(1000, 2));
    TRandomStartRequest request{2.005, 2.025, 600, 400};
    const TRandomStartIntegral counted = RandomStartIntegral(electrons, pulser, request);
    EXPECT_EQ(counted.Signal, 49);
    EXPECT_EQ(counted.Pulser, 6);
    EXPECT_EQ(counted.Scale, 1.5);
    EXPECT_EQ(counted.Net, 49 - 9);
    EXPECT_DOUBLE_EQ(counted.Variance, 49 + 1.5 * 1.5 * 6);
    // Start numbers known only to their Poisson error add (scale x pulser)^2 times the
    // relative variance of the scale: 81 (600 / 600^2 + 400 / 400^2).
    request.StartsSigma = std::sqrt(600.0);
    request.PulserStartsSigma = std::sqrt(400.0);
    EXPECT_DOUBLE_EQ(RandomStartIntegral(electrons, pulser, request).Variance,
                     62.5 + 81 * (1.0 / 600 + 1.0 / 400));
    // Without electron starts nothing is subtracted and the scale adds no error.
    request.Starts = 0;
    const TRandomStartIntegral none = RandomStartIntegral(electrons, pulser, request);
    EXPECT_EQ(none.Net, 49);
    EXPECT_DOUBLE_EQ(none.Variance, 49);
    EXPECT_TRUE(RandomStartIntegral(electrons, pulser, {5, 2, 600, 400}).Reversed);
}

TEST(RandomStartIntegral, TheTwoDistributionsMustShareTheirBins) {
    const TResults a = PeakOnBackground();
    TResults b = a;
    EXPECT_TRUE(SameTOFBins(a, b));
    b.TOFMin_us = 0.005;
    EXPECT_FALSE(SameTOFBins(a, b));
    b = a;
    b.TOF.pop_back();
    EXPECT_FALSE(SameTOFBins(a, b));
    b = a;
    b.TOFConversion_us = 0.02;
    EXPECT_FALSE(SameTOFBins(a, b));
}

} // namespace

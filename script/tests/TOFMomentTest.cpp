#include "core/UNumberText.h"
#include "script/UTOFMoment.h"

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

} // namespace

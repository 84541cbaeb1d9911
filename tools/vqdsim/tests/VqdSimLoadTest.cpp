// A simulated file loaded by the coincidence engine gives back what was simulated: the header
// and trailer values, the skipped events, and the true coincidences of each mass as peaks at
// their times of flight above the flat background of random pairs.

#include "core/UCoincidence.h"
#include "core/UStream.h"
#include "core/tests/TestSupport.h"
#include "tools/vqdsim/UVqdSimWorkload.h"
#include "tools/vqdsim/UVqdSimulator.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

struct TLoaded {
    TVqdSimTruth Truth;
    TResultsList Results;
};

TLoaded SimulateAndLoad(const TVqdSimConfig& Config, const TCoincidenceCriteria& Definition) {
    TTempDir dir;
    TLoaded loaded;
    loaded.Truth = TVqdSimulator(Config).WriteFile(dir / "simulated.vqd");
    TCoincidences engine;
    engine.AddCoincidence(Definition);
    TFileStream stream(dir / "simulated.vqd", TFileMode::OpenRead);
    bool terminate = false;
    EXPECT_EQ(engine.Load(stream, WorkloadTOFMin_us, WorkloadTOFMax_us, WorkloadTOFBin_us,
                          loaded.Results, &terminate),
              0);
    return loaded;
}

double BinCentre_us(size_t Bin) {
    return WorkloadTOFMin_us + (Bin + 0.5) * WorkloadTOFBin_us;
}

} // namespace

TEST(VqdSimLoad, HeaderAndTrailerValuesAndSkippedEventsComeBack) {
    TVqdSimConfig config = StandardWorkloadConfig(50000);
    config.Restarts = 3;
    config.RestartBack_us = 300;
    const TLoaded loaded = SimulateAndLoad(config, ElectronIonDefinition());
    const TResultsList& r = loaded.Results;
    const TVqdSimTruth& truth = loaded.Truth;
    for (int code = 0; code < 32; ++code)
        EXPECT_EQ(r.ChannelCounts[code], static_cast<uint32_t>(truth.ChannelCounts[code]));
    EXPECT_GT(truth.SkippedEvents, 0);
    EXPECT_EQ(r.Restarts, truth.SkippedEvents);
    EXPECT_EQ(r.Identifier, truth.Identifier);
    EXPECT_EQ(r.MeasTime, truth.MeasTime);
    EXPECT_EQ(r.MeasStart, config.MeasStart);
    EXPECT_EQ(r.Calibration, truth.Calibration);
    EXPECT_EQ(r.BLStatus[0], truth.StartStatus);
    EXPECT_EQ(r.BLStatus[1], truth.EndStatus);
}

TEST(VqdSimLoad, TOFPeaksHoldTheTrueCoincidencesOfEachMass) {
    TVqdSimConfig config = StandardWorkloadConfig(400000);
    config.Restarts = 2;
    const TLoaded loaded = SimulateAndLoad(config, ElectronIonDefinition());
    const TVqdSimTruth& truth = loaded.Truth;
    const TTOF& tof = loaded.Results.List.at(0).TOF;
    ASSERT_EQ(tof.size(), 20000u);

    // Peaks: five standard deviations of the jitter either side of each mass's flight time.
    // Background: the bins farther than ten from every peak.
    const double halfWidth = 5 * config.TOFJitter_us;
    const auto distanceToPeak = [&](size_t Bin) {
        double distance = 1e300;
        for (const TSimMassTruth& mass : truth.Masses)
            distance = std::min(distance, std::abs(BinCentre_us(Bin) - mass.TOF_us));
        return distance;
    };
    double backgroundSum = 0, backgroundBins = 0;
    for (size_t bin = 0; bin < tof.size(); ++bin)
        if (distanceToPeak(bin) > 2 * halfWidth) {
            backgroundSum += tof[bin];
            ++backgroundBins;
        }
    const double background = backgroundSum / backgroundBins;
    // Random pairs: every electron meets the ion rate over each bin.
    const double seconds = truth.MeasTime * 1e-7;
    const double expectedBackground =
        truth.Electrons * (truth.Ions / seconds) * WorkloadTOFBin_us * 1e-6;
    EXPECT_NEAR(background, expectedBackground, 0.03 * expectedBackground);

    for (const TSimMassTruth& mass : truth.Masses) {
        SCOPED_TRACE(mass.Mass);
        double sum = 0, bins = 0, weightedTime = 0;
        for (size_t bin = 0; bin < tof.size(); ++bin)
            if (std::abs(BinCentre_us(bin) - mass.TOF_us) <= halfWidth) {
                sum += tof[bin];
                ++bins;
                weightedTime += (tof[bin] - background) * BinCentre_us(bin);
            }
        const double excess = sum - background * bins;
        const double error = std::sqrt(sum + bins * bins * background / backgroundBins);
        EXPECT_GT(mass.TrueCoincidences, 1000);
        // A few pairs are lost with the electrons of the last 20 us of the file.
        EXPECT_NEAR(excess, static_cast<double>(mass.TrueCoincidences), 5 * error + 5);
        EXPECT_NEAR(weightedTime / excess, mass.TOF_us, 0.002);
    }
}

// The simulator's velocity-map bands: Newton spheres projected onto the detector, their
// anisotropy, blur and centre, the options that set them and the truth that describes them.

#include "core/UError.h"
#include "core/tests/TestSupport.h"
#include "tools/vqdsim/UJsonText.h"
#include "tools/vqdsim/UVqdSimImages.h"
#include "tools/vqdsim/UVqdSimOptions.h"
#include "tools/vqdsim/UVqdSimulator.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

namespace {

struct TMoments {
    double N = 0, X = 0, Y = 0, XX = 0, YY = 0;
    std::vector<int> Bands;
};

// Image-unit moments of Count electrons drawn as the simulator draws them.
TMoments DrawElectrons(const TVqdSimConfig& Config, int Count) {
    TSimRandom random(Config.Seed);
    TMoments m;
    m.Bands.assign(Config.VMIBands.size() + 1, 0);
    const int side = Config.AxisLength;
    for (int i = 0; i < Count; ++i) {
        int band = -2;
        const uint32_t pixel = ElectronPixel(Config, random, &band);
        ++m.Bands[band + 1];
        const double x = static_cast<double>(pixel % side) / (side - 1) - 0.5;
        const double y = static_cast<double>(pixel / side) / (side - 1) - 0.5;
        m.N += 1;
        m.X += x;
        m.Y += y;
        m.XX += x * x;
        m.YY += y * y;
    }
    return m;
}

TVqdSimConfig OneBand(double Beta2) {
    TVqdSimConfig config;
    config.Seed = 11;
    config.ElectronBackground = 0;
    TSimVMIBand band;
    band.Radius = 0.3;
    band.Width = 0.004;
    band.Beta = {0, Beta2, 0, 0};
    config.VMIBands = {band};
    return config;
}

} // namespace

// On a sphere of radius R with directions 1 + beta P2(cos theta), <cos^2 theta> is
// 1/3 + 2 beta / 15: the projection's vertical spread is <r^2> times that, the horizontal one
// half of the rest. A sampler that drew the angle from the wrong distribution, or projected
// onto the wrong axis, moves these by many standard errors.
TEST(VqdSimVMI, BandsAreProjectedNewtonSpheresWithTheirAnisotropy) {
    constexpr int Count = 200000;
    for (double beta : {-1.0, 0.0, 1.0, 2.0}) {
        SCOPED_TRACE("beta " + std::to_string(beta));
        const TVqdSimConfig config = OneBand(beta);
        const TMoments m = DrawElectrons(config, Count);
        const double r2 = 0.3 * 0.3 + 0.004 * 0.004;
        const double cos2 = 1.0 / 3 + 2 * beta / 15;
        // Pixel rounding adds 1/12 pixel^2 to each; negligible against the tolerance.
        const double tolerance = 5 * r2 / std::sqrt(Count);
        EXPECT_NEAR(m.YY / m.N, r2 * cos2, tolerance);
        EXPECT_NEAR(m.XX / m.N, r2 * (1 - cos2) / 2, tolerance);
        EXPECT_NEAR(m.X / m.N, 0, 5 * 0.3 / std::sqrt(Count));
        EXPECT_NEAR(m.Y / m.N, 0, 5 * 0.3 / std::sqrt(Count));
    }
}

// A positive beta_1 sends more electrons up than down (<cos theta> = beta_1 / 3), and the
// centre and blur move and widen the image as configured.
TEST(VqdSimVMI, OddOrdersCentreAndBlurShapeTheImage) {
    constexpr int Count = 100000;
    TVqdSimConfig config = OneBand(0);
    config.VMIBands[0].Beta = {0.9, 0, 0, 0};
    config.VMICentre = {0.05, -0.02};
    const TMoments m = DrawElectrons(config, Count);
    const double r = std::sqrt(0.3 * 0.3 + 0.004 * 0.004);
    EXPECT_NEAR(m.Y / m.N, -0.02 + r * 0.9 / 3, 5 * r / std::sqrt(Count));
    EXPECT_NEAR(m.X / m.N, 0.05, 5 * r / std::sqrt(Count));

    TVqdSimConfig sharp = OneBand(0), blurred = OneBand(0);
    blurred.VMIBlur = 0.02;
    const TMoments a = DrawElectrons(sharp, Count), b = DrawElectrons(blurred, Count);
    // The blur adds its variance to each direction.
    EXPECT_NEAR(b.XX / b.N - a.XX / a.N, 0.02 * 0.02, 5 * 0.3 * 0.3 / std::sqrt(Count) / 4);
}

// Electrons are shared among the bands by weight, the background takes its share, and the
// truth counts every electron once.
TEST(VqdSimVMI, TruthCountsTheElectronsOfEachBand) {
    TVqdSimConfig config;
    config.Seed = 3;
    config.Events = 60000;
    config.ElectronBackground = 0.2;
    TSimVMIBand inner, outer;
    inner.Radius = 0.1;
    inner.Weight = 1;
    outer.Radius = 0.3;
    outer.Weight = 3;
    config.VMIBands = {inner, outer};
    std::ostringstream out;
    const TVqdSimTruth truth = TVqdSimulator(config).Write(out, "memory");
    ASSERT_EQ(truth.VMIBandElectrons.size(), 2u);
    const int64_t sum =
        truth.VMIBandElectrons[0] + truth.VMIBandElectrons[1] + truth.VMIBackgroundElectrons;
    EXPECT_EQ(sum, truth.Electrons);
    const double n = static_cast<double>(truth.Electrons);
    EXPECT_NEAR(truth.VMIBackgroundElectrons, 0.2 * n, 5 * std::sqrt(0.16 * n));
    EXPECT_NEAR(truth.VMIBandElectrons[1], 3 * truth.VMIBandElectrons[0],
                8 * std::sqrt(static_cast<double>(truth.VMIBandElectrons[1])));

    const std::string json = VqdSimTruthJson(truth, "run.vqd");
    EXPECT_NE(json.find("\"vmi\""), std::string::npos);
    EXPECT_NE(json.find("\"electrons\": " + std::to_string(truth.VMIBandElectrons[1])),
              std::string::npos);
    EXPECT_NE(json.find("\"radius_pixels\": 119.7"), std::string::npos);
    EXPECT_NE(json.find("\"share\": 0.75"), std::string::npos);
}

// The truth's radial distribution is the distribution of the speeds in pixels: it sums to 1
// over the pixel steps and peaks at each band's radius.
TEST(VqdSimVMI, TruthRadialDistributionIsNormalisedAndPeaksAtTheBands) {
    TVqdSimConfig config = OneBand(2);
    config.Events = 2000;
    config.VMIBands[0].Width = 0.01; // 3.99 pixels
    std::ostringstream out;
    const TVqdSimTruth truth = TVqdSimulator(config).Write(out, "memory");
    const std::string json = VqdSimTruthJson(truth, "run.vqd");
    const size_t at = json.find("\"radial_distribution\": [");
    ASSERT_NE(at, std::string::npos);
    std::istringstream values(json.substr(at + 24, json.find(']', at) - at - 24));
    std::vector<double> p;
    std::string item;
    while (std::getline(values, item, ',')) p.push_back(std::stod(item));
    ASSERT_EQ(p.size(), 201u);
    double sum = 0;
    for (double v : p) sum += v;
    EXPECT_NEAR(sum, 1, 1e-6);
    EXPECT_EQ(std::max_element(p.begin(), p.end()) - p.begin(), 120); // 0.3 x 399 = 119.7
}

TEST(VqdSimVMI, OptionsSetTheBandsAndRefuseWhatCannotBeSimulated) {
    const TVqdSimCommand command = ParseVqdSimArguments(
        {"-o", "v.vqd", "--vmi-bands", "0.1:0.004:1:2,0.3:0.01:2:0.5:-0.5:0:0.1", "--vmi-blur",
         "0.002", "--vmi-centre", "0.01:-0.02"});
    ASSERT_EQ(command.Config.VMIBands.size(), 2u);
    EXPECT_EQ(command.Config.VMIBands[0].Beta, (std::array<double, 4>{0, 2, 0, 0}));
    EXPECT_EQ(command.Config.VMIBands[1].Beta, (std::array<double, 4>{0.5, -0.5, 0, 0.1}));
    EXPECT_DOUBLE_EQ(command.Config.VMIBands[1].Weight, 2);
    EXPECT_DOUBLE_EQ(command.Config.VMIBlur, 0.002);
    EXPECT_EQ(command.Config.VMICentre, (TDoublePoint{0.01, -0.02}));

    const struct {
        std::vector<std::string> Args;
        std::string Message;
    } faults[] = {
        {{"--vmi-bands", "0.1:0.004:1"}, "--vmi-bands: '0.1:0.004:1' is not"},
        {{"--vmi-bands", "0.1:0.004:1:x"}, "--vmi-bands: 'x' is not a number"},
        {{"--vmi-bands", "0.1:0.004:1:-1.5"}, "give a negative angular distribution"},
        {{"--vmi-bands", "0.1:0.004:1:2.5"}, "give a negative angular distribution"},
        {{"--vmi-bands", "0.6:0.004:1:0"}, "A velocity-map band's radius must lie between"},
        {{"--vmi-bands", "0.1:0.004:0:0"}, "needs a weight above 0"},
        {{"--vmi-centre", "0.3:0"}, "centre x must lie between -0.25 and 0.25"},
        {{"--vmi-centre", "0.1"}, "--vmi-centre: '0.1' is not X:Y"},
        {{"--vmi-blur", "-1"}, "blur must lie between 0 and 0.5"},
    };
    for (const auto& fault : faults) {
        std::vector<std::string> args = {"-o", "v.vqd"};
        args.insert(args.end(), fault.Args.begin(), fault.Args.end());
        const std::string message = ErrorOf([&] { ParseVqdSimArguments(args); });
        EXPECT_NE(message.find(fault.Message), std::string::npos) << message;
    }
}

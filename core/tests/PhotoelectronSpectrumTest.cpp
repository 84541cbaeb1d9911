// The photoelectron spectrum of an inversion: radius and energy, the field presets, counts per
// eV and the anisotropy per bin.

#include "core/UError.h"
#include "core/UPhotoelectronSpectrum.h"
#include "core/tests/ForwardProjection.h"
#include "core/tests/TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

TEST(PhotoelectronSpectrum, RangesFromNumbersAndFieldPresets) {
    const struct {
        const char* Text;
        bool Read;
        double Range;
    } cases[] = {
        {"1.27", true, 1.27},    {"120 V/cm", true, 1.27}, {"120V/cm", true, 1.27},
        {"80 v/CM", true, 0.85}, {"40 V/cm", true, 0.38},  {"20V/cm", true, 0.19},
        {"2.5E1", true, 25},     {"0", false, 0},          {"-1", false, 0},
        {"33 V/cm", false, 0},   {"", false, 0},           {"V/cm", false, 0},
    };
    for (const auto& c : cases) {
        double range = -7;
        EXPECT_EQ(ReadEnergyRange(c.Text, range), c.Read) << c.Text;
        EXPECT_DOUBLE_EQ(range, c.Read ? c.Range : -7) << c.Text;
    }
    ASSERT_EQ(FieldPresets().size(), 4u);
    EXPECT_STREQ(FieldPresets()[0].Caption, "120 V/cm");
}

// The read-out's conversion: the range at 0.4 from the centre, growing with the square.
TEST(PhotoelectronSpectrum, EnergyGrowsWithTheSquareOfTheRadius) {
    EXPECT_DOUBLE_EQ(EnergyOfRadius(0.4, 1.27), 1.27);
    EXPECT_DOUBLE_EQ(EnergyOfRadius(0.2, 1.27), 1.27 / 4);
    EXPECT_DOUBLE_EQ(EnergyOfRadius(0, 1.27), 0);
    for (double r : {0.01, 0.137, 0.45})
        EXPECT_NEAR(RadiusOfEnergy(EnergyOfRadius(r, 0.85), 0.85), r, 1e-15);
}

// A shell of known counts and anisotropy: its counts per eV sum over the bins (times their
// widths) to its counts, all of them in the bins its radii fall in, each of those with the
// shell's beta; the table has one line per bin.
TEST(PhotoelectronSpectrum, BinsHoldTheShellsCountsAndAnisotropy) {
    constexpr int Side = 128;
    const double middle = (Side - 1) / 2.0;
    const std::vector<TTestShell> shells{{40, 2, 3e5, {0, 1.5}}};
    const TImageData image =
        ForwardProjection(ShellDensity(shells), Side, {middle, middle}, 0, 62, 2);
    TInversionSettings settings;
    settings.Centre = TDoublePoint{middle, middle};
    const TAbelInversion inversion = InvertImage(image, Side, settings);
    const double range = 1.27;
    const std::vector<TSpectrumBin> bins = EnergySpectrum(inversion, range, 30);
    ASSERT_EQ(bins.size(), 30u);
    double counts = 0;
    for (const TSpectrumBin& bin : bins) {
        EXPECT_NEAR(bin.Density.Value * (bin.To - bin.From), bin.Counts.Value,
                    1e-9 * std::abs(bin.Counts.Value) + 1e-9);
        counts += bin.Counts.Value;
        // Shell radii 32 ... 48 pixels, in image units.
        if (bin.RadiusFrom * 127 > 32 && bin.RadiusTo * 127 < 48) {
            EXPECT_NEAR(bin.Beta[1].Value, 1.5, 5e-3) << bin.From;
        }
    }
    EXPECT_NEAR(counts / 3e5, 1, 2e-3);
    EXPECT_NEAR(bins.back().To, EnergyOfRadius(inversion.MaxRadius() / 127, range), 1e-12);
    EXPECT_DOUBLE_EQ(bins[1].From, bins[0].To);
    const std::string table = SpectrumTable(inversion, bins);
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 31);
    EXPECT_EQ(table.substr(0, table.find("\r\n")),
              "E (eV)\tfrom (eV)\tto (eV)\tr from\tr to\tcounts\tsigma\tcounts/eV\tsigma\tbeta2\t"
              "sigma beta2");
    // Without an energy scale, bins of radius: the same counts, densities per image unit.
    const std::vector<TSpectrumBin> radial = RadialSpectrum(inversion, 20);
    double radialCounts = 0;
    for (const TSpectrumBin& bin : radial) {
        EXPECT_DOUBLE_EQ(bin.From, bin.RadiusFrom);
        EXPECT_NEAR(bin.Density.Value * (bin.To - bin.From), bin.Counts.Value,
                    1e-9 * std::abs(bin.Counts.Value) + 1e-9);
        radialCounts += bin.Counts.Value;
    }
    EXPECT_NEAR(radialCounts, counts, 1e-6 * counts);
    EXPECT_NEAR(radial.back().To, inversion.MaxRadius() / 127, 1e-12);
    EXPECT_EQ(ErrorOf([&] { EnergySpectrum(inversion, 0, 10); }),
              "The energy range must be a number of eV above 0");
    EXPECT_EQ(ErrorOf([&] { EnergySpectrum(inversion, 1, 0); }), "A spectrum has 1 to 100000 bins");
}

// The image window's inversion without the window: its choices, the inversion of the image
// about the region's centre or the one found, the inverted picture, the spectrum's series and
// the persisted choices.

#include "backend/UIniFile.h"
#include "core/tests/ForwardProjection.h"
#include "core/tests/TestSupport.h"
#include "script/tests/FakeScriptHost.h"
#include "ui/analysis/UImageViewInversion.h"

#include <gtest/gtest.h>

namespace {

constexpr int Side = 128;
constexpr double Middle = (Side - 1) / 2.0;

// A shell of beta 2 (all along the axis) 30 pixels out, about (Middle + 0.6, Middle - 0.4).
TImageData ShellImage() {
    return ForwardProjection(ShellDensity({{30, 2, 2e5, {0, 2}}}), Side,
                             {Middle + 0.6, Middle - 0.4}, 0, 62, 2);
}

} // namespace

TEST(ImageViewInversion, ChoicesAreCheckedAndKept) {
    TImageViewInversion inversion(Side);
    EXPECT_EQ(TImageViewInversion::OrdersCaptions(),
              (std::vector<std::string>{"0, 2", "0, 2, 4", "0, 1, 2", "0 ... 4"}));
    EXPECT_EQ(TImageViewInversion::OrdersOf(3), (std::vector<int>{0, 1, 2, 3, 4}));
    inversion.SetBlurText("0.004");
    EXPECT_TRUE(inversion.BlurAccepted());
    inversion.SetBlurText("-1");
    EXPECT_FALSE(inversion.BlurAccepted());
    inversion.SetBlurText("wide");
    EXPECT_FALSE(inversion.BlurAccepted());
    EXPECT_DOUBLE_EQ(inversion.Blur(), 0.004); // the last accepted
    inversion.SetBinsText("0");
    EXPECT_FALSE(inversion.BinsAccepted());
    inversion.SetBinsText("25");
    EXPECT_EQ(inversion.Bins(), 25);

    TTempDir dir;
    TMemIniFile ini(dir / "Vesquin.ini");
    inversion.SetOrdersChoice(1);
    inversion.SetAutoCentre(false);
    inversion.WriteSettings(ini, 2);
    TImageViewInversion again(Side);
    again.ReadSettings(ini, 2);
    EXPECT_EQ(again.OrdersChoice(), 1);
    EXPECT_DOUBLE_EQ(again.Blur(), 0.004);
    EXPECT_FALSE(again.AutoCentre());
    EXPECT_EQ(again.Bins(), 25);
    TImageViewInversion other(Side);
    other.ReadSettings(ini, 1); // window 1 has none of its own
    EXPECT_EQ(other.OrdersChoice(), 0);
    EXPECT_TRUE(other.AutoCentre());
    EXPECT_EQ(other.Bins(), 100);
}

// The region's centre (image units) is the inversion's centre when the centre is not found;
// found, it is the image's own.
TEST(ImageViewInversion, InvertsAboutTheRegionsCentreOrTheOneFound) {
    const TImageData image = ShellImage();
    TImageViewInversion inversion(Side);
    EXPECT_FALSE(inversion.Inverted());
    EXPECT_EQ(inversion.SummaryText(), "Not inverted.");
    inversion.SetAutoCentre(false);
    inversion.Invert(image, {0.6 / 127, -0.4 / 127});
    EXPECT_NEAR(inversion.Inversion().Centre().X, Middle + 0.6, 1e-9);
    EXPECT_NEAR(inversion.Inversion().Centre().Y, Middle - 0.4, 1e-9);
    EXPECT_EQ(inversion.SummaryText(), "Centre (0.00472;-0.00315), orders 0, 2, 200000 counts");
    inversion.SetAutoCentre(true);
    inversion.Invert(image, {0.3, 0.3});
    EXPECT_NEAR(inversion.Inversion().Centre().X, Middle + 0.6, 0.01);
    EXPECT_NEAR(inversion.Inversion().Centre().Y, Middle - 0.4, 0.01);
    EXPECT_NE(inversion.SummaryText().find("(found)"), std::string::npos);
    // An inversion that fails keeps the one shown.
    inversion.SetAutoCentre(false);
    EXPECT_THROW(inversion.Invert(image, {0.7, 0}), EVesquinError);
    EXPECT_TRUE(inversion.Inverted());
}

// The picture shows the slice like the raw picture: row 0 at the bottom; the shell bright on
// the axis above and below the centre (beta 2), dark across it; black after Clear.
TEST(ImageViewInversion, PictureShowsTheSliceTheWayTheImageIsShown) {
    TImageViewInversion inversion(Side);
    EXPECT_EQ(inversion.Picture().front(), BWColourScale()[0]);
    inversion.SetAutoCentre(false);
    inversion.Invert(ShellImage(), {0.6 / 127, -0.4 / 127});
    const auto at = [&](int Column, int Row) { // image coordinates
        return GreenOf(inversion.Picture()[static_cast<size_t>(Side - 1 - Row) * Side + Column]);
    };
    const int column = 64, above = 63 + 30, below = 63 - 30, right = 64 + 30;
    EXPECT_GT(at(column, above), 150);
    EXPECT_GT(at(column, below), 150);
    EXPECT_LT(at(right, 63), 40);
    inversion.Recolour(false, 0, 100);
    const bool coloured = std::any_of(inversion.Picture().begin(), inversion.Picture().end(),
                                      [](TRGB32 C) { return RedOf(C) != BlueOf(C); });
    EXPECT_TRUE(coloured);
    inversion.Clear();
    EXPECT_FALSE(inversion.Inverted());
    EXPECT_EQ(inversion.Picture()[static_cast<size_t>(Side - 1 - above) * Side + column],
              ColourScale()[0]);
}

// The spectrum goes to the TOF window in 2D-plot mode: counts per eV at the bins' centres with
// their errors, then beta_2 per bin, unticked (numbers near 1 beside counts in the millions);
// per radius without a range.
TEST(ImageViewInversion, SpectrumAndAnisotropyBecomeSeriesWithErrors) {
    TFakeScriptHost host;
    TImageViewInversion inversion(Side);
    EXPECT_TRUE(inversion.PlotSpectrum(1.27).empty()); // nothing inverted yet
    inversion.SetAutoCentre(false);
    inversion.SetBinsText("20");
    inversion.Invert(ShellImage(), {0.6 / 127, -0.4 / 127});
    EXPECT_EQ(inversion.PlotSpectrum(1.27), (std::vector<int>{2, 3}));
    EXPECT_EQ(host.Calls,
              (std::vector<std::string>{"GetNewSeries Spectrum (counts/eV)", "TOFMode off",
                                        "GetNewSeries beta2 per eV", "Series 3 hidden"}));
    ASSERT_EQ(host.Series[2].size(), 20u);
    ASSERT_EQ(host.SeriesErrors[2].size(), 20u);
    // The shell's energy, 1.27 x (30 / 127 / 0.4)^2 eV, lies in the bin with most counts.
    const auto peak =
        std::max_element(host.Series[2].begin(), host.Series[2].end(),
                         [](const auto& A, const auto& B) { return A.second < B.second; });
    const double energy = 1.27 * std::pow(30.0 / 127 / 0.4, 2);
    const double width = host.Series[2][1].first - host.Series[2][0].first;
    EXPECT_NEAR(peak->first, energy, width);
    for (size_t i = 0; i < host.Series[3].size(); ++i)
        if (std::abs(host.Series[3][i].first - energy) < width / 2)
            EXPECT_NEAR(host.Series[3][i].second, 2, 4 * host.SeriesErrors[3][i] + 0.01);
    inversion.PlotSpectrum(0);
    EXPECT_EQ(host.Calls[4], "GetNewSeries Spectrum (counts/radius)");
    const double top = inversion.Inversion().MaxRadius() / 127;
    EXPECT_NEAR(host.Series[4].back().first, top * (1 - 0.5 / 20), 1e-12);
}

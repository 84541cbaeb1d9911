// The TOF window's model: series and modes, the mass scale, integration, picks, the peak
// analysis on the chart's series, the saved table and the contract with the window's drawing.

#include "backend/UIniFile.h"
#include "core/UError.h"
#include "core/UNumberText.h"
#include "core/UServices.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"
#include "ui/analysis/UTOFChart.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// The noise-free peak y = F(x; 1000, 0.05, 15) * 0.01 + 5 on 14.00 ... 16.00 in a script series.
int AddPeakSeries(TTOFChart& Chart) {
    const int index = Chart.GetNewSeries("peak");
    const std::array<double, 3> truth{1000, 0.05, 15};
    for (int i = 0; i <= 200; ++i) {
        // Dividing whole numbers gives the double closest to each decimal, so x at i = 80 equals
        // the limit 14.8 exactly and the inclusive window 14.8 to 15.2 holds 41 points. Adding up
        // steps of 0.01 could miss a limit by rounding.
        const double x = (1400 + i) / 100.0;
        // The factor 0.01 is the point spacing, so the values above the background of 5 add up to
        // about the area of 1000.
        Chart.AddXY(index, x, Gaussian(x, truth) * 0.01 + 5);
    }
    return index;
}

void SetPeakFields(TTOFChart& Chart, const std::string& FWHM, const std::string& FitMin = "14.8",
                   const std::string& FitMax = "15.2") {
    // The background window ends 0.8 before the peak at 15, which is 16 times its width of 0.05,
    // so it sees the constant 5 alone.
    Chart.SetField(TTOFField::FitBckgMin, "14.0");
    Chart.SetField(TTOFField::FitBckgMax, "14.2");
    Chart.SetField(TTOFField::FitMin, FitMin);
    Chart.SetField(TTOFField::FitMax, FitMax);
    Chart.SetField(TTOFField::FitFWHM, FWHM);
}

// The fit range of the peak in a script series of points 0.01 apart, its edges between two
// points.
void SetPeakFieldsForTest(TTOFChart& Chart) {
    SetPeakFields(Chart, "0.1", "14.795", "15.205");
}

// The value of a read-out "value ± sigma".
std::string ValueOf(const std::string& Text) {
    return Text.substr(0, Text.find(" ± "));
}

// A peak of area 1000 and sigma 0.05 us at 15 us over 5 counts a bin, in bins of 0.01 us from
// 14 us: each bin's integral of the Gaussian, or the Gaussian at its centre times its width.
TTOF BinnedPeak(bool Integrated) {
    const double sigma = 0.05, centre = 15, width = 0.01;
    const auto below = [&](double X) { return 0.5 * std::erfc(-(X - centre) / (sigma * M_SQRT2)); };
    TTOF counts;
    for (int i = 0; i < 200; ++i) {
        const double lower = 14 + i * width;
        counts.push_back(5 + (Integrated ? 1000 * (below(lower + width) - below(lower))
                                         : Gaussian(lower + width / 2,
                                                    std::array<double, 3>{1000, sigma, centre}) *
                                               width));
    }
    return counts;
}

// Reads the x values as currently displayed: times of flight, or masses while the mass scale is
// on.
std::vector<double> ShownX(const TChartSeries& Series) {
    std::vector<double> x;
    for (const TChartPoint& p : Series.Points()) x.push_back(p.X);
    return x;
}

// Dialogs and the message list of the program, as the chart reaches them.
class TOFChartTest : public ::testing::Test {
protected:
    // The message list's entries without their time, marked when they blink.
    std::vector<std::string> Listed() const {
        std::vector<std::string> listed;
        for (const auto& [text, blink] : Messages.Messages)
            listed.push_back(text.substr(0, text.find(',')) + (blink ? " (blinking)" : ""));
        return listed;
    }

    // Bins at 0, 7, 14, 21 and 28 us.
    void PlotFiveBins() { Chart.PlotISeries({1, 2, 3, 4, 5}, 0, 7); }

    // Dialogs and Messages are declared before Chart, so both fakes are in place when the chart is
    // built and outlive it.
    TScopedDialogs Dialogs;
    TScopedMessageList Messages;
    TTOFChart Chart;
};

// ---------------------------------------------------------------------------------------------
// Mass scale

TEST_F(TOFChartTest, MassScaleConvertsWithTheOnePointCalibration) {
    PlotFiveBins();
    // The mass grows with the square of the time: 40 * (t / 14)^2, so 21 us gives 40 * 2.25 = 90.
    Chart.SetTOFConvert(true);
    // 14 us is mass 40: 7 us is 10 and 28 us is 160.
    EXPECT_EQ(ShownX(Chart.TOFSeries()), (std::vector<double>{0, 10, 40, 90, 160}));
    Chart.SetCopyTOF(true);
    // The inverse is 14 * sqrt(m / 40): mass 10 gives 14 * 0.5 = 7 us.
    EXPECT_DOUBLE_EQ(Chart.ToCopiedX(10), 7);
    EXPECT_DOUBLE_EQ(Chart.ToCopiedX(160), 28);
    Chart.SetTOFConvert(false);
    EXPECT_EQ(ShownX(Chart.TOFSeries()), (std::vector<double>{0, 7, 14, 21, 28}));
    EXPECT_EQ(Chart.ToCopiedX(10), 10); // only while masses are shown
}

TEST_F(TOFChartTest, TimesSurviveACalibrationChangeAndNegativeTimes) {
    Chart.PlotISeries({1, 2, 3}, -7, 7); // -7, 0 and 7 us
    Chart.SetTOFConvert(true);
    // Squaring loses the sign, so -7 and 7 us both show as mass 10. The times cannot be recovered
    // from the masses, and the chart has to keep them to show -7 again below.
    EXPECT_EQ(ShownX(Chart.TOFSeries()), (std::vector<double>{10, 0, 10}));
    // A new calibration applies to what is shown at once: 28 us is now mass 40.
    Chart.SetField(TTOFField::TOFcal, "28");
    // With 28 us as the reference, 7 us is a quarter of it: 40 / 16 = 2.5.
    EXPECT_EQ(ShownX(Chart.TOFSeries()), (std::vector<double>{2.5, 0, 2.5}));
    Chart.SetTOFConvert(false);
    EXPECT_EQ(ShownX(Chart.TOFSeries()), (std::vector<double>{-7, 0, 7}));
    // A histogram plotted while masses are shown is shown in masses.
    Chart.SetTOFConvert(true);
    Chart.PlotISeries({1}, 56, 1);
    // The calibration is still 28 us, so 56 us is twice the reference and gives 4 * 40 = 160.
    EXPECT_EQ(ShownX(Chart.TOFSeries()), (std::vector<double>{160}));
}

TEST_F(TOFChartTest, OnlyPositiveNumbersCalibrate) {
    // Zero, negative, non-numeric and empty texts all leave the last valid calibration in force,
    // here the initial 14 us and mass 40.
    for (const char* text : {"0", "-14", "abc", ""}) {
        Chart.SetField(TTOFField::TOFcal, text);
        Chart.SetField(TTOFField::Masscal, text);
        EXPECT_EQ(Chart.Field(TTOFField::TOFcal), text); // the field keeps what was typed
        EXPECT_EQ(Chart.CalibrationTOF(), 14) << text;
        EXPECT_EQ(Chart.CalibrationMass(), 40) << text;
    }
    Chart.SetField(TTOFField::Masscal, "4.5E1");
    EXPECT_EQ(Chart.CalibrationMass(), 45);
}

TEST_F(TOFChartTest, FieldsComeFromTheSettingsSectionWithDefaultsForTheCalibration) {
    TTempDir dir;
    {
        TMemIniFile ini(dir / "Vesquin.ini");
        ini.WriteString("WTOF", "TOFcal", "-3");
        ini.WriteString("WTOF", "Masscal", "160");
        ini.WriteString("WTOF", "IntMin", "1");
        ini.WriteString("WTOF", "IntMax", "3");
        ini.UpdateFile();
    }
    TMemIniFile ini(dir / "Vesquin.ini");
    Chart.ReadFields(ini);
    EXPECT_EQ(Chart.CalibrationTOF(), 14); // not a positive number
    EXPECT_EQ(Chart.CalibrationMass(), 160);
    EXPECT_EQ(Chart.Field(TTOFField::FitFWHM), "");
    Chart.PlotISeries({1, 2, 4, 8}, 0, 1);
    EXPECT_EQ(Chart.Readout(TTOFReadout::Integral), "14 ± 3.7");

    Chart.SetField(TTOFField::FitFWHM, "0.05");
    Chart.WriteFields(ini);
    EXPECT_EQ(ini.ReadString("WTOF", "FitFWHM", "?"), "0.05");
    EXPECT_EQ(ini.ReadString("WTOF", "TOFcal", "?"), "-3");
    EXPECT_EQ(ini.ReadString("WTOF", "FitBckgMax", "?"), "");
}

// ---------------------------------------------------------------------------------------------
// Integration, pasting, picks and read-outs

TEST_F(TOFChartTest, IntegrationIncludesPointsOnTheLimitsInTheUnitShown) {
    PlotFiveBins();
    Chart.SetField(TTOFField::IntMin, "7");
    Chart.SetField(TTOFField::IntMax, "21");
    // Counts: the Poisson error of the sum is its square root.
    EXPECT_EQ(Chart.Readout(TTOFReadout::Integral), "9 ± 3.0");
    Chart.SetTOFConvert(true); // the limits now read as masses: 10 ... 90 holds 7 to 21 us
    Chart.SetField(TTOFField::IntMin, "10");
    Chart.SetField(TTOFField::IntMax, "40");
    EXPECT_EQ(Chart.Readout(TTOFReadout::Integral), "5 ± 2.2");
    Chart.SetField(TTOFField::IntMax, "forty");
    EXPECT_EQ(Chart.Readout(TTOFReadout::Integral), "");
}

TEST_F(TOFChartTest, AnIntegralOfValuesThatAreNoCountsHasNoPoissonError) {
    // A spectrum a script scaled, and one with a value below zero.
    for (const TTOF& values : {TTOF{1, 2.5, 3.5}, TTOF{5, -1, 3}}) {
        Chart.PlotISeries(values, 0, 1);
        Chart.SetField(TTOFField::IntMin, "0");
        Chart.SetField(TTOFField::IntMax, "2");
        EXPECT_EQ(Chart.Readout(TTOFReadout::Integral), "7") << values[1];
    }
    Chart.PlotISeries({10000, 0, 44}, 0, 1);
    EXPECT_EQ(Chart.Readout(TTOFReadout::Integral), "10044 ± 100");
}

TEST_F(TOFChartTest, PastingAPairIntoEitherLimitFillsBoth) {
    Chart.PlotISeries({1, 10, 100, 1000}, 1, 0.5); // 1, 1.5, 2, 2.5
    for (TTOFField field : {TTOFField::IntMin, TTOFField::IntMax}) {
        Chart.SetField(TTOFField::IntMin, "");
        Chart.SetField(TTOFField::IntMax, "");
        Chart.SetField(field, "1.5, 2.5");
        EXPECT_EQ(Chart.Field(TTOFField::IntMin), "1.5");
        EXPECT_EQ(Chart.Field(TTOFField::IntMax), "2.5");
        EXPECT_EQ(Chart.Readout(TTOFReadout::Integral), "1110 ± 33");
    }
    // Three items are no pair: the text stays in its field.
    Chart.SetField(TTOFField::IntMax, "1,2,3");
    EXPECT_EQ(Chart.Field(TTOFField::IntMin), "1.5");
    EXPECT_EQ(Chart.Field(TTOFField::IntMax), "1,2,3");
    EXPECT_EQ(Chart.Readout(TTOFReadout::Integral), "");
}

TEST_F(TOFChartTest, PicksGoToTheClipboardAsAPairReadyToPaste) {
    // Until the right side is picked, its place in the pair holds -1. Values are rounded to three
    // decimals.
    EXPECT_EQ(Chart.PickLeft(12.34567), "12.346, -1.000");
    EXPECT_EQ(Chart.PickRight(13.5), "12.346, 13.500");
    // Picked on the mass scale with "CopyTOF": the times of flight.
    Chart.SetTOFConvert(true);
    Chart.SetCopyTOF(true);
    // The left pick stays as stored when the scale changes; only the new pick is converted, mass
    // 160 to 28 us.
    EXPECT_EQ(Chart.PickRight(160), "12.346, 28.000");
    EXPECT_EQ(Chart.PickedMax(), 28);
}

TEST_F(TOFChartTest, CursorAndManualZoomTexts) {
    EXPECT_EQ(TTOFChart::CursorText(12.345678, 99.6), "(12.3457,100)");
    // The x range comes first, then y, each as minimum and maximum. The four texts below follow
    // the same order.
    const TAxisRanges ranges{{0.26, 28}, {-1, 1234.56}};
    const std::array<std::string, 4> texts = ManualZoomTexts(ranges);
    EXPECT_EQ(texts, (std::array<std::string, 4>{"0.3", "28.0", "-1.0", "1234.6"}));
    EXPECT_EQ(ReadManualZoom({"0.5", "28", "-1", "1E3"}), (TAxisRanges{{0.5, 28}, {-1, 1000}}));
    // An empty text is an error and is not read as zero.
    EXPECT_THROW(ReadManualZoom({"0.5", "28", "", "1E3"}), EVesquinError);
}

// ---------------------------------------------------------------------------------------------
// Modes and series

TEST_F(TOFChartTest, ModeSwitches) {
    PlotFiveBins();
    const uint64_t revision = Chart.Revision();
    Chart.SetTOFMode(true);
    // The chart starts in TOF mode, so switching it on again changes nothing and must not advance
    // the revision.
    EXPECT_EQ(Chart.Revision(), revision);
    EXPECT_EQ(Chart.GroupCaption(), "TOF distribution");

    // NEWSERIES: a new series, then 2D-plot mode, which hides TOF and fit.
    EXPECT_EQ(Chart.GetNewSeries("scan"), 2);
    Chart.SetTOFMode(false);
    EXPECT_EQ(Chart.GetNewSeries(""), 3);
    EXPECT_EQ(Chart.GroupCaption(), "2D plot");
    EXPECT_FALSE(Chart.TOFSeries().Checked());
    EXPECT_FALSE(Chart.FitSeries().Checked());
    EXPECT_TRUE(Chart.Series(2).Checked());
    EXPECT_EQ(Chart.Series(2).ListText(), "(3) scan");
    EXPECT_EQ(Chart.Series(3).ListText(), "(4) ");

    // Back to TOF mode: the script's series are gone, TOF and fit shown with their points.
    Chart.SetTOFMode(true);
    EXPECT_EQ(Chart.SeriesCount(), 2);
    EXPECT_TRUE(Chart.TOFSeries().Checked());
    EXPECT_TRUE(Chart.FitSeries().Checked());
    EXPECT_EQ(Chart.TOFSeries().Count(), 5u);
    // With the script's series removed, numbering starts again at index 2.
    EXPECT_EQ(Chart.Series(Chart.GetNewSeries("again")).ListText(), "(3) again");
}

TEST_F(TOFChartTest, ResetGivesTheTOFSeriesYRange) {
    // Without TOF points there is no y range to return.
    EXPECT_EQ(Chart.Reset(), std::nullopt);
    Chart.PlotISeries({4, -2, 9}, 0, 1);
    Chart.GetNewSeries("x");
    Chart.SetTOFMode(false);
    // The smallest and largest y of the TOF series. Reset also leaves 2D-plot mode and drops the
    // script's series, as the next two checks show.
    EXPECT_EQ(Chart.Reset(), (TValueRange{-2, 9}));
    EXPECT_TRUE(Chart.TOFMode());
    EXPECT_EQ(Chart.SeriesCount(), 2);
}

TEST_F(TOFChartTest, PointsThatCannotBeDrawnKeepOutOfTheBounds) {
    const int index = Chart.GetNewSeries("ratios");
    const double inf = std::numeric_limits<double>::infinity();
    Chart.AddXY(index, 1, inf);
    Chart.AddXY(index, std::nan(""), 2);
    EXPECT_EQ(Chart.Series(index).Bounds(), std::nullopt);
    Chart.AddXY(index, 2, 3);
    Chart.AddXY(index, 4, -inf);
    EXPECT_EQ(Chart.Series(index).Bounds(), (TAxisRanges{{2, 2}, {3, 3}}));
    EXPECT_EQ(Chart.Series(index).Count(), 4u); // drawn as they are
}

TEST_F(TOFChartTest, WhatTheXAxisStandsFor) {
    EXPECT_EQ(Chart.XScale(), (TXScale{TXUnit::Time}));
    Chart.SetTOFConvert(true);
    Chart.SetField(TTOFField::TOFcal, "7");
    EXPECT_EQ(Chart.XScale(), (TXScale{TXUnit::Mass, 7, 40}));
    // In 2D-plot mode the axis shows the script's values, whatever the mass scale says; a pick
    // there is no mass and goes out as it is.
    Chart.SetCopyTOF(true);
    EXPECT_DOUBLE_EQ(Chart.ToCopiedX(160), 14);
    Chart.GetNewSeries("projection");
    Chart.SetTOFMode(false);
    EXPECT_EQ(Chart.XScale(), (TXScale{TXUnit::Plot}));
    EXPECT_EQ(Chart.ToCopiedX(160), 160);
    EXPECT_TRUE(Chart.TOFConvert()); // kept for the next spectrum
}

TEST_F(TOFChartTest, ANewSpectrumTakesTheFitAndPeakNumbersOfTheOldOneAway) {
    Chart.PlotISeries(BinnedPeak(false), 14, 0.01);
    SetPeakFields(Chart, "0.1");
    Chart.Fit();
    ASSERT_EQ(Chart.FitSeries().Count(), 40u);
    ASSERT_EQ(ValueOf(Chart.Readout(TTOFReadout::FitCenter)), "15.000");
    Chart.SetField(TTOFField::IntMin, "0");
    Chart.SetField(TTOFField::IntMax, "100");

    Chart.PlotISeries({1, 2, 3}, 14, 0.5);
    EXPECT_EQ(Chart.FitSeries().Count(), 0u);
    for (TTOFReadout readout :
         {TTOFReadout::Background, TTOFReadout::DataArea, TTOFReadout::DataCenter,
          TTOFReadout::FitArea, TTOFReadout::FitCenter, TTOFReadout::FitFWHM,
          TTOFReadout::FitChiSquare})
        EXPECT_EQ(Chart.Readout(readout), "") << static_cast<int>(readout);
    EXPECT_EQ(Chart.FitBasis(), "");
    EXPECT_EQ(Chart.Readout(TTOFReadout::Integral), "6 ± 2.4"); // of the new spectrum
    // The axes follow the new spectrum, no longer the old curve's height.
    EXPECT_EQ(Chart.Bounds(), (TAxisRanges{{14, 15}, {1, 3}}));
}

TEST_F(TOFChartTest, AFitOnAScriptSeriesLastsAsLongAsTheSeries) {
    const int peak = AddPeakSeries(Chart);
    Chart.SetTOFMode(false);
    SetPeakFieldsForTest(Chart);
    Chart.Fit();
    ASSERT_EQ(Chart.FitSeries().Count(), 41u);
    Chart.PlotISeries({1, 2, 3}, 14, 0.5); // not what the fit was made on
    EXPECT_EQ(Chart.FitSeries().Count(), 41u);
    EXPECT_EQ(ValueOf(Chart.Readout(TTOFReadout::FitCenter)), "15.000");
    ASSERT_EQ(peak, 2);
    Chart.SetTOFMode(true); // the script's series go, and their fit with them
    EXPECT_EQ(Chart.FitSeries().Count(), 0u);
    EXPECT_EQ(Chart.Readout(TTOFReadout::FitCenter), "");
}

TEST_F(TOFChartTest, AppendedPointsKeepTheGenerationRenewedOnesChangeIt) {
    const int index = Chart.GetNewSeries("live");
    // The generation tells points added at the end apart from points replaced: while it stays the
    // same, the earlier points of the series still stand.
    const uint64_t generation = Chart.Series(index).Generation();
    Chart.AddXY(index, 1, 2);
    Chart.AddXY(index, 3, -4);
    EXPECT_EQ(Chart.Series(index).Generation(), generation);
    EXPECT_EQ(Chart.Series(index).Points(), (std::vector<TChartPoint>{{1, 2}, {3, -4}}));
    EXPECT_EQ(Chart.Series(index).Bounds(), (TAxisRanges{{1, 3}, {-4, 2}}));

    // A series made where a removed one stood is never mistaken for it.
    Chart.SetTOFMode(false);
    Chart.SetTOFMode(true);
    EXPECT_EQ(Chart.GetNewSeries("next"), index);
    // The index is reused, so an index alone cannot identify a series; the generation differs.
    EXPECT_NE(Chart.Series(index).Generation(), generation);

    const uint64_t tof = Chart.TOFSeries().Generation();
    PlotFiveBins();
    EXPECT_NE(Chart.TOFSeries().Generation(), tof);
    const uint64_t plotted = Chart.TOFSeries().Generation();
    // A change of scale rewrites the x values of existing points, so it counts as a renewal.
    Chart.SetTOFConvert(true);
    EXPECT_NE(Chart.TOFSeries().Generation(), plotted);
    EXPECT_THROW(Chart.AddXY(7, 0, 0), EVesquinError);
}

TEST_F(TOFChartTest, TOFOnTheGoBuffer) {
    uint32_t* buffer = Chart.TOFOnTheGo(50, 8);
    // Stops here on null, because the next line writes through the pointer.
    ASSERT_NE(buffer, nullptr);
    // 50 divided by 8 gives six whole counters, so 5 is the highest valid index.
    buffer[5] = 1; // six counters
    // A divisor of zero yields no buffer.
    EXPECT_EQ(Chart.TOFOnTheGo(50, 0), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Peak analysis on the chart

TEST_F(TOFChartTest, FitsTheFirstCheckedSeriesOtherThanTheFit) {
    Chart.PlotISeries({1, 2, 3}, 0, 1); // hidden in 2D-plot mode
    AddPeakSeries(Chart);
    Chart.SetTOFMode(false);
    SetPeakFields(Chart, "0.1");
    Chart.Fit();
    EXPECT_EQ(Chart.Readout(TTOFReadout::Background), "5.00");
    EXPECT_EQ(Chart.Readout(TTOFReadout::DataArea), "999.96");
    EXPECT_EQ(Chart.Readout(TTOFReadout::DataCenter), "15.000");
    EXPECT_EQ(ValueOf(Chart.Readout(TTOFReadout::FitArea)), "1000.00");
    EXPECT_EQ(ValueOf(Chart.Readout(TTOFReadout::FitCenter)), "15.000");
    EXPECT_EQ(ValueOf(Chart.Readout(TTOFReadout::FitFWHM)), "0.1177");
    EXPECT_EQ(Chart.FitSeries().Count(), 41u);
    EXPECT_DOUBLE_EQ(Chart.FitSeries().Points().front().X, 14.8);
    EXPECT_TRUE(Dialogs.Shown.empty());
    EXPECT_TRUE(Listed().empty());
}

TEST_F(TOFChartTest, AFailedFitIsListedSilentlyAndLeavesNoCurve) {
    AddPeakSeries(Chart);
    Chart.SetTOFMode(false);
    SetPeakFields(Chart, "0.1");
    Chart.ObtainFirstGuess();
    EXPECT_EQ(Chart.FitSeries().Count(), 41u);
    EXPECT_EQ(Chart.Readout(TTOFReadout::FitArea), ""); // a guess leaves the fit fields
    SetPeakFields(Chart, "0.1", "15.0", "15.01");       // two points for three parameters
    Chart.Fit();
    EXPECT_EQ(Chart.Readout(TTOFReadout::FitArea), "n/a");
    EXPECT_EQ(Chart.Readout(TTOFReadout::FitCenter), "n/a");
    EXPECT_EQ(Chart.Readout(TTOFReadout::FitFWHM), "n/a");
    EXPECT_EQ(Chart.FitSeries().Count(), 0u);
    EXPECT_TRUE(Dialogs.Shown.empty());
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Error in fit. - Ok (blinking)"}));
}

TEST_F(TOFChartTest, NothingToFitTo) {
    // The chart is in TOF mode with no script series, so unchecking TOF leaves just the fit
    // series, which is never fitted to itself.
    Chart.SetChecked(TTOFChart::TOFSeriesIndex, false);
    SetPeakFields(Chart, "0.1");
    Chart.Fit();
    // Unlike a failed fit, this opens a dialog, and its entry in the list does not blink.
    EXPECT_EQ(Dialogs.Shown, (std::vector<std::string>{"Nothing to fit to."}));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Nothing to fit to. - Ok"}));
}

TEST_F(TOFChartTest, AFieldThatIsNoNumberStopsTheAnalysisBeforeAnythingChanges) {
    AddPeakSeries(Chart);
    Chart.SetTOFMode(false);
    SetPeakFields(Chart, "0.1");
    Chart.ObtainFirstGuess();
    Chart.SetField(TTOFField::FitBckgMax, "14,2");
    EXPECT_EQ(ErrorOf([&] { Chart.Fit(); }), "'14,2' is not a valid floating point value");
    // The curve and the empty read-out of the guess remain, so the fields must be read before the
    // old fit is cleared.
    EXPECT_EQ(Chart.FitSeries().Count(), 41u);
    EXPECT_EQ(Chart.Readout(TTOFReadout::FitArea), "");
}

TEST_F(TOFChartTest, AHistogramIsAnalysedAtItsBinCentres) {
    // Binning widens a peak: the variance of a bin's width, w^2 / 12, adds to sigma^2.
    const double binnedFWHM = FWHMPerSigma * std::sqrt(0.05 * 0.05 + 0.01 * 0.01 / 12);
    const struct {
        bool Integrated;
        std::string FWHM;
    } cases[] = {{false, "0.1177"}, {true, FloatToStrFixed(binnedFWHM, 7, 4)}};
    for (const auto& c : cases) {
        Chart.PlotISeries(BinnedPeak(c.Integrated), 14, 0.01);
        SetPeakFields(Chart, "0.1");
        Chart.Fit();
        const auto value = [&](TTOFReadout Readout) {
            const std::string& text = Chart.Readout(Readout);
            return text.substr(0, text.find(' '));
        };
        EXPECT_EQ(value(TTOFReadout::DataCenter), "15.000") << c.Integrated;
        EXPECT_EQ(value(TTOFReadout::FitCenter), "15.000") << c.Integrated;
        EXPECT_EQ(value(TTOFReadout::FitFWHM), c.FWHM) << c.Integrated;
        // The chart keeps each bin at its lower edge, and draws the curve over the bins.
        EXPECT_DOUBLE_EQ(Chart.TOFSeries().Points()[80].X, 14.8);
        EXPECT_DOUBLE_EQ(Chart.FitSeries().Points().front().X, 14.8);
    }
}

TEST_F(TOFChartTest, TheFitCurveFollowsTheMassScaleWithTheHistogram) {
    // The peak as a histogram: bin i from 14 + i * 0.01 us.
    Chart.PlotISeries(BinnedPeak(false), 14, 0.01);
    SetPeakFields(Chart, "0.1");
    Chart.Fit();
    ASSERT_EQ(Chart.FitSeries().Count(), 40u);
    Chart.SetTOFConvert(true);
    // Each curve point stays over its histogram point, whichever scale and calibration.
    for (const char* calibration : {"14", "7"}) {
        Chart.SetField(TTOFField::TOFcal, calibration);
        for (size_t k = 0; k < 40; ++k)
            EXPECT_EQ(Chart.FitSeries().Points()[k].X, Chart.TOFSeries().Points()[80 + k].X);
    }
    Chart.SetTOFConvert(false);
    EXPECT_EQ(Chart.FitSeries().Points().front().X, Chart.TOFSeries().Points()[80].X);
    Chart.ClearFit();
    EXPECT_EQ(Chart.FitSeries().Count(), 0u);
}

// ---------------------------------------------------------------------------------------------
// The saved table

std::string Lines(std::initializer_list<const char*> Lines) {
    std::string text;
    // Every line ends with CR LF, the last one included.
    for (const char* line : Lines) text += std::string(line) + "\r\n";
    return text;
}

TEST_F(TOFChartTest, TableKeepsEverySeriesInItsOwnColumns) {
    Chart.SetTOFMode(false); // TOF and fit unchecked: not saved
    const int a = Chart.GetNewSeries("A"), b = Chart.GetNewSeries("B");
    for (int i = 0; i < 3; ++i) Chart.AddXY(a, i, 10 * i);
    for (int i = 0; i < 5; ++i) Chart.AddXY(b, 0.5 * i, i);
    // Each series takes two columns, x with four decimals and then y, with its name over the x
    // column. When A runs out after three rows, its two cells stay empty so that B remains in its
    // own columns.
    EXPECT_EQ(Chart.SeriesTable(),
              Lines({"(3) A\t\t(4) B", "0.0000\t0\t0.0000\t0", "1.0000\t10\t0.5000\t1",
                     "2.0000\t20\t1.0000\t2", "\t\t1.5000\t3", "\t\t2.0000\t4"}));
}

TEST_F(TOFChartTest, TableOfALongSeriesBeforeAShortOneAndOfFractions) {
    Chart.SetTOFMode(false);
    const int a = Chart.GetNewSeries("A"), b = Chart.GetNewSeries("B"), c = Chart.GetNewSeries("C");
    for (int i = 0; i < 3; ++i) Chart.AddXY(a, i, i + 0.25);
    // A large value is written in full as 1000000, without an exponent.
    Chart.AddXY(b, 9, 1e6);
    for (int i = 0; i < 2; ++i) Chart.AddXY(c, i, -i);
    // Rows keep their trailing tabs: three series make six columns, so the last row has five tabs
    // though just A has a value there.
    EXPECT_EQ(Chart.SeriesTable(),
              Lines({"(3) A\t\t(4) B\t\t(5) C", "0.0000\t0.25\t9.0000\t1000000\t0.0000\t0",
                     "1.0000\t1.25\t\t\t1.0000\t-1", "2.0000\t2.25\t\t\t\t"}));
    // An unchecked series loses its columns, but C keeps its number (5) because the series itself
    // still exists.
    Chart.SetChecked(b, false);
    TTempDir dir;
    Chart.SaveSeries(dir / "table.txt");
    EXPECT_EQ(ReadWholeFile(dir / "table.txt"),
              Lines({"(3) A\t\t(5) C", "0.0000\t0.25\t0.0000\t0", "1.0000\t1.25\t1.0000\t-1",
                     "2.0000\t2.25\t\t"}));
}

// ---------------------------------------------------------------------------------------------
// Axes

// The ticks a chart lays out for a scale: from the first step of the anchor at or above the
// minimum, one per interval, for as long as adding the interval moves on (at most a thousand).
int TicksOf(const TAxisScale& Scale) {
    const double interval = Scale.TickInterval;
    double value =
        Scale.TickAnchor - std::floor((Scale.TickAnchor - Scale.Range.Min) / interval) * interval;
    int ticks = 0;
    while (value <= Scale.Range.Max && ticks < 1000) {
        const double next = value + interval;
        if (!(next > value)) return 1000;
        value = next;
        ++ticks;
    }
    return ticks;
}

TEST(AxisScale, RoundTicksOverEveryRange) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        TValueRange In, Shown;
        double Interval;
        int Digits;
    } cases[] = {
        {{0, 19.999}, {0, 19.999}, 5, 6},
        {{0, 1.05e7}, {0, 1.05e7}, 2e6, 6},
        {{13.9, 14.1}, {13.9, 14.1}, 0.05, 6},
        {{1, 1}, {0.95, 1.05}, 0.02, 6},     // a single value gets room on both sides
        {{0, 0}, {-1, 1}, 0.5, 6},           //
        {{-2, -2}, {-2.1, -1.9}, 0.05, 6},   //
        {{25.5, 5}, {5, 25.5}, 5, 6},        // typed the wrong way round
        {{std::nan(""), 3}, {0, 1}, 0.2, 6}, //
        {{-inf, inf}, {-1e300, 1e300}, 5e299, 6},
        {{100000.5, 100000.6}, {100000.5, 100000.6}, 0.02, 8},
    };
    for (const auto& c : cases) {
        const TAxisScale scale = AxisScale(c.In);
        SCOPED_TRACE(testing::Message() << c.In.Min << " ... " << c.In.Max);
        EXPECT_DOUBLE_EQ(scale.Range.Min, c.Shown.Min);
        EXPECT_DOUBLE_EQ(scale.Range.Max, c.Shown.Max);
        EXPECT_DOUBLE_EQ(scale.TickInterval, c.Interval);
        EXPECT_EQ(scale.Digits, c.Digits);
        EXPECT_GE(TicksOf(scale), 2);
        EXPECT_LE(TicksOf(scale), 12);
    }
}

TEST(AxisScale, FewerDivisionsForLongLabels) {
    EXPECT_EQ(AxisScale({0, 19.999}, 4).TickInterval, 5);
    EXPECT_EQ(AxisScale({0, 19.999}, 2).TickInterval, 10);
    EXPECT_EQ(AxisScale({0, 19.999}, 1).TickInterval, 20);
    EXPECT_EQ(AxisScale({0, 19.999}, 0).TickInterval, 20);
}

TEST(AxisScale, ValuesTooCloseForTheirSizeGetAWidthTheTicksCanStepThrough) {
    for (const TValueRange& in : {TValueRange{1e17, 1e17 + 32}, TValueRange{-1e17, -1e17},
                                  TValueRange{1e-310, 2e-310}, TValueRange{1e300, 1e300}}) {
        const TAxisScale scale = AxisScale(in);
        SCOPED_TRACE(testing::Message() << in.Min << " ... " << in.Max);
        EXPECT_LE(scale.Range.Min, in.Min);
        EXPECT_GE(scale.Range.Max, in.Max);
        EXPECT_GE(TicksOf(scale), 2);
        EXPECT_LE(TicksOf(scale), 12);
        EXPECT_LE(scale.Digits, 17);
    }
}

TEST(AxisScale, FollowedRangesLeaveRoomAboveAndShowTheZeroLine) {
    EXPECT_EQ(FollowedRanges(std::nullopt), (TAxisRanges{{0, 1}, {0, 1}}));
    EXPECT_EQ(FollowedRanges(TAxisRanges{{1, 3}, {20, 100}}), (TAxisRanges{{1, 3}, {0, 105}}));
    EXPECT_EQ(FollowedRanges(TAxisRanges{{1, 3}, {-20, 0}}), (TAxisRanges{{1, 3}, {-20, 1}}));
}

TEST(AxisScale, ManualXLimitsBetweenTimesAndMasses) {
    const TXScale time{TXUnit::Time}, mass{TXUnit::Mass, 14, 40}, other{TXUnit::Mass, 28, 40};
    const TXScale plot{TXUnit::Plot};
    const struct {
        TValueRange In;
        TXScale From, To;
        std::optional<TValueRange> Out;
    } cases[] = {
        {{7, 28}, time, mass, TValueRange{10, 160}},   {{10, 160}, mass, time, TValueRange{7, 28}},
        {{40, 160}, mass, other, TValueRange{10, 40}}, // 14 ... 28 us
        {{-7, 14}, time, mass, TValueRange{0, 40}},    // no time before zero has a mass
        {{-10, 40}, mass, time, TValueRange{0, 14}},   {{-3, 5}, time, time, TValueRange{-3, 5}},
        {{1, 2}, plot, plot, TValueRange{1, 2}},       {{7, 28}, time, plot, std::nullopt},
        {{0, 399}, plot, mass, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<TValueRange> out = ConvertedXRange(c.In, c.From, c.To);
        SCOPED_TRACE(testing::Message() << c.In.Min << " ... " << c.In.Max);
        ASSERT_EQ(out.has_value(), c.Out.has_value());
        if (!out) continue;
        EXPECT_DOUBLE_EQ(out->Min, c.Out->Min);
        EXPECT_DOUBLE_EQ(out->Max, c.Out->Max);
    }
}

} // namespace

TEST(AxisZoom, WheelAndPanKeepTheValueUnderThePointer) {
    const struct {
        TValueRange Range;
        double About, Factor;
        bool Log;
        TValueRange Zoomed;
    } cases[] = {
        {{0, 20}, 10, 0.5, false, {5, 15}},
        {{0, 20}, 0, 0.5, false, {0, 10}}, // about the left edge: it stays
        {{10, 20}, 12, 2, false, {8, 28}}, // out
        {{1, 1e6}, 1e3, 0.5, true, {31.622776601683793, 31622.776601683792}}, // decades halved
        {{1, 1e6}, 0, 0.5, true, {0.5, 5e5}}, // no logarithm about 0: linearly
    };
    for (const auto& c : cases) {
        const TValueRange zoomed = ZoomedRange(c.Range, c.About, c.Factor, c.Log);
        EXPECT_NEAR(zoomed.Min, c.Zoomed.Min, 1e-9 * std::abs(c.Zoomed.Min) + 1e-12) << c.About;
        EXPECT_NEAR(zoomed.Max, c.Zoomed.Max, 1e-9 * c.Zoomed.Max) << c.About;
    }
    // The value grabbed comes under the pointer: linearly by the difference, logarithmically
    // by the ratio.
    EXPECT_EQ(PannedRange({0, 20}, 5, 7, false), (TValueRange{-2, 18}));
    EXPECT_EQ(PannedRange({10, 1000}, 100, 10, true), (TValueRange{100, 10000}));
}

TEST(AxisZoom, ALogarithmicAxisShowsSingleCountsAndTheHighestPeak) {
    EXPECT_EQ(FollowedLogRange(30, 1.6e6), (TValueRange{0.5, 3.2e6}));
    EXPECT_EQ(FollowedLogRange(0.01, 5), (TValueRange{0.005, 10}));
    EXPECT_EQ(FollowedLogRange(std::nullopt, 0), (TValueRange{0.5, 2}));
    // Zero bins are drawn below the axis.
    EXPECT_LT(LogFloor({0.5, 10}), 0.5);
    EXPECT_GT(LogFloor({0.5, 10}), 0);
}

TEST_F(TOFChartTest, TitlesMarkedRangesAndTheLogChoice) {
    Chart.PlotISeries({0, 0, 5, 0}, 10, 1);
    EXPECT_EQ(Chart.XTitle(), "TOF (µs)");
    EXPECT_EQ(Chart.YTitle(), "Counts");
    EXPECT_EQ(Chart.ScaleTitle(), "");
    EXPECT_EQ(Chart.SmallestPositiveY(), 5);
    Chart.SetTOFConvert(true);
    EXPECT_EQ(Chart.XTitle(), "m/z (u)");
    EXPECT_EQ(Chart.ScaleTitle(), "m/z from One point: 14 µs for mass 40");
    Chart.SetTOFConvert(false);

    EXPECT_TRUE(Chart.MarkedRanges().empty());
    Chart.SetField(TTOFField::IntMin, "13");
    Chart.SetField(TTOFField::IntMax, "11");
    Chart.SetField(TTOFField::FitMin, "12");
    Chart.SetField(TTOFField::FitMax, "x");
    Chart.SetField(TTOFField::FitBckgMin, "1");
    Chart.SetField(TTOFField::FitBckgMax, "2");
    auto marked = Chart.MarkedRanges();
    ASSERT_EQ(marked.size(), 2u);
    EXPECT_EQ(marked[0].Kind, TTOFChart::TMarkedRange::Integration);
    EXPECT_EQ(marked[0].X, (TValueRange{11, 13}));
    EXPECT_EQ(marked[1].Kind, TTOFChart::TMarkedRange::Background);

    const int a = Chart.GetNewSeries("X project");
    Chart.GetNewSeries("Y project");
    Chart.SetTOFMode(false);
    EXPECT_EQ(Chart.XTitle(), "");
    EXPECT_EQ(Chart.YTitle(), "X project, Y project");
    Chart.SetChecked(a, false);
    EXPECT_EQ(Chart.YTitle(), "Y project");
    // No integration outside TOF mode.
    marked = Chart.MarkedRanges();
    ASSERT_EQ(marked.size(), 1u);

    TTempDir dir;
    TMemIniFile ini(dir / "Vesquin.ini");
    Chart.SetLogY(true);
    Chart.WriteFields(ini);
    TTOFChart again;
    again.ReadFields(ini);
    EXPECT_TRUE(again.LogY());
}

// The mass scale fitted to several peaks: the weighted fit of t = t0 + a sqrt(m/q) with its
// covariance, its use by the TOF window's model (peaks taken from fits on the spectrum, masses
// shown through it, the one-point scale until then and on request), and its keys in the
// window's settings section.

#include "backend/UIniFile.h"
#include "core/UError.h"
#include "core/UNumberText.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"
#include "script/UMassCalibration.h"
#include "ui/analysis/UTOFChart.h"
#include "ui/analysis/tests/SimulatedPeak.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// ---------------------------------------------------------------------------------------------
// The fit

TEST(FitMassCalibrationTest, TwoPeaksFixTheLineAndTheirErrorsItsCovariance) {
    // Exactly on t = 0.15 + 2.19 sqrt(m): the line through both, and the covariance of a line
    // through two points written out: with s = sqrt(m), a = (t2 - t1) / (s2 - s1) and
    // t0 = (s2 t1 - s1 t2) / (s2 - s1).
    const double s1 = std::sqrt(18.0), s2 = std::sqrt(40.0), e1 = 0.002, e2 = 0.0005;
    const TCalibrationPeak peaks[] = {{18, 0.15 + 2.19 * s1, e1}, {40, 0.15 + 2.19 * s2, e2}};
    const TMassCalibration c = FitMassCalibration(peaks);
    const double d2 = (s2 - s1) * (s2 - s1);
    EXPECT_NEAR(c.T0, 0.15, 1e-12);
    EXPECT_NEAR(c.A, 2.19, 1e-12);
    EXPECT_NEAR(c.VarA, (e1 * e1 + e2 * e2) / d2, 1e-15);
    EXPECT_NEAR(c.VarT0, (s2 * s2 * e1 * e1 + s1 * s1 * e2 * e2) / d2, 1e-15);
    EXPECT_NEAR(c.CovT0A, -(s2 * e1 * e1 + s1 * e2 * e2) / d2, 1e-15);
    EXPECT_NEAR(c.ChiSquare, 0, 1e-12);
    EXPECT_EQ(c.DegreesOfFreedom, 0);
    // The calibrated time of a peak has the error of its own centre, at either peak.
    EXPECT_NEAR(c.TimeSigma(18), e1, 1e-12);
    EXPECT_NEAR(c.TimeSigma(40), e2, 1e-12);
}

TEST(FitMassCalibrationTest, EachPeakWeighsWithItsInverseVariance) {
    // Three peaks, the middle one off the line by 0.01 us. With the same errors it pulls the
    // line; with an error a hundred times the others' it hardly does.
    const auto line = [](double M) { return 0.1 + 2.2 * std::sqrt(M); };
    for (double middle : {0.001, 0.1}) {
        const TCalibrationPeak peaks[] = {
            {18, line(18), 0.001}, {28, line(28) + 0.01, middle}, {40, line(40), 0.001}};
        const TMassCalibration c = FitMassCalibration(peaks);
        EXPECT_EQ(c.DegreesOfFreedom, 1);
        const double pulled = c.TimeOf(28) - line(28);
        if (middle == 0.001) {
            EXPECT_GT(pulled, 0.003);
            EXPECT_LT(pulled, 0.007);
            EXPECT_GT(c.ChiSquare, 10); // far off for such errors
        } else {
            EXPECT_LT(std::fabs(pulled), 1e-5);
            EXPECT_NEAR(c.ChiSquare, 0.01, 1e-4); // (0.01 / 0.1)^2: the line keeps to the others
        }
    }
}

TEST(FitMassCalibrationTest, CalibrationsThatCannotBeFixedAreSaid) {
    const struct {
        std::vector<TCalibrationPeak> Peaks;
        const char* Message;
    } cases[] = {
        {{}, "A mass calibration needs peaks of two different masses."},
        {{{40, 14, 0.001}}, "A mass calibration needs peaks of two different masses."},
        {{{40, 14, 0.001}, {40, 14.001, 0.002}},
         "A mass calibration needs peaks of two different masses."},
        {{{40, 14, 0}, {18, 9.4, 0.001}},
         "A calibration peak needs a centre with a standard error above 0."},
        {{{-4, 14, 0.001}, {18, 9.4, 0.001}},
         "A calibration peak needs a mass per charge above 0."},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { FitMassCalibration(c.Peaks); }), c.Message);
}

TEST(FitMassCalibrationTest, PeaksAsOneSettingsValue) {
    const std::vector<TCalibrationPeak> peaks{{18, 9.4321, 0.00125}, {40.5, 14.0001, 2.5e-5}};
    const std::string text = CalibrationPeaksText(peaks);
    EXPECT_EQ(text, "18 9.4321 0.00125; 40.5 14.0001 2.5E-5");
    EXPECT_EQ(ReadCalibrationPeaks(text), peaks);
    // Damaged items are left out, the others kept.
    EXPECT_EQ(ReadCalibrationPeaks("18 9.4321 0.00125; 40 x 1; 1 2; 1 2 3 4;; 28 11 0.1"),
              (std::vector<TCalibrationPeak>{{18, 9.4321, 0.00125}, {28, 11, 0.1}}));
    EXPECT_TRUE(ReadCalibrationPeaks("").empty());
}

// ---------------------------------------------------------------------------------------------
// The TOF window's model

constexpr double TrueT0 = IonFlightStart, TrueA = IonFlightPerRootMass;

TTOF CalibrationSpectrum() {
    return IonSpectrum();
}

class MassCalibrationChartTest : public ::testing::Test {
protected:
    // Fits the peak of the ion of this mass in the spectrum, in the unit the axis shows.
    void FitPeakAt(double Time) {
        const double half = 0.03;
        const auto shown = [&](double T) { return FloatToStrGeneral(Chart.ToDisplayX(T)); };
        Chart.SetField(TTOFField::FitMin, shown(Time - half));
        Chart.SetField(TTOFField::FitMax, shown(Time + half));
        Chart.SetField(TTOFField::FitBckgMin, shown(1));
        Chart.SetField(TTOFField::FitBckgMax, shown(2));
        Chart.SetField(TTOFField::FitFWHM, FloatToStrGeneral(Chart.ToDisplayX(Time + 0.007) -
                                                             Chart.ToDisplayX(Time - 0.007)));
        Chart.Fit();
        ASSERT_NE(Chart.Readout(TTOFReadout::FitCenter), "n/a");
    }
    static double TimeOf(double Mass) { return TrueT0 + TrueA * std::sqrt(Mass); }

    TScopedDialogs Dialogs;
    TScopedMessageList Messages;
    TTOFChart Chart;
};

TEST_F(MassCalibrationChartTest, ThreeFittedPeaksCalibrateTheMassScale) {
    Chart.PlotISeries(CalibrationSpectrum(), 0, 1e-3);
    // The one-point scale of the fields (14 us for mass 40) misplaces the lighter ions.
    Chart.SetTOFConvert(true);
    EXPECT_NEAR(Chart.ToDisplayX(TimeOf(40)), 40, 0.02);
    EXPECT_GT(Chart.ToDisplayX(TimeOf(18)) - 18, 0.4);
    EXPECT_EQ(Chart.CalibrationText(), "One point: 14 µs for mass 40");
    for (double mass : {18.0, 28.0, 40.0}) {
        FitPeakAt(TimeOf(mass)); // on the mass scale: the centre goes back to its time
        Chart.AddCalibrationPeak(FloatToStrGeneral(mass));
    }
    ASSERT_EQ(Chart.CalibrationPeaks().size(), 3u);
    for (const TCalibrationPeak& peak : Chart.CalibrationPeaks()) {
        EXPECT_NEAR(peak.Time, TimeOf(peak.MassPerCharge), 4 * peak.TimeSigma);
        EXPECT_GT(peak.TimeSigma, 1e-5);
        EXPECT_LT(peak.TimeSigma, 1e-4);
    }
    EXPECT_FALSE(Chart.FittedCalibration());
    EXPECT_EQ(Chart.CalibrationTable()[0][3], ""); // no residuals before the fit

    Chart.FitCalibration();
    ASSERT_TRUE(Chart.FittedCalibration());
    const TMassCalibration& c = *Chart.FittedCalibration();
    EXPECT_NEAR(c.T0, TrueT0, 4 * std::sqrt(c.VarT0));
    EXPECT_NEAR(c.A, TrueA, 4 * std::sqrt(c.VarA));
    EXPECT_LT(c.CovT0A, 0); // a later start means a shorter time per mass
    EXPECT_EQ(c.DegreesOfFreedom, 1);
    // Masses come through the calibration now, on the axis and in the readings.
    EXPECT_EQ(Chart.XScale(), (TXScale{TXUnit::Mass, c.A, 1, c.T0}));
    for (double mass : {18.0, 28.0, 40.0}) EXPECT_NEAR(Chart.ToDisplayX(TimeOf(mass)), mass, 0.01);
    Chart.SetCopyTOF(true);
    EXPECT_NEAR(Chart.ToCopiedX(28), c.TimeOf(28), 1e-12);
    // Residuals in us and in errors, beside each peak.
    const std::vector<std::array<std::string, 5>> table = Chart.CalibrationTable();
    ASSERT_EQ(table.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const TCalibrationPeak& peak = Chart.CalibrationPeaks()[i];
        EXPECT_EQ(table[i][0], FloatToStrGeneral(peak.MassPerCharge));
        const double residual = StrToFloat(table[i][3]), inErrors = StrToFloat(table[i][4]);
        EXPECT_LT(std::fabs(residual), 4 * peak.TimeSigma);
        EXPECT_NEAR(inErrors, residual / peak.TimeSigma, 0.01 + 1e-5 / peak.TimeSigma);
    }
    EXPECT_EQ(Chart.CalibrationText().rfind("t = t0 + a·√(m/q), t0 = ", 0), 0u);

    // A typed one-point calibration waits; the one-point scale comes back on request.
    Chart.SetField(TTOFField::TOFcal, "7");
    EXPECT_NEAR(Chart.ToDisplayX(TimeOf(40)), 40, 0.01);
    Chart.UseOnePointScale();
    EXPECT_FALSE(Chart.FittedCalibration());
    EXPECT_DOUBLE_EQ(Chart.ToDisplayX(7), 40);
    EXPECT_EQ(Chart.CalibrationPeaks().size(), 3u);
    EXPECT_TRUE(Dialogs.Shown.empty());
}

TEST_F(MassCalibrationChartTest, APeakIsTheSameFittedInTimesOrInMasses) {
    Chart.PlotISeries(CalibrationSpectrum(), 0, 1e-3);
    FitPeakAt(TimeOf(28));
    Chart.AddCalibrationPeak("28");
    Chart.SetTOFConvert(true);
    FitPeakAt(TimeOf(28));
    Chart.AddCalibrationPeak("28");
    const TCalibrationPeak inTime = Chart.CalibrationPeaks()[0],
                           inMass = Chart.CalibrationPeaks()[1];
    // Not quite the same fit (the bins are not evenly spaced in mass), well within its error.
    EXPECT_NEAR(inMass.Time, inTime.Time, 0.2 * inTime.TimeSigma);
    EXPECT_NEAR(inMass.TimeSigma / inTime.TimeSigma, 1, 0.02);
    Chart.RemoveCalibrationPeak(0);
    EXPECT_EQ(Chart.CalibrationPeaks(), (std::vector<TCalibrationPeak>{inMass}));
    Chart.RemoveCalibrationPeak(5); // no such peak
    EXPECT_EQ(Chart.CalibrationPeaks().size(), 1u);
}

TEST_F(MassCalibrationChartTest, WhatCannotMakeAPeakOrACalibrationIsSaid) {
    Chart.AddCalibrationPeak("40");
    const int peak = Chart.GetNewSeries("script");
    for (int i = 0; i < 100; ++i) Chart.AddXY(peak, 14 + i * 0.01, i == 50 ? 100 : 1);
    Chart.SetTOFMode(false);
    Chart.SetField(TTOFField::FitMin, "14.3");
    Chart.SetField(TTOFField::FitMax, "14.7");
    Chart.SetField(TTOFField::FitBckgMin, "14");
    Chart.SetField(TTOFField::FitBckgMax, "14.2");
    Chart.SetField(TTOFField::FitFWHM, "0.03");
    Chart.Fit(); // a script's series has no times of flight
    Chart.AddCalibrationPeak("40");
    Chart.SetTOFMode(true);
    Chart.PlotISeries(CalibrationSpectrum(), 0, 1e-3);
    FitPeakAt(TimeOf(40));
    Chart.AddCalibrationPeak("forty");
    Chart.AddCalibrationPeak("0");
    Chart.FitCalibration();
    const std::string noFit =
        "Fit a peak of the TOF spectrum first: its centre is the peak's time.";
    const std::string noMass = "The mass per charge of a peak must be a number above 0.";
    EXPECT_EQ(Dialogs.Shown, (std::vector<std::string>{
                                 noFit, noFit, noMass, noMass,
                                 "A mass calibration needs peaks of two different masses."}));
    EXPECT_TRUE(Chart.CalibrationPeaks().empty());
    EXPECT_FALSE(Chart.FittedCalibration());
}

TEST_F(MassCalibrationChartTest, TheCalibrationAndItsCovarianceAreKeptInTheSettings) {
    Chart.PlotISeries(CalibrationSpectrum(), 0, 1e-3);
    for (double mass : {18.0, 40.0}) {
        FitPeakAt(TimeOf(mass));
        Chart.AddCalibrationPeak(FloatToStrGeneral(mass));
    }
    Chart.FitCalibration();
    Chart.SetFitMethod(TFitMethod::PoissonLikelihood);
    TTempDir dir;
    {
        TMemIniFile ini(dir / "Vesquin.ini");
        Chart.WriteFields(ini);
        ini.UpdateFile();
    }
    const TMemIniFile ini(dir / "Vesquin.ini");
    const TMassCalibration& c = *Chart.FittedCalibration();
    EXPECT_EQ(ini.ReadString("WTOF", "MassCalT0", ""), FloatToStrGeneral(c.T0));
    EXPECT_EQ(ini.ReadString("WTOF", "MassCalCovT0A", ""), FloatToStrGeneral(c.CovT0A));
    EXPECT_EQ(ini.ReadString("WTOF", "MassCalPeaks", ""),
              CalibrationPeaksText(Chart.CalibrationPeaks()));
    EXPECT_EQ(ini.ReadString("WTOF", "FitMethod", ""), "PoissonLikelihood");

    TTOFChart again;
    again.ReadFields(ini);
    ASSERT_TRUE(again.FittedCalibration());
    EXPECT_NEAR(again.FittedCalibration()->A, c.A, 1e-13 * c.A);
    EXPECT_NEAR(again.FittedCalibration()->VarA, c.VarA, 1e-13 * c.VarA);
    EXPECT_EQ(again.FittedCalibration()->DegreesOfFreedom, 0);
    EXPECT_EQ(again.CalibrationPeaks().size(), 2u);
    EXPECT_EQ(again.FitMethod(), TFitMethod::PoissonLikelihood);
    again.SetTOFConvert(true);
    EXPECT_NEAR(again.ToDisplayX(TimeOf(40)), 40, 0.01);

    // Without a fitted calibration the keys are empty and the one-point scale is read back;
    // so it is when a key is damaged.
    Chart.UseOnePointScale();
    TMemIniFile plain(dir / "plain.ini");
    Chart.WriteFields(plain);
    EXPECT_EQ(plain.ReadString("WTOF", "MassCalA", "?"), "");
    TTOFChart onePoint;
    onePoint.ReadFields(plain);
    EXPECT_FALSE(onePoint.FittedCalibration());
    for (const auto& [key, value] : {std::pair{"MassCalVarA", "x"},
                                     {"MassCalVarA", "-1"},
                                     {"MassCalCovT0A", "1E10"},
                                     {"MassCalDof", "1E300"},
                                     {"MassCalDof", "0.5"},
                                     {"MassCalA", "0"}}) {
        TMemIniFile damaged(dir / "Vesquin.ini");
        damaged.WriteString("WTOF", key, value);
        onePoint.ReadFields(damaged);
        EXPECT_FALSE(onePoint.FittedCalibration()) << key << " " << value;
        EXPECT_EQ(onePoint.CalibrationPeaks().size(), 2u);
    }
}

} // namespace

// The Gaussian, its derivatives, the matrix inverse, the damped Newton fit and the peak
// analysis of the TOF window.

#include "core/UError.h"
#include "core/tests/TestSupport.h"
#include "ui/analysis/UCurveFitting.h"
#include "ui/analysis/tests/SimulatedPeak.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// ---------------------------------------------------------------------------------------------
// Model and derivatives

// Central differences of the model and of its first derivatives.
double NumericDerivative(double X, std::array<double, 3> P, int I) {
    const double h = 1e-6 * std::max(1.0, std::fabs(P[I]));
    std::array<double, 3> up = P, down = P;
    up[I] += h;
    down[I] -= h;
    return (Gaussian(X, up) - Gaussian(X, down)) / (2 * h);
}

double NumericSecondDerivative(double X, std::array<double, 3> P, int I, int J) {
    const double h = 1e-6 * std::max(1.0, std::fabs(P[J]));
    std::array<double, 3> up = P, down = P;
    up[J] += h;
    down[J] -= h;
    return (GaussianDerivative(X, up, I) - GaussianDerivative(X, down, I)) / (2 * h);
}

TEST(GaussianTest, IsANormalisedPeakOfTheGivenAreaWidthAndCentre) {
    const std::array<double, 3> p{250, 0.5, 3};
    EXPECT_NEAR(Gaussian(3, p), 250 / (0.5 * std::sqrt(2 * M_PI)), 1e-12);
    // Half the maximum at half the FWHM from the centre, on both sides.
    const double halfWidth = FWHMPerSigma * 0.5 / 2;
    EXPECT_NEAR(Gaussian(3 + halfWidth, p), Gaussian(3, p) / 2, 1e-9);
    EXPECT_NEAR(Gaussian(3 - halfWidth, p), Gaussian(3, p) / 2, 1e-9);
    double area = 0;
    for (double x = -2; x <= 8; x += 0.001) area += Gaussian(x, p) * 0.001;
    EXPECT_NEAR(area, 250, 1e-6);
}

TEST(GaussianTest, DerivativesMatchDifferencesOfTheModel) {
    const std::array<double, 3> p{1000, 0.05, 15};
    for (double x : {14.9, 14.97, 15.0, 15.02, 15.11}) {
        for (int i = 0; i < 3; ++i) {
            const double expected = NumericDerivative(x, p, i);
            EXPECT_NEAR(GaussianDerivative(x, p, i), expected, 1e-5 * std::fabs(expected) + 1e-3)
                << "x " << x << " i " << i;
            for (int j = 0; j < 3; ++j) {
                const double second = NumericSecondDerivative(x, p, i, j);
                EXPECT_NEAR(GaussianSecondDerivative(x, p, i, j), second,
                            1e-4 * std::fabs(second) + 1e-2)
                    << "x " << x << " i " << i << " j " << j;
            }
        }
    }
    EXPECT_EQ(GaussianDerivative(15.01, p, 3), 0);
    EXPECT_EQ(GaussianSecondDerivative(15.01, p, 0, 3), 0);
}

// ---------------------------------------------------------------------------------------------
// Matrix inverse

TEST(InvertMatrixTest, InvertsInPlace) {
    const std::vector<double> original{4, 2, 1, 2, 5, 3, 1, 3, 6};
    std::vector<double> m = original;
    InvertMatrix(m, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double product = 0;
            for (int k = 0; k < 3; ++k) product += original[r * 3 + k] * m[k * 3 + c];
            EXPECT_NEAR(product, r == c ? 1 : 0, 1e-12) << r << "," << c;
        }
}

TEST(InvertMatrixTest, AZeroPivotFailsEvenWhereRowExchangesWouldHelp) {
    std::vector<double> swap{0, 1, 1, 0}; // its own inverse
    EXPECT_THROW(InvertMatrix(swap, 2), EVesquinError);
    std::vector<double> singular{1, 2, 2, 4};
    EXPECT_THROW(InvertMatrix(singular, 2), EVesquinError);
}

// ---------------------------------------------------------------------------------------------
// The fit routine with other models

double Line(double X, std::span<const double> P) {
    return P[0] + P[1] * X;
}
double LineDerivative(double X, std::span<const double>, int I) {
    return I == 0 ? 1 : X;
}
double NoCurvature(double, std::span<const double>, int, int) {
    return 0;
}

TEST(FitCurveTest, TakesOneFifthOfTheNewtonStepAndStopsAfter101Steps) {
    // Least squares of a line is quadratic: every full Newton step would land on (2, 3), so
    // each damped step closes a fifth of the remaining distance and the squared gradient falls
    // by 0.64 per step, too fast for the relative-change test ever to stop the iteration.
    const std::vector<double> x{0, 1, 2, 3}, y{2, 5, 8, 11};
    std::vector<double> p{0, 0};
    EXPECT_EQ(FitCurve(p, x, y, Line, LineDerivative, NoCurvature, 2), 101);
    const double remaining = std::pow(0.8, 101);
    EXPECT_NEAR(p[0], 2 * (1 - remaining), 1e-12);
    EXPECT_NEAR(p[1], 3 * (1 - remaining), 1e-12);
}

double Constant(double, std::span<const double> P) {
    return P[0];
}
double ConstantDerivative(double, std::span<const double>, int) {
    return 1;
}
double StiffCurvature(double, std::span<const double>, int, int) {
    return 1000;
}

TEST(FitCurveTest, StopsWhenTheSquaredGradientChangesByLessThanAThousandth) {
    // A curvature far above the true one makes the first step so small that the squared
    // gradient changes by about 0.04 %: one step, then the test ends the iteration.
    const std::vector<double> x{0, 1}, y{0, 0};
    std::vector<double> p{1};
    EXPECT_EQ(FitCurve(p, x, y, Constant, ConstantDerivative, StiffCurvature, 1), 1);
    EXPECT_NEAR(p[0], 1 - 0.2 / 1001, 1e-12);
}

TEST(FitCurveTest, APerfectStartIsConverged) {
    const std::array<double, 3> truth{1000, 0.05, 15};
    std::vector<double> x, y;
    for (int i = 0; i <= 40; ++i) {
        x.push_back((1480 + i) / 100.0);
        y.push_back(Gaussian(x.back(), truth));
    }
    std::vector<double> p(truth.begin(), truth.end());
    EXPECT_EQ(FitCurve(p, x, y, Gaussian, GaussianDerivative, GaussianSecondDerivative, 3), 0);
    EXPECT_EQ(p, std::vector<double>(truth.begin(), truth.end()));
}

TEST(FitCurveTest, AnExponentialBeyondTheDoublesIsAnErrorAndTheCallersFlagsSurvive) {
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(FE_INEXACT);
    // 1 unit from the centre is 47 sigma: exp(1109) in the derivatives overflows, although
    // every quotient it stands in would silently come out as 0.
    const std::vector<double> x{14, 15, 16}, y{0, 10, 0};
    std::vector<double> p{10, 0.05 / FWHMPerSigma, 15};
    EXPECT_EQ(ErrorOf([&] {
                  FitCurve(p, x, y, Gaussian, GaussianDerivative, GaussianSecondDerivative, 3);
              }),
              "Floating point overflow");
    EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW));
    EXPECT_TRUE(std::fetestexcept(FE_INEXACT));

    // A fault the caller had before the fit neither ends the fit nor disappears.
    std::feraiseexcept(FE_DIVBYZERO);
    std::vector<double> line{0, 0};
    EXPECT_EQ(FitCurve(line, std::vector<double>{0, 1, 2, 3}, std::vector<double>{2, 5, 8, 11},
                       Line, LineDerivative, NoCurvature, 2),
              101);
    EXPECT_TRUE(std::fetestexcept(FE_DIVBYZERO));
    std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(FitCurveTest, AZeroWidthIsAnError) {
    const std::vector<double> x{14, 15, 16}, y{0, 10, 0};
    std::vector<double> p{10, 0, 15};
    EXPECT_THROW(FitCurve(p, x, y, Gaussian, GaussianDerivative, GaussianSecondDerivative, 3),
                 EVesquinError);
}

// ---------------------------------------------------------------------------------------------
// Peak analysis

// y = F(x; 1000, 0.05, 15) * 0.01 + 5 on 14.00, 14.01, ... 16.00.
std::vector<TChartPoint> NoiseFreePeak() {
    const std::array<double, 3> truth{1000, 0.05, 15};
    std::vector<TChartPoint> points;
    for (int i = 0; i <= 200; ++i) {
        const double x = (1400 + i) / 100.0;
        points.push_back({x, Gaussian(x, truth) * 0.01 + 5});
    }
    return points;
}

TPeakInput Input(double FWHM, double FitMin = 14.8, double FitMax = 15.2) {
    return {14.0, 14.2, FitMin, FitMax, FWHM};
}

// The value of a read-out "value ± sigma", and its error.
std::string ValueOf(const std::string& Text) {
    return Text.substr(0, Text.find(" ± "));
}

TEST(AnalysePeakTest, WorkedExample) {
    const std::vector<TChartPoint> points = NoiseFreePeak();
    TPeakReadouts readouts;
    const TPeakResult result = AnalysePeak(points, Input(0.1), TPeakAction::Fit, readouts);
    EXPECT_EQ(result.Outcome, TPeakOutcome::Fitted);
    // The values are no counts: no Poisson errors for the data, and the fit's errors come from
    // the scatter about the curve, which is none.
    EXPECT_EQ(readouts.Background, "5.00");
    EXPECT_EQ(readouts.DataArea, "999.96");
    EXPECT_EQ(readouts.DataCenter, "15.000");
    // The spacing of the fitted points is 0.01; the fit range over the point count (0.4 / 41)
    // would inflate the area to 1025.
    EXPECT_NEAR(result.Spacing, 0.01, 1e-12);
    EXPECT_EQ(readouts.FitCenter, "15.000 ± 0.00000");
    EXPECT_EQ(readouts.FitFWHM, "0.1177 ± 0.000000");
    EXPECT_EQ(readouts.FitArea, "1000.00 ± 0.0000");
    EXPECT_EQ(result.Basis, TUncertaintyBasis::Scatter);
    EXPECT_EQ(readouts.FitChiSquare, "n/a");
    // The stop test ends the fit once it has converged, long before the step limit.
    EXPECT_LT(result.Iterations, 20);
    // The curve runs through the 41 fit points on the scale of the data.
    ASSERT_EQ(result.CurvePoints.size(), 41u);
    ASSERT_EQ(result.CurveY.size(), 41u);
    EXPECT_EQ(result.CurvePoints.front(), 80u);
    EXPECT_EQ(result.CurvePoints.back(), 120u);
    for (size_t k = 0; k < 41; ++k) EXPECT_NEAR(result.CurveY[k], points[80 + k].Y, 1e-6) << k;
}

TEST(AnalysePeakTest, FirstGuessDrawsTheStartCurveAndLeavesTheFitReadouts) {
    TPeakReadouts readouts;
    readouts.FitArea = "1", readouts.FitCenter = "2", readouts.FitFWHM = "3";
    const TPeakResult result =
        AnalysePeak(NoiseFreePeak(), Input(0.1), TPeakAction::FirstGuess, readouts);
    EXPECT_EQ(result.Outcome, TPeakOutcome::Guessed);
    EXPECT_EQ(readouts.DataArea, "999.96");
    EXPECT_EQ(readouts.FitArea, "1");
    EXPECT_EQ(readouts.FitCenter, "2");
    EXPECT_EQ(readouts.FitFWHM, "3");
    EXPECT_NEAR(result.Parameters[1] * FWHMPerSigma, 0.1, 1e-15);
    // The start curve holds the net counts above the background, peaked at the centroid.
    ASSERT_EQ(result.CurveY.size(), 41u);
    double net = 0;
    for (double y : result.CurveY) net += y - 5;
    EXPECT_NEAR(net, 999.96, 0.5);
    EXPECT_EQ(std::max_element(result.CurveY.begin(), result.CurveY.end()) - result.CurveY.begin(),
              20);
}

TEST(AnalysePeakTest, StartsThatRanAwayFromThePeakReachIt) {
    // 0.05 over 14 to 16: points 47 sigma from the centre, where the reciprocal of the
    // exponential overflows. 0.18 and 0.2 over 14.8 to 15.2: fixed fifths of Newton steps run
    // to a negative width or to one far beyond the range.
    struct TCase {
        double FWHM, FitMin, FitMax;
    };
    for (const TCase& c :
         {TCase{0.05, 14.0, 16.0}, TCase{0.18, 14.8, 15.2}, TCase{0.2, 14.8, 15.2}}) {
        TPeakReadouts readouts;
        const TPeakResult result = AnalysePeak(NoiseFreePeak(), Input(c.FWHM, c.FitMin, c.FitMax),
                                               TPeakAction::Fit, readouts);
        EXPECT_EQ(result.Outcome, TPeakOutcome::Fitted) << c.FWHM;
        EXPECT_EQ(ValueOf(readouts.FitArea), "1000.00") << c.FWHM;
        EXPECT_EQ(ValueOf(readouts.FitCenter), "15.000") << c.FWHM;
        EXPECT_EQ(ValueOf(readouts.FitFWHM), "0.1177") << c.FWHM;
    }
}

TEST(AnalysePeakTest, DataThatCannotBeFittedAreErrorsInFit) {
    const struct {
        std::vector<TChartPoint> Points;
        TPeakInput Input;
    } cases[] = {
        // 33 sigma from either point: the model and all its slopes vanish there, and the
        // start never moves.
        {{{10, 1}, {20, 1}}, {100, 101, 5, 25, 0.3532}},
        // Two points for three parameters.
        {NoiseFreePeak(), Input(0.1, 15.0, 15.01)},
        // A start width of 0.
        {NoiseFreePeak(), Input(0)},
    };
    for (const auto& c : cases) {
        TPeakReadouts readouts;
        const TPeakResult result = AnalysePeak(c.Points, c.Input, TPeakAction::Fit, readouts);
        EXPECT_EQ(result.Outcome, TPeakOutcome::FitFailed) << c.Input.FitMin;
        EXPECT_EQ(readouts.FitArea, "n/a");
        EXPECT_EQ(readouts.FitCenter, "n/a");
        EXPECT_EQ(readouts.FitFWHM, "n/a");
        EXPECT_EQ(readouts.FitChiSquare, "n/a");
        EXPECT_TRUE(result.CurvePoints.empty());
        EXPECT_NE(readouts.DataCenter, ""); // the moments still stand
    }
}

TEST(AnalysePeakTest, EmptyBackgroundRangeMeansNoBackground) {
    TPeakReadouts readouts;
    TPeakInput input = Input(0.1);
    input.BackgroundMin = 20, input.BackgroundMax = 21;
    AnalysePeak(NoiseFreePeak(), input, TPeakAction::FirstGuess, readouts);
    EXPECT_EQ(readouts.Background, "0.00");
    EXPECT_EQ(readouts.DataArea, "1204.96"); // 41 points of background 5 included
}

TEST(AnalysePeakTest, ARangeWithoutCountsOnlyReportsNA) {
    std::vector<TChartPoint> points = NoiseFreePeak();
    for (TChartPoint& p : points)
        if (p.X > 15.5) p.Y = 0;
    for (const TPeakInput& input : {Input(0.1, 15.6, 15.9), Input(0.1, 17, 18)}) {
        TPeakReadouts readouts{"b", "a", "c", "fa", "fc", "fw", "x2", "basis"};
        const TPeakResult result = AnalysePeak(points, input, TPeakAction::Fit, readouts);
        EXPECT_EQ(result.Outcome, TPeakOutcome::NoCounts);
        EXPECT_EQ(readouts.DataArea, "n/a");
        EXPECT_EQ(readouts.Background, "b");
        EXPECT_EQ(readouts.DataCenter, "c");
        EXPECT_EQ(readouts.FitArea, "fa");
        EXPECT_EQ(readouts.FitFWHM, "fw");
    }
}

TEST(AnalysePeakTest, FitDataAreThePointsInsideTheRangeInAnyOrder) {
    // Every third point first, then the rest backwards: the points inside the fit range are
    // neither consecutive nor in order.
    const std::vector<TChartPoint> sorted = NoiseFreePeak();
    std::vector<TChartPoint> mixed;
    for (size_t k = 0; k < sorted.size(); k += 3) mixed.push_back(sorted[k]);
    for (size_t k = sorted.size(); k-- > 0;)
        if (k % 3) mixed.push_back(sorted[k]);
    TPeakReadouts readouts;
    const TPeakResult result = AnalysePeak(mixed, Input(0.1), TPeakAction::Fit, readouts);
    EXPECT_EQ(readouts.DataArea, "999.96");
    EXPECT_EQ(ValueOf(readouts.FitCenter), "15.000");
    EXPECT_EQ(ValueOf(readouts.FitFWHM), "0.1177");
    EXPECT_EQ(ValueOf(readouts.FitArea), "1000.00");
    ASSERT_EQ(result.CurvePoints.size(), 41u);
    for (size_t k = 1; k < result.CurvePoints.size(); ++k)
        EXPECT_LT(mixed[result.CurvePoints[k - 1]].X, mixed[result.CurvePoints[k]].X);
}

// ---------------------------------------------------------------------------------------------
// Faults of the peak analysis

// y = F(x; Truth) * Step + Background on From, From + Step, ... To.
std::vector<TChartPoint> SampledPeak(const std::array<double, 3>& Truth, double Background,
                                     double From, double To, double Step) {
    std::vector<TChartPoint> points;
    const int count = static_cast<int>(std::lround((To - From) / Step));
    for (int i = 0; i <= count; ++i) {
        const double x = From + i * Step;
        points.push_back({x, Gaussian(x, Truth) * Step + Background});
    }
    return points;
}

TEST(AnalysePeakTest, AConvergedFitIsReportedHoweverItLooksAgainstTheRange) {
    const struct {
        std::array<double, 3> Truth;
        double FitMin, FitMax, StartFWHM;
        const char *Area, *Center, *FWHM;
    } cases[] = {
        // The worked example over a range narrower than the peak's FWHM.
        {{1000, 0.05, 15}, 14.95, 15.05, 0.1, "1000.00", "15.000", "0.1177"},
        // Noise-free peaks over +-1.0 and +-1.1 sigma.
        {{1000, 0.1, 15}, 14.9, 15.1, 0.2, "1000.00", "15.000", "0.2355"},
        {{1000, 0.1, 15}, 14.89, 15.11, 0.2, "1000.00", "15.000", "0.2355"},
        // The centre outside the range.
        {{1000, 0.05, 15}, 15.01, 15.3, 0.1, "1000.00", "15.000", "0.1177"},
        // A negative start width: the curve depends on sigma only through |sigma|.
        {{1000, 0.05, 15}, 14.8, 15.2, -0.1, "1000.00", "15.000", "0.1177"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.FitMin << " ... " << c.FitMax << " from " << c.StartFWHM);
        TPeakReadouts readouts;
        const TPeakResult result =
            AnalysePeak(SampledPeak(c.Truth, 5, 14, 16, 0.01),
                        {14.0, 14.2, c.FitMin, c.FitMax, c.StartFWHM}, TPeakAction::Fit, readouts);
        EXPECT_EQ(result.Outcome, TPeakOutcome::Fitted);
        EXPECT_EQ(ValueOf(readouts.FitArea), c.Area);
        EXPECT_EQ(ValueOf(readouts.FitCenter), c.Center);
        EXPECT_EQ(ValueOf(readouts.FitFWHM), c.FWHM);
    }
}

TEST(AnalysePeakTest, AWeakPeakWiderThanItsFitRangeIsReported) {
    // Poisson counts of a weak peak in bins of 0.0625, four of them for the background: the
    // least-squares optimum is wider than the 0.79 of the fit range.
    const double counts[] = {2, 0, 0, 2, 5, 5, 4, 5, 5, 6, 7, 8, 7, 3, 4, 6};
    const double centres[] = {4.03125, 4.09375, 4.15625, 4.21875, 4.65625, 4.71875,
                              4.78125, 4.84375, 4.90625, 4.96875, 5.03125, 5.09375,
                              5.15625, 5.21875, 5.28125, 5.34375};
    std::vector<TChartPoint> points;
    for (size_t k = 0; k < std::size(counts); ++k) points.push_back({centres[k], counts[k]});
    TPeakReadouts readouts;
    const TPeakInput input{4.0, 4.25, 4.6, 5.39, 0.5};
    const TPeakResult result = AnalysePeak(points, input, TPeakAction::Fit, readouts);
    ASSERT_EQ(result.Outcome, TPeakOutcome::Fitted);
    EXPECT_EQ(ValueOf(readouts.FitFWHM), "0.8670");
    EXPECT_GT(FWHMPerSigma * result.Parameters[1], input.FitMax - input.FitMin);
    // A genuine minimum of the sum of squares: a step of a thousandth of any parameter either
    // way only raises it.
    std::vector<double> x, y;
    for (size_t k = 4; k < std::size(counts); ++k) {
        x.push_back(centres[k]);
        y.push_back((counts[k] - result.Background) / result.Spacing);
    }
    const auto squares = [&](const std::array<double, 3>& P) {
        double sum = 0;
        for (size_t k = 0; k < x.size(); ++k) sum += std::pow(Gaussian(x[k], P) - y[k], 2);
        return sum;
    };
    for (int i = 0; i < 3; ++i)
        for (double sign : {-1.0, 1.0}) {
            std::array<double, 3> moved = result.Parameters;
            moved[i] += sign * 1e-3 * (i == 2 ? moved[1] : moved[i]);
            EXPECT_GT(squares(moved), squares(result.Parameters)) << i << " " << sign;
        }
}

TEST(AnalysePeakTest, DataErrorsCountABinSharedByBothRangesOnce) {
    // Counts 4, 9, 16, 25 at x = 0 ... 3; background from x = 0 and 1 (b = 6.5), fit range
    // x = 1 ... 3. The bin at 1 enters the net area as +1 - 3/2: the variance is
    // 1.5^2 * 4 + 0.5^2 * 9 + 16 + 25 = 52.25, not 50 + 3^2 * 13 / 2^2 = 79.25 as for two
    // separate ranges.
    const std::vector<TChartPoint> points{{0, 4}, {1, 9}, {2, 16}, {3, 25}};
    TPeakReadouts readouts;
    const TPeakResult result =
        AnalysePeak(points, {0, 1.5, 1, 3, 1}, TPeakAction::FirstGuess, readouts);
    EXPECT_EQ(readouts.Background, "6.50 ± 1.8"); // sqrt(13) / 2
    EXPECT_EQ(readouts.DataArea, "30.50 ± 7.2");
    EXPECT_DOUBLE_EQ(*result.DataAreaSigma, std::sqrt(52.25));
    // The centre above the background, (9 + 32 + 75 - 6.5 * 6) / 30.5, and its error from the
    // same counts: each bin moves it by (x - centre) / 30.5 through the fit range and by
    // -(6 - 3 centre) / (2 * 30.5) through the background.
    const double centre = (9 + 32 + 75 - 6.5 * 6) / 30.5;
    EXPECT_DOUBLE_EQ(*result.DataCenter, centre);
    const double background = -(6 - 3 * centre) / (2 * 30.5);
    const double variance =
        std::pow(background, 2) * 4 + std::pow((1 - centre) / 30.5 + background, 2) * 9 +
        std::pow((2 - centre) / 30.5, 2) * 16 + std::pow((3 - centre) / 30.5, 2) * 25;
    EXPECT_NEAR(*result.DataCenterSigma, std::sqrt(variance), 1e-12);
}

TEST(AnalysePeakTest, TheDataCentreIsTakenAboveTheBackground) {
    // 50 a point under the peak, the fit range reaching farther to the right than to the left.
    TPeakReadouts readouts;
    AnalysePeak(SampledPeak({1000, 0.05, 15}, 50, 14, 16, 0.01), {14.0, 14.2, 14.8, 15.5, 0.1},
                TPeakAction::FirstGuess, readouts);
    EXPECT_EQ(ValueOf(readouts.Background), "50.00");
    EXPECT_EQ(ValueOf(readouts.DataCenter), "15.000");
}

TEST(AnalysePeakTest, RealisticStartsOfNoiseFreePeaksReachThePeak) {
    struct TPeak {
        std::array<double, 3> Truth;
        double Background, From, To, Step;
    };
    const TPeak peaks[] = {{{1000, 0.05, 15}, 5, 14, 16, 0.01},
                           {{300, 0.02, 7.3}, 1, 6.8, 7.8, 0.005}};
    int failed = 0, cases = 0;
    for (const TPeak& peak : peaks)
        for (double halfRange : {1.5, 2.5, 4.0, 6.0})
            for (double factor : {0.5, 0.7, 1.3, 1.6, 2.0, 2.5}) {
                const double sigma = peak.Truth[1], centre = peak.Truth[2];
                const TPeakInput input{peak.From, peak.From + 20 * peak.Step,
                                       centre - halfRange * sigma, centre + halfRange * sigma,
                                       factor * FWHMPerSigma * sigma};
                TPeakReadouts readouts;
                const TPeakResult result = AnalysePeak(
                    SampledPeak(peak.Truth, peak.Background, peak.From, peak.To, peak.Step), input,
                    TPeakAction::Fit, readouts);
                ++cases;
                const bool reached = result.Outcome == TPeakOutcome::Fitted &&
                                     std::fabs(result.Parameters[0] / peak.Truth[0] - 1) < 1e-7 &&
                                     std::fabs(result.Parameters[1] / sigma - 1) < 1e-7 &&
                                     std::fabs(result.Parameters[2] / centre - 1) < 1e-7;
                failed += !reached;
                EXPECT_TRUE(reached)
                    << "sigma " << sigma << " range +-" << halfRange << " start " << factor;
            }
    EXPECT_EQ(failed, 0) << "of " << cases;
}

// ---------------------------------------------------------------------------------------------
// The Levenberg-Marquardt fit against the classic damped Newton iteration

double SumOfSquares(const std::array<double, 3>& P, const std::vector<double>& X,
                    const std::vector<double>& Y) {
    double sum = 0;
    for (size_t k = 0; k < X.size(); ++k) {
        const double r = Gaussian(X[k], P) - Y[k];
        sum += r * r;
    }
    return sum;
}

// The gradient of the sum of squares, each component times the size of its parameter (the
// width standing in for the centre), over the sum of the squared data: below 1e-8, a point is
// stationary.
double RelativeGradient(const std::array<double, 3>& P, const std::vector<double>& X,
                        const std::vector<double>& Y) {
    std::array<double, 3> g{};
    double squares = 0;
    for (size_t k = 0; k < X.size(); ++k) {
        const double f = Gaussian(X[k], P), z = (X[k] - P[2]) / P[1];
        const double r = f - Y[k];
        g[0] += 2 * r * f / P[0];
        g[1] += 2 * r * f * (z * z - 1) / P[1];
        g[2] += 2 * r * f * z / P[1];
        squares += Y[k] * Y[k];
    }
    const double sizes[] = {std::fabs(P[0]), std::fabs(P[1]), std::fabs(P[1])};
    double largest = 0;
    for (int i = 0; i < 3; ++i) largest = std::max(largest, std::fabs(g[i]) * sizes[i] / squares);
    return largest;
}

bool Agree(const std::array<double, 3>& A, const std::array<double, 3>& B, double Tolerance) {
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(A[i] - B[i]) <= Tolerance * std::fabs(B[i]))) return false;
    return true;
}

// The same curve with a positive width.
std::array<double, 3> PositiveWidth(std::array<double, 3> P) {
    if (P[1] < 0) P = {-P[0], -P[1], P[2]};
    return P;
}

// A table of 128 starts as users make them: four peaks (the worked example without noise,
// three Poisson histograms from strong to weak and narrow), fit ranges of 2 to 6 widths either
// side, centred or shifted by a width, start widths of half to twice the peak's. The classic
// iteration runs from the same start as the new fit. The new fit converges every time, to the
// optimum that a fit from the truth finds; where the classic iteration ends at a stationary
// point, the new fit agrees with it to 1e-7 and its sum of squares is no larger.
TEST(FitGaussianTest, RealisticStartsReachTheOptimumWhereTheClassicIterationRunsAway) {
    struct TPeak {
        const char* Name;
        std::array<double, 3> Truth;
        double Background;
        bool Poisson;
    };
    const TPeak peaks[] = {{"worked example", {1000, 0.05, 15}, 5, false},
                           {"strong", {2000, 0.03, 15}, 10, true},
                           {"weak", {300, 0.04, 15.003}, 3, true},
                           {"narrow", {800, 0.015, 14.996}, 1, true}};
    int cases = 0, classicStationary = 0, classicErrors = 0, classicElsewhere = 0,
        classicNotStationary = 0, classicGone = 0, recovered = 0;
    double worstAgreement = 0;
    int steps = 0, mostSteps = 0;
    for (size_t kind = 0; kind < std::size(peaks); ++kind) {
        const TPeak& peak = peaks[kind];
        std::mt19937_64 random(4242 + kind);
        const std::vector<TChartPoint> points =
            peak.Poisson ? HistogramOfPeak(peak.Truth, peak.Background, 14, 0.01, 200, &random)
                         : SampledPeak(peak.Truth, peak.Background, 14, 16, 0.01);
        const double sigma = peak.Truth[1], centre = peak.Truth[2];
        for (double halfRange : {2.0, 3.0, 4.0, 6.0})
            for (double shift : {0.0, 1.0})
                for (double factor : {0.5, 0.8, 1.25, 2.0}) {
                    SCOPED_TRACE(testing::Message() << peak.Name << " +-" << halfRange << " shift "
                                                    << shift << " start " << factor);
                    ++cases;
                    const TPeakInput input{14.0, 14.5, centre + (shift - halfRange) * sigma,
                                           centre + (shift + halfRange) * sigma,
                                           factor * FWHMPerSigma * sigma};
                    // The fit data and the start exactly as the analysis takes them.
                    TPeakReadouts readouts;
                    const TPeakResult guess =
                        AnalysePeak(points, input, TPeakAction::FirstGuess, readouts);
                    std::vector<double> x, y;
                    for (size_t k : guess.CurvePoints) {
                        x.push_back(points[k].X);
                        y.push_back((points[k].Y - guess.Background) / guess.Spacing);
                    }
                    const std::array<double, 3> start = guess.Parameters;

                    const TGaussianFit optimum =
                        FitGaussianLeastSquares({peak.Truth[0], sigma, centre}, x, y);
                    TGaussianFit fit;
                    ASSERT_NO_THROW(fit = FitGaussianLeastSquares(start, x, y));
                    steps += fit.Steps;
                    mostSteps = std::max(mostSteps, fit.Steps);
                    const bool atOptimum = Agree(fit.P, optimum.P, 1e-7);
                    EXPECT_TRUE(atOptimum);
                    recovered += atOptimum;

                    std::array<double, 3> classic = start;
                    try {
                        FitCurve(classic, x, y, Gaussian, GaussianDerivative,
                                 GaussianSecondDerivative, 3);
                    } catch (const EVesquinError&) {
                        ++classicErrors;
                        continue;
                    }
                    if (!(RelativeGradient(classic, x, y) < 1e-8)) {
                        // Still on its way, or gone: a width far beyond the range, below zero.
                        if (Agree(PositiveWidth(classic), optimum.P, 1e-2))
                            ++classicNotStationary;
                        else
                            ++classicGone;
                        continue;
                    }
                    classic = PositiveWidth(classic);
                    if (!Agree(classic, optimum.P, 1e-7))
                        ++classicElsewhere;
                    else
                        ++classicStationary;
                    // Wherever the classic iteration comes to rest, the new fit is as good.
                    double squares = 0;
                    for (double v : y) squares += v * v;
                    EXPECT_LE(fit.Objective,
                              SumOfSquares(classic, x, y) * (1 + 1e-12) + 1e-20 * squares);
                    if (Agree(classic, optimum.P, 1e-7))
                        for (int i = 0; i < 3; ++i)
                            worstAgreement =
                                std::max(worstAgreement,
                                         std::fabs(fit.P[i] - classic[i]) / std::fabs(classic[i]));
                }
    }
    std::printf("\n%d starts. Classic damped Newton: %d at the optimum, %d stationary elsewhere, "
                "%d within 1 %% of the optimum but not yet stationary after 101 steps, %d run "
                "away (farther than 1 %% after 101 steps), %d arithmetic errors.\n"
                "Levenberg-Marquardt: %d of %d at the optimum, %.1f accepted steps on average, "
                "at most %d; largest difference from the classic optimum %.1e.\n\n",
                cases, classicStationary, classicElsewhere, classicNotStationary, classicGone,
                classicErrors, recovered, cases, double(steps) / cases, mostSteps, worstAgreement);
    EXPECT_EQ(recovered, cases);
    EXPECT_LT(worstAgreement, 1e-7);
    // The table holds starts from which the classic iteration runs away.
    EXPECT_GT(classicErrors + classicGone + classicElsewhere, 0);
}

} // namespace

// The Abel inversion against images whose expected counts are computed the long way
// (ForwardProjection.h): with exact expected counts for data it must give back the shells it was
// made of; and its pieces (splines, linear algebra, Bessel functions, centre) one by one.

#include "core/UAbelInversion.h"
#include "core/UError.h"
#include "core/UImageCentre.h"
#include "core/UInversionAlgebra.h"
#include "core/tests/ForwardProjection.h"
#include "core/tests/TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace {

constexpr int Side = 128;
constexpr double Middle = (Side - 1) / 2.0;

struct TExactCase {
    const char* Name;
    std::vector<int> Orders;
    double Blur;
    std::vector<TTestShell> Shells;
    TDoublePoint Centre{Middle, Middle};
};

std::vector<TExactCase> ExactCases() {
    return {
        {"isotropic and beta 2, sharp",
         {0, 2},
         0,
         {{20, 1.5, 2e5, {0, 2}}, {45, 2.5, 3e5, {0, -1}}}},
        {"two bands, blurred", {0, 2}, 1.2, {{22, 2, 2e5, {0, 1}}, {48, 2, 2e5, {0, 0}}}},
        {"beta 4",
         {0, 2, 4},
         0.5,
         {{25, 2, 3e5, {0, 1.2, 0, 0.6}}, {50, 2, 2e5, {0, 0.5, 0, -0.3}}}},
        {"odd orders", {0, 1, 2}, 0, {{30, 2, 3e5, {0.8, 0.5}}}, {Middle + 0.3, Middle - 0.4}},
    };
}

double MaxOrderOf(const std::vector<int>& Orders) {
    return *std::max_element(Orders.begin(), Orders.end());
}

} // namespace

// With the expected counts as data, the bands' counts, anisotropies and radii come back as
// they were made, and the model reproduces the image: the projection, blur, pixel and spline
// interpolation of the basis are right to a fraction of a per cent.
TEST(AbelInversion, ExactImagesGiveBackTheirShells) {
    for (const TExactCase& c : ExactCases()) {
        SCOPED_TRACE(c.Name);
        const int maxOrder = static_cast<int>(MaxOrderOf(c.Orders));
        const TImageData image =
            ForwardProjection(ShellDensity(c.Shells), Side, c.Centre, c.Blur, 62, maxOrder);
        TInversionSettings settings;
        settings.Orders = c.Orders;
        settings.Blur = c.Blur;
        settings.Centre = c.Centre;
        const TAbelInversion inversion = InvertImage(image, Side, settings);
        for (const TTestShell& shell : c.Shells) {
            const double half = 4 * shell.Width + 2 * inversion.Basis().Spacing();
            const TBandEstimate band = inversion.Band(shell.Radius - half, shell.Radius + half,
                                                      4 * inversion.Basis().Spacing());
            EXPECT_NEAR(band.Counts.Value / shell.Counts, 1, 3e-3) << shell.Radius;
            EXPECT_NEAR(band.Radius.Value, shell.Radius, 0.02) << shell.Radius;
            for (size_t o = 1; o < c.Orders.size(); ++o) {
                const int l = c.Orders[o];
                const double truth =
                    l <= static_cast<int>(shell.Beta.size()) ? shell.Beta[l - 1] : 0;
                EXPECT_NEAR(band.Beta[o].Value, truth, 4e-3) << "order " << l;
            }
        }
        const TImageData model = inversion.Model();
        double largest = 0, worst = 0;
        for (size_t i = 0; i < image.size(); ++i) {
            largest = std::max(largest, image[i]);
            worst = std::max(worst, std::abs(model[i] - image[i]));
        }
        EXPECT_LT(worst, 2e-3 * largest);
    }
}

// The slice through the axis is the distribution itself: at a band's radius along the axis
// it is F_0 (1 + beta), across it F_0 (1 - beta / 2).
TEST(AbelInversion, SliceShowsTheDistributionInThePlaneOfTheAxis) {
    const std::vector<TTestShell> shells{{40, 3, 4e5, {0, 1}}};
    const TImageData image =
        ForwardProjection(ShellDensity(shells), Side, {Middle, Middle}, 0, 62, 2);
    TInversionSettings settings;
    settings.Centre = TDoublePoint{Middle, Middle};
    const TAbelInversion inversion = InvertImage(image, Side, settings);
    const TImageData slice = inversion.Slice();
    const TVelocityDensity truth = ShellDensity(shells);
    // Pixel column 63 is 0.5 pixels from the centre; row 63 + 40 is 39.5 pixels above it.
    const auto at = [&](int Col, int Row) { return slice[static_cast<size_t>(Row) * Side + Col]; };
    const double up = truth(std::hypot(0.5, 39.5), 39.5 / std::hypot(0.5, 39.5));
    const double across = truth(std::hypot(0.5, 39.5), 0.5 / std::hypot(0.5, 39.5));
    EXPECT_NEAR(at(63, 103) / up, 1, 5e-3);
    EXPECT_NEAR(at(103, 63) / across, 1, 5e-3);
    EXPECT_EQ(at(0, 0), 0); // beyond the radius the inversion knows
}

// The leverages of all pixels add up to the number of fitted parameters (the trace of the hat
// matrix), for the square basis and for the coarser one fitted by least squares.
TEST(AbelInversion, LeveragesAddUpToTheParameters) {
    std::mt19937_64 random(5);
    const std::vector<TTestShell> shells{{30, 2, 1e5, {0, 1}}};
    TImageData image = ForwardProjection(ShellDensity(shells), Side, {Middle, Middle}, 1.5, 62, 2);
    for (double& v : image) v = std::poisson_distribution<int>(v + 0.01)(random);
    for (double blur : {0.0, 1.5}) {
        TInversionSettings settings;
        settings.Blur = blur;
        settings.Centre = TDoublePoint{Middle, Middle};
        const TAbelInversion inversion = InvertImage(image, Side, settings);
        double sum = 0;
        for (double h : inversion.Leverages()) sum += h;
        const TAbelBasis& basis = inversion.Basis();
        EXPECT_EQ(basis.Square(), blur == 0);
        EXPECT_NEAR(sum, basis.Unknowns(), 1e-6 * basis.Unknowns()) << blur;
    }
}

// The centre: from the symmetry alone to a few hundredths of a pixel, and refined by the fit
// to a few thousandths, wherever it lies between the pixels.
TEST(AbelInversion, CentreFoundFromTheSymmetryOfTheImage) {
    for (TDoublePoint centre :
         {TDoublePoint{63.5, 63.5}, TDoublePoint{62.8, 64.15}, TDoublePoint{64.37, 63.0}}) {
        SCOPED_TRACE(std::to_string(centre.X) + ", " + std::to_string(centre.Y));
        const std::vector<TTestShell> shells{{20, 2, 2e5, {0, 2}}, {42, 2.5, 2e5, {0, -0.5}}};
        const TImageData image = ForwardProjection(ShellDensity(shells), Side, centre, 0.7, 58, 2);
        const TDoublePoint symmetric = FindImageCentre(image, Side);
        EXPECT_NEAR(symmetric.X, centre.X, 0.03);
        EXPECT_NEAR(symmetric.Y, centre.Y, 0.03);
        TInversionSettings settings;
        settings.Blur = 0.7;
        const TAbelInversion inversion = InvertImage(image, Side, settings);
        EXPECT_NEAR(inversion.Centre().X, centre.X, 0.005);
        EXPECT_NEAR(inversion.Centre().Y, centre.Y, 0.005);
    }
}

TEST(AbelInversion, SymmetryCentreOfProfilesBetweenTheirSamples) {
    for (double centre : {20.0, 20.5, 21.3, 33.77}) {
        std::vector<double> profile(60);
        for (int x = 0; x < 60; ++x) {
            const double d = x - centre;
            profile[x] = 1000 * (std::exp(-d * d / 8) +
                                 0.5 * std::exp(-(std::abs(d) - 9) * (std::abs(d) - 9) / 4));
        }
        EXPECT_NEAR(SymmetryCentre(profile), centre, 1e-3) << centre;
    }
    EXPECT_EQ(ErrorOf([] { SymmetryCentre(std::vector<double>(10, 0.0)); }),
              "An image without counts has no centre");
}

TEST(AbelInversion, RefusesWhatItCannotInvert) {
    const TImageData image(Side * Side, 1.0);
    const auto with = [&](auto Change) {
        TInversionSettings settings;
        settings.Centre = TDoublePoint{Middle, Middle};
        Change(settings);
        return ErrorOf([&] { InvertImage(image, Side, settings); });
    };
    EXPECT_EQ(ErrorOf([&] { InvertImage(image, Side + 1, {}); }),
              "The image to invert is not 129 pixels square");
    EXPECT_EQ(with([](TInversionSettings& s) { s.Blur = -1; }),
              "The detector blur must be a number of pixels from 0 up");
    EXPECT_EQ(with([](TInversionSettings& s) {
                  s.Centre = TDoublePoint{-3, 10};
              }),
              "The centre of the inversion lies outside the image");
    EXPECT_EQ(with([](TInversionSettings& s) {
                  s.Orders = {0, 4};
              }),
              "Legendre order 4 needs order 2 as well");
    EXPECT_EQ(with([](TInversionSettings& s) { s.Orders = {2}; }),
              "The Legendre orders must include 0");
    EXPECT_EQ(with([](TInversionSettings& s) { s.Orders = {0, 1, 2, 3, 4, 5}; }),
              "Legendre orders run from 0 to 4, not 5");
    EXPECT_EQ(with([](TInversionSettings& s) { s.Spacing = 0.5; }),
              "The knot spacing must be at least one pixel");
}

// The radial splines: each order's splines are regular at the centre (zero there for every
// order but 0), the short form agrees with the one spline at a time, and the derivatives
// with the difference quotients.
TEST(AbelInversion, RadialSplinesAreRegularAtTheCentre) {
    for (int order = 0; order <= MaxLegendreOrder; ++order)
        for (double t : {0.0, 0.3, 1.0, 1.7, 2.0, 2.4, 5.9}) {
            double values[4], slopes[4];
            const int start = RadialSplineTerms(order, t, values, slopes);
            for (int q = 0; q < 4; ++q) {
                const int j = start + q;
                if (j < FirstKnot(order)) continue;
                EXPECT_DOUBLE_EQ(values[q], RadialSpline(order, j, t));
                const double quotient = (RadialSpline(order, j, t + 1e-6) -
                                         RadialSpline(order, j, std::max(0.0, t - 1e-6))) /
                                        (t + 1e-6 - std::max(0.0, t - 1e-6));
                EXPECT_NEAR(slopes[q], quotient, 1e-5) << order << " " << j << " " << t;
            }
        }
    for (int order = 1; order <= MaxLegendreOrder; ++order)
        EXPECT_DOUBLE_EQ(RadialSpline(order, 1, 0), 0) << order;
    // Splines of order 0 add up to 1 wherever all of their neighbours exist.
    for (double t : {0.0, 0.5, 3.25}) {
        double sum = 0;
        for (int j = 0; j < 8; ++j) sum += RadialSpline(0, j, t);
        EXPECT_NEAR(sum, 1, 1e-14) << t;
    }
}

TEST(InversionAlgebra, BandedCholeskySolvesAndInvertsInsideTheBand) {
    std::mt19937_64 random(9);
    std::uniform_real_distribution<double> value(-1, 1);
    for (int bandwidth : {0, 1, 3, 7}) {
        const int n = 30;
        TBandedMatrix a(n, bandwidth);
        std::vector<double> dense(n * n, 0.0);
        for (int i = 0; i < n; ++i)
            for (int j = std::max(0, i - bandwidth); j <= i; ++j) {
                const double v = i == j ? 2.0 * bandwidth + 3 : value(random);
                a.At(i, j) = v;
                dense[i * n + j] = dense[j * n + i] = v;
            }
        const std::vector<double> inverse = InvertDense(dense, n);
        TBandedMatrix factor = a;
        EXPECT_EQ(factor.Factor(), 0);
        std::vector<double> x(n);
        for (double& v : x) v = value(random);
        std::vector<double> solved = x;
        factor.Solve(solved.data());
        for (int i = 0; i < n; ++i) {
            double expected = 0;
            for (int j = 0; j < n; ++j) expected += inverse[i * n + j] * x[j];
            EXPECT_NEAR(solved[i], expected, 1e-12);
        }
        const TBandedMatrix band = factor.InverseBand();
        for (int i = 0; i < n; ++i)
            for (int j = std::max(0, i - bandwidth); j <= i; ++j)
                EXPECT_NEAR(band.At(i, j), inverse[i * n + j], 1e-12) << i << " " << j;
        std::vector<double> denseSolved = x;
        TDenseCholesky(dense, n).Solve(denseSolved.data());
        for (int i = 0; i < n; ++i) EXPECT_NEAR(denseSolved[i], solved[i], 1e-12);
    }
    // A direction without any data is floored, not a failure.
    TBandedMatrix singular(3, 1);
    singular.At(0, 0) = 1;
    singular.At(2, 2) = 1;
    EXPECT_EQ(singular.Factor(), 1);
    EXPECT_THROW(InvertDense({1, 2, 2, 4}, 2), EVesquinError);
}

// Values of e^-x I_m(x) from tables, and the two ways of computing it agreeing where they meet.
TEST(InversionAlgebra, ScaledBesselFunctions) {
    const struct {
        int M;
        double X, Value;
    } table[] = {
        {0, 0, 1},
        {1, 0, 0},
        {0, 1, 1.2660658777520082 * std::exp(-1.0)},
        {1, 1, 0.5651591039924851 * std::exp(-1.0)},
        {2, 10, 2281.518967726004 * std::exp(-10.0)},
        {4, 5, 5.108234763642870 * std::exp(-5.0)},
        {0, 100, 0.03994437929909668}, // e^-100 I_0(100)
    };
    for (const auto& t : table)
        EXPECT_NEAR(ScaledBesselI(t.M, t.X), t.Value, 1e-12 * (1 + t.Value));
    for (int m = 0; m <= 4; ++m)
        EXPECT_NEAR(ScaledBesselI(m, 40 - 1e-9) / ScaledBesselI(m, 40 + 1e-9), 1, 1e-10) << m;
    const TGaussLegendre rule = GaussLegendre(5);
    double integral = 0;
    for (size_t i = 0; i < rule.Nodes.size(); ++i)
        integral += rule.Weights[i] * std::pow(rule.Nodes[i], 8);
    EXPECT_NEAR(integral, 2.0 / 9, 1e-14); // exact up to degree 9
}

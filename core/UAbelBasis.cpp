/*
 * Builds the linear map from spline coefficients of a distribution's radial Legendre profiles to
 * spline coefficients of its blurred projection onto an image, and applies that map, its inverse
 * or the inverse's transpose. The constructor checks the key and fills blocks indexed by image
 * order and distribution order. A square basis then gets a blockwise inverse, and another basis
 * gets the whole map as one dense matrix. The spline functions serve both to build the blocks and
 * to evaluate profiles from coefficients. A mutex-guarded cache hands out finished bases as shared
 * constant objects, so that a key in repeated use is not built again.
 */
#include "core/UAbelBasis.h"

#include "core/UError.h"
#include "core/UInversionAlgebra.h"
#include "core/UNumberText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

// Fine samples per knot spacing of the projected profiles, for the blur's quadrature.
constexpr int FinePerKnot = 8;
// The blur kernel is cut this many standard deviations away.
constexpr double KernelReach = 7;
// Gauss-Legendre points per piece of a line-of-sight integral.
constexpr int LinePoints = 6;
// Bases are kept for this many image sizes, orders and blurs at a time.
constexpr size_t CachedBases = 6;

// Both pieces give 1/6 at a distance of 1, so they join without a step. At the knots the spline
// takes the values 1/6, 4/6, 1/6, which are the entries of the interpolation matrix below.
double CubicBSpline(double T) {
    const double a = std::abs(T);
    if (a < 1) return 2.0 / 3 - a * a + a * a * a / 2;
    if (a < 2) {
        const double b = 2 - a;
        return b * b * b / 6;
    }
    return 0;
}

// Coefficients c[k] of P_N(X) = sum c[k] X^k.
using TPolynomial = std::array<double, MaxLegendreOrder + 1>;
// The default case holds order 4 and also catches every other number, so orders have to be checked
// before they get here.
TPolynomial LegendreCoefficients(int N) {
    switch (N) {
    case 0:
        return {1, 0, 0, 0, 0};
    case 1:
        return {0, 1, 0, 0, 0};
    case 2:
        return {-0.5, 0, 1.5, 0, 0};
    case 3:
        return {0, -1.5, 0, 2.5, 0};
    default:
        return {3.0 / 8, 0, -30.0 / 8, 0, 35.0 / 8};
    }
}

// P_L(a u) = sum over N of A_LN(a) P_N(u), A_LN(a) = sum over k of Result[L][N][k] a^k.
using TProjectionTable =
    std::array<std::array<TPolynomial, MaxLegendreOrder + 1>, MaxLegendreOrder + 1>;
// Expands P_L(a u) power by power: the coefficient of u^k in P_L, times the expansion of u^k in
// Legendre polynomials. For L = 2, u^2 = 1/3 + 2/3 P_2(u) turns -1/2 + 3/2 a^2 u^2 into A_20 =
// -1/2 + a^2 / 2 and A_22 = a^2.
TProjectionTable ProjectionTable() {
    // u^k in Legendre polynomials: t[k][n] = (2n + 1) / 2 int u^k P_n(u) du, by quadrature.
    const TGaussLegendre rule = GaussLegendre(8);
    double t[MaxLegendreOrder + 1][MaxLegendreOrder + 1] = {};
    for (int k = 0; k <= MaxLegendreOrder; ++k)
        for (int n = 0; n <= MaxLegendreOrder; ++n) {
            double sum = 0;
            for (size_t i = 0; i < rule.Nodes.size(); ++i)
                sum += rule.Weights[i] * std::pow(rule.Nodes[i], k) * LegendreP(n, rule.Nodes[i]);
            // Integrals that vanish by parity or because n > k come out as rounding noise; setting
            // them to exactly 0 keeps that noise out of the table.
            t[k][n] = std::abs(sum) < 1e-14 ? 0 : (2 * n + 1) / 2.0 * sum;
        }
    TProjectionTable table{};
    for (int l = 0; l <= MaxLegendreOrder; ++l) {
        const TPolynomial p = LegendreCoefficients(l);
        for (int n = 0; n <= MaxLegendreOrder; ++n)
            for (int k = 0; k <= MaxLegendreOrder; ++k) table[l][n][k] = p[k] * t[k][n];
    }
    return table;
}

// Horner's scheme, from the highest power down.
double Polynomial(const TPolynomial& C, double X) {
    double sum = 0;
    for (int k = MaxLegendreOrder; k >= 0; --k) sum = sum * X + C[k];
    return sum;
}

// P_N(cos phi) = sum over M of D[N][M] cos(M phi), by the trapezoid rule, which is exact for
// these trigonometric polynomials.
using TSquare = std::array<std::array<double, MaxLegendreOrder + 1>, MaxLegendreOrder + 1>;
// For example P_2(cos phi) = 1/4 + 3/4 cos(2 phi), so row 2 holds 1/4 at m = 0 and 3/4 at m = 2.
// The table is lower triangular, because P_N has no harmonic above N.
TSquare HarmonicsOfLegendre() {
    constexpr int Points = 64;
    TSquare d{};
    for (int n = 0; n <= MaxLegendreOrder; ++n)
        for (int m = 0; m <= MaxLegendreOrder; ++m) {
            double sum = 0;
            for (int k = 0; k < Points; ++k) {
                const double phi = 2 * std::numbers::pi * k / Points;
                sum += LegendreP(n, std::cos(phi)) * std::cos(m * phi);
            }
            // The mean of cos^2(m phi) over a turn is 1/2 for m > 0 but 1 for m = 0, hence the two
            // factors.
            sum *= (m == 0 ? 1.0 : 2.0) / Points;
            d[n][m] = std::abs(sum) < 1e-14 ? 0 : sum;
        }
    return d;
}

// Solves the tridiagonal system of the interpolation at the knots: the values of an order's
// splines at knots First ... M from their coefficients. Values holds the values at those knots
// on entry and the coefficients on return.
void InterpolateAtKnots(int Order, int Knots, double* Values) {
    const int first = FirstKnot(Order);
    const int n = Knots + 1 - first;
    if (n <= 0) return;
    // Row i (knot first + i): lower[i] x[i-1] + diagonal[i] x[i] + upper[i] x[i+1] = b[i].
    std::vector<double> lower(n, 1.0 / 6), diagonal(n, 4.0 / 6), upper(n, 1.0 / 6);
    // Only the first row differs between orders, because only the splines near the centre are
    // modified. Odd orders keep 4/6, since phi_1(1) = beta(0) - beta(2) and beta(2) is 0.
    if (Order == 0)
        upper[0] = 2.0 / 6; // phi_1(0) = beta(-1) + beta(1)
    else if (Order % 2 == 0)
        diagonal[0] = 3.5 / 6; // phi_1(1) = beta(0) + beta(2) - beta(1) / 2
    // The first and last rows have no neighbour outside the system. This has to follow the choice
    // of upper[0] above, which with a single knot is also the last entry.
    upper[n - 1] = 0;
    lower[0] = 0;
    // Thomas algorithm; the matrix is diagonally dominant.
    std::vector<double> c(n), d(n);
    c[0] = upper[0] / diagonal[0];
    d[0] = Values[0] / diagonal[0];
    for (int i = 1; i < n; ++i) {
        const double m = diagonal[i] - lower[i] * c[i - 1];
        c[i] = upper[i] / m;
        d[i] = (Values[i] - lower[i] * d[i - 1]) / m;
    }
    // Values is overwritten only from here on; the forward sweep still needed the right-hand side
    // in it.
    Values[n - 1] = d[n - 1];
    for (int i = n - 2; i >= 0; --i) Values[i] = d[i] - c[i] * Values[i + 1];
}

// Dense products of row-major blocks.
std::vector<double> Multiply(const std::vector<double>& A, const std::vector<double>& B, int Rows,
                             int Inner, int Cols) {
    // The loop order i, k, j runs along rows of both B and the product, which are contiguous in
    // memory, and lets a zero in A skip a whole row of B.
    std::vector<double> product(static_cast<size_t>(Rows) * Cols, 0.0);
    for (int i = 0; i < Rows; ++i)
        for (int k = 0; k < Inner; ++k) {
            const double a = A[static_cast<size_t>(i) * Inner + k];
            if (a == 0) continue;
            const double* b = &B[static_cast<size_t>(k) * Cols];
            double* p = &product[static_cast<size_t>(i) * Cols];
            for (int j = 0; j < Cols; ++j) p[j] += a * b[j];
        }
    return product;
}

} // namespace

// Returns the orders ascending and without duplicates: {2, 0, 2} becomes {0, 2}, while {0, 4} is
// refused because 2 is missing. The rest of the code relies on this: cos(m phi) needs the lower
// orders of its parity to be expressed in Legendre polynomials, and the ascending order makes the
// block matrices triangular.
std::vector<int> CheckedLegendreOrders(std::vector<int> Orders) {
    std::sort(Orders.begin(), Orders.end());
    Orders.erase(std::unique(Orders.begin(), Orders.end()), Orders.end());
    // After sorting, a negative order stands in front, so it is refused here too.
    if (Orders.empty() || Orders.front() != 0)
        throw EVesquinError("The Legendre orders must include 0");
    for (int order : Orders) {
        if (order < 0 || order > MaxLegendreOrder)
            throw EVesquinError("Legendre orders run from 0 to " + IntToStr(MaxLegendreOrder) +
                                ", not " + IntToStr(order));
        if (order >= 2 && !std::binary_search(Orders.begin(), Orders.end(), order - 2))
            throw EVesquinError("Legendre order " + IntToStr(order) + " needs order " +
                                IntToStr(order - 2) + " as well");
    }
    return Orders;
}

double LegendreP(int N, double X) {
    return Polynomial(LegendreCoefficients(N), X);
}

// T is the radius in knot spacings. The spline at knot 1 takes in its mirror image across the
// centre so that each profile behaves properly there. Order 0 may have a value at the centre but
// no slope; higher even orders vanish there, as 1/6 + 1/6 - (4/6) / 2 = 0; odd orders vanish by
// antisymmetry. From knot 2 on no correction is needed, since those splines are already 0 at the
// centre.
double RadialSpline(int Order, int Knot, double T) {
    if (Knot == 0) return Order == 0 ? CubicBSpline(T) : 0;
    if (Knot == 1) {
        if (Order == 0) return CubicBSpline(T - 1) + CubicBSpline(T + 1);
        if (Order % 2 == 0) return CubicBSpline(T - 1) + CubicBSpline(T + 1) - CubicBSpline(T) / 2;
        return CubicBSpline(T - 1) - CubicBSpline(T + 1);
    }
    return CubicBSpline(T - Knot);
}

int RadialSplineTerms(int Order, double T, double Values[4]) {
    // Below 2 the modified splines at knots 0 and 1 matter. From 2 on the mirrored parts of knot 1
    // are 0, and the closed form below holds for every order.
    if (T < 2) {
        for (int j = 0; j < 4; ++j) Values[j] = RadialSpline(Order, j, T);
        return 0;
    }
    const double i = std::floor(T);
    const double f = T - i, g = 1 - f, f2 = f * f, f3 = f2 * f;
    Values[0] = g * g * g / 6;
    Values[1] = (3 * f3 - 6 * f2 + 4) / 6;
    Values[2] = (-3 * f3 + 3 * f2 + 3 * f + 1) / 6;
    Values[3] = f3 / 6;
    return static_cast<int>(i) - 1;
}

namespace {

// The derivative of an even function is odd: the formulas are written for the distance and the
// sign restores the side. Both pieces give a slope of size 1/2 at distance 1.
double CubicBSplineDerivative(double T) {
    const double a = std::abs(T);
    const double sign = T < 0 ? -1 : 1;
    if (a < 1) return sign * (-2 * a + 1.5 * a * a);
    if (a < 2) return sign * (-0.5 * (2 - a) * (2 - a));
    return 0;
}

// Has to mirror RadialSpline case by case; a change to the spline at knot 0 or 1 needs the same
// change here.
double RadialSplineDerivative(int Order, int Knot, double T) {
    if (Knot == 0) return Order == 0 ? CubicBSplineDerivative(T) : 0;
    if (Knot == 1) {
        if (Order == 0) return CubicBSplineDerivative(T - 1) + CubicBSplineDerivative(T + 1);
        if (Order % 2 == 0)
            return CubicBSplineDerivative(T - 1) + CubicBSplineDerivative(T + 1) -
                   CubicBSplineDerivative(T) / 2;
        return CubicBSplineDerivative(T - 1) - CubicBSplineDerivative(T + 1);
    }
    return CubicBSplineDerivative(T - Knot);
}

} // namespace

// The derivatives are with respect to T, in knot spacings; for a slope per pixel they have to be
// divided by the spacing in pixels.
int RadialSplineTerms(int Order, double T, double Values[4], double Derivatives[4]) {
    const int start = RadialSplineTerms(Order, T, Values);
    if (T < 2) {
        for (int q = 0; q < 4; ++q) Derivatives[q] = RadialSplineDerivative(Order, start + q, T);
    } else {
        const double f = T - std::floor(T), g = 1 - f;
        // Term by term derivatives of the closed form in the other overload. They sum to 0, as the
        // four values sum to 1.
        Derivatives[0] = -g * g / 2;
        Derivatives[1] = 1.5 * f * f - 2 * f;
        Derivatives[2] = -1.5 * f * f + f + 0.5;
        Derivatives[3] = f * f / 2;
    }
    return start;
}

// The order of the steps matters: BuildMap reads the checked orders and the effective blur, and
// BuildInverse and BuildDense read the finished map. A key that fails a check throws before
// anything large is allocated.
TAbelBasis::TAbelBasis(TAbelBasisKey Key) : FKey(std::move(Key)) {
    FKey.Orders = CheckedLegendreOrders(FKey.Orders);
    if (FKey.Knots < 4 || FKey.ImageKnots < FKey.Knots || FKey.ImageKnots > 20000)
        throw EVesquinError("An inversion needs an image of at least 12 pixels across");
    // Written as the negation of the valid range so that a NaN, for which every comparison is
    // false, is refused as well. The same holds for the blur below.
    if (!(FKey.ImageSpacing >= 1 && FKey.Spacing >= FKey.ImageSpacing && FKey.Spacing < 1e4))
        throw EVesquinError("The inversion's knot spacing must be at least one pixel");
    if (!(FKey.Blur >= 0 && FKey.Blur < 1e4))
        throw EVesquinError("The detector blur must be a number of pixels from 0 up");
    // 1/12 is the variance of a uniform distribution one pixel wide, added to that of the blur. It
    // also keeps the width above 0: with a blur of 0 it is about 0.289 pixels, so the divisions by
    // sigma squared in BuildMap remain defined.
    FEffectiveBlur = std::sqrt(FKey.Blur * FKey.Blur + 1.0 / 12);
    BuildMap();
    if (Square())
        BuildInverse();
    else
        BuildDense();
}

// Each distribution spline yields one column in each block it reaches. It is projected along the
// line of sight on fine radii, turned into circular harmonics, blurred, turned back into Legendre
// orders and finally interpolated by the image's splines. Indices such as row, col, a and m are
// positions in FKey.Orders, not the orders themselves.
void TAbelBasis::BuildMap() {
    const int orders = OrderCount();
    const int MI = FKey.ImageKnots;
    const double hi = FKey.ImageSpacing, hd = FKey.Spacing;
    const double sigma = FEffectiveBlur;   // pixels
    const double delta = hi / FinePerKnot; // fine samples of the image's radius, pixels
    // These tables do not depend on the key. As function-local statics they are computed once, and
    // their initialization is thread-safe, which matters because the cache can construct bases on
    // several threads at a time.
    static const TProjectionTable projection = ProjectionTable();
    static const TSquare harmonics = HarmonicsOfLegendre();
    const TGaussLegendre rule = GaussLegendre(LinePoints);

    // cos(m phi) in the Legendre polynomials of the orders present (the inverse of the
    // triangular harmonics table restricted to them; orders of the other parity do not mix).
    std::vector<double> d(orders * orders, 0.0);
    for (int a = 0; a < orders; ++a)
        for (int b = 0; b < orders; ++b)
            d[a * orders + b] = harmonics[FKey.Orders[a]][FKey.Orders[b]];
    // For orders {0, 2} the rows of d are (1, 0) and (1/4, 3/4), and those of e are (1, 0) and
    // (-1/3, 4/3), that is cos(2 phi) = -1/3 P_0 + 4/3 P_2.
    const std::vector<double> e = InvertDense(d, orders);

    // The blur kernel of each harmonic at each image knot, over the fine samples within reach:
    // a Gaussian of standard deviation sigma acting on r' cos(m phi) profiles gives at radius
    // R the integral of (r' / s^2) exp(-(R - r')^2 / 2 s^2) e^(-x) I_m(x) dr', x = R r' / s^2.
    struct TKernelRow {
        int First = 0;
        std::vector<double> Weights;
    };
    // Computed before the loop over the splines, as the weights depend only on the harmonic and
    // the image knot.
    std::vector<std::vector<TKernelRow>> kernel(orders, std::vector<TKernelRow>(MI + 1));
    for (int a = 0; a < orders; ++a) {
        const int m = FKey.Orders[a];
        for (int J = 0; J <= MI; ++J) {
            const double R = J * hi;
            const int first =
                std::max(0, static_cast<int>(std::floor((R - KernelReach * sigma) / delta)));
            const int last = static_cast<int>(std::ceil((R + KernelReach * sigma) / delta));
            TKernelRow& row = kernel[a][J];
            row.First = first;
            for (int i = first; i <= last; ++i) {
                const double r = i * delta;
                const double x = R * r / (sigma * sigma);
                // The scaled Bessel function already contains e^(-x), which completes the square
                // in the Gaussian. An unscaled I_m(x) would overflow at large radii, where x = R r
                // / sigma^2 becomes huge.
                double w = r / (sigma * sigma) *
                           std::exp(-(R - r) * (R - r) / (2 * sigma * sigma)) *
                           ScaledBesselI(m, x) * delta;
                if (i == 0) w /= 2;
                row.Weights.push_back(w);
            }
        }
    }

    // Blocks of orders that do not couple keep an empty Values; the later loops recognize and skip
    // them by that.
    FMap.assign(orders, std::vector<TBlock>(orders));
    for (int row = 0; row < orders; ++row)
        for (int col = 0; col < orders; ++col)
            if (Coupled(row, col)) {
                TBlock& block = FMap[row][col];
                block.Rows = ImageKnotCount(row);
                block.Cols = KnotCount(col);
                block.Values.assign(static_cast<size_t>(block.Rows) * block.Cols, 0.0);
            }

    std::vector<std::vector<double>> profile(orders), harmonic(orders);
    std::vector<std::vector<double>> blurred(orders, std::vector<double>(MI + 1));
    std::vector<double> knotValues(MI + 1);
    for (int col = 0; col < orders; ++col) {
        const int l = FKey.Orders[col];
        for (int k = FirstKnot(l); k <= FKey.Knots; ++k) {
            // The distribution's spline (order l, knot k) is zero outside [lo, top) knots.
            const double lo = k <= 1 ? 0 : k - 2;
            const double top = k == 0 ? 2 : k + 2;
            const double reachR = top * hd; // pixels
            // With hi = 1, hd = 2 and k = 5, the spline ends at 7 knots or 14 pixels; with delta =
            // 1/8 that makes 112 steps and 113 samples.
            const int samples = static_cast<int>(std::ceil(reachR / delta)) + 1;
            for (int a = 0; a < orders; ++a) {
                profile[a].assign(samples, 0.0);
                harmonic[a].assign(samples, 0.0);
            }
            // The image orders this distribution order reaches.
            std::array<const TPolynomial*, MaxLegendreOrder + 1> reach{};
            for (int a = 0; a < orders; ++a)
                if (Coupled(a, col)) reach[a] = &projection[l][FKey.Orders[a]];
            // Projection: G_n(R) = 2 int_0^inf phi(sqrt(R^2 + y^2) / hd) A_ln(R / r) dy, in
            // pieces between the knots the spline has its joints at; the piece that holds the
            // line's nearest point is cut further where sqrt(R^2 + y^2) bends most.
            for (int i = 0; i < samples; ++i) {
                const double T = i * delta / hd; // the sample's radius in distribution knots
                // Lines that pass outside the spline's support contribute nothing, and their
                // samples keep the 0 they were assigned.
                if (T >= top) break;
                auto integrate = [&](double ya, double yb) {
                    const double mid = (ya + yb) / 2, half = (yb - ya) / 2;
                    for (int g = 0; g < LinePoints; ++g) {
                        const double y = mid + half * rule.Nodes[g];
                        const double r = std::sqrt(T * T + y * y);
                        // The factor 2 accounts for the two halves of the line of sight, before
                        // and behind its nearest point. Lengths here are in knot spacings; the
                        // profile is scaled to pixels after the last piece.
                        const double v = 2 * half * rule.Weights[g] * RadialSpline(l, k, r);
                        if (v == 0) continue;
                        const double ratio = r > 0 ? T / r : 0;
                        for (int a = 0; a < orders; ++a)
                            if (reach[a]) profile[a][i] += v * Polynomial(*reach[a], ratio);
                    }
                };
                // Each piece lies between two neighbouring knots, where the spline is a single
                // polynomial in r, so few Gauss points suffice.
                for (double ra = std::max(lo, std::floor(T)); ra < top; ra += 1) {
                    const double rb = ra + 1;
                    if (rb <= T) continue;
                    const double start = std::max(ra, T);
                    const double ya = std::sqrt(std::max(0.0, start * start - T * T));
                    const double yb = std::sqrt(rb * rb - T * T);
                    // For T = 0.25 the first piece ends at yb = 0.968 and is cut into 0 to 0.25,
                    // 0.25 to 0.5 and 0.5 to 0.968. The test T > 0 is essential: starting from 0,
                    // the doubling of y1 would never reach yb.
                    if (ya == 0 && T > 0 && yb > 2 * T) {
                        // Geometric steps from the nearest point outwards.
                        double y0 = 0, y1 = T;
                        while (y1 < yb) {
                            integrate(y0, y1);
                            y0 = y1;
                            y1 *= 2;
                        }
                        integrate(y0, yb);
                    } else {
                        integrate(ya, yb);
                    }
                }
                for (int a = 0; a < orders; ++a) profile[a][i] *= hd; // dy in pixels
            }
            // Into circular harmonics (orders a stand for harmonics m = Orders[a]).
            for (int i = 0; i < samples; ++i)
                for (int m = 0; m < orders; ++m) {
                    // The blur treats all directions alike, so it leaves circular harmonics
                    // separate while it mixes Legendre orders. For orders {0, 2}, harmonic 0
                    // receives G_0 + G_2 / 4 and harmonic 2 receives 3/4 G_2.
                    double sum = 0;
                    for (int n = 0; n < orders; ++n) sum += d[n * orders + m] * profile[n][i];
                    harmonic[m][i] = sum;
                }
            // Blurred at the image's knots, back into Legendre orders, interpolated by the
            // image's splines.
            const int lastKnot =
                std::min(MI, static_cast<int>(std::ceil((reachR + KernelReach * sigma) / hi)));
            for (int m = 0; m < orders; ++m) {
                // The buffers are reused for each spline; without clearing, knots past lastKnot
                // would keep values of an earlier one.
                std::fill(blurred[m].begin(), blurred[m].end(), 0.0);
                for (int J = 0; J <= lastKnot; ++J) {
                    const TKernelRow& kr = kernel[m][J];
                    double sum = 0;
                    // The profile is 0 past its last sample, so the kernel is cut there. Where the
                    // kernel starts beyond the samples, the loop does not run.
                    const int end =
                        std::min(samples, kr.First + static_cast<int>(kr.Weights.size()));
                    for (int i = kr.First; i < end; ++i)
                        sum += kr.Weights[i - kr.First] * harmonic[m][i];
                    blurred[m][J] = sum;
                }
            }
            for (int row = 0; row < orders; ++row) {
                if (!Coupled(row, col)) continue;
                const int n = FKey.Orders[row];
                const int first = FirstKnot(n);
                for (int J = first; J <= MI; ++J) {
                    double sum = 0;
                    for (int m = 0; m < orders; ++m) sum += e[m * orders + row] * blurred[m][J];
                    // Shifted so that entry 0 belongs to the order's first knot, as
                    // InterpolateAtKnots expects.
                    knotValues[J - first] = sum;
                }
                InterpolateAtKnots(n, MI, knotValues.data());
                TBlock& block = FMap[row][col];
                const int c = k - FirstKnot(l);
                for (int r = 0; r < block.Rows; ++r)
                    block.Values[static_cast<size_t>(r) * block.Cols + c] = knotValues[r];
            }
        }
    }
}

// The map is block upper triangular, as a distribution order reaches only image orders up to its
// own, so only the diagonal blocks need a dense inversion. These have to be square, hence the
// restriction to square bases.
void TAbelBasis::BuildInverse() {
    const int orders = OrderCount();
    FInverse.assign(orders, std::vector<TBlock>(orders));
    for (int l = orders - 1; l >= 0; --l) {
        TBlock& diagonal = FInverse[l][l];
        diagonal.Rows = diagonal.Cols = KnotCount(l);
        diagonal.Values = InvertDense(FMap[l][l].Values, diagonal.Rows);
    }
    // X[l][m] = -A[l][l]^-1 sum over l < q <= m of A[l][q] X[q][m], for m above l.
    for (int m = 0; m < orders; ++m)
        for (int l = m - 1; l >= 0; --l) {
            if (!Coupled(l, m)) continue;
            std::vector<double> sum(static_cast<size_t>(KnotCount(l)) * KnotCount(m), 0.0);
            for (int q = l + 1; q <= m; ++q) {
                if (!Coupled(l, q) || !Coupled(q, m)) continue;
                const std::vector<double> term = Multiply(FMap[l][q].Values, FInverse[q][m].Values,
                                                          KnotCount(l), KnotCount(q), KnotCount(m));
                for (size_t i = 0; i < sum.size(); ++i) sum[i] += term[i];
            }
            TBlock& block = FInverse[l][m];
            block.Rows = KnotCount(l);
            block.Cols = KnotCount(m);
            block.Values = Multiply(FInverse[l][l].Values, sum, block.Rows, block.Rows, block.Cols);
            for (double& value : block.Values) value = -value;
        }
}

// Copies the blocks into one row-major matrix, image unknowns by distribution unknowns. Pairs of
// orders without a block stay 0.
void TAbelBasis::BuildDense() {
    const int orders = OrderCount();
    const size_t cols = static_cast<size_t>(Unknowns());
    FDense.assign(static_cast<size_t>(ImageUnknowns()) * cols, 0.0);
    for (int row = 0; row < orders; ++row)
        for (int col = 0; col < orders; ++col) {
            const TBlock& block = FMap[row][col];
            if (block.Values.empty()) continue;
            const int firstRow = FirstKnot(FKey.Orders[row]);
            const int firstCol = FirstKnot(FKey.Orders[col]);
            for (int r = 0; r < block.Rows; ++r)
                for (int c = 0; c < block.Cols; ++c)
                    FDense[ImageIndex(row, r + firstRow) * cols + Index(col, c + firstCol)] =
                        block.Values[static_cast<size_t>(r) * block.Cols + c];
        }
}

// The index functions take the position of an order and an absolute knot number, so a block's
// local row or column is shifted by the order's first knot. They allow the same loops to serve
// both directions. Out is cleared before In is read, so the two must not overlap.
template <class TOutIndex, class TInIndex>
void TAbelBasis::MultiplyBlocks(const std::vector<std::vector<TBlock>>& Blocks, const double* In,
                                double* Out, int OutSize, TOutIndex OutIndex,
                                TInIndex InIndex) const {
    const int orders = OrderCount();
    std::fill(Out, Out + OutSize, 0.0);
    for (int row = 0; row < orders; ++row)
        for (int col = 0; col < orders; ++col) {
            const TBlock& block = Blocks[row][col];
            if (block.Values.empty()) continue;
            const int firstRow = FirstKnot(FKey.Orders[row]);
            const int firstCol = FirstKnot(FKey.Orders[col]);
            for (int r = 0; r < block.Rows; ++r) {
                const double* values = &block.Values[static_cast<size_t>(r) * block.Cols];
                double sum = 0;
                for (int c = 0; c < block.Cols; ++c)
                    sum += values[c] * In[InIndex(col, c + firstCol)];
                // Added rather than assigned, because several blocks of one block row contribute
                // to the same output.
                Out[OutIndex(row, r + firstRow)] += sum;
            }
        }
}

// Both arrays hold spline coefficients, not profile values or pixels; Image must have room for
// ImageUnknowns() numbers.
void TAbelBasis::Project(const double* Distribution, double* Image) const {
    MultiplyBlocks(
        FMap, Distribution, Image, ImageUnknowns(),
        [this](int Order, int Knot) { return ImageIndex(Order, Knot); },
        [this](int Order, int Knot) { return Index(Order, Knot); });
}

// The rows of FInverse belong to the distribution and its columns to the image, so the index
// functions change places compared with Project.
void TAbelBasis::Invert(const double* Image, double* Distribution) const {
    if (!Square()) throw EVesquinError("Only a square basis is inverted");
    MultiplyBlocks(
        FInverse, Image, Distribution, Unknowns(),
        [this](int Order, int Knot) { return Index(Order, Knot); },
        [this](int Order, int Knot) { return ImageIndex(Order, Knot); });
}

// The adjoint of Invert: the dot product of a distribution vector with Invert(image) equals that
// of InvertTransposed(distribution) with the image. It still walks the blocks by rows, spreading
// each input over a row instead of summing along it, so a zero input skips its whole row.
void TAbelBasis::InvertTransposed(const double* Distribution, double* Image) const {
    if (!Square()) throw EVesquinError("Only a square basis is inverted");
    const int orders = OrderCount();
    std::fill(Image, Image + ImageUnknowns(), 0.0);
    for (int row = 0; row < orders; ++row)
        for (int col = 0; col < orders; ++col) {
            const TBlock& block = FInverse[row][col];
            if (block.Values.empty()) continue;
            const int firstRow = FirstKnot(FKey.Orders[row]);
            const int firstCol = FirstKnot(FKey.Orders[col]);
            for (int r = 0; r < block.Rows; ++r) {
                const double x = Distribution[Index(row, r + firstRow)];
                if (x == 0) continue;
                const double* values = &block.Values[static_cast<size_t>(r) * block.Cols];
                for (int c = 0; c < block.Cols; ++c)
                    Image[ImageIndex(col, c + firstCol)] += values[c] * x;
            }
        }
}

std::shared_ptr<const TAbelBasis> TAbelBasisCache::Get(const TAbelBasisKey& Key) {
    TAbelBasisKey key = Key;
    // Normalized before the comparison, so that orders {2, 0} and {0, 2} find the same basis.
    // Invalid orders throw here, before the lock is taken.
    key.Orders = CheckedLegendreOrders(key.Orders);
    {
        std::lock_guard lock(FMutex);
        for (auto it = FBases.begin(); it != FBases.end(); ++it)
            if ((*it)->Key() == key) {
                // Copied before the erase, which invalidates the iterator and drops the cache's
                // own reference.
                std::shared_ptr<const TAbelBasis> found = *it;
                FBases.erase(it);
                FBases.push_back(found); // the most recently used last
                return found;
            }
    }
    // Built outside the lock: another thread may ask for another basis meanwhile.
    auto basis = std::make_shared<const TAbelBasis>(key);
    std::lock_guard lock(FMutex);
    FBases.push_back(basis);
    // The front is the basis unused for the longest time, since each hit moves its basis to the
    // back. Callers that still hold an evicted basis keep it alive through their shared pointer.
    if (FBases.size() > CachedBases) FBases.erase(FBases.begin());
    return basis;
}

// The one instance is created at the first call, which the language makes safe to reach from
// several threads at once.
TAbelBasisCache& TAbelBasisCache::Shared() {
    static TAbelBasisCache cache;
    return cache;
}

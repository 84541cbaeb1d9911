/*
 * Fits a detector image with splines in the radius times Legendre polynomials in the angle, and
 * turns that fit into the particles' distribution with its standard errors. InvertImage checks the
 * settings, takes a basis from the cache and runs a TInversionFit: PixelTerms tabulates the
 * splines at the pixels for one centre, each Pass solves weighted normal equations, and CentreStep
 * moves a centre that the caller did not give. The finished TAbelInversion keeps the coefficients,
 * the factored matrix and the last weighting. Its band and profile queries are written as linear
 * forms of the distribution's coefficients, so that Value and Propagated yield both the number and
 * its error.
 */
#include "core/UAbelInversion.h"

#include "core/UError.h"
#include "core/UImageCentre.h"
#include "core/UNumberText.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace {

constexpr double FourPi = 4 * std::numbers::pi;

// Each fitted pixel with the values of the image splines there, Stride values from the
// unknown First on (indices beyond the last unknown hold 0).
struct TPixelTerms {
    // Four knots times the number of orders, the same for all pixels; the entries of pixel p start
    // at p * Stride in Values.
    int Stride = 0;
    // Row-major index into the image, row * AxisLength + column.
    std::vector<int> Pixel;
    std::vector<int> First;
    std::vector<double> Values;
};

// P_n(U) and dP_n/dU for n = 0 ... MaxLegendreOrder.
void LegendreAll(double U, double* P, double* D) {
    // The polynomials are written out up to order 4, so a larger MaxLegendreOrder needs further
    // lines here; otherwise the callers' arrays would hold unset entries.
    const double u2 = U * U;
    P[0] = 1, D[0] = 0;
    P[1] = U, D[1] = 1;
    P[2] = 1.5 * u2 - 0.5, D[2] = 3 * U;
    P[3] = (2.5 * u2 - 1.5) * U, D[3] = 7.5 * u2 - 1.5;
    P[4] = (4.375 * u2 - 3.75) * u2 + 0.375, D[4] = (17.5 * u2 - 7.5) * U;
}

// Tabulates the model's terms for one centre. A pixel's expected count is then the dot product of
// its Stride values with the image coefficients from First on, and neither the splines nor the
// angles are evaluated again during the passes. The table depends on the centre, so a moved centre
// needs a new one.
TPixelTerms PixelTerms(const TAbelBasis& Basis, int AxisLength, TDoublePoint Centre) {
    TPixelTerms terms;
    const int orders = Basis.OrderCount();
    const int stride = terms.Stride = 4 * orders;
    const double h = Basis.ImageSpacing();
    const double support = Basis.ImageSupport();
    const int unknowns = Basis.ImageUnknowns();
    const std::vector<int>& list = Basis.Orders();
    // Only the rows and columns that can reach into the support.
    const int row0 = std::max(0, static_cast<int>(std::floor(Centre.Y - support)));
    const int row1 = std::min(AxisLength - 1, static_cast<int>(std::ceil(Centre.Y + support)));
    const int col0 = std::max(0, static_cast<int>(std::floor(Centre.X - support)));
    const int col1 = std::min(AxisLength - 1, static_cast<int>(std::ceil(Centre.X + support)));
    const size_t most = static_cast<size_t>(row1 - row0 + 1) * (col1 - col0 + 1);
    terms.Pixel.resize(most);
    terms.First.resize(most);
    // The zeros matter: the loops below skip knots past the last and knot 0 of the orders other
    // than 0, and the branch near the centre adds to what is there.
    terms.Values.assign(most * stride, 0.0);
    size_t count = 0;
    double radial[4], legendre[MaxLegendreOrder + 1], unused[MaxLegendreOrder + 1];
    for (int row = row0; row <= row1; ++row) {
        const double z = row - Centre.Y;
        for (int col = col0; col <= col1; ++col) {
            const double x = col - Centre.X;
            const double r = std::sqrt(x * x + z * z);
            // Drops the corners of the enclosing rectangle, where all splines are zero; count
            // therefore runs behind the loop indices and the arrays are cut to it at the end.
            if (!(r < support)) continue;
            const double t = r / h;
            // At the centre itself the angle is undefined. Any u would do, because the splines of
            // the orders other than 0 vanish there and P_0 is 1.
            LegendreAll(r > 0 ? z / r : 0, legendre, unused);
            // The lowest of the four knots that reach t, held at 0 near the centre. For t = 5.3 it
            // is knot 4, and with two orders first = 1 + 3 * 2 = 7, so the eight values cover the
            // unknowns 7 to 14. Order 0 must come first in Orders, or ImageIndex would give -1 for
            // knot 0.
            const int j0 = std::max(0, static_cast<int>(std::floor(t)) - 1);
            const int first = Basis.ImageIndex(0, j0);
            double* values = &terms.Values[count * stride];
            if (t >= 2) {
                // Away from the centre every order has the same radial splines, laid out knot
                // by knot from the first.
                RadialSplineTerms(0, t, radial);
                for (int q = 0; q < 4; ++q)
                    for (int o = 0; o < orders; ++o)
                        if (first + q * orders + o < unknowns)
                            values[q * orders + o] = radial[q] * legendre[list[o]];
            } else {
                // Within two knots of the centre the splines differ with the parity and order, so
                // each order is evaluated by itself and placed by its index. Here first is 0 and
                // the knots go up to 3, whose last index is 3 * orders, still inside the stride of
                // 4 * orders.
                for (int o = 0; o < orders; ++o) {
                    const int start = RadialSplineTerms(list[o], t, radial);
                    for (int q = 0; q < 4; ++q) {
                        const int index = Basis.ImageIndex(o, start + q);
                        if (index >= 0 && index < unknowns)
                            values[index - first] += radial[q] * legendre[list[o]];
                    }
                }
            }
            terms.Pixel[count] = row * AxisLength + col;
            terms.First[count] = first;
            ++count;
        }
    }
    terms.Pixel.resize(count);
    terms.First.resize(count);
    terms.Values.resize(count * stride);
    return terms;
}

double Dot(const double* A, const double* B, int Count) {
    double sum = 0;
    for (int i = 0; i < Count; ++i) sum += A[i] * B[i];
    return sum;
}

// Gauss-Legendre points for the band integrals: the integrand is a cubic times r^2 or r^3 on
// each knot interval.
const TGaussLegendre& BandRule() {
    // An n-point Gauss-Legendre rule is exact up to degree 2n - 1, so 8 points cover degree 15,
    // well beyond the degree 6 of a cubic times r^3. The raised cosines and Gaussian kernels used
    // as weights are not polynomials and are integrated approximately. The static is built once,
    // on first use.
    static const TGaussLegendre rule = GaussLegendre(8);
    return rule;
}

} // namespace

// A spacing given by the caller wins; 0 asks for one that follows the blur, with the pixel's
// variance of 1/12 added. Blur 2 gives 1.5 * sqrt(4.083) = 3.03 pixels, while a blur below about
// 0.6 gives the minimum of 1, which is also the spacing of the image's knots and so leads to a
// square basis.
double InversionSpacing(const TInversionSettings& Settings) {
    if (Settings.Spacing > 0) return Settings.Spacing;
    return std::max(1.0, 1.5 * std::sqrt(Settings.Blur * Settings.Blur + 1.0 / 12));
}

// The fit of one image about one centre, pass by pass.
class TInversionFit {
public:
    // Weighting, when given, holds image coefficients whose expected counts weigh the first
    // pass already (those of the fit about a centre close by).
    TInversionFit(const TImageData& Image, int AxisLength, std::shared_ptr<const TAbelBasis> Basis,
                  TDoublePoint Centre, int Passes, const std::vector<double>* Weighting = nullptr)
        : FImage(Image), FResult() {
        FResult.FAxisLength = AxisLength;
        FResult.FCentre = Centre;
        FResult.FBasis = std::move(Basis);
        // The terms must exist before the totals below and before any pass, since both run over
        // the fitted pixels listed in them.
        FTerms = PixelTerms(*FResult.FBasis, AxisLength, Centre);
        double total = 0;
        for (int pixel : FTerms.Pixel) total += Image[pixel];
        const size_t pixels = FTerms.Pixel.size();
        FResult.FFittedPixels = static_cast<int>(pixels);
        FResult.FFittedCounts = total;
        // Pixels whose expected count is small (or comes out negative where the model rings)
        // are weighted as if they expected this much: a thousandth of the mean count, small
        // enough that the weights are those of the Poisson likelihood wherever counts are.
        FResult.FVarianceFloor = std::max(1e-6, 0.001 * total / std::max<size_t>(pixels, 1));
        // Copied before the first pass, because Expected reads the image coefficients to form the
        // weights. Without them the first pass has nothing to expect and weighs all pixels alike.
        // With Passes = 0 the object holds just the terms and this start, ready for ChiSquareWith.
        if (Weighting) FResult.FImageCoefficients = *Weighting;
        for (int pass = 0; pass < Passes; ++pass) Pass(pass > 0 || Weighting);
    }

    TAbelInversion& Result() { return FResult; }
    void SetCentreSigma(TDoublePoint Sigma) { FResult.FCentreSigma = Sigma; }

    // The step of the centre (column, row) towards the one whose model fits the counts best,
    // from the model's derivatives by the centre; Row false leaves the row alone. Sigma gets
    // the standard errors of the centre.
    TDoublePoint CentreStep(bool Row, TDoublePoint& Sigma) const;

    // The pixels' weights of the fit as it stands, by pixel index (0 where not fitted).
    std::vector<double> PixelWeights() const {
        // Indexed by image pixel and not by fitted position, so that a fit about another centre,
        // which lists other pixels, can use the same weights.
        std::vector<double> weights(FImage.size(), 0.0);
        for (size_t p = 0; p < FTerms.Pixel.size(); ++p)
            weights[FTerms.Pixel[p]] = 1 / std::max(Expected(p), FResult.FVarianceFloor);
        return weights;
    }
    // One more pass with the given weights; returns its weighted sum of squared residuals.
    double ChiSquareWith(const std::vector<double>& Weights) {
        // The profiles are fitted anew under the given weights before the residuals are summed, so
        // the sum is the minimum over the profiles at this centre. Pixels that the weights leave
        // at 0 add nothing. The pass overwrites the coefficients of this object.
        Pass(true, &Weights);
        double chi = 0;
        for (size_t p = 0; p < FTerms.Pixel.size(); ++p) {
            const double d = FImage[FTerms.Pixel[p]] - Expected(p);
            chi += Weights[FTerms.Pixel[p]] * d * d;
        }
        return chi;
    }

private:
    void Pass(bool Weighted, const std::vector<double>* Weights = nullptr);
    double Expected(size_t P) const {
        const int first = FTerms.First[P];
        // Near the outer edge the four knots run past the last one; the span stops the product at
        // the end of the coefficient vector.
        const int span = std::min(FTerms.Stride, FResult.FBasis->ImageUnknowns() - first);
        return Dot(&FTerms.Values[P * FTerms.Stride], &FResult.FImageCoefficients[first], span);
    }

    // A reference: the image must outlive the fit. The result does not refer to it.
    const TImageData& FImage;
    TAbelInversion FResult;
    TPixelTerms FTerms;
};

// One linear least squares step. It accumulates the banded normal matrix N and right side of the
// image's coefficients, then solves either for those (square basis) or for the distribution's
// (fewer knots). Both ways leave FImageCoefficients and FCoefficients matching each other, and a
// factored matrix from which the covariances are taken.
void TInversionFit::Pass(bool Weighted, const std::vector<double>* Weights) {
    const TAbelBasis& basis = *FResult.FBasis;
    const int unknowns = basis.ImageUnknowns();
    const int stride = FTerms.Stride;
    TBandedMatrix normal(unknowns, basis.PixelBandwidth());
    std::vector<double> rhs(unknowns, 0.0);
    for (size_t p = 0; p < FTerms.Pixel.size(); ++p) {
        const double* v = &FTerms.Values[p * stride];
        const int first = FTerms.First[p];
        const int span = std::min(stride, unknowns - first);
        // Given weights take precedence over the fit's own. The latter use the expected counts of
        // the previous pass, so the coefficients must stay untouched until this loop has ended.
        // The observed count is not used as the variance: pixels that happened to be low would be
        // weighted too much.
        const double weight = Weights    ? (*Weights)[FTerms.Pixel[p]]
                              : Weighted ? 1 / std::max(Expected(p), FResult.FVarianceFloor)
                                         : 1;
        const double counts = FImage[FTerms.Pixel[p]];
        for (int s = 0; s < span; ++s) {
            const double ws = weight * v[s];
            if (ws == 0) continue;
            rhs[first + s] += ws * counts;
            // Shifts the row's start so that row[t] is column first + t, with the diagonal at
            // position Bandwidth(). With two orders the bandwidth is 7: for s = 5 the pointer
            // moves by 2, and t = 5 lands on position 7. Just the lower triangle is filled.
            double* row = normal.Row(first + s) + normal.Bandwidth() - s;
            for (int t = 0; t <= s; ++t) row[t] += ws * v[t];
        }
    }
    std::vector<double>& a = FResult.FImageCoefficients;
    std::vector<double>& c = FResult.FCoefficients;
    // Kept before a is overwritten: Leverages rebuilds this pass's weights from the coefficients
    // that produced them, not from the ones about to be solved. An empty vector stands for unit
    // weights.
    if (Weighted)
        FResult.FWeighting = a;
    else
        FResult.FWeighting.clear();
    if (basis.Square()) {
        // Factors in place, so FNormal later holds the factor and not N. CentreStep, Propagated
        // and Leverages rely on that when they solve with it.
        normal.Factor();
        normal.Solve(rhs.data());
        a = rhs;
        c.assign(basis.Unknowns(), 0.0);
        basis.Invert(a.data(), c.data());
        FResult.FNormal = std::move(normal);
        return;
    }
    // The distribution's normal equations A^T N A c = A^T rhs, N being the image profiles'
    // normal matrix: the least squares fit of the distribution to the pixels themselves.
    const int columns = basis.Unknowns();
    // N is needed unfactored in this branch, as a factor of the product with A. First N A is
    // formed row by row, using the band of N and the symmetry for the entries above the diagonal.
    const int b = normal.Bandwidth();
    const std::vector<double>& map = basis.DenseMap();
    std::vector<double> na(static_cast<size_t>(unknowns) * columns, 0.0);
    for (int i = 0; i < unknowns; ++i) {
        double* out = &na[static_cast<size_t>(i) * columns];
        for (int j = std::max(0, i - b); j <= std::min(unknowns - 1, i + b); ++j) {
            const double nij = j <= i ? normal.At(i, j) : normal.At(j, i);
            if (nij == 0) continue;
            const double* in = &map[static_cast<size_t>(j) * columns];
            for (int k = 0; k < columns; ++k) out[k] += nij * in[k];
        }
    }
    // A^T (N A), summed row by row over the image unknowns. The product is symmetric, so its lower
    // triangle is enough for the Cholesky factor. Entries of A that are zero, as between orders
    // that do not couple, are passed over.
    std::vector<double> gram(static_cast<size_t>(columns) * columns, 0.0);
    for (int i = 0; i < unknowns; ++i) {
        const double* ai = &map[static_cast<size_t>(i) * columns];
        const double* ni = &na[static_cast<size_t>(i) * columns];
        for (int r = 0; r < columns; ++r) {
            const double x = ai[r];
            if (x == 0) continue;
            double* g = &gram[static_cast<size_t>(r) * columns];
            for (int k = 0; k <= r; ++k) g[k] += x * ni[k];
        }
    }
    std::vector<double> projected(columns, 0.0);
    for (int i = 0; i < unknowns; ++i) {
        const double* ai = &map[static_cast<size_t>(i) * columns];
        for (int k = 0; k < columns; ++k) projected[k] += ai[k] * rhs[i];
    }
    // The factored Gram matrix stays in the result, where its inverse serves as the covariance of
    // the distribution's coefficients.
    FResult.FGram = TDenseCholesky(std::move(gram), columns);
    FResult.FGram.Solve(projected.data());
    c = projected;
    // The image's coefficients are recomputed from the fitted distribution, so the model and the
    // next pass's weights describe an image that such a distribution projects to, not a free fit
    // of the profiles.
    a.assign(unknowns, 0.0);
    basis.Project(c.data(), a.data());
}

// Makes one Gauss-Newton step and needs a completed pass, whose coefficients and factored matrix
// it uses. When the counts do not fix the centre (a determinant or curvature that is not positive)
// it returns a default point and leaves Sigma as it was.
TDoublePoint TInversionFit::CentreStep(bool Row, TDoublePoint& Sigma) const {
    const TAbelBasis& basis = *FResult.FBasis;
    const int orders = basis.OrderCount();
    const double h = basis.ImageSpacing();
    const std::vector<double>& a = FResult.FImageCoefficients;
    const int unknowns = basis.ImageUnknowns();
    // Sums of the Gauss-Newton step: the model's gradient g by the centre, weighted, and its
    // products with the model's own terms (the centre and the profiles are fitted together).
    double gxx = 0, gxz = 0, gzz = 0, rx = 0, rz = 0;
    std::vector<double> bx(unknowns, 0.0), bz(unknowns, 0.0);
    double values[4], slopes[4];
    for (size_t p = 0; p < FTerms.Pixel.size(); ++p) {
        const int pixel = FTerms.Pixel[p];
        const double x = pixel % FResult.FAxisLength - FResult.FCentre.X;
        const double z = pixel / FResult.FAxisLength - FResult.FCentre.Y;
        const double r = std::sqrt(x * x + z * z);
        if (r < 2 * h) continue; // the angle means little there
        const double u = z / r;
        double legendre[MaxLegendreOrder + 1], slopesU[MaxLegendreOrder + 1];
        LegendreAll(u, legendre, slopesU);
        double dX = 0, dZ = 0; // derivatives of the expected count by the pixel's position
        // Two knots out every order has the same radial splines, laid out from the first.
        RadialSplineTerms(0, r / h, values, slopes);
        const int first = FTerms.First[p];
        for (int o = 0; o < orders; ++o) {
            double g = 0, dg = 0;
            for (int q = 0; q < 4; ++q) {
                const int index = first + q * orders + o;
                if (index >= unknowns) continue;
                g += values[q] * a[index];
                dg += slopes[q] * a[index] / h;
            }
            const int n = basis.Orders()[o];
            const double angular = legendre[n], slope = slopesU[n];
            // The chain rule for G(r) P(u) with u = z / r: dr/dx = x / r and du/dx = -z x / r^3,
            // and for the row dr/dz = z / r and du/dz = x^2 / r^3. The division by h above turns
            // the slope per knot into a slope per pixel.
            dX += dg * (x / r) * angular + g * slope * (-z * x / (r * r * r));
            dZ += dg * (z / r) * angular + g * slope * (x * x / (r * r * r));
        }
        const double expected = Expected(p);
        const double weight = 1 / std::max(expected, FResult.FVarianceFloor);
        const double residual = FImage[pixel] - expected;
        // Moving the centre by d moves the model by -d.
        gxx += weight * dX * dX;
        gxz += weight * dX * dZ;
        gzz += weight * dZ * dZ;
        rx -= weight * dX * residual;
        rz -= weight * dZ * residual;
        const double* v = &FTerms.Values[p * FTerms.Stride];
        for (int t = 0; t < FTerms.Stride && first + t < unknowns; ++t) {
            // The cross terms between the centre and the image's coefficients, with the same sign
            // as rx and rz because the model's derivative by the centre is -dX and -dZ.
            bx[first + t] -= weight * dX * v[t];
            bz[first + t] -= weight * dZ * v[t];
        }
    }
    // The centre's block of the joint normal matrix, the profiles' share taken out (its Schur
    // complement): what the counts say about the centre beyond what the profiles absorb.
    {
        // Subtracts b^T N^-1 b, or with fewer knots the same after b is carried to the
        // distribution's unknowns by A^T. The right sides rx and rz get no such term: residuals
        // left by a least squares fit are orthogonal to its own terms under that fit's weights, so
        // their share is small here, where the weights are renewed and the innermost pixels
        // skipped.
        std::vector<double> ux = bx, uz = bz;
        if (basis.Square()) {
            FResult.FNormal.Solve(ux.data());
            FResult.FNormal.Solve(uz.data());
        } else {
            const std::vector<double>& map = basis.DenseMap();
            const int columns = basis.Unknowns();
            const auto reduced = [&](const std::vector<double>& B) {
                std::vector<double> out(columns, 0.0);
                for (int i = 0; i < unknowns; ++i)
                    for (int k = 0; k < columns; ++k)
                        out[k] += map[static_cast<size_t>(i) * columns + k] * B[i];
                return out;
            };
            bx = reduced(bx);
            bz = reduced(bz);
            ux = bx;
            uz = bz;
            FResult.FGram.Solve(ux.data());
            FResult.FGram.Solve(uz.data());
        }
        gxx -= Dot(bx.data(), ux.data(), static_cast<int>(bx.size()));
        gxz -= Dot(bx.data(), uz.data(), static_cast<int>(bx.size()));
        gzz -= Dot(bz.data(), uz.data(), static_cast<int>(bz.size()));
    }
    TDoublePoint step;
    if (Row) {
        // Inverts the 2 by 2 matrix by hand. The diagonal of the inverse, gzz / det and gxx / det,
        // holds the variances, so each standard error allows for the other coordinate being fitted
        // as well.
        const double det = gxx * gzz - gxz * gxz;
        if (!(det > 0)) return {};
        step = {(gzz * rx - gxz * rz) / det, (gxx * rz - gxz * rx) / det};
        Sigma = {std::sqrt(gzz / det), std::sqrt(gxx / det)};
    } else {
        if (!(gxx > 0)) return {};
        step = {rx / gxx, 0};
        Sigma = {std::sqrt(1 / gxx), 0};
    }
    return step;
}

// Checks the input, fits, refines the centre if the caller gave none, and returns the result. A
// given centre is used exactly as it stands, and no error is computed for it.
TAbelInversion InvertImage(const TImageData& Image, int AxisLength,
                           const TInversionSettings& Settings, TAbelBasisCache& Cache) {
    const size_t side = static_cast<size_t>(std::max(AxisLength, 0));
    if (AxisLength < 12 || Image.size() != side * side)
        throw EVesquinError("The image to invert is not " + IntToStr(AxisLength) +
                            " pixels square");
    // Written as a negated comparison so that NaN is rejected too; the same form guards the
    // spacing below.
    if (!(Settings.Blur >= 0) || !std::isfinite(Settings.Blur))
        throw EVesquinError("The detector blur must be a number of pixels from 0 up");
    if (!(Settings.Spacing >= 0) || (Settings.Spacing > 0 && Settings.Spacing < 1))
        throw EVesquinError("The knot spacing must be at least one pixel");
    if (Settings.Passes < 1 || Settings.Passes > 20)
        throw EVesquinError("An inversion fits its image in 1 to 20 passes");
    TDoublePoint centre = Settings.Centre ? *Settings.Centre : FindImageCentre(Image, AxisLength);
    const auto inside = [&](TDoublePoint C) {
        return C.X >= 0 && C.X <= AxisLength - 1 && C.Y >= 0 && C.Y <= AxisLength - 1;
    };
    if (!inside(centre)) throw EVesquinError("The centre of the inversion lies outside the image");

    TAbelBasisKey key;
    key.ImageSpacing = 1;
    // Two knots fewer than half the side, because the splines reach two spacings past the last
    // knot. An image of 101 pixels gets 48 image knots and a support of 50 pixels. With a spacing
    // of 2 the distribution gets floor(25.25) - 2 = 23 knots, and (23 + 2) * 2 is again 50.
    key.ImageKnots = static_cast<int>(std::floor(AxisLength / 2.0)) - 2;
    key.Spacing = InversionSpacing(Settings);
    key.Knots = static_cast<int>(std::floor(AxisLength / 2.0 / key.Spacing)) - 2;
    key.Blur = Settings.Blur;
    key.Orders = Settings.Orders;
    const std::shared_ptr<const TAbelBasis> basis = Cache.Get(key);

    auto fit = std::make_unique<TInversionFit>(Image, AxisLength, basis, centre, Settings.Passes);
    if (!Settings.Centre) {
        // Odd orders let the distribution differ above and below: a shift along the axis is
        // then partly a change of the distribution, and only the column is refined.
        const bool rowToo = std::all_of(basis->Orders().begin(), basis->Orders().end(),
                                        [](int Order) { return Order % 2 == 0; });
        TDoublePoint sigma;
        for (int round = 0; round < Settings.CentreRounds; ++round) {
            const TDoublePoint step = fit->CentreStep(rowToo, sigma);
            // At most 2 pixels per round and coordinate: the step is linearised, and a poor start
            // could otherwise throw the centre far off.
            const TDoublePoint moved{centre.X + std::clamp(step.X, -2.0, 2.0),
                                     centre.Y + std::clamp(step.Y, -2.0, 2.0)};
            if (!inside(moved)) break;
            // From here centre and fit must change together. The exits keep them matched: a move
            // out of the image stops before either changes, and a tiny step stops after the refit.
            centre = moved;
            // The weights hardly change with the centre: one pass, weighted by the fit before.
            const std::vector<double> weighting = fit->Result().ImageCoefficients();
            fit = std::make_unique<TInversionFit>(Image, AxisLength, basis, centre, 1, &weighting);
            if (std::abs(step.X) < 1e-3 && std::abs(step.Y) < 1e-3) break;
        }
        // The centre's errors from the curvature of the weighted sum of squares, the profiles
        // fitted anew about centres a little to either side with the same weights: the model's
        // own gradient would count its noise as information.
        const std::vector<double> weights = fit->PixelWeights();
        const std::vector<double> start = fit->Result().ImageCoefficients();
        const auto chi = [&](TDoublePoint At) {
            TInversionFit shifted(Image, AxisLength, basis, At, 0, &start);
            return shifted.ChiSquareWith(weights);
        };
        // Refitted like the shifted ones, with the same fixed weights, so that the three sums
        // differ by the centre alone.
        const double middle = chi(centre);
        const auto curvature = [&](TDoublePoint Step) {
            const double sum = chi({centre.X + Step.X, centre.Y + Step.Y}) +
                               chi({centre.X - Step.X, centre.Y - Step.Y}) - 2 * middle;
            const double length2 = Step.X * Step.X + Step.Y * Step.Y;
            // Around its minimum the sum rises by d^2 / sigma^2, so both sides together rise by 2
            // d^2 / sigma^2. With a shift of 0.1 and a rise of 2 in all, sigma = sqrt(2 * 0.01 /
            // 2) = 0.1 pixel. A result of 0 means that no curvature was found, not a perfectly
            // known centre.
            return sum > 0 ? std::sqrt(2 * length2 / sum) : 0.0;
        };
        constexpr double Shift = 0.1; // pixels
        // Replaces whatever CentreStep wrote to sigma during the rounds. The row's error is 0 when
        // odd orders keep the row from being refined.
        sigma = {curvature({Shift, 0}), rowToo ? curvature({0, Shift}) : 0.0};
        fit->SetCentreSigma(sigma);
    }
    return std::move(fit->Result());
}

// F_l(R) from the four splines that reach R. The result is 0 for a negative radius, for NaN and
// from MaxRadius() on. Index gives -1 for knots outside the order's space, and those are skipped.
double TAbelInversion::Radial(int OrderIndex, double R) const {
    if (!(R >= 0) || !(R < MaxRadius())) return 0;
    double values[4];
    const int start = RadialSplineTerms(Orders()[OrderIndex], R / FBasis->Spacing(), values);
    double sum = 0;
    for (int q = 0; q < 4; ++q) {
        const int index = FBasis->Index(OrderIndex, start + q);
        if (index >= 0) sum += values[q] * FCoefficients[index];
    }
    return sum;
}

double TAbelInversion::RadialDistribution(double R) const {
    // Integrated over the sphere the Legendre orders above 0 vanish, so order 0 times the sphere's
    // area is the number of particles per unit of radius.
    return FourPi * R * R * Radial(0, R);
}

// The same evaluation as Radial, but kept as the vector whose product with the coefficients is
// F_l(R). In this shape its variance and its covariance with other quantities can be computed.
TLinearForm TAbelInversion::RadialForm(int OrderIndex, double R) const {
    TLinearForm form(FBasis->Unknowns(), 0.0);
    if (!(R >= 0) || !(R < MaxRadius())) return form;
    const int order = Orders()[OrderIndex];
    double values[4];
    const int start = RadialSplineTerms(order, R / FBasis->Spacing(), values);
    for (int q = 0; q < 4; ++q) {
        const int index = FBasis->Index(OrderIndex, start + q);
        if (index >= 0) form[index] += values[q];
    }
    return form;
}

// The integral of Weight(r) F_l(r) dr from Lo to Hi as a linear form. The range is first clipped
// to the radii where the distribution exists; an empty range gives a form of zeros. Cuts is a
// private copy and is extended below.
TLinearForm TAbelInversion::WeightedForm(int OrderIndex, double Lo, double Hi,
                                         std::vector<double> Cuts,
                                         const std::function<double(double)>& Weight) const {
    TLinearForm form(FBasis->Unknowns(), 0.0);
    const double h = FBasis->Spacing();
    Lo = std::max(0.0, Lo);
    Hi = std::min(Hi, MaxRadius());
    if (!(Hi > Lo)) return form;
    // Pieces between the knots and the given cuts.
    Cuts.erase(
        std::remove_if(Cuts.begin(), Cuts.end(), [&](double c) { return !(c > Lo && c < Hi); }),
        Cuts.end());
    Cuts.push_back(Lo);
    Cuts.push_back(Hi);
    // A cubic spline changes its polynomial at the knots, and the Gauss rule is accurate only on
    // smooth pieces. With h = 2, Lo = 2.5 and Hi = 5 the loop adds just 4, giving the pieces 2.5
    // to 4 and 4 to 5. A knot that coincides with a cut makes an empty piece, skipped below.
    for (double k = std::ceil(Lo / h); k * h < Hi; ++k) Cuts.push_back(k * h);
    std::sort(Cuts.begin(), Cuts.end());
    const int order = Orders()[OrderIndex];
    const TGaussLegendre& rule = BandRule();
    for (size_t i = 0; i + 1 < Cuts.size(); ++i) {
        const double a = Cuts[i], b = Cuts[i + 1];
        if (!(b > a)) continue;
        const double mid = (a + b) / 2, half = (b - a) / 2;
        for (size_t g = 0; g < rule.Nodes.size(); ++g) {
            const double r = mid + half * rule.Nodes[g];
            const double weight = half * rule.Weights[g] * Weight(r);
            if (weight == 0) continue;
            double values[4];
            const int start = RadialSplineTerms(order, r / h, values);
            for (int q = 0; q < 4; ++q) {
                const int index = FBasis->Index(OrderIndex, start + q);
                if (index >= 0) form[index] += weight * values[q];
            }
        }
    }
    return form;
}

namespace {

// The band's window: 1 between the two tapers, a raised cosine across each, centred on From
// and To, Taper wide.
double BandWindow(double R, double From, double To, double Taper) {
    if (Taper <= 0) return R >= From && R <= To ? 1.0 : 0.0;
    // The distance from the nearer outer end, in taper widths. For a band from 10 to 20 with taper
    // 2, R = 9 gives 0, R = 10 gives 0.5 and so a window of one half, and R = 11 gives 1. The half
    // height at From and To keeps the window's area at To - From.
    const double in = std::min(R - (From - Taper / 2), (To + Taper / 2) - R) / Taper;
    if (in >= 1) return 1.0;
    if (in <= 0) return 0.0;
    return 0.5 - 0.5 * std::cos(std::numbers::pi * in);
}

} // namespace

TLinearForm TAbelInversion::BandForm(int OrderIndex, double From, double To, int Power,
                                     double Taper) const {
    // A taper wider than the band would make the two slopes overlap; at the limit they meet in the
    // middle. The taper's ends are passed on as cuts because the window changes its formula there.
    Taper = std::max(0.0, std::min(Taper, To - From));
    return WeightedForm(
        OrderIndex, From - Taper / 2, To + Taper / 2,
        {From - Taper / 2, From + Taper / 2, To - Taper / 2, To + Taper / 2},
        [&](double R) { return FourPi * std::pow(R, 2 + Power) * BandWindow(R, From, To, Taper); });
}

double TAbelInversion::Value(const TLinearForm& Form) const {
    return Dot(Form.data(), FCoefficients.data(), static_cast<int>(Form.size()));
}

// Turns a form of the distribution's coefficients into one of the image's with the same value:
// with c = A^-1 a, the product f . c equals (A^-T f) . a. Needs a square basis.
std::vector<double> TAbelInversion::ImageForm(const TLinearForm& Form) const {
    std::vector<double> u(FBasis->ImageUnknowns());
    FBasis->InvertTransposed(Form.data(), u.data());
    return u;
}

// Multiplies the covariance of the distribution's coefficients by a form. The inverse normal
// matrix is that covariance because the weights are the reciprocals of the expected counts, the
// Poisson variances, so the errors rest on the last pass having been weighted.
std::vector<double> TAbelInversion::Propagated(const TLinearForm& Form) const {
    if (FBasis->Square()) {
        // Cov(c) = A^-1 N^-1 A^-T.
        std::vector<double> u = ImageForm(Form);
        FNormal.Solve(u.data());
        std::vector<double> out(FBasis->Unknowns());
        FBasis->Invert(u.data(), out.data());
        return out;
    }
    std::vector<double> out = Form;
    FGram.Solve(out.data());
    return out;
}

double TAbelInversion::Covariance(const TLinearForm& A, const TLinearForm& B) const {
    const std::vector<double> w = Propagated(B);
    return Dot(A.data(), w.data(), static_cast<int>(A.size()));
}

TValueError TAbelInversion::Estimate(const TLinearForm& Form) const {
    // The variance is held at 0 or above before the root, since rounding can push a tiny one below
    // it.
    return {Value(Form), std::sqrt(std::max(0.0, Covariance(Form, Form)))};
}

// Values and the full covariance matrix of several forms, row-major n by n. Each form is
// propagated once and the pairs are then plain products, so n forms take n solves. The lower
// triangle is computed and mirrored.
void TAbelInversion::Estimates(const std::vector<TLinearForm>& Forms, std::vector<double>& Values,
                               std::vector<double>& Covariances) const {
    const size_t n = Forms.size();
    std::vector<std::vector<double>> propagated(n);
    Values.assign(n, 0.0);
    for (size_t i = 0; i < n; ++i) {
        Values[i] = Value(Forms[i]);
        propagated[i] = Propagated(Forms[i]);
    }
    Covariances.assign(n * n, 0.0);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j <= i; ++j)
            Covariances[i * n + j] = Covariances[j * n + i] =
                Dot(Forms[i].data(), propagated[j].data(), static_cast<int>(Forms[i].size()));
}

namespace {

// The ratio of two estimates and its standard error from their covariance.
TValueError Ratio(double Numerator, double Denominator, double VarianceN, double VarianceD,
                  double Covariance) {
    if (Denominator == 0) return {0, 0};
    const double ratio = Numerator / Denominator;
    // First-order error propagation, including the correlation of the two. For 2 / 4 with
    // variances 1 and 4 and no covariance the ratio is 0.5, its variance (1 + 0.25 * 4) / 16 =
    // 0.125 and its error 0.35. A zero denominator gives zero for both numbers.
    const double variance = (VarianceN - 2 * ratio * Covariance + ratio * ratio * VarianceD) /
                            (Denominator * Denominator);
    return {ratio, std::sqrt(std::max(0.0, variance))};
}

} // namespace

TBandEstimate TAbelInversion::Band(double From, double To, double Taper) const {
    TBandEstimate band;
    band.From = From;
    band.To = To;
    // Limited here as well as in BandForm, because PeakRadius takes the taper as it is given.
    Taper = std::max(0.0, std::min(Taper, To - From));
    const int orders = static_cast<int>(Orders().size());
    std::vector<TLinearForm> forms;
    forms.push_back(BandForm(0, From, To, 0, Taper));
    for (int o = 1; o < orders; ++o) forms.push_back(BandForm(o, From, To, 0, Taper));
    std::vector<double> values, cov;
    Estimates(forms, values, cov);
    const size_t n = forms.size();
    band.Counts = {values[0], std::sqrt(std::max(0.0, cov[0]))};
    // Order 0 relative to itself, exact by definition; it keeps the positions in Beta the same as
    // in Orders. The others are ratios of integrals over the band, so radii with many particles
    // count more.
    band.Beta.push_back({1, 0});
    for (int o = 1; o < orders; ++o) {
        const size_t i = static_cast<size_t>(o);
        band.Beta.push_back(Ratio(values[i], values[0], cov[i * n + i], cov[0], cov[i * n + 0]));
    }
    band.Radius = PeakRadius(From, To, Taper);
    return band;
}

// The band's radius: where a Gaussian kernel as wide as the band, inside its window, has the
// distribution's centre of gravity at its own centre (the peak of a symmetric band; the
// kernel keeps the noise of the deconvolution at the window's ends out). Its error follows from
// the fixed point's condition F(c) = int (r - c) K(r - c) w(r) P(r) dr = 0: Var(c) =
// Var(F) / F'(c)^2.
TValueError TAbelInversion::PeakRadius(double From, double To, double Taper) const {
    const double lo = From - Taper / 2, hi = To + Taper / 2;
    const std::vector<double> cuts{From - Taper / 2, From + Taper / 2, To - Taper / 2,
                                   To + Taper / 2};
    const auto moment = [&](int Power, double Centre) {
        return Value(WeightedForm(0, lo, hi, cuts, [&](double R) {
            return FourPi * R * R * std::pow(R - Centre, Power) * BandWindow(R, From, To, Taper);
        }));
    };
    const double counts = moment(0, 0);
    // Without a positive count there is no mean to start from. This also returns for an empty
    // band, before the clamp below, which requires From <= To.
    if (!(counts > 0)) return {};
    double centre = moment(1, 0) / counts;
    const double spread = std::sqrt(std::max(0.0, moment(2, centre) / counts));
    // The kernel is as wide as the band's own spread but at least one knot spacing, as the splines
    // resolve nothing finer. It stays fixed during the iteration.
    const double kernel = std::max(spread, FBasis->Spacing());
    // The three integrals of the fixed point: kind 0 is the weight under the kernel, kind 1 the
    // condition F(c), and kind 2 its derivative by the centre, since d/dc of d exp(-d^2 / 2s^2) is
    // (d^2 / s^2 - 1) exp(-d^2 / 2s^2).
    const auto kernelForm = [&](double Centre, int Kind) {
        return WeightedForm(0, lo, hi, cuts, [&, Centre, Kind](double R) {
            const double d = R - Centre;
            const double k = std::exp(-d * d / (2 * kernel * kernel)) * FourPi * R * R *
                             BandWindow(R, From, To, Taper);
            switch (Kind) {
            case 0:
                return k;
            case 1:
                return d * k;
            default:
                return (d * d / (kernel * kernel) - 1) * k;
            }
        });
    };
    // Moves the centre to the centre of gravity under the kernel until it stands still. The result
    // is kept inside the band, and the loop ends after 50 rounds or as soon as the weight is no
    // longer positive, where the division would have no meaning.
    for (int iteration = 0; iteration < 50; ++iteration) {
        const double weight = Value(kernelForm(centre, 0));
        if (!(weight > 0)) break;
        const double step = Value(kernelForm(centre, 1)) / weight;
        centre = std::clamp(centre + step, From, To);
        if (std::abs(step) < 1e-6) break;
    }
    const TLinearForm condition = kernelForm(centre, 1);
    const double slope = Value(kernelForm(centre, 2));
    if (slope == 0) return {centre, 0};
    return {centre, std::sqrt(std::max(0.0, Covariance(condition, condition))) / std::abs(slope)};
}

std::vector<TRadialPoint> TAbelInversion::Profile(double Step) const {
    std::vector<TRadialPoint> points;
    if (!(Step > 0)) return points;
    const int orders = static_cast<int>(Orders().size());
    // Starts one step out: at radius 0 the factor r^2 and all orders but 0 vanish, so there would
    // be nothing to report. A step that is not positive gives an empty profile, since the loop
    // could not end with it.
    for (double r = Step; r < MaxRadius(); r += Step) {
        std::vector<TLinearForm> forms;
        for (int o = 0; o < orders; ++o) forms.push_back(RadialForm(o, r));
        std::vector<double> values, cov;
        Estimates(forms, values, cov);
        const size_t n = forms.size();
        TRadialPoint point;
        point.Radius = r;
        const double scale = FourPi * r * r;
        point.Distribution = {scale * values[0], scale * std::sqrt(std::max(0.0, cov[0]))};
        point.Beta.push_back({1, 0});
        for (int o = 1; o < orders; ++o)
            point.Beta.push_back(Ratio(values[o], values[0], cov[o * n + o], cov[0], cov[o * n]));
        points.push_back(point);
    }
    return points;
}

// The density f(r, theta) in the plane through the axis, on the pixel grid of the image. This is
// the distribution itself, not its projection, and it is 0 from MaxRadius() on. Positive cos theta
// points towards higher rows.
TImageData TAbelInversion::Slice() const {
    const int side = FAxisLength;
    TImageData slice(static_cast<size_t>(side) * side, 0.0);
    const int orders = static_cast<int>(Orders().size());
    const double h = FBasis->Spacing();
    double values[4];
    for (int row = 0; row < side; ++row)
        for (int col = 0; col < side; ++col) {
            const double x = col - FCentre.X, z = row - FCentre.Y;
            const double r = std::sqrt(x * x + z * z);
            if (!(r < MaxRadius())) continue;
            const double u = r > 0 ? z / r : 0;
            double sum = 0;
            for (int o = 0; o < orders; ++o) {
                const int order = Orders()[o];
                const int start = RadialSplineTerms(order, r / h, values);
                double radial = 0;
                for (int q = 0; q < 4; ++q) {
                    const int index = FBasis->Index(o, start + q);
                    if (index >= 0) radial += values[q] * FCoefficients[index];
                }
                sum += radial * LegendreP(order, u);
            }
            slice[static_cast<size_t>(row) * side + col] = sum;
        }
    return slice;
}

// The expected count of each fitted pixel, with 0 outside the splines' support. The pixel terms
// are rebuilt because the result keeps the coefficients but not the table.
TImageData TAbelInversion::Model() const {
    const TPixelTerms terms = PixelTerms(*FBasis, FAxisLength, FCentre);
    TImageData model(static_cast<size_t>(FAxisLength) * FAxisLength, 0.0);
    const int unknowns = FBasis->ImageUnknowns();
    for (size_t p = 0; p < terms.Pixel.size(); ++p) {
        const int first = terms.First[p];
        model[terms.Pixel[p]] = Dot(&terms.Values[p * terms.Stride], &FImageCoefficients[first],
                                    std::min(terms.Stride, unknowns - first));
    }
    return model;
}

// Each pixel's weight times the variance of its fitted value: the share of its own count in its
// expected count. Over the fitted pixels they add up to the number of fitted unknowns, apart from
// rounding, which is a handy check after a change here.
std::vector<double> TAbelInversion::Leverages() const {
    const TPixelTerms terms = PixelTerms(*FBasis, FAxisLength, FCentre);
    const int unknowns = FBasis->ImageUnknowns();
    const int b = FBasis->PixelBandwidth();
    // The covariance of the image's coefficients inside the band: N^-1, or A (A^T N A)^-1 A^T.
    TBandedMatrix covariance;
    if (FBasis->Square()) {
        // Entries inside the band are enough: a pixel's terms cover at most Stride consecutive
        // unknowns, and the bandwidth is Stride - 1.
        covariance = FNormal.InverseBand();
    } else {
        const int columns = FBasis->Unknowns();
        const std::vector<double>& map = FBasis->DenseMap();
        const std::vector<double> inverse = FGram.Inverse();
        std::vector<double> f(static_cast<size_t>(unknowns) * columns, 0.0); // A G^-1
        for (int i = 0; i < unknowns; ++i) {
            const double* ai = &map[static_cast<size_t>(i) * columns];
            double* fi = &f[static_cast<size_t>(i) * columns];
            for (int k = 0; k < columns; ++k) {
                if (ai[k] == 0) continue;
                const double* gk = &inverse[static_cast<size_t>(k) * columns];
                for (int m = 0; m < columns; ++m) fi[m] += ai[k] * gk[m];
            }
        }
        covariance = TBandedMatrix(unknowns, b);
        for (int i = 0; i < unknowns; ++i)
            for (int j = std::max(0, i - b); j <= i; ++j)
                covariance.At(i, j) = Dot(&f[static_cast<size_t>(i) * columns],
                                          &map[static_cast<size_t>(j) * columns], columns);
    }
    std::vector<double> leverage(static_cast<size_t>(FAxisLength) * FAxisLength, 0.0);
    for (size_t p = 0; p < terms.Pixel.size(); ++p) {
        const double* v = &terms.Values[p * terms.Stride];
        const int first = terms.First[p];
        const int span = std::min(terms.Stride, unknowns - first);
        // These must be the weights of the last pass, hence FWeighting and not the final
        // coefficients; otherwise they would not belong to the matrix whose inverse is used.
        const double weight =
            FWeighting.empty() ? 1 : 1 / std::max(Dot(v, &FWeighting[first], span), FVarianceFloor);
        double quadratic = 0;
        for (int s = 0; s < span; ++s)
            for (int t = 0; t < span; ++t) {
                // Just the lower triangle is stored, so the larger index goes first.
                const int i = std::max(s, t), j = std::min(s, t);
                quadratic += v[s] * v[t] * covariance.At(first + i, first + j);
            }
        leverage[terms.Pixel[p]] = weight * quadratic;
    }
    return leverage;
}

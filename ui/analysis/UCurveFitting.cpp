#include "ui/analysis/UCurveFitting.h"

#include "core/UError.h"
#include "core/UNumberText.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>

const double FWHMPerSigma = std::sqrt(8 * std::log(2.0));

namespace {

const double SqrtTwoPi = std::sqrt(6.283185307179586);
// Beyond this argument exp() leaves the doubles.
const double MaxExpArgument = std::log(std::numeric_limits<double>::max());

// exp(Argument) where the derivatives divide by it. Its overflow would turn each quotient into a
// harmless-looking 0, so it is flagged here whatever the maths library reports.
double GrowingExponential(double Argument) {
    if (Argument > MaxExpArgument) std::feraiseexcept(FE_OVERFLOW);
    return std::exp(Argument);
}

// D is the distance from the centre, U its square, and E the growing exponential by which the
// derivatives divide.
struct TGaussianTerms {
    double A, Sigma, D, U, E;
};

TGaussianTerms Terms(double X, std::span<const double> P) {
    const double d = X - P[2];
    const double u = d * d;
    // The exponent passes the limit of about 709.78 once X lies more than about 37.7 sigma from
    // the centre, so a single such point in the data is enough to make a fit fail.
    return {P[0], P[1], d, u, GrowingExponential(u / (2 * P[1] * P[1]))};
}

double Power(double Base, int Exponent) {
    double result = 1;
    for (int i = 0; i < Exponent; ++i) result *= Base;
    return result;
}

// The arithmetic faults of a fit, as IEEE exception flags. The caller's flags are put back at
// the end, so that a fit neither hides nor invents a fault of its caller.
class TFloatingPointWatch {
public:
    // The flags are sticky, so after this clearing one Check covers all the arithmetic since
    // construction, not just the last operation.
    TFloatingPointWatch() {
        std::fegetexceptflag(&FSaved, FE_ALL_EXCEPT);
        std::feclearexcept(FE_ALL_EXCEPT);
    }
    // Runs on the exception path too, so a fit that fails also gives the caller its own flags
    // back.
    ~TFloatingPointWatch() { std::fesetexceptflag(&FSaved, FE_ALL_EXCEPT); }
    TFloatingPointWatch(const TFloatingPointWatch&) = delete;
    TFloatingPointWatch& operator=(const TFloatingPointWatch&) = delete;

    // One operation can leave several flags set; the first match in this order names the fault.
    // Underflow is not tested: a Gaussian that fades to 0 far from its centre is no fault.
    void Check() const {
        if (std::fetestexcept(FE_DIVBYZERO)) throw EVesquinError("Floating point division by zero");
        if (std::fetestexcept(FE_OVERFLOW)) throw EVesquinError("Floating point overflow");
        if (std::fetestexcept(FE_INVALID)) throw EVesquinError("Invalid floating point operation");
    }

private:
    std::fexcept_t FSaved;
};

// Residuals, gradient of half the sum of squared residuals, and its squared length.
struct TFitState {
    std::vector<double> Residuals;
    std::vector<double> Gradient;
    double G = 0;
};

// Recomputes the whole state for the parameters P. The residuals come first because each gradient
// component is the sum of residual times derivative over the points. With no points the gradient
// and G are 0, which FitCurve takes as finished.
void Evaluate(TFitState& State, std::span<const double> P, std::span<const double> X,
              std::span<const double> Y, TFitModel F, TFitDerivative dF, int N) {
    State.Residuals.resize(X.size());
    for (size_t k = 0; k < X.size(); ++k) State.Residuals[k] = F(X[k], P) - Y[k];
    State.Gradient.assign(N, 0.0);
    State.G = 0;
    for (int i = 0; i < N; ++i) {
        for (size_t k = 0; k < X.size(); ++k)
            State.Gradient[i] += State.Residuals[k] * dF(X[k], P, i);
        State.G += State.Gradient[i] * State.Gradient[i];
    }
}

bool Converged(double GPrevious, double G) {
    // Also keeps the division below from having a zero divisor. For other values, a change of G
    // from 1000 to 999.5 gives about 0.0005 and ends the fit.
    if (G == 0) return true; // nothing left to improve
    // A ratio that is not a number never ends the iteration.
    return std::fabs((GPrevious - G) / G) < 0.001;
}

std::string NotAvailable() {
    return "n/a";
}

} // namespace

double Gaussian(double X, std::span<const double> P) {
    const double d = X - P[2];
    const double sigma = P[1];
    return P[0] / (sigma * SqrtTwoPi) * std::exp(-(d * d) / (2 * sigma * sigma));
}

double GaussianDerivative(double X, std::span<const double> P, int I) {
    switch (I) {
    case 0: {
        // The area enters linearly, so its derivative is the Gaussian with area 1. The decaying
        // exponential used here can only fade to 0, whereas cases 1 and 2 divide by the growing
        // one and can overflow.
        const double d = X - P[2];
        const double sigma = P[1];
        return std::exp(-(d * d) / (2 * sigma * sigma)) / (sigma * SqrtTwoPi);
    }
    case 1: {
        const TGaussianTerms t = Terms(X, P);
        return t.A * (t.U - t.Sigma * t.Sigma) / (Power(t.Sigma, 4) * SqrtTwoPi * t.E);
    }
    case 2: {
        const TGaussianTerms t = Terms(X, P);
        return t.A * t.D / (Power(t.Sigma, 3) * SqrtTwoPi * t.E);
    }
    default:
        return 0;
    }
}

double GaussianSecondDerivative(double X, std::span<const double> P, int I, int J) {
    // Mixed derivatives do not depend on the order, so only the pairs with I <= J are written out
    // below.
    if (I > J) std::swap(I, J);
    if (I < 0 || J > 2 || (I == 0 && J == 0)) return 0;
    const TGaussianTerms t = Terms(X, P);
    const double s2 = t.Sigma * t.Sigma;
    if (I == 0 && J == 1) return (t.U - s2) / (Power(t.Sigma, 4) * SqrtTwoPi * t.E);
    if (I == 0 && J == 2) return t.D / (Power(t.Sigma, 3) * SqrtTwoPi * t.E);
    if (I == 1 && J == 1)
        return t.A * (2 * s2 * s2 - 5 * s2 * t.U + t.U * t.U) /
               (Power(t.Sigma, 7) * SqrtTwoPi * t.E);
    if (I == 1 && J == 2) return t.A * (t.U - 3 * s2) * t.D / (Power(t.Sigma, 6) * SqrtTwoPi * t.E);
    return t.A * (t.U - s2) / (Power(t.Sigma, 5) * SqrtTwoPi * t.E); // (2, 2)
}

// Applies the column operations that reduce M to the identity to an identity matrix as well, which
// thereby becomes the inverse. For rows (2, 0) and (1, 1), column 0 is halved to (1, 0.5), then
// half of column 1 is taken off it; the inverse has rows (0.5, 0) and (-0.5, 1).
void InvertMatrix(std::span<double> M, int N) {
    const size_t n = static_cast<size_t>(N);
    std::vector<double> inverse(n * n, 0.0);
    for (size_t i = 0; i < n; ++i) inverse[i * n + i] = 1;
    auto at = [n](std::span<double> Matrix, size_t Row, size_t Column) -> double& {
        return Matrix[Row * n + Column];
    };
    std::span<double> I(inverse);
    for (size_t p = 0; p < n; ++p) {
        // Tested for each column in turn, since earlier eliminations change the later pivots. A
        // throw here leaves M partly reduced.
        if (at(M, p, p) == 0) throw EVesquinError("Floating point division by zero");
        double f = 1 / at(M, p, p);
        for (size_t r = 0; r < n; ++r) {
            at(M, r, p) *= f;
            at(I, r, p) *= f;
        }
        for (size_t q = 0; q < n; ++q) {
            if (q == p) continue;
            // Taking f times column p off column q clears row p of column q. The columns already
            // finished are included, so no back substitution is needed.
            f = at(M, p, q) / at(M, p, p);
            for (size_t r = 0; r < n; ++r) {
                at(M, r, q) -= f * at(M, r, p);
                at(I, r, q) -= f * at(I, r, p);
            }
        }
    }
    std::copy(inverse.begin(), inverse.end(), M.begin());
}

int FitCurve(std::span<double> P, std::span<const double> X, std::span<const double> Y, TFitModel F,
             TFitDerivative dF, TFitSecondDerivative d2F, int N) {
    // Checked before the data are touched: Evaluate indexes Y by the positions of X, and the steps
    // write N values of P.
    if (N < 1 || P.size() < static_cast<size_t>(N) || X.size() != Y.size())
        throw EVesquinError("FitCurve: X and Y differ in length or P has fewer than N values");
    const TFloatingPointWatch watch;
    TFitState state;
    Evaluate(state, P, X, Y, F, dF, N);
    watch.Check();
    // A zero gradient means that P is already stationary, so it is returned unchanged with 0
    // steps. The same happens when there are no points.
    if (state.G == 0) return 0;

    const size_t n = static_cast<size_t>(N);
    std::vector<double> H(n * n);
    std::vector<double> next(n);
    int t = 0;
    double gPrevious;
    do {
        gPrevious = state.G;
        ++t;
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < n; ++j) {
                // Second derivative of half the sum of squares: the residual times the curvature
                // of the model, plus the product of the two slopes.
                double sum = 0;
                for (size_t k = 0; k < X.size(); ++k)
                    sum += state.Residuals[k] * d2F(X[k], P, int(i), int(j)) +
                           dF(X[k], P, int(j)) * dF(X[k], P, int(i));
                // The sum is the same for (i, j) and (j, i) when d2F is symmetric, so it does not
                // matter that the indices are stored swapped.
                H[j * n + i] = sum;
            }
        // Checked before the inversion so that a fault in the sums is reported as itself and not
        // as a follow-up of the elimination.
        watch.Check();
        InvertMatrix(H, N);
        watch.Check();
        for (size_t i = 0; i < n; ++i) {
            double step = 0;
            for (size_t j = 0; j < n; ++j) step += state.Gradient[j] * H[i * n + j];
            // Row i of the inverse times the gradient is the full Newton step; with P[i] = 10 and
            // a step of 5 the new value is 9. The result waits in next so that P stays untouched
            // until the check below has passed.
            next[i] = P[i] - 0.2 * step;
        }
        watch.Check();
        std::copy(next.begin(), next.end(), P.begin());
        // Residuals and gradient must match the new P before the convergence test and before the
        // next matrix is built from them.
        Evaluate(state, P, X, Y, F, dF, N);
        watch.Check();
    } while (!Converged(gPrevious, state.G) && t <= 100);
    return t;
}

// ---------------------------------------------------------------------------------------------
// The Levenberg-Marquardt fit

namespace {

using TVector = std::array<double, 3>;
using TMatrix = std::array<double, 9>; // row-major 3 x 3

// The value and first derivatives of the Gaussian at X. The exponential is exp(-u / 2 sigma^2)
// itself, never its reciprocal: far from the centre it underflows to 0, where value and slopes
// vanish, instead of overflowing.
struct TGaussianAt {
    double F = 0;
    TVector J{};
};

TGaussianAt GaussianAt(double X, const TVector& P) {
    const double a = P[0], sigma = P[1];
    const double z = (X - P[2]) / sigma;
    const double e = std::exp(-0.5 * z * z);
    TGaussianAt g;
    if (e == 0) return g; // z * z may have been infinite
    const double perArea = e / (sigma * SqrtTwoPi);
    g.F = a * perArea;
    g.J = {perArea, g.F * (z * z - 1) / sigma, g.F * z / sigma};
    return g;
}

// What one point of the parameters gives: the objective C, half its gradient and half its
// second derivatives, the residuals' curvature included: a weak peak over a large background
// leaves residuals so large that the Gauss-Newton matrix alone (J^T J) makes the steps swing
// about the optimum for hundreds of steps. Objective and gradient are summed in extended precision:
// near the optimum the gradient is a small difference of large terms, and its rounding would
// otherwise stop the last steps at about 1e-9 of the parameters.
using TWide = long double;

struct TObjective {
    bool Finite = false;
    TWide Value = 0;
    std::array<TWide, 3> Gradient{};
    TMatrix Curvature{};
    TVector Damping{}; // the diagonal of the Gauss-Newton matrix, never below zero
};

void AddOuter(TMatrix& M, const TVector& V, double Weight) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) M[i * 3 + j] += Weight * V[i] * V[j];
}

bool AllFinite(const TObjective& O) {
    if (!std::isfinite(O.Value)) return false;
    for (TWide g : O.Gradient)
        if (!std::isfinite(g)) return false;
    for (double h : O.Curvature)
        if (!std::isfinite(h)) return false;
    return true;
}

// The Gaussian, its slopes and second derivatives in extended precision, as GaussianAt: with
// z = (x - c) / sigma and n = exp(-z^2 / 2) / (sigma sqrt(2 pi)), F = A n.
struct TWideGaussianAt {
    TWide F = 0;
    std::array<TWide, 3> J{};
    TMatrix H{};
};

TWideGaussianAt WideGaussianAt(double X, const TVector& P) {
    const TWide a = P[0], sigma = P[1];
    const TWide z = (TWide(X) - P[2]) / sigma;
    const TWide e = std::exp(-z * z / 2);
    TWideGaussianAt g;
    if (e == 0) return g;
    const TWide perArea = e / (sigma * std::sqrt(2 * std::acos(TWide(-1))));
    const TWide z2 = z * z;
    g.F = a * perArea;
    g.J = {perArea, g.F * (z2 - 1) / sigma, g.F * z / sigma};
    const TWide s2 = sigma * sigma;
    const double aSigma = double(perArea * (z2 - 1) / sigma), aCentre = double(perArea * z / sigma);
    const double sigmaSigma = double(g.F * (2 - 5 * z2 + z2 * z2) / s2);
    const double sigmaCentre = double(g.F * (z2 - 3) * z / s2);
    const double centreCentre = double(g.F * (z2 - 1) / s2);
    g.H = {0, aSigma, aCentre, aSigma, sigmaSigma, sigmaCentre, aCentre, sigmaCentre, centreCentre};
    return g;
}

TVector Narrow(const std::array<TWide, 3>& V) {
    return {double(V[0]), double(V[1]), double(V[2])};
}

TObjective LeastSquaresAt(const TVector& P, std::span<const double> X, std::span<const double> Y) {
    TObjective o;
    for (size_t k = 0; k < X.size(); ++k) {
        const TWideGaussianAt g = WideGaussianAt(X[k], P);
        const TWide r = g.F - Y[k];
        o.Value += r * r;
        for (int i = 0; i < 3; ++i) o.Gradient[i] += r * g.J[i];
        AddOuter(o.Curvature, Narrow(g.J), 1);
        for (int i = 0; i < 3; ++i) o.Damping[i] += double(g.J[i] * g.J[i]);
        for (int i = 0; i < 9; ++i) o.Curvature[i] += double(r) * g.H[i];
    }
    o.Finite = AllFinite(o);
    return o;
}

// One point's share of the Baker-Cousins chi-square, 2 (mu - y + y ln(y / mu)), from
// LogRatio = ln(mu / y). Written as 2 y (e^t - 1 - t), every share is a small number of its own
// instead of the difference of mu and y ln y, which are large where the counts are: the sum
// then keeps its relative precision and the stop test can see the last steps.
TWide LikelihoodShare(TWide Mu, double Y, TWide LogRatio) {
    if (Y == 0) return 2 * Mu;
    return 2 * Y * (std::expm1(LogRatio) - LogRatio);
}

// The expectation mu = Scale * F + Background is taken through its logarithm where the curve
// alone makes it: without a background, points far from the centre keep a finite likelihood
// and slope when the curve underflows there.
TObjective LikelihoodAt(const TVector& P, std::span<const double> X, std::span<const double> Counts,
                        double Scale, double Background) {
    TObjective o;
    const TWide a = P[0], sigma = P[1];
    const TWide logPeak =
        std::log(Scale * a / (sigma * std::sqrt(2 * std::acos(TWide(-1))))); // NaN if a/sigma < 0
    for (size_t k = 0; k < X.size(); ++k) {
        const double y = Counts[k];
        const TWide logY = y > 0 ? std::log(TWide(y)) : 0;
        if (Background == 0) {
            const TWide z = (TWide(X[k]) - P[2]) / sigma;
            const TWide logMu = logPeak - z * z / 2;
            if (a == 0 || std::isnan(logMu)) {
                // A curve of no area, or one below zero: only points without counts allow it.
                if (a == 0 && y == 0) continue;
                return o;
            }
            const TWide mu = std::exp(logMu);
            const std::array<TWide, 3> logSlope{1 / a, (z * z - 1) / sigma, z / sigma};
            o.Value += LikelihoodShare(mu, y, logMu - logY);
            for (int i = 0; i < 3; ++i) o.Gradient[i] += (mu - y) * logSlope[i];
            // Half the second derivatives: mu L L^T + (mu - y) d2 ln mu, L = d ln mu.
            AddOuter(o.Curvature, Narrow(logSlope), double(mu));
            for (int i = 0; i < 3; ++i) o.Damping[i] += double(mu * logSlope[i] * logSlope[i]);
            const double s2 = double(sigma * sigma), zz = double(z);
            const TMatrix logCurvature{
                -1 / double(a * a), 0,      0, 0, (1 - 3 * zz * zz) / s2, -2 * zz / s2, 0,
                -2 * zz / s2,       -1 / s2};
            for (int i = 0; i < 9; ++i) o.Curvature[i] += double(mu - y) * logCurvature[i];
            continue;
        }
        const TWideGaussianAt g = WideGaussianAt(X[k], P);
        const TWide mu = Scale * g.F + Background;
        if (!(mu > 0)) return o;
        std::array<TWide, 3> slope; // d mu / d P
        for (int i = 0; i < 3; ++i) slope[i] = Scale * g.J[i];
        o.Value += LikelihoodShare(mu, y, y > 0 ? std::log1p((mu - y) / y) : 0);
        for (int i = 0; i < 3; ++i) o.Gradient[i] += (1 - y / mu) * slope[i];
        // Half the second derivatives: (y / mu^2) dmu dmu^T + (1 - y / mu) d2 mu.
        AddOuter(o.Curvature, Narrow(slope), double(y / (mu * mu)));
        for (int i = 0; i < 3; ++i) o.Damping[i] += double(slope[i] * slope[i] / mu);
        for (int i = 0; i < 9; ++i) o.Curvature[i] += double((1 - y / mu) * Scale) * g.H[i];
    }
    o.Finite = AllFinite(o);
    return o;
}

// Cholesky factorisation with symmetric pivoting (the largest remaining diagonal first) of a
// symmetric 3 x 3 matrix, and the solution of M x = B. The matrix is first scaled to a unit
// diagonal, so that parameters of very different sizes (an area of 1e5 counts beside a width
// of 1e-2 us) do not pass for a singular matrix. Nothing when M is not numerically positive
// definite: a pivot at rounding level.
std::optional<TVector> SolvePositive(TMatrix M, TVector B) {
    TVector scale;
    for (int i = 0; i < 3; ++i) {
        const double d = M[i * 3 + i];
        if (!(d > 0) || !std::isfinite(d)) return std::nullopt;
        scale[i] = 1 / std::sqrt(d);
    }
    for (int i = 0; i < 3; ++i) {
        B[i] *= scale[i];
        for (int j = 0; j < 3; ++j) M[i * 3 + j] *= scale[i] * scale[j];
    }
    int order[3] = {0, 1, 2};
    TMatrix L{};
    for (int k = 0; k < 3; ++k) {
        int best = k;
        for (int i = k + 1; i < 3; ++i)
            if (M[order[i] * 3 + order[i]] > M[order[best] * 3 + order[best]]) best = i;
        std::swap(order[k], order[best]);
        for (int i = 0; i < k; ++i) std::swap(L[k * 3 + i], L[best * 3 + i]);
        const int p = order[k];
        const double pivot = M[p * 3 + p];
        if (!(pivot > 1e-13)) return std::nullopt;
        const double root = std::sqrt(pivot);
        L[k * 3 + k] = root;
        for (int i = k + 1; i < 3; ++i) L[i * 3 + k] = M[order[i] * 3 + p] / root;
        // The Schur complement of the rows and columns still to come.
        for (int i = k + 1; i < 3; ++i)
            for (int j = k + 1; j < 3; ++j)
                M[order[i] * 3 + order[j]] -= L[i * 3 + k] * L[j * 3 + k];
    }
    TVector y{};
    for (int i = 0; i < 3; ++i) {
        double sum = B[order[i]];
        for (int j = 0; j < i; ++j) sum -= L[i * 3 + j] * y[j];
        y[i] = sum / L[i * 3 + i];
    }
    TVector x{};
    for (int i = 2; i >= 0; --i) {
        double sum = y[i];
        for (int j = i + 1; j < 3; ++j) sum -= L[j * 3 + i] * x[order[j]];
        x[order[i]] = sum / L[i * 3 + i];
    }
    for (int i = 0; i < 3; ++i) x[i] *= scale[i];
    return x;
}

std::optional<TMatrix> InversePositive(const TMatrix& M) {
    TMatrix inverse{};
    for (int c = 0; c < 3; ++c) {
        TVector unit{};
        unit[c] = 1;
        const std::optional<TVector> column = SolvePositive(M, unit);
        if (!column) return std::nullopt;
        for (int r = 0; r < 3; ++r) inverse[r * 3 + c] = (*column)[r];
    }
    return inverse;
}

// The step from P for the damping Lambda: (H + Lambda D) step = -g, D the diagonal of the
// Gauss-Newton matrix (Marquardt's scaling; H's own diagonal may be negative away from the
// optimum), in parameters scaled by Units, so that area, width and centre weigh alike in the
// factorisation. Nothing where the matrix is not positive definite: a larger damping will be.
std::optional<TVector> StepFor(const TObjective& At, double Lambda, const TVector& Units) {
    TMatrix scaled;
    TVector gradient, damping;
    double largest = 0;
    for (int i = 0; i < 3; ++i) {
        gradient[i] = -double(At.Gradient[i]) * Units[i];
        damping[i] = At.Damping[i] * Units[i] * Units[i];
        for (int j = 0; j < 3; ++j)
            scaled[i * 3 + j] = At.Curvature[i * 3 + j] * Units[i] * Units[j];
        largest = std::max(largest, damping[i]);
    }
    if (!(largest > 0)) return std::nullopt; // no parameter moves the model
    for (int i = 0; i < 3; ++i) scaled[i * 3 + i] += Lambda * std::max(damping[i], 1e-12 * largest);
    std::optional<TVector> step = SolvePositive(scaled, gradient);
    if (step)
        for (int i = 0; i < 3; ++i) (*step)[i] *= Units[i];
    return step;
}

constexpr double Tolerance = 1e-10;
constexpr int MaxSteps = 200;

using TObjectiveAt = TObjective (*)(const TVector&, const void*);

// Levenberg-Marquardt from Start. Floor is the rounding level of the objective: a fit through
// every point leaves nothing but rounding in it, whose relative change means nothing.
TGaussianFit Minimise(const TVector& Start, TObjectiveAt ObjectiveAt, const void* Data,
                      double Floor) {
    if (!(Start[1] != 0) || !std::isfinite(Start[0]) || !std::isfinite(Start[1]) ||
        !std::isfinite(Start[2]))
        throw EVesquinError("A start width of 0 or a start that is no number is no fit");
    // Area and width of the start set the units; the centre moves in widths.
    const TVector units{std::max(std::fabs(Start[0]), 1e-300), std::fabs(Start[1]),
                        std::fabs(Start[1])};
    TVector p = Start;
    TObjective at = ObjectiveAt(p, Data);
    if (!at.Finite) throw EVesquinError("The start of the fit gives no number");
    double lambda = 1e-3;
    TGaussianFit fit;
    const auto tried = [&](const TVector& Step, TVector& Next) {
        for (int i = 0; i < 3; ++i) Next[i] = p[i] + Step[i];
        if (!(Next[1] != 0)) return TObjective{};
        return ObjectiveAt(Next, Data);
    };
    for (;;) {
        // Converged: the full Gauss-Newton step from here changes the objective and every
        // parameter by less than 1e-10 of itself; or it would lower the objective by less than
        // 1e-15 of it (its predicted decrease, g^T H^-1 g, needs no difference of two large
        // numbers), where rounding hides what is left, along a valley of area and width at
        // about 1e-9.
        if (const std::optional<TVector> step = StepFor(at, 0, units)) {
            bool negligible = true;
            double decrease = 0;
            for (int i = 0; i < 3; ++i) {
                negligible = negligible && std::fabs((*step)[i]) <=
                                               Tolerance * std::max(std::fabs(p[i]), units[i]);
                decrease -= 2 * double(at.Gradient[i]) * (*step)[i];
            }
            const bool belowRounding = decrease <= 1e-15 * double(at.Value) + Floor;
            TVector next;
            if (negligible || belowRounding) {
                const TObjective there = tried(*step, next);
                const bool settled =
                    there.Finite && (belowRounding || std::fabs(there.Value - at.Value) <=
                                                          Tolerance * at.Value + Floor);
                if (settled) {
                    if (there.Value < at.Value) {
                        p = next;
                        at = there;
                    }
                    break;
                }
            }
        }
        if (fit.Steps == MaxSteps) throw EVesquinError("The fit does not converge");
        // A damped step that does not raise the objective, the damping relaxed after each
        // success. Close to the optimum a step changes the objective by less than its rounding;
        // it still moves the parameters towards the optimum, and the stop test above decides.
        for (;;) {
            if (const std::optional<TVector> step = StepFor(at, lambda, units)) {
                TVector next;
                const TObjective there = tried(*step, next);
                if (there.Finite && there.Value <= at.Value) {
                    p = next;
                    at = there;
                    ++fit.Steps;
                    lambda = std::max(lambda / 10, 1e-12);
                    break;
                }
            }
            lambda *= 10;
            if (lambda > 1e12) throw EVesquinError("No step of the fit lowers its objective");
        }
    }
    if (p[1] < 0) p = {-p[0], -p[1], p[2]}; // the same curve
    fit.P = p;
    fit.Objective = double(at.Value);
    return fit;
}

struct TLeastSquaresData {
    std::span<const double> X, Y;
};

struct TLikelihoodData {
    std::span<const double> X, Counts;
    double Scale, Background;
};

} // namespace

TGaussianFit FitGaussianLeastSquares(const std::array<double, 3>& Start, std::span<const double> X,
                                     std::span<const double> Y) {
    if (X.size() != Y.size()) throw EVesquinError("X and Y differ in length");
    const TLeastSquaresData data{X, Y};
    double squares = 0;
    for (double y : Y) squares += y * y;
    return Minimise(
        Start,
        [](const TVector& P, const void* Data) {
            const auto& d = *static_cast<const TLeastSquaresData*>(Data);
            return LeastSquaresAt(P, d.X, d.Y);
        },
        &data, 1e-20 * squares);
}

TGaussianFit FitGaussianLikelihood(const std::array<double, 3>& Start, std::span<const double> X,
                                   std::span<const double> Counts, double Scale,
                                   double Background) {
    if (X.size() != Counts.size()) throw EVesquinError("X and Y differ in length");
    double total = 0;
    for (double y : Counts) {
        if (!(y >= 0) || !std::isfinite(y))
            throw EVesquinError("A likelihood fit needs counts of zero or more");
        total += y;
    }
    if (!(Background >= 0) || !std::isfinite(Background) || !(Scale > 0))
        throw EVesquinError("A likelihood fit needs a background of zero or more");
    const TLikelihoodData data{X, Counts, Scale, Background};
    return Minimise(
        Start,
        [](const TVector& P, const void* Data) {
            const auto& d = *static_cast<const TLikelihoodData*>(Data);
            return LikelihoodAt(P, d.X, d.Counts, d.Scale, d.Background);
        },
        &data, 1e-20 * (total + 1));
}

// ---------------------------------------------------------------------------------------------
// Peak analysis

namespace {

struct TPeakSums {
    std::vector<size_t> BackgroundPoints;
    double BackgroundSum = 0;
    double Sum = 0;   // counts in the fit range
    double XSum = 0;  // their abscissae
    double XYSum = 0; // their first moment
    std::vector<size_t> FitPoints;
};

TPeakSums Sum(std::span<const TChartPoint> Points, const TPeakInput& Input) {
    TPeakSums sums;
    for (size_t k = 0; k < Points.size(); ++k) {
        const double x = Points[k].X, y = Points[k].Y;
        if (Input.BackgroundMin <= x && x <= Input.BackgroundMax) {
            sums.BackgroundPoints.push_back(k);
            sums.BackgroundSum += y;
        }
        if (Input.FitMin <= x && x <= Input.FitMax) {
            sums.FitPoints.push_back(k);
            sums.Sum += y;
            sums.XSum += x;
            sums.XYSum += x * y;
        }
    }
    // A script series need not be sorted; the fit curve is drawn from left to right.
    std::stable_sort(sums.FitPoints.begin(), sums.FitPoints.end(),
                     [&](size_t a, size_t b) { return Points[a].X < Points[b].X; });
    return sums;
}

// Poisson variances need counts: whole numbers, none below zero, as every bin of a histogram.
bool AreCounts(std::span<const TChartPoint> Points, const TPeakSums& Sums) {
    for (const std::vector<size_t>* indices : {&Sums.FitPoints, &Sums.BackgroundPoints})
        for (size_t k : *indices) {
            const double y = Points[k].Y;
            if (!(y >= 0) || !std::isfinite(y) || y != std::floor(y)) return false;
        }
    return true;
}

// x per point of the fit data, so that counts per point become counts per unit of x: the
// spacing of the points actually fitted. A single point (or points all at one x) has no
// spacing of its own; the fit range shared among the points stands in.
double Spacing(std::span<const TChartPoint> Points, const std::vector<size_t>& FitPoints,
               const TPeakInput& Input) {
    const size_t n = FitPoints.size();
    const double first = Points[FitPoints.front()].X, last = Points[FitPoints.back()].X;
    // Relies on the indices being sorted by x, and on at least one being there. Points at 10, 10.5
    // and 11 give (11 - 10) / 2 = 0.5.
    if (n >= 2 && last > first) return (last - first) / static_cast<double>(n - 1);
    return (Input.FitMax - Input.FitMin) / static_cast<double>(n);
}

// Needs CurvePoints set and CurveY empty. The curve is drawn whole or not at all: one value that
// is not finite makes the lengths differ, and both lists are then emptied so that they stay
// parallel.
void Draw(TPeakResult& Result, std::span<const TChartPoint> Points, double Background) {
    for (size_t index : Result.CurvePoints) {
        const double y = Gaussian(Points[index].X, Result.Parameters) * Result.Spacing + Background;
        // A start width of 0 gives no curve to draw.
        if (std::isfinite(y)) Result.CurveY.push_back(y);
    }
    if (Result.CurveY.size() == Result.CurvePoints.size()) return;
    Result.CurvePoints.clear();
    Result.CurveY.clear();
}

// The data group's Poisson errors. Every point enters the net area with the coefficient +1
// for its use in the fit range and -n/n_b for its use in the background, so the variance is
// the sum of the squared coefficients times the counts, also where the two ranges share
// points. The centre's error propagates the same per-point variances to first order.
void DataSigmas(std::span<const TChartPoint> Points, const TPeakSums& Sums, TPeakResult& Result) {
    const double n = static_cast<double>(Sums.FitPoints.size());
    const double nb = static_cast<double>(Sums.BackgroundPoints.size());
    std::vector<double> area(Points.size(), 0.0), centre(Points.size(), 0.0);
    const bool hasCentre = Result.DataCenter.has_value();
    const double net = Result.DataArea, c = Result.DataCenter.value_or(0);
    for (size_t k : Sums.FitPoints) {
        area[k] += 1;
        if (hasCentre) centre[k] += (Points[k].X - c) / net;
    }
    for (size_t k : Sums.BackgroundPoints) {
        area[k] -= n / nb;
        if (hasCentre) centre[k] -= (Sums.XSum - c * n) / (nb * net);
    }
    double areaVariance = 0, centreVariance = 0;
    for (size_t k = 0; k < Points.size(); ++k) {
        areaVariance += area[k] * area[k] * Points[k].Y;
        centreVariance += centre[k] * centre[k] * Points[k].Y;
    }
    Result.DataAreaSigma = std::sqrt(areaVariance);
    if (hasCentre) Result.DataCenterSigma = std::sqrt(centreVariance);
    Result.BackgroundSigma = nb > 0 ? std::sqrt(Sums.BackgroundSum) / nb : 0;
}

// The covariance of the fitted (A, sigma, c), propagated from the variance of every point the
// analysis used. The fit solves sum psi_k (y_k - mu_k) = 0 over the fit points, mu_k being the
// curve over the background b and psi_k its slope (least squares) or its slope over mu_k
// (likelihood). A point moves the parameters by M^-1 psi_j through its own residual and by
// -M^-1 sum psi_k / n_b through the background when it lies in the background range, M being
// the derivative of the fit's equations by the parameters at the optimum, the residuals'
// curvature included (it describes small peaks better than its expectation, which stands in
// where it is not positive definite). Each point varies with its Poisson expectation, or with
// the scatter about the curve when the values are no counts.
void FitCovariance(std::span<const TChartPoint> Points, const TPeakSums& Sums,
                   const TPeakInput& Input, TPeakResult& Result) {
    const TVector& p = Result.Parameters;
    const double w = Result.Spacing, b = Result.Background;
    const size_t n = Sums.FitPoints.size();
    std::vector<double> mu(Points.size(), b);
    std::vector<TVector> psi(Points.size(), TVector{});
    TMatrix m{}, expected{};
    TVector psiSum{};
    double pearson = 0, scatter = 0;
    for (size_t k : Sums.FitPoints) {
        const TGaussianAt g = GaussianAt(Points[k].X, p);
        mu[k] = w * g.F + b;
        TVector slope;
        for (int i = 0; i < 3; ++i) slope[i] = w * g.J[i];
        const bool likelihood = Input.Method == TFitMethod::PoissonLikelihood;
        const double weight = likelihood ? (mu[k] > 0 ? 1 / mu[k] : 0) : 1;
        const double y = Points[k].Y;
        const TWideGaussianAt wide = WideGaussianAt(Points[k].X, p);
        const double curvatureWeight = likelihood ? (mu[k] > 0 ? y / mu[k] - 1 : 0) : y - mu[k];
        const double slopeWeight = likelihood ? (mu[k] > 0 ? y / (mu[k] * mu[k]) : 0) : 1;
        for (int i = 0; i < 3; ++i) {
            psi[k][i] = weight * slope[i];
            psiSum[i] += psi[k][i];
            for (int j = 0; j < 3; ++j) {
                m[i * 3 + j] +=
                    slopeWeight * slope[i] * slope[j] - curvatureWeight * w * wide.H[i * 3 + j];
                expected[i * 3 + j] += psi[k][i] * slope[j];
            }
        }
        const double residual = Points[k].Y - mu[k];
        if (mu[k] > 0) pearson += residual * residual / mu[k];
        scatter += residual * residual;
    }
    Result.DegreesOfFreedom = static_cast<int>(n) - 3;
    const double dof = Result.DegreesOfFreedom;
    if (Result.DegreesOfFreedom > 0) {
        if (Input.Method == TFitMethod::PoissonLikelihood)
            Result.ChiSquarePerDof = Result.Objective / dof;
        else if (Result.Basis == TUncertaintyBasis::Poisson)
            Result.ChiSquarePerDof = pearson / dof;
    }
    if (Result.Basis == TUncertaintyBasis::Scatter && Result.DegreesOfFreedom <= 0) return;
    const double scatterVariance = Result.DegreesOfFreedom > 0 ? scatter / dof : 0;

    std::vector<char> used(Points.size(), 0);
    for (size_t k : Sums.FitPoints) used[k] |= 1;
    for (size_t k : Sums.BackgroundPoints) used[k] |= 2;
    const double nb = static_cast<double>(Sums.BackgroundPoints.size());
    TMatrix inner{};
    for (size_t k = 0; k < Points.size(); ++k) {
        if (!used[k]) continue;
        TVector t{};
        for (int i = 0; i < 3; ++i)
            t[i] = ((used[k] & 1) ? psi[k][i] : 0) - ((used[k] & 2) ? psiSum[i] / nb : 0);
        const double variance =
            Result.Basis == TUncertaintyBasis::Poisson ? std::max(mu[k], 0.0) : scatterVariance;
        AddOuter(inner, t, variance);
    }
    std::optional<TMatrix> mInverse = InversePositive(m);
    if (!mInverse) mInverse = InversePositive(expected);
    if (!mInverse) return;
    TMatrix covariance{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l)
                    covariance[i * 3 + j] +=
                        (*mInverse)[i * 3 + k] * inner[k * 3 + l] * (*mInverse)[l * 3 + j];
    for (double v : covariance)
        if (!std::isfinite(v)) return;
    Result.Covariance = covariance;
    Result.AreaSigma = std::sqrt(std::max(covariance[0], 0.0));
    Result.FWHMSigma = FWHMPerSigma * std::sqrt(std::max(covariance[4], 0.0));
    Result.CenterSigma = std::sqrt(std::max(covariance[8], 0.0));
}

std::string BasisText(const TPeakInput& Input, TUncertaintyBasis Basis) {
    if (Input.Method == TFitMethod::PoissonLikelihood) return "σ from the Poisson likelihood";
    if (Basis == TUncertaintyBasis::Poisson) return "σ from Poisson counts";
    return "σ from the scatter (no counts)";
}

std::string Text(double Value, int Precision, int Decimals, std::optional<double> Sigma) {
    const std::string value = FloatToStrFixed(Value, Precision, Decimals);
    return Sigma ? WithSigma(value, *Sigma, Decimals) : value;
}

} // namespace

std::string SigmaText(double Sigma, int Decimals) {
    // Two significant digits, whole numbers from 10 up, and no more than two decimals beyond
    // the value's: an error far below the value's last digit only needs to say so.
    int decimals = Decimals;
    if (Sigma > 0 && std::isfinite(Sigma))
        decimals = std::clamp(1 - static_cast<int>(std::floor(std::log10(Sigma))), 0, Decimals + 2);
    return FloatToStrFixed(Sigma, 15, decimals);
}

std::string WithSigma(const std::string& ValueText, double Sigma, int Decimals) {
    return ValueText + " ± " + SigmaText(Sigma, Decimals);
}

TPeakResult AnalysePeak(std::span<const TChartPoint> Points, const TPeakInput& Input,
                        TPeakAction Action, TPeakReadouts& Readouts) {
    TPeakResult result;
    const TPeakSums sums = Sum(Points, Input);
    const size_t nb = sums.BackgroundPoints.size();
    const double background = nb ? sums.BackgroundSum / static_cast<double>(nb) : 0;
    if (sums.Sum == 0) {
        Readouts.DataArea = NotAvailable();
        return result;
    }
    const size_t n = sums.FitPoints.size();
    const bool counts = AreCounts(Points, sums);
    result.Background = background;
    result.DataArea = sums.Sum - background * static_cast<double>(n);
    // The centre of the counts above the background: the background alone would pull it
    // towards the middle of the fit range. Without net counts there is no such centre.
    if (result.DataArea != 0)
        result.DataCenter = (sums.XYSum - background * sums.XSum) / result.DataArea;
    if (counts) DataSigmas(Points, sums, result);
    result.Spacing = Spacing(Points, sums.FitPoints, Input);
    Readouts.Background = Text(background, 6, 2, result.BackgroundSigma);
    Readouts.DataArea = Text(result.DataArea, 7, 2, result.DataAreaSigma);
    Readouts.DataCenter =
        result.DataCenter ? Text(*result.DataCenter, 6, 3, result.DataCenterSigma) : NotAvailable();

    const double startCentre = result.DataCenter.value_or(sums.XYSum / sums.Sum);
    result.Parameters = {result.DataArea, Input.StartFWHM / FWHMPerSigma, startCentre};
    if (Action == TPeakAction::FirstGuess) {
        result.Outcome = TPeakOutcome::Guessed;
        result.CurvePoints = sums.FitPoints;
        Draw(result, Points, background);
        return result;
    }

    bool fitted = false;
    if (result.Spacing > 0 && std::isfinite(result.Spacing)) {
        std::vector<double> x(n), y(n);
        for (size_t k = 0; k < n; ++k) {
            x[k] = Points[sums.FitPoints[k]].X;
            y[k] = Input.Method == TFitMethod::PoissonLikelihood
                       ? Points[sums.FitPoints[k]].Y
                       : (Points[sums.FitPoints[k]].Y - background) / result.Spacing;
        }
        try {
            const TGaussianFit fit =
                Input.Method == TFitMethod::PoissonLikelihood
                    ? FitGaussianLikelihood(result.Parameters, x, y, result.Spacing, background)
                    : FitGaussianLeastSquares(result.Parameters, x, y);
            result.Parameters = fit.P;
            result.Iterations = fit.Steps;
            result.Objective = fit.Objective;
            fitted = true;
        } catch (const EVesquinError&) {
            fitted = false;
        }
    }
    if (!fitted) {
        result.Outcome = TPeakOutcome::FitFailed;
        Readouts.FitArea = Readouts.FitCenter = Readouts.FitFWHM = NotAvailable();
        Readouts.FitChiSquare = NotAvailable();
        Readouts.FitBasis.clear();
        return result;
    }
    result.Outcome = TPeakOutcome::Fitted;
    result.Basis = counts || Input.Method == TFitMethod::PoissonLikelihood
                       ? TUncertaintyBasis::Poisson
                       : TUncertaintyBasis::Scatter;
    FitCovariance(Points, sums, Input, result);
    const auto sigma = [&](double Value) {
        return result.Covariance ? std::optional<double>(Value) : std::nullopt;
    };
    Readouts.FitFWHM = Text(FWHMPerSigma * result.Parameters[1], 7, 4, sigma(result.FWHMSigma));
    Readouts.FitCenter = Text(result.Parameters[2], 6, 3, sigma(result.CenterSigma));
    Readouts.FitArea = Text(result.Parameters[0], 8, 2, sigma(result.AreaSigma));
    Readouts.FitChiSquare =
        result.ChiSquarePerDof ? FloatToStrFixed(*result.ChiSquarePerDof, 6, 2) : NotAvailable();
    Readouts.FitBasis = BasisText(Input, result.Basis);
    result.CurvePoints = sums.FitPoints;
    Draw(result, Points, background);
    return result;
}

/*
 * Fits a Gaussian to one peak of a point series. AnalysePeak sums the points of the background and
 * fit ranges and derives start values from them; for a fit it hands background-free data per unit
 * of x to FitCurve, which improves those values in place by Newton steps, using Evaluate and
 * InvertMatrix. Arithmetic faults collect in the IEEE flags, become an EVesquinError through
 * TFloatingPointWatch and end in AnalysePeak as a failed fit. Draw converts the resulting curve
 * back to counts per point.
 */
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
// Peak analysis

namespace {

struct TPeakSums {
    size_t BackgroundCount = 0;
    double BackgroundSum = 0;
    double Sum = 0;   // counts in the fit range
    double XYSum = 0; // their first moment
    std::vector<size_t> FitPoints;
};

// Both ranges include their ends and may overlap, in which case a point counts in both. A range
// with its minimum above its maximum selects nothing.
TPeakSums Sum(std::span<const TChartPoint> Points, const TPeakInput& Input) {
    TPeakSums sums;
    for (size_t k = 0; k < Points.size(); ++k) {
        const double x = Points[k].X, y = Points[k].Y;
        if (Input.BackgroundMin <= x && x <= Input.BackgroundMax) {
            ++sums.BackgroundCount;
            sums.BackgroundSum += y;
        }
        if (Input.FitMin <= x && x <= Input.FitMax) {
            sums.FitPoints.push_back(k);
            sums.Sum += y;
            sums.XYSum += x * y;
        }
    }
    // A script series need not be sorted; the fit curve is drawn from left to right.
    std::stable_sort(sums.FitPoints.begin(), sums.FitPoints.end(),
                     [&](size_t a, size_t b) { return Points[a].X < Points[b].X; });
    return sums;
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

// A fit that ran away from the peak is no fit, even when no arithmetic fault ended it.
bool Sensible(const std::array<double, 3>& P, const TPeakInput& Input) {
    for (double p : P)
        if (!std::isfinite(p)) return false;
    const double sigma = P[1], centre = P[2];
    // Negating area and sigma together leaves the curve unchanged, so a fit can settle on a
    // negative sigma; that is refused. A fit range 10 wide admits a sigma up to about 4.25.
    return sigma > 0 && FWHMPerSigma * sigma <= Input.FitMax - Input.FitMin &&
           Input.FitMin <= centre && centre <= Input.FitMax;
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

} // namespace

TPeakResult AnalysePeak(std::span<const TChartPoint> Points, const TPeakInput& Input,
                        TPeakAction Action, TPeakReadouts& Readouts) {
    TPeakResult result;
    const TPeakSums sums = Sum(Points, Input);
    const double background =
        sums.BackgroundCount ? sums.BackgroundSum / static_cast<double>(sums.BackgroundCount) : 0;
    // Catches an empty fit range as well as counts that add up to 0. Past this point the centroid
    // can be divided by the sum, and Spacing finds at least one point.
    if (sums.Sum == 0) {
        Readouts.DataArea = NotAvailable();
        return result;
    }
    const size_t n = sums.FitPoints.size();
    const double centroid = sums.XYSum / sums.Sum;
    // Five points holding 120 counts over a background of 4 leave 120 - 5 * 4 = 100.
    const double area = sums.Sum - background * static_cast<double>(n);
    result.Spacing = Spacing(Points, sums.FitPoints, Input);
    Readouts.Background = FloatToStrFixed(background, 6, 2);
    Readouts.DataArea = FloatToStrFixed(area, 7, 2);
    Readouts.DataCenter = FloatToStrFixed(centroid, 6, 3);

    // These serve as the guess to draw and as the start of the fit, which overwrites them in
    // place.
    result.Parameters = {area, Input.StartFWHM / FWHMPerSigma, centroid};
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
            // With a spacing of 0.5 and a background of 4, a point of 24 counts becomes 40 per
            // unit of x. Draw multiplies by the spacing and adds the background again.
            y[k] = (Points[sums.FitPoints[k]].Y - background) / result.Spacing;
        }
        try {
            result.Iterations = FitCurve(result.Parameters, x, y, Gaussian, GaussianDerivative,
                                         GaussianSecondDerivative, 3);
            // Reaching the end of FitCurve is not enough, since it also returns when its steps are
            // used up; the result must still look like a peak in the fit range.
            fitted = Sensible(result.Parameters, Input);
        } catch (const EVesquinError&) {
            fitted = false;
        }
    }
    // The data read-outs set above stay valid. Only the fit read-outs are replaced, so that no
    // numbers of an earlier fit remain on show.
    if (!fitted) {
        result.Outcome = TPeakOutcome::FitFailed;
        Readouts.FitArea = Readouts.FitCenter = Readouts.FitFWHM = NotAvailable();
        return result;
    }
    result.Outcome = TPeakOutcome::Fitted;
    Readouts.FitFWHM = FloatToStrFixed(FWHMPerSigma * result.Parameters[1], 7, 4);
    Readouts.FitCenter = FloatToStrFixed(result.Parameters[2], 6, 3);
    Readouts.FitArea = FloatToStrFixed(result.Parameters[0], 8, 2);
    result.CurvePoints = sums.FitPoints;
    Draw(result, Points, background);
    return result;
}

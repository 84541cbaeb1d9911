#pragma once
// Peak fitting of the TOF window: a normalised Gaussian with its first and second partial
// derivatives, an in-place matrix inverse and a damped Newton iteration (the classic fit,
// kept as it was), the Levenberg-Marquardt fit that the peak analysis uses, and the moment
// analysis and fit of one peak above a flat background, each number with its standard error.
//
// The Gaussian's parameters are P = (A, sigma, c): area, standard deviation and centre;
// FWHM = sqrt(8 ln 2) * sigma.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

// One point of a chart series.
struct TChartPoint {
    double X = 0;
    double Y = 0;
    bool operator==(const TChartPoint&) const = default;
};

// A model F(x, P), its partial derivative by parameter I and its mixed second derivative by
// parameters I and J.
using TFitModel = double (*)(double X, std::span<const double> P);
using TFitDerivative = double (*)(double X, std::span<const double> P, int I);
using TFitSecondDerivative = double (*)(double X, std::span<const double> P, int I, int J);

// sqrt(8 ln 2): the FWHM of a Gaussian in units of its standard deviation.
extern const double FWHMPerSigma;

double Gaussian(double X, std::span<const double> P);
// 0 for an index other than 0, 1, 2.
double GaussianDerivative(double X, std::span<const double> P, int I);
// Symmetric in I and J; 0 for indices outside 0..2.
double GaussianSecondDerivative(double X, std::span<const double> P, int I, int J);

// Replaces the N x N matrix M (row-major, element (row, column) at row * N + column) by its
// inverse: Gauss-Jordan elimination by column operations, without pivoting. A zero pivot fails
// with "Floating point division by zero".
void InvertMatrix(std::span<double> M, int N);

// Improves the N parameters P of Model so that the sum of squared residuals over (X, Y) gets
// smaller: damped Newton steps (one fifth of the full step) on the complete second-derivative
// matrix, until the squared gradient length changes by less than 0.1 % from one step to the
// next, becomes 0, or 101 steps are made. Returns the number of steps made.
//
// Any division by zero, invalid operation or overflow on the way (an exponential beyond the
// largest double included) fails with an EVesquinError; P then holds what the last completed
// step left.
int FitCurve(std::span<double> P, std::span<const double> X, std::span<const double> Y, TFitModel F,
             TFitDerivative dF, TFitSecondDerivative d2F, int N);

// ---------------------------------------------------------------------------------------------
// The Levenberg-Marquardt fit of a Gaussian

// What a Gaussian fit minimises.
enum class TFitMethod {
    // The sum of squared residuals of the counts above the background, per unit of x: the
    // classic fit's objective.
    LeastSquares,
    // The Poisson likelihood of the counts as Baker and Cousins write it as a chi-square,
    // 2 sum(mu - y + y ln(y / mu)) with mu the curve over the background: unbiased for sparse
    // peaks, where least squares leans towards the fluctuations.
    PoissonLikelihood,
};

struct TGaussianFit {
    std::array<double, 3> P{}; // A, sigma > 0, c
    double Objective = 0;      // the sum of squares, or the likelihood chi-square
    int Steps = 0;             // accepted steps
};

// The least-squares Gaussian through (X, Y) from Start: Levenberg-Marquardt steps on
// parameters scaled by the start's area and width (the full second derivatives, damped with the
// diagonal of the Gauss-Newton matrix), each step accepted only when it does not raise the sum
// of squares, solved by a pivoted Cholesky factorisation. The exponential is taken as
// exp(-u / 2 sigma^2), which underflows far from the centre instead of overflowing; sums are
// taken in extended precision. Converged when the undamped step from the last point changes
// the sum of squares and every parameter by less than 1e-10 of itself, or would lower the sum
// by less than its rounding, within 200 accepted steps. A negative width comes out as its
// absolute value with the area's sign turned, the same curve.
//
// Fails with an EVesquinError when the start is no fit (a zero width, values that are not
// numbers, a model without slope in some parameter) and when the fit does not converge.
TGaussianFit FitGaussianLeastSquares(const std::array<double, 3>& Start, std::span<const double> X,
                                     std::span<const double> Y);

// The Baker-Cousins Poisson likelihood fit of Counts at X, whose expectation is
// Scale * F(X, P) + Background (counts per point; Scale is the x per point). Steps, stop test
// and failures as above; counts below zero fail.
TGaussianFit FitGaussianLikelihood(const std::array<double, 3>& Start, std::span<const double> X,
                                   std::span<const double> Counts, double Scale, double Background);

// ---------------------------------------------------------------------------------------------
// The peak analysis of the TOF window

// The five fields, read as numbers: background range, fit range, start FWHM. All x in the unit
// the series shows. And what the fit minimises.
struct TPeakInput {
    double BackgroundMin = 0;
    double BackgroundMax = 0;
    double FitMin = 0;
    double FitMax = 0;
    double StartFWHM = 0;
    TFitMethod Method = TFitMethod::LeastSquares;
};

enum class TPeakAction { FirstGuess, Fit };

// The read-outs the analysis fills: the data group and the fit group, each number followed by
// " ± " and its standard error where it has one.
struct TPeakReadouts {
    std::string Background; // "bckg/ch"
    std::string DataArea;
    std::string DataCenter;
    std::string FitArea;
    std::string FitCenter;
    std::string FitFWHM;
    std::string FitChiSquare; // chi-square per degree of freedom
    std::string FitBasis;     // where the fit's uncertainties come from, in words
};

enum class TPeakOutcome {
    NoCounts,  // nothing counted in the fit range: only the data area changed ("n/a")
    Guessed,   // the start curve was drawn
    Fitted,    // the fit converged
    FitFailed, // "Error in fit.": the fit read-outs show "n/a", no curve
};

// Where the standard errors come from.
enum class TUncertaintyBasis {
    // The values are counts (whole numbers, none below zero): each point varies as a Poisson
    // count of its expectation, the fitted curve over the background.
    Poisson,
    // The values are no counts: their scatter about the fitted curve stands in for the
    // variance of each point (the chi-square-scaled covariance).
    Scatter,
};

struct TPeakResult {
    TPeakOutcome Outcome = TPeakOutcome::NoCounts;
    // The curve on the data's scale: indices of the series points it runs through (by
    // increasing x) and its y there. Empty for NoCounts and FitFailed.
    std::vector<size_t> CurvePoints;
    std::vector<double> CurveY;
    std::array<double, 3> Parameters{}; // start values, or the fitted ones
    int Iterations = 0;                 // accepted steps of the fit
    double Spacing = 0;                 // x per point of the fit data

    // The data group: background per point, net area and centre above it, with their
    // Poisson standard errors when the values are counts (else the errors are absent).
    double Background = 0;
    double DataArea = 0;
    std::optional<double> DataCenter;
    std::optional<double> BackgroundSigma, DataAreaSigma, DataCenterSigma;

    // The fit: covariance of (A, sigma, c) at the optimum, the standard errors of area,
    // centre and FWHM, and the goodness of fit. The covariance is absent when the data cannot
    // give one (no degree of freedom left for the scatter, a singular curvature).
    TUncertaintyBasis Basis = TUncertaintyBasis::Poisson;
    std::optional<std::array<double, 9>> Covariance;
    double AreaSigma = 0, CenterSigma = 0, FWHMSigma = 0;
    double Objective = 0;                  // what the fit minimised, at the optimum
    std::optional<double> ChiSquarePerDof; // Pearson's (least squares on counts) or the
                                           // likelihood chi-square, per degree of freedom
    int DegreesOfFreedom = 0;
};

// Background per point from the background range, net area and centroid above it of the
// points in the fit range, and then the start curve or the Gaussian fit of those points. The
// fit data are exactly the series points inside the fit range (in any order), as counts above
// background per unit of x, so that the area of the curve equals the net counts. A fit that
// converges is reported whatever its width or centre; one that cannot start or does not
// converge is "Error in fit.".
TPeakResult AnalysePeak(std::span<const TChartPoint> Points, const TPeakInput& Input,
                        TPeakAction Action, TPeakReadouts& Readouts);

// "Value ± sigma": the value's text as it stands (Decimals decimals), the error with two
// significant digits (whole from 10 up), at most two decimals more than the value.
std::string WithSigma(const std::string& ValueText, double Sigma, int Decimals);
std::string SigmaText(double Sigma, int Decimals);

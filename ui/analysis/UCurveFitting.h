#pragma once
// Peak fitting of the TOF window: a normalised Gaussian with its first and second partial
// derivatives, an in-place matrix inverse, a damped Newton iteration that minimises the sum of
// squared residuals, and the moment analysis and fit of one peak above a flat background.
//
// The Gaussian's parameters are P = (A, sigma, c): area, standard deviation and centre;
// FWHM = sqrt(8 ln 2) * sigma.

#include <array>
#include <cstddef>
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
// The peak analysis of the TOF window

// The five fields, read as numbers: background range, fit range, start FWHM. All x in the unit
// the series shows.
struct TPeakInput {
    double BackgroundMin = 0;
    double BackgroundMax = 0;
    double FitMin = 0;
    double FitMax = 0;
    double StartFWHM = 0;
};

enum class TPeakAction { FirstGuess, Fit };

// The read-outs the analysis fills: the data group and the fit group.
struct TPeakReadouts {
    std::string Background; // "bckg/ch"
    std::string DataArea;
    std::string DataCenter;
    std::string FitArea;
    std::string FitCenter;
    std::string FitFWHM;
};

enum class TPeakOutcome {
    NoCounts,  // nothing counted in the fit range: only the data area changed ("n/a")
    Guessed,   // the start curve was drawn
    Fitted,    // the fit converged to a sensible peak
    FitFailed, // "Error in fit.": the fit read-outs show "n/a", no curve
};

struct TPeakResult {
    TPeakOutcome Outcome = TPeakOutcome::NoCounts;
    // The curve on the data's scale: indices of the series points it runs through (by
    // increasing x) and its y there. Empty for NoCounts and FitFailed.
    std::vector<size_t> CurvePoints;
    std::vector<double> CurveY;
    std::array<double, 3> Parameters{}; // start values, or the fitted ones
    int Iterations = 0;                 // steps of FitCurve
    double Spacing = 0;                 // x per point of the fit data
};

// Background per point from the background range, net area and centroid of the points in the
// fit range, and then the start curve or the Gaussian fit of those points. The fit data are
// exactly the series points inside the fit range (in any order), as counts above background
// per unit of x, so that the area of the curve equals the net counts.
TPeakResult AnalysePeak(std::span<const TChartPoint> Points, const TPeakInput& Input,
                        TPeakAction Action, TPeakReadouts& Readouts);

#pragma once
// Abel inversion of a velocity-map image: from the counts of a detector image, the 3-D
// distribution of the particles' velocities as Legendre orders of the angle to the symmetry
// axis (vertical in the image), with the standard error of everything computed from it.
//
// The method works in the space of radial distributions, as rBasex does (M. Ryazanov, PhD
// thesis, University of Southern California, 2012): the image is first described by radial
// spline profiles G_n(R) of its Legendre orders, fitted to the pixels' counts by least squares
// with Poisson weights (each pixel weighted by the inverse of its expected count, taken from the
// previous pass, so that the passes converge to the Poisson likelihood's optimum); the
// distribution whose projection, blurred by the detector and the pixels, has exactly those
// profiles then follows by the basis' inverse (see UAbelBasis.h). The covariance of the image
// profiles is the inverse of the normal matrix of that fit; a linear function of the
// distribution (a band's counts, its Legendre moments) has the variance u^T N^-1 u with u its
// form carried through the basis' inverse, and ratios (anisotropy parameters, a band's mean
// radius) take theirs from the covariance of numerator and denominator.
//
// Radii and centres here are in pixels: a pixel's column and row are its coordinates, so the
// centre of a 400-pixel image is at (199.5, 199.5).

#include "core/UAbelBasis.h"
#include "core/UInversionAlgebra.h"
#include "core/UTypes.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct TInversionSettings {
    std::vector<int> Orders{0, 2};
    // Standard deviation of the detector's blur, pixels (the pixel's own width is always
    // modelled on top of it).
    double Blur = 0;
    // Knot spacing of the distribution's radial splines, pixels; 0 lets the blur decide: one
    // pixel, or one and a half times the blur's width when that is more (detail finer than
    // the blur would come out of the deconvolution as noise). The image is always described
    // by splines one pixel apart.
    double Spacing = 0;
    // The centre (column, row); none: found from the image's symmetry.
    std::optional<TDoublePoint> Centre;
    // Fitting passes: the first weighs all pixels alike, each further one by the expected
    // counts of the pass before.
    int Passes = 3;
    // With the centre found automatically: rounds in which the centre moves to where the
    // fitted symmetric model explains the counts best.
    int CentreRounds = 4;
};

// The knot spacing an inversion with these settings uses, pixels.
double InversionSpacing(const TInversionSettings& Settings);

struct TValueError {
    double Value = 0;
    double Sigma = 0;
};

// A linear function of the distribution: its weights over the basis' coefficients.
using TLinearForm = std::vector<double>;

// What the distribution holds between two radii.
struct TBandEstimate {
    double From = 0, To = 0; // pixels
    TValueError Counts;      // particles
    TValueError Radius;      // the radius of the band's peak, pixels
    std::vector<TValueError>
        Beta; // per order (in the order of the basis' Orders): beta_l; 1 for order 0
};

// One point of the radial profile.
struct TRadialPoint {
    double Radius = 0;             // pixels
    TValueError Distribution;      // P(r) = 4 pi r^2 F_0(r), particles per pixel of radius
    std::vector<TValueError> Beta; // beta_l(r) = F_l(r) / F_0(r) per order; 1 for order 0
};

class TAbelInversion {
public:
    int AxisLength() const { return FAxisLength; }
    // Column and row of the centre used, and, when it was found from the image, the standard
    // errors of both (0 for a centre that was given).
    TDoublePoint Centre() const { return FCentre; }
    TDoublePoint CentreSigma() const { return FCentreSigma; }
    const TAbelBasis& Basis() const { return *FBasis; }
    const std::vector<int>& Orders() const { return FBasis->Orders(); }
    // Radius up to which the distribution is known, pixels.
    double MaxRadius() const { return FBasis->Support(); }
    // Pixels whose counts were fitted, and the sum of their counts.
    int FittedPixels() const { return FFittedPixels; }
    double FittedCounts() const { return FFittedCounts; }

    // F_l(R) of order l (a position in Orders), particles per pixel^3.
    double Radial(int OrderIndex, double R) const;
    // P(R) = 4 pi R^2 F_0(R), particles per pixel of radius.
    double RadialDistribution(double R) const;

    // Linear forms: F_l at R; the integral of 4 pi r^(2 + Power) F_l(r) over [From, To].
    TLinearForm RadialForm(int OrderIndex, double R) const;
    // The band's ends may be softened: a raised cosine Taper wide, centred on each end, takes
    // the weight from 0 to 1 (detail finer than the basis resolves is mostly noise, and a
    // window with soft ends lets less of it in).
    TLinearForm BandForm(int OrderIndex, double From, double To, int Power, double Taper = 0) const;
    double Value(const TLinearForm& Form) const;
    // Covariance of the values of two forms, and a form's value with its standard error.
    double Covariance(const TLinearForm& A, const TLinearForm& B) const;
    TValueError Estimate(const TLinearForm& Form) const;
    // Several forms at once: their values and covariance matrix (row-major).
    void Estimates(const std::vector<TLinearForm>& Forms, std::vector<double>& Values,
                   std::vector<double>& Covariances) const;

    TBandEstimate Band(double From, double To, double Taper = 0) const;
    // The profile at Step, 2 Step, ... below MaxRadius.
    std::vector<TRadialPoint> Profile(double Step) const;

    // The distribution in the plane through the axis, f(x, 0, z) at each pixel (particles
    // per pixel^3); 0 beyond MaxRadius.
    TImageData Slice() const;
    // The counts the fitted image profiles expect in each pixel; 0 where nothing was fitted.
    TImageData Model() const;
    // The leverage of each pixel in the fit (the diagonal of its hat matrix, for counting the
    // degrees of freedom of a chi-square over part of the pixels); 0 where nothing was fitted.
    std::vector<double> Leverages() const;

    // The image's radial profiles as fitted (coefficients of the image's splines).
    const std::vector<double>& ImageCoefficients() const { return FImageCoefficients; }
    const std::vector<double>& Coefficients() const { return FCoefficients; }

private:
    friend class TInversionFit;
    // Image-space vectors the covariance of forms is made of (square bases): the form carried
    // through the basis' inverse, and that solved with the normal matrix.
    std::vector<double> ImageForm(const TLinearForm& Form) const;
    // The covariance of the coefficients times Form.
    std::vector<double> Propagated(const TLinearForm& Form) const;
    // The integral of Weight(r) F_l(r) over [Lo, Hi], piece by piece between the knots and Cuts.
    TLinearForm WeightedForm(int OrderIndex, double Lo, double Hi, std::vector<double> Cuts,
                             const std::function<double(double)>& Weight) const;
    TValueError PeakRadius(double From, double To, double Taper) const;

    int FAxisLength = 0;
    TDoublePoint FCentre;
    TDoublePoint FCentreSigma;
    std::shared_ptr<const TAbelBasis> FBasis;
    std::vector<double> FImageCoefficients;
    std::vector<double> FCoefficients;
    // The image coefficients whose expected counts weighted the last pass; empty when it
    // weighted all pixels alike.
    std::vector<double> FWeighting;
    // Square bases: the Cholesky factor of the last pass's normal matrix of the image's
    // profiles. Others: that of the distribution's normal matrix A^T N A.
    TBandedMatrix FNormal;
    TDenseCholesky FGram;
    double FVarianceFloor = 0;
    int FFittedPixels = 0;
    double FFittedCounts = 0;
};

// Inverts Image (AxisLength^2 pixels, row-major). Fails with an EVesquinError for an image of
// another size, settings it cannot use, or a centre outside the image.
TAbelInversion InvertImage(const TImageData& Image, int AxisLength,
                           const TInversionSettings& Settings,
                           TAbelBasisCache& Cache = TAbelBasisCache::Shared());

#pragma once
// Sums over the pixels of an image that lie inside a region of interest. Pixel i has column
// i mod L and row i div L and sits at x = column / (L - 1) - 0.5, y = row / (L - 1) - 0.5
// (L the current image side length); pixels beyond the region's own size count as outside.
// The standard errors take every pixel's value as a Poisson count (variance |value|) and carry
// these variances through each sum or ratio.

#include "core/UTypes.h"

class TImageROI;

// Sum of the counts, the counts times x and the counts times y.
struct TImageSums {
    double Sum = 0;
    double X = 0;
    double Y = 0;
};
TImageSums ImageSums(const TImageData& Image, const TImageROI& ROI, int AxisLength);

// Sum of the counts times their distance from Center.
double ImageRadiusSum(const TImageData& Image, const TImageROI& ROI, int AxisLength,
                      TDoublePoint Center);

// Sum of the counts weighted with the second Legendre polynomial of the angle between the
// pixel's direction from Center and Direction (a unit vector). Horizontal distances are divided
// by Anisotropy; a pixel at the centre has weight 0.
double ImageP2Sum(const TImageData& Image, const TImageROI& ROI, int AxisLength,
                  TDoublePoint Center, double Anisotropy, TDoublePoint Direction);

// Standard error of ImageSums' Sum: the square root of the summed variances.
double ImageSumSigma(const TImageData& Image, const TImageROI& ROI, int AxisLength);

// Standard errors of the centre X / Sum and Y / Sum: Var(X / S) = Sum of |v| (x - X / S)^2 / S^2,
// and the same for y. Sum must be above 0.
TDoublePoint ImageCenterSigma(const TImageData& Image, const TImageROI& ROI, int AxisLength);

// Standard error of the mean radius ImageRadiusSum / Sum about Center: Sum of |v| (r - mean)^2
// / S^2. Sum must be above 0.
double ImageRadiusSigma(const TImageData& Image, const TImageROI& ROI, int AxisLength,
                        TDoublePoint Center);

// Standard error of ImageP2Sum: the square root of Sum of |v| w^2 with the same weights w.
double ImageP2Sigma(const TImageData& Image, const TImageROI& ROI, int AxisLength,
                    TDoublePoint Center, double Anisotropy, TDoublePoint Direction);

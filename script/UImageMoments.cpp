/*
 * Walks the pixels of an image inside a region and adds up their counts, weighted by position,
 * radius or angle. One template loop turns each index into centred coordinates and hands value and
 * position to a lambda, so sums and standard errors cover the same pixels. The error functions
 * repeat the walk with squared weights times each count's variance; those for ratios compute their
 * sums first.
 */
#include "script/UImageMoments.h"

#include "core/UROI.h"

#include <cmath>

namespace {

// Calls Visit(value, x, y) for every pixel inside the region.
template <class TVisit>
void ForPixelsInside(const TImageData& Image, const TImageROI& ROI, int AxisLength, TVisit Visit) {
    // A side of 5 gives a scale of 0.25, so pixel 7 is column 2, row 1 and sits at x = 0, y =
    // -0.25. A side of 1 takes scale and offset as 0, which avoids dividing by zero.
    const double scale = AxisLength > 1 ? 1.0 / (AxisLength - 1) : 0.0;
    const int size = static_cast<int>(Image.size());
    for (int i = 0; i < size; ++i) {
        if (!ROI.GetBits(i)) continue;
        const double x = (i % AxisLength) * scale - (AxisLength > 1 ? 0.5 : 0.0);
        const double y = (i / AxisLength) * scale - (AxisLength > 1 ? 0.5 : 0.0);
        Visit(Image[i], x, y);
    }
}

double Distance(TDoublePoint Center, double X, double Y) {
    return std::sqrt((Center.X - X) * (Center.X - X) + (Center.Y - Y) * (Center.Y - Y));
}

// The weight ImageP2Sum gives a pixel: the second Legendre polynomial of the angle to
// Direction, 0 at the centre itself.
double P2Weight(double X, double Y, TDoublePoint Center, double Anisotropy,
                TDoublePoint Direction) {
    const double dx = (Center.X - X) / Anisotropy;
    const double dy = Center.Y - Y;
    const double r = std::sqrt(dx * dx + dy * dy);
    // The negated comparison also gives a NaN radius weight 0, as the r > 0 test in ImageP2Sum
    // does.
    if (!(r > 0)) return 0;
    // The vector runs from the pixel to Center, but only the square of c is used, so its sign does
    // not matter. The weight is 1 along Direction and -0.5 across it.
    const double c = dx / r * Direction.X + dy / r * Direction.Y;
    return (3 * c * c - 1) / 2;
}

// A Poisson count's variance is its mean, estimated by the count; a pixel made negative by
// arithmetic on the image still has a spread of about its size.
double CountVariance(double Count) {
    return std::abs(Count);
}

} // namespace

TImageSums ImageSums(const TImageData& Image, const TImageROI& ROI, int AxisLength) {
    TImageSums sums;
    ForPixelsInside(Image, ROI, AxisLength, [&](double v, double x, double y) {
        sums.Sum += v;
        sums.X += x * v;
        sums.Y += y * v;
    });
    return sums;
}

double ImageRadiusSum(const TImageData& Image, const TImageROI& ROI, int AxisLength,
                      TDoublePoint Center) {
    double sum = 0;
    ForPixelsInside(Image, ROI, AxisLength,
                    [&](double v, double x, double y) { sum += v * Distance(Center, x, y); });
    return sum;
}

double ImageP2Sum(const TImageData& Image, const TImageROI& ROI, int AxisLength,
                  TDoublePoint Center, double Anisotropy, TDoublePoint Direction) {
    double sum = 0;
    ForPixelsInside(Image, ROI, AxisLength, [&](double v, double x, double y) {
        const double dx = (Center.X - x) / Anisotropy;
        const double dy = Center.Y - y;
        const double r = std::sqrt(dx * dx + dy * dy);
        if (r > 0) {
            const double c = dx / r * Direction.X + dy / r * Direction.Y;
            // Must stay the same weight as in P2Weight, or ImageP2Sigma gives the error of another
            // sum.
            sum += v * (3 * c * c - 1) / 2;
        }
    });
    return sum;
}

double ImageSumSigma(const TImageData& Image, const TImageROI& ROI, int AxisLength) {
    double variance = 0;
    ForPixelsInside(Image, ROI, AxisLength,
                    [&](double v, double, double) { variance += CountVariance(v); });
    return std::sqrt(variance);
}

TDoublePoint ImageCenterSigma(const TImageData& Image, const TImageROI& ROI, int AxisLength) {
    const TImageSums sums = ImageSums(Image, ROI, AxisLength);
    const double cx = sums.X / sums.Sum, cy = sums.Y / sums.Sum;
    double vx = 0, vy = 0;
    ForPixelsInside(Image, ROI, AxisLength, [&](double v, double x, double y) {
        // A change dv of one count moves the centre by about (x - cx) * dv / Sum, hence the
        // squared distance here and the division by Sum at the end. Counts of 4 at x = -0.5 and
        // 0.5 give vx = 2 and an error of sqrt(2) / 8, about 0.18.
        vx += CountVariance(v) * (x - cx) * (x - cx);
        vy += CountVariance(v) * (y - cy) * (y - cy);
    });
    return {std::sqrt(vx) / sums.Sum, std::sqrt(vy) / sums.Sum};
}

double ImageRadiusSigma(const TImageData& Image, const TImageROI& ROI, int AxisLength,
                        TDoublePoint Center) {
    const double sum = ImageSums(Image, ROI, AxisLength).Sum;
    const double mean = ImageRadiusSum(Image, ROI, AxisLength, Center) / sum;
    double variance = 0;
    ForPixelsInside(Image, ROI, AxisLength, [&](double v, double x, double y) {
        const double r = Distance(Center, x, y);
        // The total in the denominator varies too, so a pixel exactly at the mean radius adds
        // nothing.
        variance += CountVariance(v) * (r - mean) * (r - mean);
    });
    return std::sqrt(variance) / sum;
}

double ImageP2Sigma(const TImageData& Image, const TImageROI& ROI, int AxisLength,
                    TDoublePoint Center, double Anisotropy, TDoublePoint Direction) {
    double variance = 0;
    ForPixelsInside(Image, ROI, AxisLength, [&](double v, double x, double y) {
        const double w = P2Weight(x, y, Center, Anisotropy, Direction);
        variance += CountVariance(v) * w * w;
    });
    return std::sqrt(variance);
}

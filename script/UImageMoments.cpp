/*
 * Sums pixel values inside a region, weighted by position, distance or angle. One shared loop
 * turns each pixel index into centred coordinates and hands them to the caller's lambda, so
 * centres passed in must use the same scale. The results are not normalised; dividing by the plain
 * sum is left to the caller.
 */
#include "script/UImageMoments.h"

#include "core/UROI.h"

#include <cmath>

namespace {

// Calls Visit(value, x, y) for every pixel inside the region.
template <class TVisit>
void ForPixelsInside(const TImageData& Image, const TImageROI& ROI, int AxisLength, TVisit Visit) {
    // Coordinates run from -0.5 to 0.5: with axis length 5 the step is 0.25, and column 4 gives
    // 0.5. A length of 1 would divide by zero, so its pixels sit at 0.
    const double scale = AxisLength > 1 ? 1.0 / (AxisLength - 1) : 0.0;
    const int size = static_cast<int>(Image.size());
    for (int i = 0; i < size; ++i) {
        if (!ROI.GetBits(i)) continue;
        const double x = (i % AxisLength) * scale - (AxisLength > 1 ? 0.5 : 0.0);
        const double y = (i / AxisLength) * scale - (AxisLength > 1 ? 0.5 : 0.0);
        Visit(Image[i], x, y);
    }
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
    ForPixelsInside(Image, ROI, AxisLength, [&](double v, double x, double y) {
        sum += v * std::sqrt((Center.X - x) * (Center.X - x) + (Center.Y - y) * (Center.Y - y));
    });
    return sum;
}

double ImageP2Sum(const TImageData& Image, const TImageROI& ROI, int AxisLength,
                  TDoublePoint Center, double Anisotropy, TDoublePoint Direction) {
    double sum = 0;
    ForPixelsInside(Image, ROI, AxisLength, [&](double v, double x, double y) {
        // Only x is rescaled, which turns an ellipse back into a circle before the angle is taken;
        // Anisotropy must not be zero.
        const double dx = (Center.X - x) / Anisotropy;
        const double dy = Center.Y - y;
        const double r = std::sqrt(dx * dx + dy * dy);
        // A pixel exactly at the centre has no angle and adds nothing.
        if (r > 0) {
            // This is a cosine only if Direction has unit length; the weight is then 1 along it
            // and -0.5 across it.
            const double c = dx / r * Direction.X + dy / r * Direction.Y;
            sum += v * (3 * c * c - 1) / 2;
        }
    });
    return sum;
}

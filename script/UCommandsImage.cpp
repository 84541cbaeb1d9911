// Image commands: sums, centres, mean radii and anisotropy integrals of a loaded image inside
// a region of interest.

#include "core/UNumberText.h"
#include "core/UROI.h"
#include "core/UServices.h"
#include "script/UImageMoments.h"
#include "script/UPointText.h"
#include "script/UScript.h"

#include <cmath>

std::string TScript::ImageInt(TParams& Params) {
    CheckParams(Params, 2);
    const TImageAndROI data = GetImageAndROI(Params[0], Params[1]);
    return FloatToStrFixed(ImageSums(*data.Image, *data.ROI, CurrentAxisLength()).Sum, 7, 1);
}

// Empty when the region holds no counts; otherwise a point text that the ROI commands accept.
std::string TScript::ImageCenter(TParams& Params) {
    CheckParams(Params, 2);
    const TImageAndROI data = GetImageAndROI(Params[0], Params[1]);
    const TImageSums sums = ImageSums(*data.Image, *data.ROI, CurrentAxisLength());
    if (!(sums.Sum > 0)) return {};
    return PointText(FloatToStrFixed(sums.X / sums.Sum, 7, 3),
                     FloatToStrFixed(sums.Y / sums.Sum, 7, 3));
}

// The mean distance of the counts from a given centre; the region's own centre is not used.
std::string TScript::ImageRadius(TParams& Params) {
    CheckParams(Params, 3);
    const TImageAndROI data = GetImageAndROI(Params[0], Params[1]);
    TDoublePoint center;
    if (!ReadPointText(Params[2], center)) Fail("Center not found");
    const int axisLength = CurrentAxisLength();
    const double sum = ImageSums(*data.Image, *data.ROI, axisLength).Sum;
    if (!(sum > 0)) return {};
    return FloatToStrFixed(ImageRadiusSum(*data.Image, *data.ROI, axisLength, center) / sum, 8, 4);
}

// Weighted about the region's own centre and stretched by its anisotropy, so the region must
// be a circle or a ring; a zero direction has no angle to weigh with.
std::string TScript::ImageIntP2(TParams& Params) {
    CheckParams(Params, 3);
    const TImageAndROI data = GetImageAndROI(Params[0], Params[1]);
    const auto* circle = dynamic_cast<const TImageROICircle*>(data.ROI);
    if (!circle) Fail("Circle or ring ROI needed");
    TDoublePoint direction;
    if (!ReadPointText(Params[2], direction)) Fail("E vector not found");
    const double length = std::hypot(direction.X, direction.Y);
    if (!(length > 0) || !std::isfinite(length)) Fail("E vector not found");
    direction = {direction.X / length, direction.Y / length};
    return FloatToStrFixed(ImageP2Sum(*data.Image, *data.ROI, CurrentAxisLength(), circle->Center(),
                                      circle->Anisotropy(), direction),
                           8, 4);
}

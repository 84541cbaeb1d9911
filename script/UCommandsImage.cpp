// Image commands: sums, centres, mean radii and anisotropy integrals of a loaded image inside
// a region of interest.

#include "core/UNumberText.h"
#include "core/UROI.h"
#include "core/UServices.h"
#include "script/UAnalysisCommands.h"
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
TAnalysisCommands::TP2Request TAnalysisCommands::P2Request(TScript& Script, TParams& Params) {
    Script.CheckParams(Params, 3);
    const TScript::TImageAndROI data = Script.GetImageAndROI(Params[0], Params[1]);
    const auto* circle = dynamic_cast<const TImageROICircle*>(data.ROI);
    if (!circle) Script.Fail("Circle or ring ROI needed");
    TDoublePoint direction;
    if (!ReadPointText(Params[2], direction)) Script.Fail("E vector not found");
    const double length = std::hypot(direction.X, direction.Y);
    if (!(length > 0) || !std::isfinite(length)) Script.Fail("E vector not found");
    return {data.Image,
            data.ROI,
            circle->Center(),
            circle->Anisotropy(),
            {direction.X / length, direction.Y / length}};
}

std::string TScript::ImageIntP2(TParams& Params) {
    const TAnalysisCommands::TP2Request p2 = TAnalysisCommands::P2Request(*this, Params);
    return FloatToStrFixed(
        ImageP2Sum(*p2.Image, *p2.ROI, CurrentAxisLength(), p2.Center, p2.Anisotropy, p2.Direction),
        8, 4);
}

// The standard errors of the four numbers above, each pixel's value taken as a Poisson count;
// each in the form of its value, the centre's with two more decimals. A centre or radius of a
// region without counts has none.
std::string TScript::ImageIntSigma(TParams& Params) {
    CheckParams(Params, 2);
    const TImageAndROI data = GetImageAndROI(Params[0], Params[1]);
    return FloatToStrFixed(ImageSumSigma(*data.Image, *data.ROI, CurrentAxisLength()), 7, 1);
}

std::string TScript::ImageCenterSigma(TParams& Params) {
    CheckParams(Params, 2);
    const TImageAndROI data = GetImageAndROI(Params[0], Params[1]);
    const int axisLength = CurrentAxisLength();
    if (!(ImageSums(*data.Image, *data.ROI, axisLength).Sum > 0)) return {};
    // A centre's error is a fraction of a pixel.
    const TDoublePoint sigma = ::ImageCenterSigma(*data.Image, *data.ROI, axisLength);
    return PointText(FloatToStrFixed(sigma.X, 7, 5), FloatToStrFixed(sigma.Y, 7, 5));
}

std::string TScript::ImageRadiusSigma(TParams& Params) {
    CheckParams(Params, 3);
    const TImageAndROI data = GetImageAndROI(Params[0], Params[1]);
    TDoublePoint center;
    if (!ReadPointText(Params[2], center)) Fail("Center not found");
    const int axisLength = CurrentAxisLength();
    if (!(ImageSums(*data.Image, *data.ROI, axisLength).Sum > 0)) return {};
    return FloatToStrFixed(::ImageRadiusSigma(*data.Image, *data.ROI, axisLength, center), 8, 4);
}

std::string TScript::ImageIntP2Sigma(TParams& Params) {
    const TAnalysisCommands::TP2Request p2 = TAnalysisCommands::P2Request(*this, Params);
    return FloatToStrFixed(ImageP2Sigma(*p2.Image, *p2.ROI, CurrentAxisLength(), p2.Center,
                                        p2.Anisotropy, p2.Direction),
                           8, 4);
}

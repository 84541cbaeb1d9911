#pragma once
// What an image hands on, without the interpreter: the image text file that SAVEIM and the
// image windows write, and the projections of an image inside a region onto its two axes,
// which the image windows show as series of the TOF window.

#include "core/UTypes.h"

#include <cstddef>
#include <string>
#include <vector>

class TImageROI;
class TScriptHost;

// One line per image row of Side pixels (an image of another size still has every pixel
// written), pixels outside ROI written as 0, Precision decimals. With SaveROI the pixels come
// under the title "Image" and, when there is a ROI, its mask (1 inside, 0 outside) follows
// under "Image ROI". Without a ROI every pixel counts.
std::string ImageText(const TImageData& Image, const TImageROI* ROI, size_t Side, bool SaveROI,
                      int Precision);

// The column sums (X) and row sums (Y) of the pixels inside ROI, Side of each; pixels beyond
// Side x Side (an image of another size) have no row to go to.
struct TROIProjection {
    std::vector<double> X;
    std::vector<double> Y;
    bool operator==(const TROIProjection&) const = default;
};
TROIProjection ProjectROI(const TImageData& Image, const TImageROI& ROI, size_t Side);

// The projection as the two series "X project" and "Y project" of a fresh 2D plot, each point
// at its column or row number.
void ShowROIProjection(TScriptHost& Host, const TROIProjection& Projection);

#pragma once
// What an image and a region give outside the picture: the image text file (pixels outside the
// region written as 0, the region's own section when asked) and the sums of the image inside the
// region over each column and each row. Shared by the script's SAVEIM and the image windows'
// "Save image under current ROI" and "Projection".

#include "core/UROI.h"
#include "core/UTypes.h"

#include <string>
#include <vector>

// The text of the image file, one line per image row of Side pixels (every pixel is written,
// also of an image of another size); without ROI every pixel counts and there is no region
// section. "Image" heads the pixels and "Image ROI" the region when SaveROI.
std::string ImageText(const TImageData& Image, const TImageROI* ROI, size_t Side, bool SaveROI,
                      int Precision);
// ImageText of the image size in use, written to FileName (replacing the file whole).
void SaveImageText(const std::string& FileName, const TImageData& Image, const TImageROI* ROI,
                   bool SaveROI, int Precision);

// The image's values inside the region summed per column (X, column 0 first) and per row (Y,
// row 0 first) of a Side x Side image; pixels beyond Side rows have no row to go to.
struct TROIProjection {
    std::vector<double> X;
    std::vector<double> Y;
};
TROIProjection ProjectROI(const TImageData& Image, const TImageROI& ROI, size_t Side);

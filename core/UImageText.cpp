/*
 * Turns an image and an optional region into tab-separated text with CRLF line ends, or into sums
 * per column and row. Both walk the flat pixel array by index, i % side being the column, and ask
 * the region pixel by pixel. SaveImageText has the whole text built before the file is written.
 */
#include "core/UImageText.h"

#include "core/UFileUtils.h"
#include "core/UNumberText.h"
#include "core/UServices.h"

#include <algorithm>

std::string ImageText(const TImageData& Image, const TImageROI* ROI, size_t Side, bool SaveROI,
                      int Precision) {
    // With a Side of 0, i % side would divide by zero; 1 puts one pixel on a line.
    const size_t side = std::max<size_t>(Side, 1);
    auto writeRows = [&](std::string& Text, auto PixelText) {
        for (size_t i = 0; i < Image.size(); ++i) {
            // The separator precedes its pixel, so no line ends in a tab: 5 pixels with side 2
            // give rows of 2, 2 and 1.
            if (i > 0) Text += i % side == 0 ? "\r\n" : "\t";
            Text += PixelText(i);
        }
        if (!Image.empty()) Text += "\r\n";
    };
    auto inside = [&](size_t i) { return !ROI || ROI->GetBits(static_cast<int>(i)); };

    std::string text;
    if (SaveROI) text += "Image\r\n";
    writeRows(text,
              [&](size_t i) { return FloatToStrFixed(inside(i) ? Image[i] : 0.0, 8, Precision); });
    if (SaveROI && ROI) {
        text += "Image ROI\r\n";
        writeRows(text, [&](size_t i) { return std::string(inside(i) ? "1" : "0"); });
    }
    return text;
}

void SaveImageText(const std::string& FileName, const TImageData& Image, const TImageROI* ROI,
                   bool SaveROI, int Precision) {
    WriteFileAtomically(FileName, ImageText(Image, ROI, static_cast<size_t>(CurrentAxisLength()),
                                            SaveROI, Precision));
}

TROIProjection ProjectROI(const TImageData& Image, const TImageROI& ROI, size_t Side) {
    TROIProjection projection{std::vector<double>(Side, 0.0), std::vector<double>(Side, 0.0)};
    // Side 0 leaves no pixels, so the divisions by Side never run. With Side 4, pixel 6 goes to
    // X[2] and Y[1].
    const size_t pixels = std::min(Image.size(), Side * Side);
    for (size_t i = 0; i < pixels; ++i) {
        if (!ROI.GetBits(static_cast<int>(i))) continue;
        projection.X[i % Side] += Image[i];
        projection.Y[i / Side] += Image[i];
    }
    return projection;
}

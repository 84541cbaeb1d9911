/*
 * Turns an image into tab-separated text, with its mask if wanted, or into column and row sums
 * that are then drawn as two plot series. Text and projection both go through the pixels by
 * running index and take the row length from Side, not from the image.
 */
#include "script/UImageOutput.h"

#include "core/UNumberText.h"
#include "core/UROI.h"
#include "script/UScriptHost.h"

#include <algorithm>

std::string ImageText(const TImageData& Image, const TImageROI* ROI, size_t Side, bool SaveROI,
                      int Precision) {
    auto writeRows = [&](std::string& Text, auto PixelText) {
        for (size_t i = 0; i < Image.size(); ++i) {
            // The separator goes before each pixel but the first, so no row ends in a tab. Side 2
            // breaks the line before pixels 2 and 4; Side 0 puts the whole image on one line.
            if (i > 0) Text += Side > 0 && i % Side == 0 ? "\r\n" : "\t";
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

TROIProjection ProjectROI(const TImageData& Image, const TImageROI& ROI, size_t Side) {
    TROIProjection projection{std::vector<double>(Side, 0.0), std::vector<double>(Side, 0.0)};
    // Keeps both the image and the two sums within bounds; Side 0 leaves no pixels, so the modulo
    // below never divides by zero. With Side 3, pixel 5 goes to column 2 and row 1.
    const size_t pixels = std::min(Image.size(), Side * Side);
    for (size_t i = 0; i < pixels; ++i) {
        if (!ROI.GetBits(static_cast<int>(i))) continue;
        projection.X[i % Side] += Image[i];
        projection.Y[i / Side] += Image[i];
    }
    return projection;
}

void ShowROIProjection(TScriptHost& Host, const TROIProjection& Projection) {
    // Through TOF mode, so that the series of an earlier projection or plot go.
    Host.SetTOFMode(true);
    Host.SetTOFMode(false);
    const int seriesX = Host.GetNewSeries("X project");
    const int seriesY = Host.GetNewSeries("Y project");
    for (size_t k = 0; k < Projection.X.size(); ++k)
        Host.AddSeriesPoint(seriesX, static_cast<double>(k), Projection.X[k]);
    for (size_t k = 0; k < Projection.Y.size(); ++k)
        Host.AddSeriesPoint(seriesY, static_cast<double>(k), Projection.Y[k]);
}

/*
 * Builds two lookup tables of 10001 colours, each on the first call of its accessor and then kept,
 * and prepares the factors with which TScaleIndexer turns a pixel value into a table index.
 */
#include "ui/analysis/UColorTable.h"

#include <algorithm>
#include <cmath>

namespace {

int Rounded(double Value) {
    return static_cast<int>(std::nearbyint(Value));
}

TColourScale MakeBWColourScale() {
    TColourScale scale{};
    for (int v = 0; v <= ColourScaleMax; ++v) {
        const int g = v * 255 / ColourScaleMax;
        scale[v] = RGB32(g, g, g);
    }
    return scale;
}

TRGB32 FalseColour(double C) {
    if (C <= 0.25) return RGB32(0, 0, Rounded(C * 255 / 0.25));
    if (C <= 0.5) {
        const int redGreen = Rounded((C - 0.25) * 255 / 0.25);
        return RGB32(redGreen, redGreen, Rounded((0.5 - C) * 255 / 0.25));
    }
    if (C <= 0.75) return RGB32(255, Rounded((0.75 - C) * 255 / 0.25), 0);
    const int greenBlue = Rounded((C - 0.75) * 255 / 0.25);
    return RGB32(255, greenBlue, greenBlue);
}

TColourScale MakeColourScale() {
    TColourScale scale{};
    for (int v = 0; v <= ColourScaleMax; ++v)
        scale[v] = FalseColour(static_cast<double>(v) / ColourScaleMax);
    return scale;
}

} // namespace

const TColourScale& BWColourScale() {
    static const TColourScale scale = MakeBWColourScale();
    return scale;
}

const TColourScale& ColourScale() {
    static const TColourScale scale = MakeColourScale();
    return scale;
}

// Works in millionths of Max: with sliders 20 and 80 the offset is 200000, the divisor 60 and the
// top 600000, so half of Max gives (500000 - 200000) / 60 = 5000. The divisor is at least 1, so
// equal sliders cannot divide by zero.
TScaleIndexer::TScaleIndexer(double Max, int Slider1, int Slider2)
    : FScale(1e6 / Max), FOffset(1e6 - Slider2 * 10000.0), FDivisor(std::max(Slider2 - Slider1, 1)),
      FTop(FDivisor * ColourScaleMax) {}

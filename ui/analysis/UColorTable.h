#pragma once
// The two colour scales of the image windows and the mapping of pixel values onto them.
//
// Colours are 32-bit 0xFFRRGGBB, the layout of QImage::Format_RGB32, so that a picture made of
// them can be shown without conversion.

#include <array>
#include <cmath>
#include <cstdint>

using TRGB32 = uint32_t;

constexpr TRGB32 RGB32(int Red, int Green, int Blue) {
    return 0xFF000000u | static_cast<TRGB32>(Red) << 16 | static_cast<TRGB32>(Green) << 8 |
           static_cast<TRGB32>(Blue);
}
constexpr int RedOf(TRGB32 Colour) {
    return (Colour >> 16) & 0xFF;
}
constexpr int GreenOf(TRGB32 Colour) {
    return (Colour >> 8) & 0xFF;
}
constexpr int BlueOf(TRGB32 Colour) {
    return Colour & 0xFF;
}

constexpr int ColourScaleMax = 10000;
using TColourScale = std::array<TRGB32, ColourScaleMax + 1>;

// Black to white in equal steps (g = v * 255 div 10000).
const TColourScale& BWColourScale();
// Black, blue, yellow, red, white at 0, 2500, 5000, 7500 and 10000, linear in between, each
// component rounded to the nearest integer with halves to even.
const TColourScale& ColourScale();

// Maps pixel values to scale indices for an image whose largest value is Max (> 0), with the
// lower slider at Slider1 and the upper at Slider2 (0 ... 100, Slider1 < Slider2): black at
// (100 - Slider2) % of Max, the top of the scale at (100 - Slider1) % of Max.
class TScaleIndexer {
public:
    TScaleIndexer(double Max, int Slider1, int Slider2);

    // round(10^6 / Max * Value - (10^6 - Slider2 * 10000)) div (Slider2 - Slider1), clamped
    // to 0 ... 10000, halves rounded to even; a value that is not a number gives 0.
    int operator()(double Value) const {
        // std::rint rounds exactly as std::nearbyint does (the current mode: to nearest, halves
        // to even) but does not save and restore the floating-point environment on every call,
        // which made recolouring a large image several times slower.
        const double numerator = std::rint(FScale * Value - FOffset);
        // Negative numerators (and NaN) end at the bottom of the scale, large ones at the top,
        // tested before any conversion so that no value leaves the integer range.
        if (!(numerator > 0)) return 0;
        if (numerator >= FTop) return ColourScaleMax;
        // Both are whole numbers below 2^21, so the quotient truncated is the integer quotient
        // exactly; a division in floating point pipelines where an integer one would not.
        return static_cast<int>(numerator / FDivisor);
    }

private:
    double FScale;
    double FOffset;
    double FDivisor;
    double FTop; // numerators from here on give the top of the scale
};

/*
 * Keeps the picture rectangle that the display shows and converts between display points and
 * picture pixels. Drag and RestoreAspectRatio work out new edges and then call Normalise, which
 * brings them back inside the picture, while Pan shifts the edges through a clamp that preserves
 * their spans. ImagePosition, AspectAt and Drag all scale by the current rectangle over the
 * display size, so their results depend on earlier zooms and on the last SetDisplaySize.
 */
#include "ui/analysis/UImageZoom.h"

#include "core/UServices.h"

#include <algorithm>
#include <cmath>

namespace {

int Rounded(double Value) {
    return static_cast<int>(std::nearbyint(Value));
}

// Keeps [Low, High] inside 0 ... Last with High - Low >= 1 where the picture allows it.
void NormaliseSpan(int& Low, int& High, int Last) {
    // With Last = 99, a span of 99 ... 99 has no room above and becomes 98 ... 99, while 40 ... 40
    // becomes 40 ... 41. Reversed edges also end up one apart, starting from Low.
    Low = std::clamp(Low, 0, Last);
    High = std::clamp(High, 0, Last);
    if (High - Low >= 1 || Last == 0) return;
    if (Low < Last) {
        High = Low + 1;
    } else {
        Low = Last - 1;
        High = Last;
    }
}

// Moves [Low, High] by Delta without leaving 0 ... Last.
void MoveSpan(int& Low, int& High, int Delta, int Last) {
    const int length = High - Low;
    // Limiting Low to Last - length stops the far edge exactly at Last: 80 ... 95 moved by 10 with
    // Last = 99 gives 84 ... 99.
    Low = std::clamp(Low + Delta, 0, Last - length);
    High = Low + length;
}

} // namespace

TImageZoom::TImageZoom(int AxisLength) : FAxisLength(AxisLength) {
    CheckAxisLength(AxisLength);
    Reset();
}

void TImageZoom::SetDisplaySize(int Width, int Height) {
    // ImagePosition, AspectAt and Drag divide by these sizes, so zero must not get through.
    FDisplayWidth = std::max(Width, 1);
    FDisplayHeight = std::max(Height, 1);
}

TDoublePoint TImageZoom::ImagePosition(int X, int Y) const {
    const double u =
        (FRect.Left + static_cast<double>(X) / FDisplayWidth * (FRect.Right - FRect.Left)) /
        FAxisLength;
    const double w =
        (FRect.Top + static_cast<double>(Y) / FDisplayHeight * (FRect.Bottom - FRect.Top)) /
        FAxisLength;
    // Picture rows count downwards but image y grows upwards, hence the opposite sign for w.
    return {u - 0.5, 0.5 - w};
}

double TImageZoom::AspectAt(int X, int Y) const {
    const double sx = static_cast<double>(FRect.Right - FRect.Left) / FDisplayWidth;
    const double sy = static_cast<double>(FRect.Bottom - FRect.Top) / FDisplayHeight;
    return sx / sy * X / Y;
}

void TImageZoom::Reset() {
    FRect = {0, 0, FAxisLength - 1, FAxisLength - 1};
}

void TImageZoom::Drag(int X0, int Y0, int X, int Y) {
    if (X < X0 || Y < Y0) {
        Reset();
        return;
    }
    if (X0 == X || Y0 == Y) return;
    const double sx = static_cast<double>(FRect.Right - FRect.Left) / FDisplayWidth;
    const double sy = static_cast<double>(FRect.Bottom - FRect.Top) / FDisplayHeight;
    // The offsets are relative to the present rectangle, so its Left and Top are added. All four
    // edges are computed before FRect is overwritten.
    FRect = {Rounded(sx * X0) + FRect.Left, Rounded(sy * Y0) + FRect.Top,
             Rounded(sx * X) + FRect.Left, Rounded(sy * Y) + FRect.Top};
    Normalise();
}

void TImageZoom::Pan(int DX, int DY) {
    MoveSpan(FRect.Left, FRect.Right, DX, FAxisLength - 1);
    MoveSpan(FRect.Top, FRect.Bottom, DY, FAxisLength - 1);
}

void TImageZoom::RestoreAspectRatio() {
    TZoomRect& r = FRect;
    if (r.Bottom - r.Top < r.Right - r.Left) {
        const int a = (r.Right + r.Left) / 2;
        // Halving drops a remainder: for 10 ... 110 across and 0 ... 51 down, a = 60 and b = 25
        // give 35 ... 85.
        const int b = (r.Bottom - r.Top) / 2;
        r.Right = a + b;
        r.Left = a - b;
    } else {
        const int a = (r.Bottom + r.Top) / 2;
        const int b = (r.Right - r.Left) / 2;
        r.Bottom = a + b;
        r.Top = a - b;
    }
    Normalise();
}

void TImageZoom::Normalise() {
    NormaliseSpan(FRect.Left, FRect.Right, FAxisLength - 1);
    NormaliseSpan(FRect.Top, FRect.Bottom, FAxisLength - 1);
}

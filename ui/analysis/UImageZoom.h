#pragma once
// The part of an image window's picture that its display area shows, and the mapping of
// display points to image coordinates.
//
// The picture is N x N pixels (N the window's axis length), its top row showing image row
// N - 1. The zoom rectangle (Left, Top, Right, Bottom) is in picture pixels, inside 0 ... N - 1,
// and always spans at least two pixels in each direction (one pixel for N = 1). The display
// area is Width x Height display pixels and shows the rectangle stretched to fill it; display
// point (X, Y) lies at picture position (Left + X / Width * (Right - Left),
// Top + Y / Height * (Bottom - Top)).

#include "core/UTypes.h"

struct TZoomRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const TZoomRect&) const = default;
};

class TImageZoom {
public:
    explicit TImageZoom(int AxisLength); // the whole picture, display 300 x 300
    TImageZoom(const TImageZoom&) = default;
    TImageZoom& operator=(const TImageZoom&) = default;

    const TZoomRect& Rect() const { return FRect; }
    int DisplayWidth() const { return FDisplayWidth; }
    int DisplayHeight() const { return FDisplayHeight; }
    // Sizes below one pixel count as one.
    void SetDisplaySize(int Width, int Height);

    // Image coordinates of a display point: x grows to the right, y upwards, the whole picture
    // spanning -0.5 ... +0.5.
    TDoublePoint ImagePosition(int X, int Y) const;
    // Display units per picture pixel horizontally divided by the same vertically, times X / Y:
    // how much wider than high the ellipse through the display point is. Y must not be 0.
    double AspectAt(int X, int Y) const;

    // The whole picture.
    void Reset();
    // Zooms into the display rectangle dragged from (X0, Y0) to (X, Y) down and to the right;
    // dragged left or up it shows the whole picture again; no drag changes nothing.
    void Drag(int X0, int Y0, int X, int Y);
    // Moves the rectangle by DX, DY (display pixels count as picture pixels); at an edge it
    // stops there, keeping its size.
    void Pan(int DX, int DY);
    // Shortens the longer side to the shorter one about its centre ("1:1").
    void RestoreAspectRatio();

private:
    // Keeps the rectangle inside the picture with at least two pixels in each direction.
    void Normalise();

    int FAxisLength;
    TZoomRect FRect;
    int FDisplayWidth = 300;
    int FDisplayHeight = 300;
};

#pragma once
// Where the tool windows open when no place of theirs is known: beside the main window (right
// of it first, then below, left and above), inside the screen's available area, never over the
// main window and its status bar. Windows are laid side by side as long as there is room and
// cascaded over each other after that; a window that shows data and is larger than the room
// beside the main window opens at the size of that room; one whose content scrolls is made
// smaller than its content only where no room holds the content. Plain arithmetic, so that the
// rules can be tried on any screen without one.

#include <vector>

// A rectangle in screen pixels; Right and Bottom are one past the last pixel.
struct TScreenRect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;

    int Right() const { return Left + Width; }
    int Bottom() const { return Top + Height; }
    bool Empty() const { return Width <= 0 || Height <= 0; }
    bool Intersects(const TScreenRect& Other) const;
    bool Contains(const TScreenRect& Other) const;
    // The smallest rectangle that holds both (an empty one adds nothing).
    TScreenRect United(const TScreenRect& Other) const;
    bool operator==(const TScreenRect&) const = default;
};

// The size a window wants and the smallest it can be shown at (the same for a fixed size), and
// for a window whose content scrolls the size below which it does (0: the smallest size).
struct TWindowShape {
    int Width = 0;
    int Height = 0;
    int MinWidth = 0;
    int MinHeight = 0;
    int ContentWidth = 0;
    int ContentHeight = 0;

    bool Resizable() const { return MinWidth < Width || MinHeight < Height; }
};

// Pixels left free between the main window and a tool window, and between tool windows.
inline constexpr int WindowGap = 6;
// The offset of each window of a cascade from the one before it.
inline constexpr int CascadeStep = 30;

// The default place of each of Windows, in their order (earlier windows get the better places):
// Main is the rectangle to keep free (the main window with its status bar), Available the
// screen area windows may use. All places differ from each other in their top-left corner.
std::vector<TScreenRect> DefaultPlaces(const TScreenRect& Available, const TScreenRect& Main,
                                       const std::vector<TWindowShape>& Windows);

// A saved place brought wholly inside Available: moved in, and shrunk where the window can be.
TScreenRect KeptInside(const TScreenRect& Available, TScreenRect Place, const TWindowShape& Shape);

#include "ui/main/UWindowLayout.h"

#include <algorithm>

bool TScreenRect::Intersects(const TScreenRect& Other) const {
    return !Empty() && !Other.Empty() && Left < Other.Right() && Other.Left < Right() &&
           Top < Other.Bottom() && Other.Top < Bottom();
}

bool TScreenRect::Contains(const TScreenRect& Other) const {
    return Other.Left >= Left && Other.Top >= Top && Other.Right() <= Right() &&
           Other.Bottom() <= Bottom();
}

TScreenRect TScreenRect::United(const TScreenRect& Other) const {
    if (Empty()) return Other;
    if (Other.Empty()) return *this;
    const int left = std::min(Left, Other.Left), top = std::min(Top, Other.Top);
    return {left, top, std::max(Right(), Other.Right()) - left,
            std::max(Bottom(), Other.Bottom()) - top};
}

namespace {

struct TSize {
    int Width;
    int Height;
};

// The rooms of the available area that the main window leaves free, right of it first (where a
// scientist looks from the main window's controls), then below, left and above.
std::vector<TScreenRect> RoomsBeside(const TScreenRect& Available, const TScreenRect& Main) {
    const int right = Main.Right() + WindowGap, below = Main.Bottom() + WindowGap;
    const int left = Main.Left - WindowGap, above = Main.Top - WindowGap;
    const TScreenRect candidates[] = {
        {right, Available.Top, Available.Right() - right, Available.Height},
        {Available.Left, below, Available.Width, Available.Bottom() - below},
        {Available.Left, Available.Top, left - Available.Left, Available.Height},
        {Available.Left, Available.Top, Available.Width, above - Available.Top},
    };
    std::vector<TScreenRect> rooms;
    for (const TScreenRect& room : candidates)
        if (!room.Empty()) rooms.push_back(room);
    return rooms;
}

bool Fits(const TScreenRect& Room, TSize Size) {
    return Size.Width <= Room.Width && Size.Height <= Room.Height;
}

// The first spot of the room, top to bottom and then left to right, where a window of Size
// covers none of the windows placed so far; its corners lie at the room's edges or next to a
// placed window. Left 0 with Width 0 when there is none.
TScreenRect FreeSpot(const TScreenRect& Room, TSize Size, const std::vector<TScreenRect>& Placed) {
    std::vector<int> xs{Room.Left}, ys{Room.Top};
    for (const TScreenRect& window : Placed) {
        xs.push_back(window.Right() + WindowGap);
        ys.push_back(window.Bottom() + WindowGap);
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    for (int y : ys)
        for (int x : xs) {
            const TScreenRect spot{x, y, Size.Width, Size.Height};
            if (!Room.Contains(spot)) continue;
            if (std::none_of(Placed.begin(), Placed.end(),
                             [&](const TScreenRect& window) { return window.Intersects(spot); }))
                return spot;
        }
    return {};
}

// The window's size within the room: as wanted where it fits, else as large as the room allows
// down to its smallest size.
TSize SizeIn(const TScreenRect& Room, const TWindowShape& Shape) {
    return {std::max(std::min(Shape.Width, Room.Width), Shape.MinWidth),
            std::max(std::min(Shape.Height, Room.Height), Shape.MinHeight)};
}

bool CornerTaken(const std::vector<TScreenRect>& Placed, int Left, int Top) {
    return std::any_of(Placed.begin(), Placed.end(), [&](const TScreenRect& window) {
        return window.Left == Left && window.Top == Top;
    });
}

// A place of the cascade in the room: the first step whose corner no window has taken yet. A
// window larger than the room is then kept inside Available, where it may cover the main window.
TScreenRect CascadeSpot(const TScreenRect& Available, const TScreenRect& Room,
                        const TWindowShape& Shape, TSize Size,
                        const std::vector<TScreenRect>& Placed) {
    const int spanX = std::max(Room.Width - Size.Width, 0) + 1;
    const int spanY = std::max(Room.Height - Size.Height, 0) + 1;
    const auto spot = [&](int Step) {
        const int offset = Step * CascadeStep;
        return KeptInside(
            Available,
            {Room.Left + offset % spanX, Room.Top + offset % spanY, Size.Width, Size.Height},
            Shape);
    };
    for (int step = 0; step < 4096; ++step) {
        const TScreenRect place = spot(step);
        if (!CornerTaken(Placed, place.Left, place.Top)) return place;
    }
    return spot(0);
}

// Side by side with the others, smaller than it wants but no smaller than Least: in the room
// that leaves it largest; empty when there is no such spot.
TScreenRect ShrunkSpot(const std::vector<TScreenRect>& Rooms, const TWindowShape& Shape,
                       TSize Least, const std::vector<TScreenRect>& Placed) {
    const TWindowShape least{Shape.Width, Shape.Height, Least.Width, Least.Height};
    TScreenRect best;
    for (const TScreenRect& room : Rooms) {
        const TSize size = SizeIn(room, least);
        if (!Fits(room, size)) continue;
        const TScreenRect spot = FreeSpot(room, size, Placed);
        if (!spot.Empty() && static_cast<long long>(spot.Width) * spot.Height >
                                 static_cast<long long>(best.Width) * best.Height)
            best = spot;
    }
    return best;
}

TScreenRect PlaceOne(const TScreenRect& Available, const std::vector<TScreenRect>& Rooms,
                     const TWindowShape& Shape, const std::vector<TScreenRect>& Placed) {
    const TSize wanted{Shape.Width, Shape.Height};
    const TSize content{std::max(Shape.ContentWidth, Shape.MinWidth),
                        std::max(Shape.ContentHeight, Shape.MinHeight)};
    // Side by side with the others, at the size it wants.
    for (const TScreenRect& room : Rooms)
        if (Fits(room, wanted)) {
            const TScreenRect spot = FreeSpot(room, wanted, Placed);
            if (!spot.Empty()) return spot;
        }
    if (Shape.Resizable()) {
        // Side by side and smaller, with all its content in view.
        TScreenRect spot = ShrunkSpot(Rooms, Shape, content, Placed);
        if (!spot.Empty()) return spot;
        // Over the others, but with all its content in view: a window that would have to
        // scroll is a poorer choice than one that covers another, which the user can raise.
        const TWindowShape whole{Shape.Width, Shape.Height, content.Width, content.Height};
        for (const TScreenRect& room : Rooms) {
            const TSize size = SizeIn(room, whole);
            if (Fits(room, size)) return CascadeSpot(Available, room, Shape, size, Placed);
        }
        // Side by side, scrolling its content.
        spot = ShrunkSpot(Rooms, Shape, {Shape.MinWidth, Shape.MinHeight}, Placed);
        if (!spot.Empty()) return spot;
    }
    // Over the others, in the first room it fits (at its smallest size if need be), else in the
    // largest room and then inside the screen however it can.
    for (const TScreenRect& room : Rooms) {
        const TSize size = Shape.Resizable() ? SizeIn(room, Shape) : wanted;
        if (Fits(room, size)) return CascadeSpot(Available, room, Shape, size, Placed);
    }
    TScreenRect largest = Available;
    long long largestArea = -1;
    for (const TScreenRect& room : Rooms)
        if (static_cast<long long>(room.Width) * room.Height > largestArea) {
            largest = room;
            largestArea = static_cast<long long>(room.Width) * room.Height;
        }
    return CascadeSpot(Available, largest, Shape, wanted, Placed);
}

} // namespace

std::vector<TScreenRect> DefaultPlaces(const TScreenRect& Available, const TScreenRect& Main,
                                       const std::vector<TWindowShape>& Windows) {
    std::vector<TScreenRect> rooms = RoomsBeside(Available, Main);
    if (rooms.empty()) rooms.push_back(Available);
    std::vector<TScreenRect> placed;
    for (const TWindowShape& shape : Windows)
        placed.push_back(PlaceOne(Available, rooms, shape, placed));
    return placed;
}

TScreenRect KeptInside(const TScreenRect& Available, TScreenRect Place, const TWindowShape& Shape) {
    if (Shape.Resizable()) {
        Place.Width = std::max(std::min(Place.Width, Available.Width), Shape.MinWidth);
        Place.Height = std::max(std::min(Place.Height, Available.Height), Shape.MinHeight);
    }
    Place.Left = std::max(std::min(Place.Left, Available.Right() - Place.Width), Available.Left);
    Place.Top = std::max(std::min(Place.Top, Available.Bottom() - Place.Height), Available.Top);
    return Place;
}

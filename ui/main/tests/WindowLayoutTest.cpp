// Default places of the tool windows: inside the screen, off the main window, each at its own
// corner, side by side while there is room, and shrunk where a window can be.

#include "ui/main/UWindowLayout.h"

#include <gtest/gtest.h>
#include <set>
#include <utility>

namespace {

TWindowShape Fixed(int Width, int Height) {
    return {Width, Height, Width, Height};
}

TWindowShape Resizable(int Width, int Height, int MinWidth, int MinHeight) {
    return {Width, Height, MinWidth, MinHeight};
}

// The program's windows at about their sizes, in the order the main window places them: the
// TOF chart, both images, the coincidence setup, the workspace and the log browser first.
std::vector<TWindowShape> ProgramWindows() {
    return {Resizable(954, 720, 640, 480),
            Fixed(639, 496),
            Fixed(639, 496),
            Fixed(578, 726),
            Resizable(700, 520, 480, 360),
            Resizable(1120, 810, 760, 480),
            Fixed(560, 420),
            Fixed(330, 260),
            Fixed(300, 200),
            Fixed(420, 300),
            Fixed(720, 460),
            Fixed(620, 520),
            Fixed(380, 330),
            Fixed(420, 160),
            Fixed(520, 420),
            Fixed(180, 73)};
}

// The main window at its designed place with the status bar above it.
const TScreenRect MainBlock{50, 29, 760, 538};

struct TScreenCase {
    TScreenRect Screen;
    // False for a screen too small to hold the larger windows beside the main window: they must
    // still be on it.
    bool KeepsOffTheMain;
    // True where the TOF chart and the first image, the windows a scientist looks at first,
    // fit beside each other.
    bool SideBySide;
};

void ExpectSoundPlaces(const TScreenCase& Case, const std::vector<TWindowShape>& Shapes) {
    const TScreenRect& Screen = Case.Screen;
    const std::vector<TScreenRect> places = DefaultPlaces(Screen, MainBlock, Shapes);
    ASSERT_EQ(places.size(), Shapes.size());
    std::set<std::pair<int, int>> corners;
    for (size_t i = 0; i < places.size(); ++i) {
        const TScreenRect& place = places[i];
        SCOPED_TRACE("window " + std::to_string(i) + " at " + std::to_string(place.Left) + "," +
                     std::to_string(place.Top) + " " + std::to_string(place.Width) + "x" +
                     std::to_string(place.Height));
        EXPECT_TRUE(Screen.Contains(place));
        if (Case.KeepsOffTheMain) {
            EXPECT_FALSE(place.Intersects(MainBlock));
        }
        EXPECT_TRUE(corners.insert({place.Left, place.Top}).second);
        EXPECT_GE(place.Width, Shapes[i].MinWidth);
        EXPECT_LE(place.Width, Shapes[i].Width);
        EXPECT_GE(place.Height, Shapes[i].MinHeight);
        EXPECT_LE(place.Height, Shapes[i].Height);
        if (!Shapes[i].Resizable()) {
            EXPECT_EQ(place.Width, Shapes[i].Width);
            EXPECT_EQ(place.Height, Shapes[i].Height);
        }
    }
    if (Case.SideBySide) {
        EXPECT_FALSE(places[0].Intersects(places[1]));
    }
}

TEST(DefaultPlaces, AreOnTheScreenOffTheMainWindowAndDistinct) {
    const TScreenCase screens[] = {{{0, 0, 1920, 1200}, true, true},
                                   {{0, 0, 1920, 1080}, true, true},
                                   {{0, 0, 1600, 1000}, true, false},
                                   // a panel at the top takes 40 pixels
                                   {{0, 40, 1920, 1040}, true, false},
                                   {{0, 0, 1366, 768}, false, false}};
    for (const TScreenCase& screen : screens) {
        SCOPED_TRACE(std::to_string(screen.Screen.Width) + "x" +
                     std::to_string(screen.Screen.Height));
        ExpectSoundPlaces(screen, ProgramWindows());
    }
}

TEST(DefaultPlaces, TheTOFChartRightOfTheMainWindowAndTheFirstImageBelow) {
    const std::vector<TScreenRect> places =
        DefaultPlaces({0, 0, 1920, 1080}, MainBlock, ProgramWindows());
    EXPECT_EQ(places[0], (TScreenRect{MainBlock.Right() + WindowGap, 0, 954, 720}));
    EXPECT_EQ(places[1], (TScreenRect{0, MainBlock.Bottom() + WindowGap, 639, 496}));
}

TEST(DefaultPlaces, AWindowLargerThanTheRoomOpensAtTheRoomsSize) {
    // 1600 x 1000: right of the main window there are 784 pixels, below it 427.
    const TScreenRect screen{0, 0, 1600, 1000};
    const std::vector<TScreenRect> places =
        DefaultPlaces(screen, MainBlock, {Resizable(954, 720, 640, 480)});
    EXPECT_EQ(places[0], (TScreenRect{MainBlock.Right() + WindowGap, 0,
                                      screen.Width - MainBlock.Right() - WindowGap, 720}));
    // A fixed-size one too large for every room still keeps off the main window's controls
    // where the screen allows, at the cost of covering other windows.
    const std::vector<TScreenRect> fixed =
        DefaultPlaces(screen, MainBlock, {Fixed(800, 720), Fixed(800, 720)});
    for (const TScreenRect& place : fixed) {
        EXPECT_TRUE(screen.Contains(place));
        EXPECT_EQ(place.Width, 800);
    }
    EXPECT_NE(std::make_pair(fixed[0].Left, fixed[0].Top),
              std::make_pair(fixed[1].Left, fixed[1].Top));
}

TEST(DefaultPlaces, AWindowThatScrollsKeepsItsContentInViewWhereARoomHoldsIt) {
    // The log browser on 1600 x 1200 after the TOF chart and an image: beside them it would
    // have to scroll; over them it shows everything.
    const TScreenRect screen{0, 0, 1600, 1200};
    TWindowShape browser = Resizable(1120, 760, 320, 240);
    browser.ContentWidth = 893;
    browser.ContentHeight = 539;
    const std::vector<TScreenRect> places =
        DefaultPlaces(screen, MainBlock, {Resizable(960, 720, 640, 480), Fixed(639, 496), browser});
    EXPECT_TRUE(screen.Contains(places[2]));
    EXPECT_FALSE(places[2].Intersects(MainBlock));
    EXPECT_GE(places[2].Width, 893);
    EXPECT_GE(places[2].Height, 539);
    // Where no room holds the content, it scrolls rather than cover the main window.
    const std::vector<TScreenRect> small = DefaultPlaces({0, 0, 1366, 768}, MainBlock, {browser});
    EXPECT_FALSE(small[0].Intersects(MainBlock));
    EXPECT_LT(small[0].Width, 893);
}

TEST(DefaultPlaces, AMainWindowAtTheRightLeavesTheRoomLeftOfIt) {
    const TScreenRect screen{0, 0, 1920, 1080};
    const TScreenRect main{1100, 400, 800, 560};
    const std::vector<TScreenRect> places =
        DefaultPlaces(screen, main, {Fixed(639, 496), Fixed(639, 496)});
    for (const TScreenRect& place : places) {
        EXPECT_TRUE(screen.Contains(place));
        EXPECT_FALSE(place.Intersects(main));
    }
}

TEST(KeptInside, MovesASavedPlaceOntoTheScreenAndShrinksWhatCanBeShrunk) {
    const TScreenRect screen{0, 0, 1920, 1200};
    struct TCase {
        TScreenRect Place;
        TWindowShape Shape;
        TScreenRect Expected;
    } cases[] = {
        // The log browser once opened below the lab book ran off a 1200-pixel screen.
        {{507, 531, 1120, 810}, Resizable(1120, 810, 900, 600), {507, 390, 1120, 810}},
        {{-40, -10, 300, 200}, Fixed(300, 200), {0, 0, 300, 200}},
        {{1800, 1100, 300, 200}, Fixed(300, 200), {1620, 1000, 300, 200}},
        {{10, 10, 2400, 1500}, Resizable(2400, 1500, 900, 600), {0, 0, 1920, 1200}},
        {{100, 100, 300, 200}, Fixed(300, 200), {100, 100, 300, 200}},
    };
    for (const TCase& c : cases) EXPECT_EQ(KeptInside(screen, c.Place, c.Shape), c.Expected);
}

} // namespace

// The image window without the window: colour scales, the picture, zoom and mouse, the region
// and its parameter rules, the read-out and the persisted choices.

#include "backend/UIniFile.h"
#include "core/UNumberText.h"
#include "core/tests/EngineTestSupport.h"
#include "core/tests/TestSupport.h"
#include "ui/analysis/UImageView.h"

#include <gtest/gtest.h>
#include <numeric>
#include <tuple>

namespace {

using P = TROIParameter;

// Splits a packed colour into channels, so that comparisons leave out the top byte and a failed
// one prints readable numbers.
struct TRGB {
    int Red, Green, Blue;
    bool operator==(const TRGB&) const = default;
};
TRGB Components(TRGB32 Colour) {
    return {RedOf(Colour), GreenOf(Colour), BlueOf(Colour)};
}
// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of TRGB; elsewhere failures would print raw bytes.
void PrintTo(const TRGB& C, std::ostream* Out) {
    *Out << "(" << C.Red << ", " << C.Green << ", " << C.Blue << ")";
}

// The two scales round differently. Grey drops the fraction of Index * 255 / 10000, so 5000 gives
// 127.5 and then 127. The false colours round to nearest with ties to even: index 3750 lies
// halfway between blue and yellow, and 127.5 becomes 128 in all three channels.
TEST(ColourScaleTest, EntriesAtTheCornersAndHalvesRoundedToEven) {
    const struct {
        int Index;
        TRGB Grey, Colour;
    } cases[] = {
        {0, {0, 0, 0}, {0, 0, 0}},
        {750, {19, 19, 19}, {0, 0, 76}}, // blue 76.5 rounds down to even
        {2500, {63, 63, 63}, {0, 0, 255}},
        {3750, {95, 95, 95}, {128, 128, 128}}, // 127.5 rounds up to even
        {5000, {127, 127, 127}, {255, 255, 0}},
        {7500, {191, 191, 191}, {255, 0, 0}},
        {10000, {255, 255, 255}, {255, 255, 255}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Components(BWColourScale()[c.Index]), c.Grey) << c.Index;
        EXPECT_EQ(Components(ColourScale()[c.Index]), c.Colour) << c.Index;
        EXPECT_EQ(ColourScale()[c.Index] >> 24, 0xFFu) << "opaque for Format_RGB32";
    }
}

TEST(ColourScaleTest, SlidersPlaceBlackAndWhiteWithinTheRange) {
    // The arguments are the largest value and the two slider positions in percent. Black lies at
    // 200 and white at 800, so 500 gives (500 - 200) / 600 * 10000 = 5000.
    const TScaleIndexer index(1000, 20, 80);
    EXPECT_EQ(index(200), 0);
    EXPECT_EQ(index(500), 5000);
    EXPECT_EQ(index(800), 10000);
    EXPECT_EQ(index(100), 0);      // below the range: black
    EXPECT_EQ(index(1000), 10000); // above it: full scale
    // The limit has to be applied while the index is still a double: converting a number this
    // large to int is undefined behaviour.
    EXPECT_EQ(index(-1e300), 0);   // no overflow for far negative values
    EXPECT_EQ(TScaleIndexer(1000, 0, 100)(500), 5000);
}

class ImageViewModelTest : public ::testing::Test {
protected:
    static constexpr int N = 400;
    // Built before each test body, so the size of 400 is in place when the body creates its view
    // model with N.
    TFakeImageSizeStore Size{N};
};

// The largest value is 0, so the scale has no span to divide by; each pixel still has to come out
// black and not as an index made from 0 / 0.
TEST_F(ImageViewModelTest, ImageOfZerosIsBlackWithZeroNumbers) {
    TImageViewModel view(N);
    view.AssignImage(TImageData(N * N, 0.0));
    for (TRGB32 pixel : view.Picture()) ASSERT_EQ(pixel, RGB32(0, 0, 0));
    EXPECT_EQ(view.MaxText(), "0.0");
    EXPECT_EQ(view.SumText(), "0.0");
    EXPECT_EQ(view.ROIAreaText(), "0");
    EXPECT_EQ(view.ROICountsText(), "0.0");
    // The text before the first mouse move has a blank after the comma; the texts made from a
    // position have none.
    EXPECT_EQ(view.PositionText(), "Mouse position: (0.000, 0.000), n/a eV");
}

TEST_F(ImageViewModelTest, ImageRowZeroIsAtTheBottomOfThePicture) {
    // A second store on top of the fixture's 400, so that the size agrees with the 3 x 3 view.
    TFakeImageSizeStore size{3};
    TImageViewModel view(3);
    // Values 1 ... 9 by pixel index; 9 is the largest and is white.
    TImageData image(9);
    std::iota(image.begin(), image.end(), 1.0);
    view.AssignImage(image);
    const auto& picture = view.Picture();
    const TColourScale& grey = BWColourScale();
    const TScaleIndexer index(9, 0, 100);
    for (int i = 0; i < 9; ++i) {
        // The row is mirrored and the column kept: pixel 0 goes to (2 - 0) * 3 + 0 = 6, bottom
        // left, and pixel 5 to (2 - 1) * 3 + 2 = 5.
        const int pictureIndex = (2 - i / 3) * 3 + i % 3;
        EXPECT_EQ(picture[pictureIndex], grey[index(image[i])]) << "pixel " << i;
    }
    EXPECT_EQ(picture[2], RGB32(255, 255, 255)); // pixel 8: top right
    EXPECT_EQ(view.MaxText(), "9.0");
    EXPECT_EQ(view.SumText(), "45.0");
}

TEST_F(ImageViewModelTest, ScaleExampleInGreyAndFalseColours) {
    TImageViewModel view(N);
    TImageData image(N * N, 0.0);
    // Pixel 0 sets the largest value to 1000, so that with sliders at 20 and 80 the next three
    // pixels fall on the indices 0, 5000 and 10000.
    image[0] = 1000;
    image[1] = 200;
    image[2] = 500;
    image[3] = 800;
    view.AssignImage(image);
    EXPECT_EQ(view.MoveSlider1(20), 20);
    EXPECT_EQ(view.MoveSlider2(80), 80);
    // The picture is plotted explicitly after the slider moves and before it is read; the change
    // of colour scale further down needs no such call.
    view.PlotImage();
    // Image row 0 is the last row of the picture. The pointer is read again after
    // SetBlackAndWhite, so recolouring has to reuse the same buffer; a reallocation would leave it
    // dangling.
    const TRGB32* bottomRow = view.Picture().data() + (N - 1) * N;
    EXPECT_EQ(Components(bottomRow[1]), (TRGB{0, 0, 0}));
    EXPECT_EQ(bottomRow[2], BWColourScale()[5000]);
    EXPECT_EQ(Components(bottomRow[3]), (TRGB{255, 255, 255}));
    view.SetBlackAndWhite(false);
    EXPECT_EQ(Components(bottomRow[2]), (TRGB{255, 255, 0})); // index 5000 in false colours
    EXPECT_EQ(Components(bottomRow[3]), (TRGB{255, 255, 255}));
}

TEST_F(ImageViewModelTest, SlidersNeverMeet) {
    TImageViewModel view(N);
    EXPECT_EQ(view.MoveSlider2(60), 60);
    // The return value is the position that took effect, which can differ from the one asked for:
    // slider 1 stops one below slider 2, here at 60 - 1 = 59.
    EXPECT_EQ(view.MoveSlider1(60), 59);
    EXPECT_EQ(view.MoveSlider1(100), 59);
    EXPECT_EQ(view.MoveSlider2(10), 60); // 10 <= 59: one above slider 1
    EXPECT_EQ(view.MoveSlider1(0), 0);
    // With slider 1 at 0 the lowest place for slider 2 is 1. The gap of at least one keeps the
    // span between black and white above zero.
    EXPECT_EQ(view.MoveSlider2(0), 1);
    EXPECT_EQ(view.MoveSlider2(250), 100);
}

TEST_F(ImageViewModelTest, KindAllCoversEveryPixelAndCountsTheSum) {
    TImageViewModel view(N);
    TImageData image(N * N);
    // Whole numbers from 0 to 12 add up exactly in a double, so both sums agree in whatever order
    // they are formed. The largest product, 159999 * 7919, still fits a 32-bit int.
    for (int i = 0; i < N * N; ++i) image[i] = (i * 7919) % 13;
    view.AssignImage(image);
    view.SelectROIKind(TROIKind::All);
    EXPECT_EQ(view.ROIAreaText(), IntToStr(N * N));
    EXPECT_EQ(view.ROICountsText(), view.SumText());
    // Guards the comparison above, which would also hold if both sums had stayed at zero.
    EXPECT_NE(view.SumText(), "0.0");
}

// A 5 x 5 image: pixel coordinates -0.5, -0.25, 0, 0.25, 0.5; the centre pixel holds 10.
class SmallImageTest : public ::testing::Test {
protected:
    SmallImageTest() {
        TImageData image(25, 1.0);
        // Index 12 is row 2, column 2, since 2 * 5 + 2 = 12.
        image[12] = 10;
        View.AssignImage(image);
    }
    // Members are initialised in the order of declaration, so the size of 5 is set before View is
    // constructed. Swapping these two lines would build the view under another size.
    TFakeImageSizeStore Size{5};
    TImageViewModel View{5};
};

TEST_F(SmallImageTest, RegionSumsAndOverlayFollowEveryEdit) {
    View.SelectROIKind(TROIKind::Circle); // radius 0.1 at the centre: the centre pixel only
    EXPECT_EQ(View.ROIAreaText(), "1");
    EXPECT_EQ(View.ROICountsText(), "10.0");
    const TRGB32 white = RGB32(255, 255, 255);
    // Drawn as an outline, the picture keeps the image's colours.
    EXPECT_EQ(View.ROIDrawing(), TROIDrawing::Outline);
    EXPECT_EQ(View.Picture()[12], white);
    View.SetROIDrawing(TROIDrawing::ExclusiveOr);
    EXPECT_EQ(View.Picture()[12], white ^ 0x00FFFF00); // red and green inverted: blue
    View.TypeROIParameter(P::CenterX, "0.25");         // pixel 13, holding 1
    EXPECT_EQ(View.ROICountsText(), "1.0");
    EXPECT_EQ(View.Picture()[12], white);
    EXPECT_EQ(View.ROIText(), "CIRCLE, 0.25, 0, 0.1, 1");
}

TEST_F(SmallImageTest, PictureIsComposedAfreshWithoutRemnants) {
    // The radii pushing each other, kinds switched back and forth, colours toggled.
    View.SelectROIKind(TROIKind::Ring);
    // Starting from radii 0.1 and 0.2, the edits give (0.1, 0.3), then (0.4, 0.4) because the
    // inner radius pushes the outer, then (0.2, 0.2) because the outer pulls the inner down. The
    // last edit, after the switches, ends at (0.2, 0.3).
    View.TypeROIParameter(P::Radius2, "0.3");
    View.TypeROIParameter(P::Radius, "0.4");
    View.TypeROIParameter(P::Radius2, "0.2");
    View.SelectROIKind(TROIKind::Cross);
    View.SelectROIKind(TROIKind::Ring);
    View.SetBlackAndWhite(false);
    View.SetBlackAndWhite(true);
    View.TypeROIParameter(P::Radius2, "0.3");

    TImageViewModel fresh(5);
    fresh.AssignImage(View.Image());
    fresh.TypeROIParameter(P::Radius, "1"); // no field on the None tab: ignored
    fresh.SelectROIKind(TROIKind::Ring);
    fresh.TypeROIParameter(P::Radius, "0.2");
    fresh.TypeROIParameter(P::Radius2, "0.3");
    // The pictures can only be compared if both views hold the same region, so a difference here
    // ends the test.
    ASSERT_EQ(View.ROIText(), fresh.ROIText());
    EXPECT_EQ(View.Picture(), fresh.Picture());
    // The centre lies inside the inner radius 0.2, and the diagonal neighbours at 0.354 lie beyond
    // the outer radius 0.3.
    EXPECT_EQ(View.ROIAreaText(), "4"); // the four pixels at distance 0.25
}

TEST_F(ImageViewModelTest, ImageOfAnotherSizeIsRefused) {
    TImageViewModel view(N);
    TImageData image(N * N, 0.0);
    image[5] = 3;
    view.AssignImage(image);
    // The size has to be checked before anything is stored: after the refusal both the image and
    // its sum are still the old ones.
    EXPECT_EQ(ErrorOf([&] { view.AssignImage(TImageData(500 * 500, 1.0)); }),
              "The image has 250000 pixels, but the image window shows 400 x 400. Please "
              "restart the Vesquin program after changing the image size.");
    EXPECT_EQ(view.Image(), image);
    EXPECT_EQ(view.SumText(), "3.0");
}

TEST_F(ImageViewModelTest, AssignedImageIsSharedNotCopied) {
    TImageViewModel view(N);
    auto image = std::make_shared<const TImageData>(N * N, 2.0);
    view.AssignImage(image);
    // Comparing addresses shows that the view holds the very same buffer; equal contents would not
    // rule out a copy.
    EXPECT_EQ(view.SharedImage().get(), image.get());
    image.reset(); // the slot that held it is released: the window keeps it alive
    EXPECT_EQ(view.Image().size(), static_cast<size_t>(N * N));
    EXPECT_EQ(view.SumText(), "320000.0");
}

// --- Zoom and mouse ---

TEST_F(ImageViewModelTest, DraggingDownRightZoomsInAndUpLeftZoomsOut) {
    TImageViewModel view(N); // display 300 x 300: 1.33 picture pixels per display pixel
    // The factor comes from the highest pixel index, not the pixel count: (N - 1) / 300 = 399 /
    // 300 = 1.33.
    view.MousePress(30, 60);
    // A move with the left button only stretches the focus rectangle; the zoom changes on release,
    // which also removes that rectangle.
    EXPECT_TRUE(view.MouseMove(150, 210, {.Left = true}, 1000));
    EXPECT_EQ(*view.FocusRect(), (TZoomRect{30, 60, 150, 210}));
    view.MouseRelease(150, 210, true);
    EXPECT_FALSE(view.FocusRect());
    // round(1.33 * 30) = 40, round(79.8) = 80, round(199.5) = 200 (to even), round(279.3) = 279
    EXPECT_EQ(view.ZoomRect(), (TZoomRect{40, 80, 200, 279}));

    view.MousePress(100, 100);
    view.MouseRelease(100, 100, true); // a click changes nothing
    EXPECT_EQ(view.ZoomRect(), (TZoomRect{40, 80, 200, 279}));

    view.MousePress(200, 200);
    // The pointer ends to the right of the press but above it, and upwards alone is enough to
    // return to the full picture.
    view.MouseRelease(250, 100, true); // upwards
    EXPECT_EQ(view.ZoomRect(), (TZoomRect{0, 0, N - 1, N - 1}));
}

TEST_F(ImageViewModelTest, PanningMovesTheViewWithoutZoomingOrShrinking) {
    TImageViewModel view(N);
    view.MousePress(30, 60);
    view.MouseRelease(150, 210, true); // (40, 80, 200, 279)
    view.MousePress(100, 100);
    // The moves below advance this clock by 100 ms each, so that none of them is dropped by the
    // thinning of mouse moves.
    uint32_t tick = 1000;
    // Drag to the right three times by 150: the view moves left until it meets the edge.
    for (int x : {250, 400, 550}) view.MouseMove(x, 100, {.Right = true}, tick += 100);
    // The right edge stops together with the left one, so the width stays 200 - 40 = 160; limiting
    // only the left edge would shrink the view.
    EXPECT_EQ(view.ZoomRect(), (TZoomRect{0, 80, 160, 279}));
    view.MouseMove(550, -400, {.Right = true}, tick += 100); // far down: bottom edge
    EXPECT_EQ(view.ZoomRect(), (TZoomRect{0, 200, 160, 399}));
    // The release lies up and to the left of the press, which with the left button would have
    // zoomed out.
    view.MouseRelease(50, 50, false); // a right-button release does not zoom out
    EXPECT_EQ(view.ZoomRect(), (TZoomRect{0, 200, 160, 399}));
}

// Both corners belong to the rectangle, so (0, 0, 1, 1) covers two pixels each way. The first drag
// gives round(1.33) = 1; a further one would give round(1 / 300) = 0 and is ignored.
TEST(ImageZoomTest, ZoomKeepsAtLeastTwoPixels) {
    TImageZoom zoom(400);
    for (int i = 0; i < 6; ++i) zoom.Drag(0, 0, 1, 1); // ever smaller areas
    EXPECT_EQ(zoom.Rect(), (TZoomRect{0, 0, 1, 1}));
    // Positive amounts move the view right and down, the opposite of what dragging the picture
    // that way does. The view stops at the last pixel with its size kept.
    zoom.Pan(500, 500);
    EXPECT_EQ(zoom.Rect(), (TZoomRect{398, 398, 399, 399}));
    zoom.Drag(299, 299, 300, 300);
    EXPECT_EQ(zoom.Rect(), (TZoomRect{398, 398, 399, 399}));
}

// The excess is taken off in equal parts at both ends, so the centre stays: a width of 200 against
// a height of 100 loses 50 on each side, and 100 to 300 becomes 150 to 250.
TEST(ImageZoomTest, RestoringTheAspectRatioShortensTheLongerSide) {
    const struct {
        TZoomRect Before, After;
    } cases[] = {
        {{100, 50, 300, 150}, {150, 50, 250, 150}},
        {{50, 100, 150, 300}, {50, 150, 150, 250}},
        {{10, 10, 20, 11}, {15, 10, 16, 11}}, // a square of one pixel would vanish
    };
    for (const auto& c : cases) {
        TImageZoom zoom(400);
        zoom.SetDisplaySize(399, 399); // display pixel = picture pixel
        zoom.Drag(c.Before.Left, c.Before.Top, c.Before.Right, c.Before.Bottom);
        // Confirms that the drag produced exactly the starting rectangle; otherwise the result
        // below would say nothing about the aspect ratio.
        ASSERT_EQ(zoom.Rect(), c.Before);
        zoom.RestoreAspectRatio();
        EXPECT_EQ(zoom.Rect(), c.After);
    }
}

TEST_F(ImageViewModelTest, MovesAreThinnedToOneIn100Milliseconds) {
    TImageViewModel view(N);
    view.SetDisplaySize(399, 399); // display pixel = picture pixel
    EXPECT_TRUE(view.MouseMove(0, 0, {}, 5000));
    // After 99 ms the move is dropped and the text stays as it was. The dropped move does not
    // restart the interval, so the one at 5100, exactly 100 ms after the last accepted move,
    // counts.
    EXPECT_FALSE(view.MouseMove(399, 399, {}, 5099));
    EXPECT_EQ(view.PositionText(), "Mouse position: (-0.500,0.500), n/a eV");
    EXPECT_TRUE(view.MouseMove(396, 396, {}, 5100));
    // Positions divide by the 400 pixels, not by the highest index 399: 396 / 400 - 0.5 = 0.49.
    EXPECT_EQ(view.PositionText(), "Mouse position: (0.490,-0.490), n/a eV");
}

TEST_F(ImageViewModelTest, EnergyReadOutWithinTheRange) {
    TImageViewModel view(N);
    view.SetRangeText(TImageViewModel::RangePresetText(0));
    EXPECT_EQ(view.Range(), 1.27);
    view.SetDisplaySize(399, 399);
    view.MouseMove(360, 200, {}, 1000); // x = 360 / 400 - 0.5 = 0.4, y = 0
    EXPECT_EQ(view.PositionText(), "Mouse position: (0.400,0.000), 1.270 eV");
    // The energy grows with the square of the distance, and the range is its value at 0.4: at 0.3
    // it is 1.27 * (0.3 / 0.4)^2 = 0.714. The read-out still works at 0.59 and ends by 0.6.
    const struct {
        TDoublePoint Position;
        std::string Text;
    } cases[] = {
        {{0, -0.1}, "Mouse position: (0.000,-0.100), 0.079 eV"},
        {{0.3, 0}, "Mouse position: (0.300,0.000), 0.714 eV"},
        {{0.59, 0}, "Mouse position: (0.590,0.000), 2.763 eV"},
        {{0.6, 0}, "Mouse position: (0.600,0.000), n/a eV"},
        {{0, 0.7}, "Mouse position: (0.000,0.700), n/a eV"},
    };
    for (const auto& c : cases) EXPECT_EQ(view.PositionTextAt(c.Position), c.Text);
    // Distances count from the region's centre.
    view.SelectROIKind(TROIKind::Circle);
    // Moving the centre to 0.2 brings the point at 0.6 to a distance of 0.4, so it now has an
    // energy, and exactly the range.
    view.TypeROIParameter(P::CenterX, "0.2");
    EXPECT_EQ(view.PositionTextAt({0.6, 0}), "Mouse position: (0.600,0.000), 1.270 eV");
    // A range that is no number leaves the position readable and only turns the energy into n/a.
    view.SetRangeText("abc");
    EXPECT_EQ(view.PositionTextAt({0.6, 0}), "Mouse position: (0.600,0.000), n/a eV");
    EXPECT_EQ(TImageViewModel::RangePresetText(-1), "");
    EXPECT_EQ(TImageViewModel::RangePresetText(3), "0.19");
}

// --- Region parameters ---

TEST_F(ImageViewModelTest, OuterRadiusBelowInnerSetsBoth) {
    // The radii start at 0.1 and 0.2. An outer radius typed below the inner pulls the inner down,
    // and an inner one typed above the outer pushes that up, so the last edit wins. The pushed
    // field gets three decimals, while the region text uses the shortest form.
    const struct {
        TROIParameter Typed;
        std::string Text;
        TROIParameter Pushed;
        std::string PushedText;
        std::string Signature;
    } cases[] = {
        {P::Radius2, "0.05", P::Radius, "0.050", "RING, 0, 0, 0.05, 0.05, 1"},
        {P::Radius, "0.3", P::Radius2, "0.300", "RING, 0, 0, 0.3, 0.3, 1"},
    };
    for (const auto& c : cases) {
        TImageViewModel view(N);
        view.SelectROIKind(TROIKind::Ring);
        view.TypeROIParameter(c.Typed, c.Text);
        EXPECT_EQ(view.ROIEditor().FieldText(c.Pushed), c.PushedText);
        EXPECT_EQ(view.ROIText(), c.Signature);
        EXPECT_EQ(view.ImageROI().Area(), 0); // equal radii: an empty ring
        EXPECT_TRUE(view.ROIEditor().FieldAccepted(c.Typed));
    }
}

TEST_F(ImageViewModelTest, RefusedTextsMarkTheFieldAndKeepTheRegion) {
    const struct {
        TROIKind Kind;
        TROIParameter Field;
        std::string Text;
    } cases[] = {
        {TROIKind::Circle, P::Radius, "0"},     {TROIKind::Ring, P::Radius, "0.000"},
        {TROIKind::Circle, P::Anisotropy, "0"}, {TROIKind::Cross, P::Width, "abc"},
        {TROIKind::Ring, P::Radius2, "0,3"},    {TROIKind::Circle, P::CenterX, ""},
    };
    for (const auto& c : cases) {
        TImageViewModel view(N);
        view.SelectROIKind(c.Kind);
        // Text and area are both recorded, because a refused entry may change neither the
        // parameters nor the pixels chosen from them.
        const std::string before = view.ROIText();
        const int area = view.ImageROI().Area();
        view.TypeROIParameter(c.Field, c.Text);
        EXPECT_FALSE(view.ROIEditor().FieldAccepted(c.Field)) << c.Text;
        // The refused text stays in the field, so the user can correct it instead of finding it
        // replaced by the old value.
        EXPECT_EQ(view.ROIEditor().FieldText(c.Field), c.Text);
        EXPECT_EQ(view.ROIText(), before) << c.Text;
        EXPECT_EQ(view.ImageROI().Area(), area) << c.Text;
        // 0.15 is valid in each of these fields and differs from each of their starting values, so
        // the region text has to change.
        view.TypeROIParameter(c.Field, "0.15");
        EXPECT_TRUE(view.ROIEditor().FieldAccepted(c.Field)) << c.Text;
        EXPECT_NE(view.ROIText(), before) << c.Text;
    }
}

TEST_F(ImageViewModelTest, GeometryIsRememberedAcrossKinds) {
    TImageViewModel view(N);
    EXPECT_EQ(view.ROIText(), "BASE");
    view.SelectROIKind(TROIKind::Circle);
    view.TypeROIParameter(P::CenterX, "0.1");
    view.TypeROIParameter(P::CenterY, "-0.05");
    view.TypeROIParameter(P::Radius, "0.25"); // above the outer radius 0.2: raises it
    view.SetMouseTarget(TMouseTarget::Radius);
    EXPECT_EQ(view.ROIText(), "CIRCLE, 0.1, -0.05, 0.25, 1");
    EXPECT_FALSE(view.SubtractVisible());

    view.SelectROIKind(TROIKind::Ring);
    EXPECT_EQ(view.ROIText(), "RING, 0.1, -0.05, 0.25, 0.25, 1");
    // Selecting a kind fills the fields from the stored numbers, hence 0.25 and not the
    // three-decimal 0.250 that a push writes into a visible field.
    EXPECT_EQ(view.ROIEditor().FieldText(P::Radius2), "0.25");
    // The mouse target does not carry over to another kind, although the Ring tab has a radius as
    // well.
    EXPECT_EQ(view.ROIEditor().MouseTarget(), TMouseTarget::None);
    EXPECT_TRUE(view.SubtractVisible());

    view.SelectROIKind(TROIKind::Cross);
    EXPECT_EQ(view.ROIText(), "CROSS, 0.1, -0.05, 0.01");
    EXPECT_EQ(view.ROIEditor().Fields(),
              (std::vector<TROIParameter>{P::CenterX, P::CenterY, P::Width}));
    view.SelectROIKind(TROIKind::All);
    EXPECT_EQ(view.ROIText(), "ALL");
    EXPECT_TRUE(view.ROIEditor().Fields().empty());
}

TEST_F(ImageViewModelTest, ShiftDragSetsTheCheckedParameter) {
    TImageViewModel view(N);
    view.SetDisplaySize(399, 399); // display point (X, Y) is image position (X / 400 - 0.5,
                                   // 0.5 - Y / 400)
    uint32_t tick = 1000;
    // Each call moves the clock on by 100 ms before passing it, because a move within the same
    // interval would be dropped and the parameter left unset.
    auto shiftMove = [&](int X, int Y) { view.MouseMove(X, Y, {.Shift = true}, tick += 100); };

    view.SelectROIKind(TROIKind::Ring);
    view.SetMouseTarget(TMouseTarget::Center);
    shiftMove(240, 160); // (0.1, 0.1)
    EXPECT_EQ(view.ROIEditor().FieldText(P::CenterX), "0.100");
    EXPECT_EQ(view.ROIEditor().FieldText(P::CenterY), "0.100");
    view.SetMouseTarget(TMouseTarget::Radius2);
    shiftMove(360, 160); // 0.3 from the centre
    EXPECT_EQ(view.ROIText(), "RING, 0.1, 0.1, 0.1, 0.3, 1");
    view.SetMouseTarget(TMouseTarget::Radius);
    shiftMove(240, 0); // 0.4 from the centre: beyond the outer radius, which follows
    EXPECT_EQ(view.ROIText(), "RING, 0.1, 0.1, 0.4, 0.4, 1");
    EXPECT_EQ(view.ROIEditor().FieldText(P::Radius2), "0.400");
    view.SetMouseTarget(TMouseTarget::Anisotropy);
    // The ratio is taken from the distances to the display's top left corner, not to the region's
    // centre: 300 / 200 = 1.5.
    shiftMove(300, 200); // display units per pixel equal both ways: X / Y = 1.5
    EXPECT_EQ(view.ROIEditor().FieldText(P::Anisotropy), "1.500");
    shiftMove(300, 0); // the top row has no anisotropy: the move is skipped
    EXPECT_EQ(view.ROIText(), "RING, 0.1, 0.1, 0.4, 0.4, 1.5");
    // Unlike the top row, which would divide by zero and never reaches the field, this move gives
    // the number 0, which goes through the field's own rule and marks it as refused.
    shiftMove(0, 200); // anisotropy 0 is refused
    EXPECT_FALSE(view.ROIEditor().FieldAccepted(P::Anisotropy));
    EXPECT_EQ(view.ROIText(), "RING, 0.1, 0.1, 0.4, 0.4, 1.5");

    view.SelectROIKind(TROIKind::Cross);
    view.SetMouseTarget(TMouseTarget::Radius); // not offered on the Cross tab
    EXPECT_EQ(view.ROIEditor().MouseTarget(), TMouseTarget::None);
    view.SetMouseTarget(TMouseTarget::Width);
    // The width becomes 0.05, the smaller of the two distances.
    shiftMove(280, 140); // (0.2, 0.15): 0.1 and 0.05 from the centre
    EXPECT_EQ(view.ROIText(), "CROSS, 0.1, 0.1, 0.05");
}

TEST_F(ImageViewModelTest, ChoicesPersistPerWindow) {
    // Declared before the ini file that lives in it, so the directory is destroyed last.
    TTempDir dir;
    TMemIniFile ini(dir / "Vesquin.ini");
    TImageViewModel view(N);
    view.SelectROIKind(TROIKind::Ring);
    view.TypeROIParameter(P::CenterX, "0.125");
    view.TypeROIParameter(P::Radius2, "0.35");
    view.SetSubtractChecked(true);
    view.WriteSettings(ini, 2);
    // The window number is appended to the name of the setting, so Radius22 is Radius2 of window
    // 2. The names ending in 1 stay unwritten.
    EXPECT_EQ(ini.ReadString("WImage", "CenterX2", ""), "0.125");
    EXPECT_EQ(ini.ReadString("WImage", "Radius22", ""), "0.35");
    EXPECT_EQ(ini.ReadString("WImage", "Subtract2", ""), "1");
    EXPECT_FALSE(ini.ValueExists("WImage", "CenterX1"));

    TImageViewModel window1(N), window2(N);
    window1.ReadSettings(ini, 1);
    window2.ReadSettings(ini, 2);
    // Nothing was saved for window 1, so reading its settings leaves the defaults.
    EXPECT_EQ(window1.ROIEditor().Params(), DefaultROIParams());
    EXPECT_FALSE(window1.SubtractChecked());
    EXPECT_EQ(window2.ROIEditor().Params(), view.ROIEditor().Params());
    EXPECT_TRUE(window2.SubtractChecked());
    // The check mark is restored but the kind is not: the new view starts without a region, and a
    // subtraction is requested only when the box is both checked and visible.
    EXPECT_FALSE(window2.SubtractionRequested()); // the box shows on the Ring tab only
    window2.SelectROIKind(TROIKind::Ring);
    EXPECT_TRUE(window2.SubtractionRequested());
    EXPECT_EQ(window2.ROIText(), "RING, 0.125, 0, 0.1, 0.35, 1");
}

} // namespace

// The outline lies on the drawing's pixels just outside the region: none of the region's own.
TEST_F(SmallImageTest, TheOutlineSurroundsTheRegionAtTheDrawingsResolution) {
    View.SelectROIKind(TROIKind::Circle); // the centre pixel: picture column 2, row 2
    // The whole picture drawn 10 x 10: the centre pixel covers drawing pixels 4 and 5.
    const std::vector<uint8_t> outline = ROIOutline(View.ImageROI(), 5, 0, 0, 5, 5, 10, 10);
    std::vector<std::string> rows;
    for (int y = 0; y < 10; ++y) {
        std::string row;
        for (int x = 0; x < 10; ++x) row += outline[y * 10 + x] ? '#' : '.';
        rows.push_back(row);
    }
    const std::vector<std::string> expected = {
        "..........", "..........", "..........", "....##....", "...#..#...",
        "...#..#...", "....##....", "..........", "..........", ".........."};
    EXPECT_EQ(rows, expected);
    // Zoomed on the picture's right half, drawn 4 x 2: the region is at the left edge.
    const std::vector<uint8_t> zoomed = ROIOutline(View.ImageROI(), 5, 2, 0, 3, 5, 3, 5);
    EXPECT_EQ(std::vector<uint8_t>(zoomed.begin() + 6, zoomed.begin() + 9),
              (std::vector<uint8_t>{0, 1, 0})); // row 2: the centre pixel, then its neighbour
    // Nothing to outline: no region, all of it, or one made for another image size.
    View.SelectROIKind(TROIKind::All);
    const std::vector<uint8_t> all = ROIOutline(View.ImageROI(), 5, 0, 0, 5, 5, 10, 10);
    EXPECT_EQ(std::count(all.begin(), all.end(), 1), 0);
    View.SelectROIKind(TROIKind::None);
    const std::vector<uint8_t> none = ROIOutline(View.ImageROI(), 5, 0, 0, 5, 5, 10, 10);
    EXPECT_EQ(std::count(none.begin(), none.end(), 1), 0);
}

TEST_F(SmallImageTest, CountScalePixelAndViewTexts) {
    // Largest value 10; the sliders as plotted, not as moved since.
    EXPECT_EQ(View.CountScale(), (TCountScale{0, 10}));
    View.MoveSlider1(20);
    View.MoveSlider2(70);
    EXPECT_EQ(View.CountScale(), (TCountScale{0, 10}));
    View.PlotImage();
    EXPECT_EQ(View.CountScale(), (TCountScale{3, 8}));
    for (const auto& [count, label] : std::vector<std::pair<double, std::string>>{
             {0, "0"}, {7.5, "7.5"}, {1250, "1250"}, {123456, "1.235E5"}})
        EXPECT_EQ(CountScaleLabel(count), label) << count;

    EXPECT_EQ(View.PixelText(), "");
    View.SetDisplaySize(50, 50);
    // Display point (27, 27) of the whole picture: in the centre pixel (2, 2), holding 10.
    View.MouseMove(27, 27, {}, 1000);
    EXPECT_EQ(View.PixelText(), "Pixel (2, 2) = 10");
    // The top-left corner is column 0 and the image's last row.
    EXPECT_EQ(View.PixelAt({-0.5, 0.5}), (std::pair<int, int>{0, 4}));
    EXPECT_EQ(View.PixelAt({-0.49, -0.49}), (std::pair<int, int>{0, 0}));
    EXPECT_EQ(View.ViewText(), "View x -0.500 … 0.300, y -0.300 … 0.500\ncolumns 0–3, rows 1–4");
}

/*
 * Checks image regions as pixel masks on a square image whose coordinates run from -0.5 to 0.5 on
 * both axes. A region takes its side length from the image size store when it is created, so a
 * fake store has to exist first. The mask, area, picture and signature text follow from the
 * region's parameters, and Recreate turns such a text back into a region. Masks are compared with
 * freshly built regions, with counts worked out by hand or with the ellipse equations.
 */
#include "core/UError.h"
#include "core/UROI.h"
#include "core/UServices.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>
#include <random>

namespace {

// Index 0 maps to -0.5 and N - 1 to 0.5, so the step is 1 / (N - 1) and N must be at least 2. With
// N = 401, index 200 gives exactly 0; with N = 400, no index does.
double Coordinate(int Index, int N) {
    return static_cast<double>(Index) / (N - 1) - 0.5;
}

// Extent of a region in normalised units: the largest |x - cx| and |y - cy| of its pixels.
TDoublePoint Extent(const TImageROI& ROI, TDoublePoint Center) {
    const int n = ROI.AxisLength();
    TDoublePoint extent;
    for (int p = 0; p < n * n; ++p) {
        // Pixels are numbered row by row from the bottom: p % n is the column, p / n the row.
        if (!ROI.GetBits(p)) continue;
        extent.X = std::max(extent.X, std::fabs(Coordinate(p % n, n) - Center.X));
        extent.Y = std::max(extent.Y, std::fabs(Coordinate(p / n, n) - Center.Y));
    }
    return extent;
}

bool SameBits(const TImageROI& A, const TImageROI& B) {
    if (A.Size() != B.Size()) return false;
    for (int p = 0; p < A.Size(); ++p)
        if (A.GetBits(p) != B.GetBits(p)) return false;
    return true;
}

TEST(ImageROI, CircleOfRadiusHalfHoldsTheInscribedDisc) {
    TFakeImageSizeStore size(400);
    TImageROICircle circle(0, 0, 0.5, 1);
    EXPECT_EQ(circle.Area(), 124980);
    EXPECT_FALSE(circle.GetBits(0)); // corner (-0.5, -0.5)
    // No row lies at y = 0, so even the pixels at x = -0.5, +0.5 nearest the middle are outside.
    EXPECT_FALSE(circle.GetBits(200 * 400));
    // x = 1/399 - 0.5 = -0.4975 and y = 0.0013 lie within 0.5 of the centre, while x = -0.5 with
    // the same y is just beyond it.
    EXPECT_TRUE(circle.GetBits(200 * 400 + 1));
    EXPECT_FALSE(circle.GetBits(199 * 400 + 399));
    EXPECT_TRUE(circle.GetBits(199 * 400 + 398));
    EXPECT_FALSE(circle.GetBits(-1));
    EXPECT_FALSE(circle.GetBits(400 * 400));
}

TEST(ImageROI, ZeroParametersTakeTheirDefaultsAndKeepThem) {
    TFakeImageSizeStore size(100);
    // Radius 0 becomes 0.1 and anisotropy 0 becomes 1. The replaced values are stored, so the
    // signature shows them and a later SetRadius leaves the anisotropy at 1.
    TImageROICircle circle(0.1, -0.05, 0, 0);
    EXPECT_EQ(circle.Signature(), "CIRCLE, 0.1, -0.05, 0.1, 1");
    EXPECT_EQ(circle.Radius(), 0.1);
    circle.SetRadius(0.2);
    EXPECT_EQ(circle.Signature(), "CIRCLE, 0.1, -0.05, 0.2, 1");

    // The outer radius of a ring has a default of its own, 0.2, which leaves a visible band around
    // the inner 0.1.
    TImageROIRing ring(0, 0, 0.1, 0, 0);
    EXPECT_EQ(ring.Signature(), "RING, 0, 0, 0.1, 0.2, 1");
    EXPECT_TRUE(SameBits(ring, TImageROIRing(0, 0, 0.1, 0.2, 1)));
    EXPECT_GT(ring.Area(), 0);

    TImageROICross cross(0, 0, 0); // a cross takes no defaults
    EXPECT_EQ(cross.Signature(), "CROSS, 0, 0, 0");
}

TEST(ImageROI, AnisotropyStretchesOnlyTheHorizontalAxis) {
    TFakeImageSizeStore size(401); // odd: the centre column and row exist
    struct {
        double Anisotropy;
        double ExpectedX;
    } cases[] = {{1, 0.2}, {2, 0.4}, {0.5, 0.1}};
    for (auto c : cases) {
        TImageROICircle circle(0, 0, 0.2, c.Anisotropy);
        TDoublePoint extent = Extent(circle, {0, 0});
        // The mask can miss the true edge by up to one pixel step, 1/400 at 401 pixels.
        EXPECT_NEAR(extent.X, c.ExpectedX, 1.0 / 400) << c.Anisotropy;
        EXPECT_NEAR(extent.Y, 0.2, 1.0 / 400) << c.Anisotropy;
    }
    TImageROICircle shifted(0.25, -0.1, 0.1, 2);
    TDoublePoint extent = Extent(shifted, shifted.Center());
    EXPECT_NEAR(extent.X, 0.2, 1.0 / 400);
    EXPECT_NEAR(extent.Y, 0.1, 1.0 / 400);
}

TEST(ImageROI, CrossBandsAreInclusiveOfTheirWidth) {
    {
        // The nearest columns lie at -0.00125 and 0.00125, so a band of width 0 catches none. The
        // inner block ends this store before the next one is made.
        TFakeImageSizeStore size(400); // no column or row lies exactly at 0
        EXPECT_EQ(TImageROICross(0, 0, 0).Area(), 0);
    }
    TFakeImageSizeStore size(401);
    // One column and one row of 401 pixels, less the centre pixel they share.
    EXPECT_EQ(TImageROICross(0, 0, 0).Area(), 2 * 401 - 1);
    // Width 0.011 at 401 pixels: columns and rows at -0.01, -0.0075, ... 0.01, nine of each.
    TImageROICross cross(0, 0, 0.011);
    // Width is the distance to either side of the centre line, so the whole band is twice as wide.
    // The 9 x 9 pixels where the bands cross count once: 7218 - 81 = 7137.
    EXPECT_EQ(cross.Area(), 9 * 401 * 2 - 9 * 9);
    EXPECT_TRUE(cross.GetBits(0 * 401 + 196)); // x = -0.01 on the bottom row
    EXPECT_FALSE(cross.GetBits(0 * 401 + 195));
}

TEST(ImageROI, RingIsOuterEllipseWithoutInnerOne) {
    TFakeImageSizeStore size(201);
    // An outer radius smaller than or equal to the inner one leaves nothing; the two are not
    // swapped.
    EXPECT_EQ(TImageROIRing(0, 0, 0.2, 0.1, 1).Area(), 0);
    EXPECT_EQ(TImageROIRing(0, 0, 0.2, 0.2, 1).Area(), 0);

    TImageROIRing ring(0.05, -0.1, 0.1, 0.3, 1.5);
    const int n = ring.AxisLength();
    int expectedArea = 0;
    for (int p = 0; p < n * n; ++p) {
        const double dx = Coordinate(p % n, n) - 0.05, dy = Coordinate(p / n, n) + 0.1;
        const double outerRx = 0.3 * 1.5, innerRx = 0.1 * 1.5;
        const double outer = dx * dx / (outerRx * outerRx) + dy * dy / (0.3 * 0.3);
        const double inner = dx * dx / (innerRx * innerRx) + dy * dy / (0.1 * 0.1);
        // A pixel exactly on the outer ellipse belongs to the ring, one exactly on the inner
        // ellipse does not, which keeps the ring apart from the circle that CopyAsCircle gives.
        const bool inside = outer <= 1 && inner > 1;
        ASSERT_EQ(ring.GetBits(p), inside) << p;
        expectedArea += inside;
    }
    EXPECT_EQ(ring.Area(), expectedArea);

    auto inner = ring.CopyAsCircle();
    EXPECT_EQ(inner->Signature(), "CIRCLE, 0.05, -0.1, 0.1, 1.5");
    for (int p = 0; p < n * n; ++p) ASSERT_FALSE(inner->GetBits(p) && ring.GetBits(p)) << p;
}

TEST(ImageROI, SignaturesRecreateTheSameRegion) {
    TFakeImageSizeStore size(120);
    std::vector<std::unique_ptr<TImageROI>> rois;
    rois.push_back(std::make_unique<TImageROI>());
    rois.push_back(std::make_unique<TImageROIAll>());
    rois.push_back(std::make_unique<TImageROICircle>(0.1, -0.05, 0.2, 1));
    rois.push_back(std::make_unique<TImageROICircle>(-0.123456789012345, 1e-7, 0.3, 0.75));
    rois.push_back(std::make_unique<TImageROIRing>(0.01, 0.02, 0.1, 0.35, 1.25));
    rois.push_back(std::make_unique<TImageROICross>(-0.2, 0.3, 0.05));
    for (const auto& roi : rois) {
        const std::string signature = roi->Signature();
        auto recreated = TImageROI::Recreate(signature);
        ASSERT_NE(recreated, nullptr) << signature;
        EXPECT_EQ(recreated->Signature(), signature);
        EXPECT_EQ(typeid(*recreated), typeid(*roi)) << signature;
        EXPECT_TRUE(SameBits(*recreated, *roi)) << signature;
        EXPECT_EQ(recreated->Area(), roi->Area()) << signature;

        auto copy = roi->Copy();
        EXPECT_EQ(typeid(*copy), typeid(*roi)) << signature;
        EXPECT_EQ(copy->Signature(), signature);
        EXPECT_TRUE(SameBits(*copy, *roi)) << signature;
    }
    // Fixed texts are checked as well, because the round trip alone would also pass with a changed
    // format that writer and reader share.
    EXPECT_EQ(rois[2]->Signature(), "CIRCLE, 0.1, -0.05, 0.2, 1");
    EXPECT_EQ(rois[3]->Signature(), "CIRCLE, -0.123456789012345, 1E-7, 0.3, 0.75");
    EXPECT_EQ(rois[1]->Area(), 120 * 120);
    EXPECT_EQ(rois[0]->Area(), 0);
}

TEST(ImageROI, RecreateReadsLooseTextWithDefinedFallbacks) {
    TFakeImageSizeStore size(50);
    // Missing or unreadable numbers become 0 and then take the region's defaults: "circle x 0.2
    // abc" gives centre 0, 0.2, then radius 0 turned into 0.1 and anisotropy 0 turned into 1.
    // 1E400, NAN and INF count as unreadable, too. A cross has no defaults and keeps width 0.
    struct {
        const char* Text;
        const char* Signature; // nullptr: no region
    } cases[] = {
        {"circle;0;0;0.25;1", "CIRCLE, 0, 0, 0.25, 1"},
        {"CIRCLE, 0, 0, 0.25, 1", "CIRCLE, 0, 0, 0.25, 1"},
        {"\t Ring,,;  0.1\t0.2 ,0.05 0.3 2", "RING, 0.1, 0.2, 0.05, 0.3, 2"},
        {"cross \"0.1\" '-0.2' 0.01", "CROSS, 0.1, -0.2, 0.01"},
        {"CIRCLE", "CIRCLE, 0, 0, 0.1, 1"},             // missing numbers read as 0
        {"circle x 0.2 abc", "CIRCLE, 0, 0.2, 0.1, 1"}, // so do non-numbers
        {"RING 0 0 0.05", "RING, 0, 0, 0.05, 0.2, 1"},
        {"CROSS 0.1", "CROSS, 0.1, 0, 0"},
        {"circle 0.1 0.1 0.2 1 7 8 9", "CIRCLE, 0.1, 0.1, 0.2, 1"}, // later fields ignored
        {"circle 0.1 \"0.2", "CIRCLE, 0.1, 0.2, 0.1, 1"},           // unterminated quote
        {"circle 1E400 NAN INF 1", "CIRCLE, 0, 0, 0.1, 1"},
        {"all", "ALL"},
        {"Base 1 2", "BASE"},
        {"", nullptr},
        {" ,;\t", nullptr},
        {"NOROI", nullptr},
        {"noroi 1 2 3", nullptr},
        {"square 0 0 1", nullptr},
        {"\"\" circle", "CIRCLE, 0, 0, 0.1, 1"}, // the empty quoted field is dropped
        {"CURRENT1", nullptr},                   // no image window holds a region
        {"current2ascircle", nullptr},
    };
    for (auto c : cases) {
        auto roi = TImageROI::Recreate(c.Text);
        if (!c.Signature) {
            EXPECT_EQ(roi, nullptr) << c.Text;
        } else {
            ASSERT_NE(roi, nullptr) << c.Text;
            EXPECT_EQ(roi->Signature(), c.Signature) << c.Text;
        }
    }
    EXPECT_TRUE(SameBits(*TImageROI::Recreate("circle;0;0;0.25;1"),
                         *TImageROI::Recreate("CIRCLE, 0, 0, 0.25, 1")));
}

TEST(ImageROI, RecreateNeverFailsOnArbitraryText) {
    TFakeImageSizeStore size(8);
    // Letters of the region names, digits, separators, quotes and a two-byte UTF-8 character, so
    // that some texts come near valid ones.
    const std::string alphabet = "CIRCLERINGCROSSALLBASEcurent12 ,;\t\"'.-+eE0123456789\xC3\xA9";
    // A fixed seed gives the same 2000 texts in each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int k = 0; k < 2000; ++k) {
        std::string text;
        const int length = random() % 30;
        for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        auto roi = TImageROI::Recreate(text);
        if (roi) {
            EXPECT_LE(roi->Area(), 64) << text;
        }
    }
}

// Image window 1 holds a ring, window 2 a circle.
class CurrentROI : public ::testing::Test {
protected:
    void SetUp() override {
        Windows.ROIs[1] = &ring;
        Windows.ROIs[2] = &circle;
    }
    TScopedWindowROIs Windows;
    // Must stay above ring and circle: members are built in order of declaration, and a region
    // reads the image size as it is created.
    TFakeImageSizeStore size{40};
    TImageROIRing ring{0, 0, 0.1, 0.3, 1};
    TImageROICircle circle{0.1, 0.1, 0.2, 1};
};

TEST_F(CurrentROI, KindsCopyTheWindowsRegions) {
    auto current1 = TImageROI::Recreate("CURRENT1");
    auto current2 = TImageROI::Recreate("current2");
    auto inner = TImageROI::Recreate("CURRENT1ASCIRCLE");
    ASSERT_TRUE(current1 && current2 && inner);
    EXPECT_EQ(current1->Signature(), ring.Signature());
    EXPECT_NE(current1.get(), &ring);
    EXPECT_EQ(current2->Signature(), circle.Signature());
    EXPECT_EQ(inner->Signature(), "CIRCLE, 0, 0, 0.1, 1");
    // Window 2 holds a circle, which has no inner radius to take over. This is an error, unlike a
    // window without a region, which gives nullptr.
    EXPECT_EQ(ErrorOf([&] { TImageROI::Recreate("CURRENT2ASCIRCLE"); }),
              "Only ring ROI can be converted to circle");
}

TEST(ImageROI, CopiesAreIndependent) {
    TFakeImageSizeStore size(100);
    TImageROIRing ring(0, 0, 0.1, 0.2, 1);
    auto copy = ring.Copy();
    auto& copiedRing = dynamic_cast<TImageROIRing&>(*copy);
    const int area = ring.Area();
    copiedRing.SetRadius2(0.4);
    copiedRing.SetCenter({0.1, 0.1});
    EXPECT_EQ(ring.Signature(), "RING, 0, 0, 0.1, 0.2, 1");
    EXPECT_EQ(ring.Area(), area);
    EXPECT_EQ(copiedRing.Signature(), "RING, 0.1, 0.1, 0.1, 0.4, 1");
    // 0.1 + 0.4 = 0.5 just reaches the image edge, so the larger ring is not clipped and its area
    // must grow.
    EXPECT_GT(copiedRing.Area(), area);
}

TEST(ImageROI, SettersRebuildTheMask) {
    TFakeImageSizeStore size(101);
    TImageROICircle circle(0, 0, 0.1, 1);
    circle.SetCenterX(0.3);
    EXPECT_TRUE(SameBits(circle, TImageROICircle(0.3, 0, 0.1, 1)));
    circle.SetAnisotropy(0);
    EXPECT_EQ(circle.Anisotropy(), 1);
    circle.SetCenterY(-0.2);
    circle.SetRadius(0.15);
    // Setters called one by one must end in the same mask as building the region with the final
    // values at once.
    EXPECT_TRUE(SameBits(circle, TImageROICircle(0.3, -0.2, 0.15, 1)));

    TImageROICross cross(0, 0, 0.1);
    cross.SetCenter({0.2, 0.3});
    cross.SetWidth(0.02);
    EXPECT_TRUE(SameBits(cross, TImageROICross(0.2, 0.3, 0.02)));
    cross.SetCenterX(-0.1);
    cross.SetCenterY(0.1);
    EXPECT_TRUE(SameBits(cross, TImageROICross(-0.1, 0.1, 0.02)));
}

TEST(ImageROI, AxisLengthIsFixedAtCreation) {
    TFakeImageSizeStore size(30);
    TImageROIAll all;
    size.Change(60);
    TImageROIAll larger;
    EXPECT_EQ(all.AxisLength(), 30);
    EXPECT_EQ(all.Area(), 900);
    EXPECT_TRUE(all.GetBits(899));
    EXPECT_FALSE(all.GetBits(900)); // a pixel of the larger image lies outside
    EXPECT_EQ(larger.AxisLength(), 60);
    EXPECT_EQ(all.Copy()->AxisLength(), 60); // a copy is a new region of today's size

    size.Change(0);
    EXPECT_THROW(TImageROI(), EVesquinError);
    size.Change(MaxAxisLength + 1);
    EXPECT_THROW(TImageROICircle(0, 0, 0.1, 1), EVesquinError);
}

TEST(ImageROI, BitmapShowsTheRegionWithTheTopRowFirst) {
    TFakeImageSizeStore size(20);
    TImageROICircle circle(-0.3, 0.35, 0.1, 1); // upper left
    const TROIBitmap& picture = circle.Bitmap();
    ASSERT_EQ(picture.Width, 20);
    ASSERT_EQ(picture.Height, 20);
    int yellow = 0;
    for (int row = 0; row < 20; ++row)
        for (int column = 0; column < 20; ++column) {
            const uint32_t pixel = picture.Pixels[row * 20 + column];
            // The mask counts rows from the bottom and the picture from the top, so picture row 0
            // is mask row 19.
            const bool inside = circle.GetBits((19 - row) * 20 + column);
            ASSERT_EQ(pixel, inside ? ROIInsideColor : ROIOutsideColor) << row << "," << column;
            yellow += inside;
        }
    EXPECT_EQ(yellow, circle.Area());
    // Column 4 is x = 4/19 - 0.5 = -0.29 and picture row 2 is mask row 17, y = 17/19 - 0.5 = 0.39:
    // about 0.05 from the centre, within the radius of 0.1.
    EXPECT_EQ(picture.Pixels[2 * 20 + 4], ROIInsideColor); // near the top left

    circle.SetCenter({0.3, -0.35}); // the picture follows a change
    EXPECT_EQ(circle.Bitmap().Pixels[2 * 20 + 4], ROIOutsideColor);
    EXPECT_EQ(circle.Bitmap().Pixels[17 * 20 + 15], ROIInsideColor);
}

} // namespace

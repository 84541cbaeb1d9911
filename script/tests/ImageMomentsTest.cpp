#include "core/UROI.h"
#include "core/UServices.h"
#include "core/tests/ServiceFakes.h"
#include "script/UImageMoments.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

constexpr int L = 5; // pixel coordinates -0.5, -0.25, 0, 0.25, 0.5

class TImageMoments : public ::testing::Test {
protected:
    TFakeImageSizeStore Size{L};

    static TImageData Image(std::initializer_list<std::pair<int, double>> Pixels) {
        TImageData image(L * L, 0);
        for (auto [index, value] : Pixels) image[index] = value;
        return image;
    }
    static int Pixel(int Column, int Row) { return Row * L + Column; }
};

TEST_F(TImageMoments, SumsAndCentreOfTheCountsInsideTheRegion) {
    TImageROIAll all;
    const TImageData image = Image({{Pixel(0, 0), 1}, {Pixel(4, 2), 3}});
    const TImageSums sums = ImageSums(image, all, L);
    EXPECT_EQ(sums.Sum, 4);
    EXPECT_EQ(sums.X, -0.5 + 3 * 0.5);
    EXPECT_EQ(sums.Y, -0.5 + 3 * 0);

    // The circle of radius 0.3 around the centre leaves both pixels out.
    TImageROICircle middle(0, 0, 0.3, 1);
    EXPECT_EQ(ImageSums(image, middle, L).Sum, 0);
}

TEST_F(TImageMoments, PixelsBeyondTheRegionsSizeCountAsOutside) {
    TImageROIAll all;
    TImageData image(L * L + 3, 1); // an image longer than the current size
    EXPECT_EQ(ImageSums(image, all, L).Sum, L * L);
}

TEST_F(TImageMoments, MeanRadiusAboutAGivenCentre) {
    TImageROIAll all;
    const TImageData image = Image({{Pixel(2, 2), 2}, {Pixel(4, 2), 1}, {Pixel(2, 0), 1}});
    // Distances from (0, 0): 0, 0.5 and 0.5.
    EXPECT_DOUBLE_EQ(ImageRadiusSum(image, all, L, {0, 0}), 1.0);
    // From (0.5, 0.5): sqrt(0.5) (weight 2), 0.5 and the distance to (0, -0.5).
    EXPECT_DOUBLE_EQ(ImageRadiusSum(image, all, L, {0.5, 0.5}),
                     2 * std::sqrt(0.5) + 0.5 + std::hypot(0.5, 1.0));
}

TEST_F(TImageMoments, SecondLegendreWeights) {
    TImageROIAll all;
    // Along the direction the weight is 1, across it -1/2, at the centre 0.
    const TImageData along = Image({{Pixel(4, 2), 1}, {Pixel(0, 2), 1}});
    const TImageData across = Image({{Pixel(2, 4), 1}});
    const TImageData centre = Image({{Pixel(2, 2), 5}});
    EXPECT_DOUBLE_EQ(ImageP2Sum(along, all, L, {0, 0}, 1, {1, 0}), 2.0);
    EXPECT_DOUBLE_EQ(ImageP2Sum(along, all, L, {0, 0}, 1, {-1, 0}), 2.0);
    EXPECT_DOUBLE_EQ(ImageP2Sum(across, all, L, {0, 0}, 1, {1, 0}), -0.5);
    EXPECT_EQ(ImageP2Sum(centre, all, L, {0, 0}, 1, {1, 0}), 0);
    // At 45 degrees the weight is (3/2 - 1) / 2; anisotropy 2 halves the horizontal distance,
    // turning the pixel (0.5, 0.5) towards the vertical: cos^2 = 0.25 / 1.25.
    const TImageData diagonal = Image({{Pixel(4, 4), 1}});
    EXPECT_DOUBLE_EQ(ImageP2Sum(diagonal, all, L, {0, 0}, 1, {1, 0}), 0.25);
    EXPECT_DOUBLE_EQ(ImageP2Sum(diagonal, all, L, {0, 0}, 2, {1, 0}), (3 * 0.2 - 1) / 2);
}

TEST_F(TImageMoments, SinglePixelImagesSitAtTheCentre) {
    TFakeImageSizeStore one(1);
    TImageROIAll all;
    const TImageSums sums = ImageSums({7}, all, 1);
    EXPECT_EQ(sums.Sum, 7);
    EXPECT_EQ(sums.X, 0);
    EXPECT_EQ(sums.Y, 0);
}

TEST_F(TImageMoments, StandardErrorsTakeEveryPixelAsAPoissonCount) {
    TImageROIAll all;
    // 1 count at (-0.5, -0.5), 3 at (0.5, 0): centre (0.25, -0.125).
    const TImageData image = Image({{Pixel(0, 0), 1}, {Pixel(4, 2), 3}});
    EXPECT_DOUBLE_EQ(ImageSumSigma(image, all, L), 2);
    // Var(x) = (1 (-0.75)^2 + 3 (0.25)^2) / 4^2, Var(y) = (1 (-0.375)^2 + 3 (0.125)^2) / 4^2.
    const TDoublePoint centre = ImageCenterSigma(image, all, L);
    EXPECT_DOUBLE_EQ(centre.X, std::sqrt(0.75 / 16));
    EXPECT_DOUBLE_EQ(centre.Y, std::sqrt(0.1875 / 16));
    // Radii 0.7071 and 0.5 about the middle, mean (0.7071 + 1.5) / 4.
    const double r1 = std::sqrt(0.5), mean = (r1 + 1.5) / 4;
    EXPECT_NEAR(ImageRadiusSigma(image, all, L, {0, 0}),
                std::sqrt((std::pow(r1 - mean, 2) + 3 * std::pow(0.5 - mean, 2)) / 16), 1e-15);
    // Weights +1 along the direction and -1/2 across it: Var = 3 * 1 + 4 * 1/4. A negative
    // pixel counts with its size.
    const TImageData axes = Image({{Pixel(4, 2), 3}, {Pixel(2, 0), -4}});
    EXPECT_DOUBLE_EQ(ImageP2Sum(axes, all, L, {0, 0}, 1, {1, 0}), 3 + 2);
    EXPECT_DOUBLE_EQ(ImageP2Sigma(axes, all, L, {0, 0}, 1, {1, 0}), 2);
    EXPECT_DOUBLE_EQ(ImageSumSigma(axes, all, L), std::sqrt(7.0));
}

} // namespace

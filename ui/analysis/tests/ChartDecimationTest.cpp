// Thinning a long series for drawing: every column keeps its extremes and the line its ends.

#include "ui/analysis/UChartDecimation.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

std::vector<TChartPoint> Spectrum(size_t Count) {
    std::vector<TChartPoint> points(Count);
    for (size_t i = 0; i < Count; ++i) points[i] = {double(i) * 0.25, double((i * 7919) % 1000)};
    return points;
}

bool Contains(const std::vector<TChartPoint>& Points, const TChartPoint& P) {
    return std::find(Points.begin(), Points.end(), P) != Points.end();
}

} // namespace

TEST(ChartDecimation, ColumnsKeepTheirFirstLowestHighestAndLastPoint) {
    const std::vector<TChartPoint> points = Spectrum(200000); // x 0 ... 49999.75
    const std::vector<TChartPoint> shown = VisiblePoints(points, 0, 50000, 500);
    EXPECT_LE(shown.size(), 5u * 500 + 2);
    EXPECT_TRUE(SortedByX(shown));
    EXPECT_EQ(shown.front(), points.front());
    EXPECT_EQ(shown.back(), points.back());
    // Column 1 holds the points of 100 <= x < 200: its highest, lowest and last are among those
    // shown, all at the x of the highest.
    const auto column = std::span(points).subspan(400, 400);
    const auto [low, high] = std::minmax_element(column.begin(), column.end(),
                                                 [](auto& A, auto& B) { return A.Y < B.Y; });
    EXPECT_TRUE(Contains(shown, *high));
    EXPECT_TRUE(Contains(shown, {high->X, low->Y}));
    EXPECT_TRUE(Contains(shown, {high->X, column.back().Y}));
    // Every point drawn stands at the x of a point of its column, with the y of one of them or
    // of the point just before the column.
    for (size_t k = 1; k + 1 < shown.size(); ++k) {
        const TChartPoint& p = shown[k];
        const size_t firstOfColumn =
            std::min(static_cast<size_t>(std::floor(p.X / 100)) * 400, points.size() - 400);
        const auto in = std::span(points).subspan(firstOfColumn, 400);
        const size_t entryFrom = firstOfColumn > 0 ? firstOfColumn - 1 : 0;
        const auto entry = std::span(points).subspan(entryFrom, firstOfColumn + 400 - entryFrom);
        EXPECT_TRUE(std::any_of(in.begin(), in.end(), [&](auto& Q) { return Q.X == p.X; })) << p.X;
        EXPECT_TRUE(std::any_of(entry.begin(), entry.end(), [&](auto& Q) { return Q.Y == p.Y; }))
            << p.X;
    }
}

// A peak one bin wide in a spectrum shown whole rises and falls at one x: one vertical line,
// not two a pixel apart.
TEST(ChartDecimation, ANarrowPeakAtFullRangeIsOneVerticalLine) {
    std::vector<TChartPoint> points(200000);
    for (size_t i = 0; i < points.size(); ++i) points[i] = {double(i) * 1e-4, 30};
    for (size_t peak : {1000u, 100123u, 199000u}) {
        std::vector<TChartPoint> spectrum = points;
        spectrum[peak].Y = 1.6e6;
        const std::vector<TChartPoint> shown = VisiblePoints(spectrum, 0, 20, 800);
        const auto top = std::find_if(shown.begin(), shown.end(),
                                      [](const TChartPoint& P) { return P.Y == 1.6e6; });
        ASSERT_NE(top, shown.end());
        ASSERT_TRUE(top != shown.begin() && top + 1 != shown.end());
        EXPECT_EQ(top->X, spectrum[peak].X);
        EXPECT_EQ((top - 1)->X, top->X) << peak; // the rise
        EXPECT_EQ((top + 1)->X, top->X) << peak; // the fall
        EXPECT_EQ((top - 1)->Y, 30);
        EXPECT_EQ((top + 1)->Y, 30);
    }
}

TEST(ChartDecimation, AZoomedRangeKeepsOnePointBeyondEachEdge) {
    const std::vector<TChartPoint> points = Spectrum(200000);
    const std::vector<TChartPoint> shown = VisiblePoints(points, 2500, 2750, 400);
    // Points 10000 ... 11000 are in view; the line runs on to 9999 and 11001.
    EXPECT_LE(shown.size(), 5u * 400 + 2);
    EXPECT_GT(shown.size(), 800u); // two or three points a column: most of them stay
    EXPECT_EQ(shown.front(), points[9999]);
    EXPECT_EQ(shown.back(), points[11001]);
    EXPECT_GE(shown[1].X, 2500);
    EXPECT_LT(shown[1].X, 2500 + 250.0 / 400);
    // The point beyond the right edge is reached at the height of the last one in view.
    EXPECT_EQ(shown[shown.size() - 2], (TChartPoint{points[11001].X, points[11000].Y}));
}

TEST(ChartDecimation, ShortUnsortedOrUnplaceableSeriesAreDrawnWhole) {
    const std::vector<TChartPoint> few = Spectrum(1000);
    EXPECT_EQ(VisiblePoints(few, 0, 10, 250), few);
    std::vector<TChartPoint> unsorted = Spectrum(10000);
    std::swap(unsorted[5], unsorted[7000]);
    EXPECT_EQ(VisiblePoints(unsorted, 0, 100, 100), unsorted);
    const std::vector<TChartPoint> many = Spectrum(10000);
    EXPECT_EQ(VisiblePoints(many, 5, 5, 100), many);
    EXPECT_EQ(VisiblePoints(many, 0, 100, 0), many);
}

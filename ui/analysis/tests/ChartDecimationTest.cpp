// Thinning a long series for drawing: every column keeps its extremes and the line its ends.

#include "ui/analysis/UChartDecimation.h"

#include <algorithm>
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
    EXPECT_LE(shown.size(), 4u * 500 + 2);
    EXPECT_TRUE(SortedByX(shown));
    EXPECT_EQ(shown.front(), points.front());
    EXPECT_EQ(shown.back(), points.back());
    // Column 0 holds the points of x < 100: its highest and lowest are among those shown.
    const auto column = std::span(points).first(400);
    const auto [low, high] = std::minmax_element(column.begin(), column.end(),
                                                 [](auto& A, auto& B) { return A.Y < B.Y; });
    EXPECT_TRUE(Contains(shown, *low));
    EXPECT_TRUE(Contains(shown, *high));
    EXPECT_TRUE(Contains(shown, column.back()));
    // Every point drawn is a point of the series.
    for (const TChartPoint& p : shown) EXPECT_TRUE(Contains(points, p)) << p.X;
}

TEST(ChartDecimation, AZoomedRangeKeepsOnePointBeyondEachEdge) {
    const std::vector<TChartPoint> points = Spectrum(200000);
    const std::vector<TChartPoint> shown = VisiblePoints(points, 2500, 2750, 400);
    // Points 10000 ... 11000 are in view; the line runs on to 9999 and 11001.
    EXPECT_LE(shown.size(), 1003u);
    EXPECT_GT(shown.size(), 800u); // two or three points a column: most of them stay
    EXPECT_EQ(shown.front(), points[9999]);
    EXPECT_EQ(shown[1], points[10000]);
    EXPECT_EQ(shown.back(), points[11001]);
    EXPECT_EQ(shown[shown.size() - 2], points[11000]);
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

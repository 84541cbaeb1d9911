/*
 * Thins a long series for drawing. Two binary searches cut out the visible range, then a single
 * pass groups neighbouring points by pixel column and copies up to four of each group. Both steps
 * rely on ascending x, so the order is checked first and an unsuitable series is returned whole.
 */
#include "ui/analysis/UChartDecimation.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr size_t PointsPerColumn = 4; // first, lowest, highest, last
}

bool SortedByX(std::span<const TChartPoint> Points) {
    return std::is_sorted(Points.begin(), Points.end(),
                          [](const TChartPoint& A, const TChartPoint& B) { return A.X < B.X; });
}

std::vector<TChartPoint> VisiblePoints(std::span<const TChartPoint> Points, double XMin,
                                       double XMax, int Columns) {
    // The order check reads the whole series and so comes last. A NaN or infinite limit fails the
    // range tests.
    const bool thin = Columns > 0 && Points.size() > PointsPerColumn * size_t(Columns) &&
                      XMax > XMin && std::isfinite(XMax - XMin) && SortedByX(Points);
    if (!thin) return {Points.begin(), Points.end()};

    const auto byX = [](const TChartPoint& P, double X) { return P.X < X; };
    // One point beyond each end of the range keeps the line running to the edge.
    size_t first = std::lower_bound(Points.begin(), Points.end(), XMin, byX) - Points.begin();
    size_t last = std::upper_bound(Points.begin(), Points.end(), XMax,
                                   [](double X, const TChartPoint& P) { return X < P.X; }) -
                  Points.begin();
    if (first > 0) --first;
    if (last < Points.size()) ++last;

    std::vector<TChartPoint> visible;
    visible.reserve(PointsPerColumn * size_t(Columns) + 2);
    const double perColumn = Columns / (XMax - XMin);
    size_t k = first;
    while (k < last) {
        // The run of points that fall into the same pixel column as point k.
        const double column = std::floor((Points[k].X - XMin) * perColumn);
        size_t end = k + 1;
        size_t low = k, high = k;
        while (end < last && std::floor((Points[end].X - XMin) * perColumn) == column) {
            if (Points[end].Y < Points[low].Y) low = end;
            if (Points[end].Y > Points[high].Y) high = end;
            ++end;
        }
        // The indices never decrease, so duplicates are neighbours: a run 10 to 14, lowest at 12
        // and highest at 10, gives 10, 10, 12, 14 and three points.
        size_t picks[] = {k, std::min(low, high), std::max(low, high), end - 1};
        for (size_t i = 0; i < PointsPerColumn; ++i)
            if (i == 0 || picks[i] != picks[i - 1]) visible.push_back(Points[picks[i]]);
        k = end;
    }
    return visible;
}

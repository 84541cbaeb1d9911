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
    visible.reserve((PointsPerColumn + 1) * size_t(Columns) + 2);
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
        // A column of one point is that point, reached by a line from the one before, as
        // drawn whole.
        if (end == k + 1) {
            visible.push_back(Points[k]);
            k = end;
            continue;
        }
        // A column of several is drawn at one x, that of its highest point, and reached from
        // the column before at the height where that one ended: every rise and fall is then one
        // vertical line. A line that rose at one x and fell at the next, a fraction of a pixel
        // on, would be rasterised into two neighbouring columns, and a narrow peak would show
        // as a double line.
        const double x = Points[high].X;
        const auto add = [&](double Y) {
            if (visible.empty() || visible.back().X != x || visible.back().Y != Y)
                visible.push_back({x, Y});
        };
        if (k > first) add(Points[k - 1].Y);
        for (size_t pick : {k, std::min(low, high), std::max(low, high), end - 1})
            add(Points[pick].Y);
        k = end;
    }
    // The line still begins and ends where the series does.
    visible.front().X = Points[first].X;
    visible.back().X = Points[last - 1].X;
    return visible;
}

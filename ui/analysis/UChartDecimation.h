#pragma once
// What a line chart needs to draw a long series exactly as it would draw all of it: per pixel
// column of the visible x range only the first, lowest, highest and last point, in their order,
// all at the x of the column's highest point and reached at the height where the column before
// ended (so that every rise and fall, a peak's too, is one vertical line), and one point on
// either side of the range so that the line runs on to the edges. A 200,000-bin
// spectrum becomes a few thousand points whatever the zoom, with every peak and dip in place.

#include "ui/analysis/UCurveFitting.h"

#include <span>
#include <vector>

// True when the x values never decrease: only such a series may be thinned by columns.
bool SortedByX(std::span<const TChartPoint> Points);

// The points of a series sorted by x to be drawn over XMin ... XMax in Columns pixel columns.
// A series of at most 4 * Columns points, an unsorted one or an empty range gives all points.
std::vector<TChartPoint> VisiblePoints(std::span<const TChartPoint> Points, double XMin,
                                       double XMax, int Columns);

// Points of the TOF window's series that come with a standard error: the error kept beside
// the point for its bar, and the axes following the bars.

#include "core/UError.h"
#include "core/tests/TestSupport.h"
#include "ui/analysis/UTOFChart.h"

#include <cmath>
#include <gtest/gtest.h>

TEST(TOFChartErrors, PointsKeepTheirErrorsAndTheAxesFollowTheBars) {
    TTOFChart chart;
    const int series = chart.GetNewSeries("Spectrum");
    chart.SetTOFMode(false);
    chart.AddXY(series, 0, 5);
    EXPECT_TRUE(chart.Series(series).Errors().empty());
    chart.AddXYWithError(series, 1, 10, 4);
    chart.AddXYWithError(series, 2, 8, -3);           // an error is a size
    chart.AddXYWithError(series, 3, 7, std::nan("")); // none
    chart.AddXY(series, 4, 6);
    EXPECT_EQ(chart.Series(series).Errors(), (std::vector<double>{0, 4, 3, 0, 0}));
    ASSERT_EQ(chart.Series(series).Count(), 5u);
    const std::optional<TAxisRanges> bounds = chart.Series(series).Bounds();
    ASSERT_TRUE(bounds);
    EXPECT_EQ(bounds->Y, (TValueRange{5, 14})); // 10 + 4 above; 5 below the bars
    const int other = chart.GetNewSeries("Beta");
    chart.AddXYWithError(other, 1, -1, 3);
    EXPECT_EQ(chart.Series(other).Bounds()->Y, (TValueRange{-4, 2}));
    EXPECT_EQ(ErrorOf([&] { chart.AddXYWithError(7, 0, 0, 1); }),
              "There is no series 7 in the TOF window");
    chart.SetTOFMode(true); // the script's series go, with their errors
    EXPECT_EQ(chart.SeriesCount(), 2);
    EXPECT_TRUE(chart.TOFSeries().Errors().empty());
}

// The saved table keeps the errors: a third column for a series with error bars, beside the
// two of a series without.
TEST(TOFChartErrors, TableHasAColumnOfErrorsForASeriesWithErrorBars) {
    TTOFChart chart;
    chart.SetTOFMode(false);
    const int spectrum = chart.GetNewSeries("Spectrum"), plain = chart.GetNewSeries("Plain");
    chart.AddXYWithError(spectrum, 0.5, 120, 11);
    chart.AddXY(spectrum, 1, 80);
    chart.AddXYWithError(spectrum, 1.5, 2.5, 0.25);
    chart.AddXY(plain, 0, 1);
    chart.AddXY(plain, 1, 2);
    chart.AddXY(plain, 2, 3);
    chart.AddXY(plain, 3, 4);
    EXPECT_EQ(chart.SeriesTable(), "(3) Spectrum\t\tsigma\t(4) Plain\r\n"
                                   "0.5000\t120\t11\t0.0000\t1\r\n"
                                   "1.0000\t80\t0\t1.0000\t2\r\n"
                                   "1.5000\t2.5\t0.25\t2.0000\t3\r\n"
                                   "\t\t\t3.0000\t4\r\n");
}

// The TOF window's model under the loads a user meets: a 200,000-bin spectrum plotted, masses
// switched on, a limit typed, and 5,000 script points added while the window draws once per
// event-loop turn. The window's own drawing is left out; what is timed is the model and the
// copying of points a window does to hand them to its chart.
//
// Each figure is the median of several rounds. The reference is a plain copy of the histogram
// into chart points, measured in the same run, because absolute times drift on shared
// machines: the ratios are the figures to compare.

#include "bench/BenchMedian.h"
#include "core/UNumberText.h"
#include "ui/analysis/UTOFChart.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t Bins = 200000;
constexpr int ScriptPoints = 5000;
// Points a script adds between two turns of the event loop (the interpreter yields after every
// line, but a window redraws only when its turn comes).
constexpr int PointsPerTurn = 50;

TTOF Spectrum() {
    TTOF counts(Bins);
    for (size_t i = 0; i < Bins; ++i) counts[i] = double((i * 7919) % 1000);
    return counts;
}

// What a window does once per turn: replace a renewed series, append the new points of a
// grown one.
struct TDrawnSeries {
    uint64_t Generation = 0;
    std::vector<TChartPoint> Points; // stands in for the chart's point list
};

void Draw(const TChartSeries& Series, TDrawnSeries& Drawn) {
    const std::vector<TChartPoint>& points = Series.Points();
    if (Series.Generation() != Drawn.Generation) {
        Drawn.Points.assign(points.begin(), points.end());
        Drawn.Generation = Series.Generation();
    } else if (points.size() > Drawn.Points.size()) {
        Drawn.Points.insert(Drawn.Points.end(), points.begin() + Drawn.Points.size(), points.end());
    }
}

volatile double GSink = 0;

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
    const TTOF counts = Spectrum();

    const double copy = MedianSeconds(rounds, [&] {
        std::vector<TChartPoint> points(Bins);
        for (size_t i = 0; i < Bins; ++i) points[i] = {14 + double(i) * 2.5e-4, counts[i]};
        GSink = GSink + points.back().X;
    });

    TTOFChart chart;
    chart.SetField(TTOFField::IntMin, "20");
    chart.SetField(TTOFField::IntMax, "40");
    TDrawnSeries drawnTOF;
    const double plot = MedianSeconds(rounds, [&] {
        chart.PlotISeries(counts, 14, 2.5e-4);
        Draw(chart.TOFSeries(), drawnTOF);
    });
    bool on = false;
    const double toggle = MedianSeconds(rounds, [&] {
        chart.SetTOFConvert(on = !on);
        Draw(chart.TOFSeries(), drawnTOF);
    });
    int key = 0;
    const double typing = MedianSeconds(
        rounds, [&] { chart.SetField(TTOFField::IntMax, IntToStr(30 + (++key % 10))); });

    // 5,000 ADDXY into a fresh series, drawn every PointsPerTurn points; then the same points
    // drawn whole after every single point, as appending point by point to a shown series
    // would cost.
    auto addPoints = [&](bool Buffered) {
        chart.SetTOFMode(true);
        const int index = chart.GetNewSeries("scan");
        chart.SetTOFMode(false);
        TDrawnSeries drawn;
        for (int i = 0; i < ScriptPoints; ++i) {
            chart.AddXY(index, i * 0.01, double(i % 97));
            if (Buffered ? (i + 1) % PointsPerTurn == 0 : true) {
                if (!Buffered) drawn.Generation = 0; // force a full copy
                Draw(chart.Series(index), drawn);
            }
        }
        Draw(chart.Series(index), drawn);
        GSink = GSink + double(drawn.Points.size());
    };
    const double buffered = MedianSeconds(rounds, [&] { addPoints(true); });
    const double perPoint = MedianSeconds(rounds, [&] { addPoints(false); });

    std::printf("TOF chart model, median of %d rounds\n", rounds);
    std::printf("  reference: copying %zu bins into chart points   %9.3f ms\n", Bins, copy * 1e3);
    std::printf("  PlotISeries of %zu bins, integrated, drawn      %9.3f ms  (%.2f x reference)\n",
                Bins, plot * 1e3, plot / copy);
    std::printf(
        "  mass scale switched, integrated, drawn            %9.3f ms  (%.2f x reference)\n",
        toggle * 1e3, toggle / copy);
    std::printf(
        "  integration limit typed (integral recomputed)     %9.3f ms  (%.2f x reference)\n",
        typing * 1e3, typing / copy);
    std::printf("  %d ADDXY points, drawn every %d points          %9.3f ms  (%.1f ns per point)\n",
                ScriptPoints, PointsPerTurn, buffered * 1e3, buffered / ScriptPoints * 1e9);
    std::printf("  the same, drawn whole after every point           %9.3f ms  (%.0f x buffered)\n",
                perPoint * 1e3, perPoint / buffered);
    return 0;
}

// The TOF window under the loads a user meets, drawn as on screen (offscreen platform): a
// 200,000-bin spectrum plotted and painted, 5,000 script points added while the window shows,
// the event loop turning every 50 points as the interpreter lets it, and a script's first point
// of a new series over a spectrum of a million counts, where both axes go from a wide range to
// one around a single point; the mouse's zoom and pan and the logarithmic axis on the large
// spectrum, against a repaint of it. Each figure is the
// median of several rounds; the reference is painting the window once with a 2,000-bin
// spectrum, measured in the same run, because absolute times drift on shared machines.

#include "bench/BenchMedian.h"
#include "ui/analysis/WTOF.h"

#include <QApplication>
#include <QtCharts/QChartView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

TTOF Spectrum(size_t Bins) {
    TTOF counts(Bins);
    for (size_t i = 0; i < Bins; ++i) counts[i] = double((i * 7919) % 1000);
    return counts;
}

// What the user sees: the window's pending drawing done and the chart painted.
void Paint(TForm8& Window) {
    QCoreApplication::processEvents();
    Window.ChartView()->viewport()->repaint();
}

// The median of Work over the rounds, each after a Setup that is not timed.
template <typename TSetup, typename TWork>
double MedianAfterSetup(int Rounds, TSetup Setup, TWork Work) {
    std::vector<double> times;
    for (int r = 0; r < Rounds; ++r) {
        Setup();
        const auto start = std::chrono::steady_clock::now();
        Work();
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    TTOFChart chart;
    TForm8 window(nullptr, chart, "");
    window.resize(1100, 680);
    window.show();
    Paint(window);

    const TTOF small = Spectrum(2000);
    const TTOF large = Spectrum(200000);
    const double reference = MedianSeconds(rounds, [&] {
        chart.PlotISeries(small, 0, 1e-2);
        Paint(window);
    });
    const double plot = MedianSeconds(rounds, [&] {
        chart.PlotISeries(large, 0, 1e-4);
        Paint(window);
    });
    const double repaint =
        MedianSeconds(rounds, [&] { window.ChartView()->viewport()->repaint(); });
    bool on = false;
    const double toggle = MedianSeconds(rounds, [&] {
        chart.SetTOFConvert(on = !on);
        Paint(window);
    });

    // The mouse on the 200,000-bin spectrum: a wheel notch in and out about the middle, a pan
    // step, the logarithmic axis switched; each painted. Against the spectrum plotted and
    // painted, and against a repaint of the view that changes nothing.
    chart.SetTOFConvert(false);
    Paint(window);
    int notch = 0;
    const double wheel = MedianSeconds(rounds, [&] {
        window.WheelZoom(QPointF(10, 500), (notch++ % 2) ? 1.25 : 0.8, false);
        Paint(window);
    });
    int step = 0;
    const double pan = MedianSeconds(rounds, [&] {
        const double dx = (step++ % 2) ? 0.5 : -0.5;
        window.PanBy(QPointF(10, 500), QPointF(10 + dx, 480));
        Paint(window);
    });
    window.ShowAll();
    Paint(window);
    // "Save picture…" of the whole spectrum as a PNG of 1600 x 1000 (it should take under 0.2 s).
    const std::string picture =
        (std::filesystem::temp_directory_path() / "vesquin-bench-tof.png").string();
    const double save = MedianSeconds(rounds, [&] { window.SavePicture(picture, 1600, 1000); });
    std::filesystem::remove(picture);
    const double zoomedRepaint =
        MedianSeconds(rounds, [&] { window.ChartView()->viewport()->repaint(); });
    bool log = false;
    const double logSwitch = MedianSeconds(rounds, [&] {
        window.SetLogY(log = !log);
        Paint(window);
    });
    window.SetLogY(false);
    Paint(window);

    // 5,000 ADDXY into a fresh series, the window painted every PaintEvery points.
    auto addPoints = [&](int PaintEvery) {
        chart.SetTOFMode(true);
        const int index = chart.GetNewSeries("scan");
        chart.SetTOFMode(false);
        for (int i = 0; i < 5000; ++i) {
            chart.AddXY(index, i * 0.01, double(i % 97));
            if ((i + 1) % PaintEvery == 0) Paint(window);
        }
        Paint(window);
    };
    const double points = MedianSeconds(rounds, [&] { addPoints(50); });
    const double once = MedianSeconds(rounds, [&] { addPoints(5000); });

    // NEWSERIES and ADDXY[S, 1, 1] right after a load: the x axis goes from 0 ... 20 us to
    // 0.95 ... 1.05, the y axis from a million counts to 0 ... 1.05.
    TTOF tall(20000, 20);
    tall[14000] = 1e6;
    const double firstPoint = MedianAfterSetup(
        rounds,
        [&] {
            chart.SetTOFMode(true);
            chart.SetTOFConvert(false);
            chart.PlotISeries(tall, 0, 1e-3);
            Paint(window);
        },
        [&] {
            const int index = chart.GetNewSeries("a");
            chart.SetTOFMode(false);
            chart.AddXY(index, 1, 1);
            Paint(window);
        });

    std::printf("TOF window (offscreen), median of %d rounds\n", rounds);
    std::printf("  reference: 2,000-bin spectrum plotted and painted   %9.1f ms\n",
                reference * 1e3);
    std::printf(
        "  200,000-bin spectrum plotted and painted            %9.1f ms  (%.1f x reference)\n",
        plot * 1e3, plot / reference);
    std::printf(
        "  the same painted again                              %9.1f ms  (%.1f x reference)\n",
        repaint * 1e3, repaint / reference);
    std::printf(
        "  mass scale switched on it, painted                  %9.1f ms  (%.1f x reference)\n",
        toggle * 1e3, toggle / reference);
    std::printf("  wheel notch about the pointer, painted              %9.1f ms  (%.1f x plotted, "
                "%.1f x repaint)\n",
                wheel * 1e3, wheel / plot, wheel / zoomedRepaint);
    std::printf("  pan step (middle-button drag), painted              %9.1f ms  (%.1f x plotted, "
                "%.1f x repaint)\n",
                pan * 1e3, pan / plot, pan / zoomedRepaint);
    std::printf("  logarithmic y axis switched, painted                %9.1f ms  (%.1f x plotted, "
                "%.1f x repaint)\n",
                logSwitch * 1e3, logSwitch / plot, logSwitch / zoomedRepaint);
    std::printf(
        "  picture of it saved, PNG 1600 x 1000                %9.1f ms  (%.1f x plotted)\n",
        save * 1e3, save / plot);
    std::printf(
        "  5,000 ADDXY points, painted every 50 (100 paints)   %9.1f ms  (%.1f x reference)\n",
        points * 1e3, points / reference);
    std::printf(
        "  5,000 ADDXY points, painted once at the end         %9.1f ms  (%.1f x reference)\n",
        once * 1e3, once / reference);
    std::printf(
        "  NEWSERIES, ADDXY[S,1,1] over a 1e6-count spectrum  %9.1f ms  (%.1f x reference)\n",
        firstPoint * 1e3, firstPoint / reference);
    return 0;
}

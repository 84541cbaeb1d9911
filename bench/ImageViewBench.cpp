// The image window's benchmark: recolouring a whole image (scale indices and picture), composing
// the picture after a colour switch, and one processed Shift-drag of a ring's outer radius
// (region mask rebuilt once, sums inside it, picture composed), for a 400 x 400 and a
// 4096 x 4096 image. Absolute times drift on shared machines; each is also given as a multiple
// of copying the same number of pixels into the picture, measured in the same run.

#include "bench/BenchImageSize.h"
#include "bench/BenchMedian.h"
#include "core/UError.h"
#include "core/UNumberText.h"
#include "core/UServices.h"
#include "ui/analysis/UImageView.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <random>
#include <vector>

namespace {

// A velocity-map-like image: a few rings of counts over a flat background.
TImageData RingImage(int N) {
    std::mt19937 random(7);
    std::poisson_distribution<int> background(2);
    TImageData image(static_cast<size_t>(N) * N);
    for (int row = 0; row < N; ++row)
        for (int column = 0; column < N; ++column) {
            const double x = static_cast<double>(column) / (N - 1) - 0.5;
            const double y = static_cast<double>(row) / (N - 1) - 0.5;
            const double r = std::hypot(x, y);
            const double ring = 50 * std::exp(-std::pow((r - 0.2) / 0.01, 2)) +
                                30 * std::exp(-std::pow((r - 0.35) / 0.015, 2));
            image[static_cast<size_t>(row) * N + column] = background(random) + ring;
        }
    return image;
}

void Measure(int N, int Rounds) {
    TBenchImageSize size(N);
    TImageViewModel view(N);
    view.AssignImage(RingImage(N));
    view.SetDisplaySize(N - 1, N - 1);
    view.SelectROIKind(TROIKind::Ring);
    view.SetMouseTarget(TMouseTarget::Radius2);

    std::vector<TRGB32> picture(static_cast<size_t>(N) * N);
    const TImageData& image = view.Image();
    const double copy = MedianMilliseconds(Rounds, [&](int) {
        for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<TRGB32>(image[i]);
    });
    const double recolour = MedianMilliseconds(Rounds, [&](int r) {
        view.MoveSlider1(r % 2 * 10);
        view.PlotImage();
    });
    const double compose =
        MedianMilliseconds(Rounds, [&](int r) { view.SetBlackAndWhite(r % 2 == 0); });
    uint32_t tick = 0;
    const double drag = MedianMilliseconds(Rounds, [&](int r) {
        // Alternately 0.3 and 0.4 from the centre to the right: a new outer radius each move.
        const int x = (N - 1) / 2 + (r % 2 == 0 ? 3 : 4) * (N - 1) / 10;
        if (!view.MouseMove(x, (N - 1) / 2, {.Shift = true}, tick += 100))
            throw EVesquinError("move not processed");
    });
    auto line = [&](const char* What, double Ms) {
        std::cout << "  " << What << FloatToStrFixed(Ms, 15, 2) << " ms  ("
                  << FloatToStrFixed(Ms / copy, 15, 1) << " x copy)\n";
    };
    std::cout << N << " x " << N << " image (copy of its pixels: " << FloatToStrFixed(copy, 15, 2)
              << " ms)\n";
    line("recolour (PlotImage):           ", recolour);
    line("compose after a colour switch:  ", compose);
    line("Shift-drag move, ring rebuilt:  ", drag);
    std::cout << "  region after the last move: " << view.ROIText() << ", area "
              << view.ROIAreaText() << "\n";
}

} // namespace

int main() {
    try {
        Measure(400, 41);
        Measure(4096, 7);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}

// The image window's benchmark with the window itself (offscreen): an image assigned (recoloured,
// numbers shown), the display area drawn from the zoomed picture, and one processed Shift-drag of
// a ring's outer radius through the window's mouse handling including the redraw, for a
// 400 x 400 and a 4096 x 4096 image. Each time also as a multiple of copying the image's pixels
// in the same run, since absolute times drift on shared machines; and the window's picture
// saved as a PNG (it should take under 0.2 s for the 400 x 400 image).

#include "bench/BenchImageSize.h"
#include "bench/BenchMedian.h"
#include "core/UNumberText.h"
#include "core/UServices.h"
#include "ui/analysis/WImage.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTabWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <vector>

namespace {

// A clock the benchmark moves on by the thinning interval before each mouse move.
class TBenchClock : public TClock {
public:
    TBenchClock() { InstallClock(this); }
    ~TBenchClock() override { InstallClock(nullptr); }
    TDateTime Now() const override { return 0; }
    std::chrono::steady_clock::time_point Monotonic() const override { return FNow; }
    void Advance() { FNow += std::chrono::milliseconds(TImageViewModel::MouseMoveInterval); }

private:
    std::chrono::steady_clock::time_point FNow{};
};

std::shared_ptr<const TImageData> RingImage(int N, double Scale) {
    auto image = std::make_shared<TImageData>(static_cast<size_t>(N) * N);
    for (int row = 0; row < N; ++row)
        for (int column = 0; column < N; ++column) {
            const double r = std::hypot(column / (N - 1.0) - 0.5, row / (N - 1.0) - 0.5);
            (*image)[static_cast<size_t>(row) * N + column] =
                Scale * (2 + 50 * std::exp(-std::pow((r - 0.2) / 0.01, 2)));
        }
    return image;
}

void Measure(int N, int Rounds) {
    TBenchImageSize size(N);
    TBenchClock clock;
    TForm7 window(nullptr, 1, "");
    window.findChild<QTabWidget*>(QStringLiteral("PageControl1"))
        ->setCurrentIndex(static_cast<int>(TROIKind::Ring));
    window.Model().SetMouseTarget(TMouseTarget::Radius2);
    QWidget* display = window.findChild<QWidget*>(QStringLiteral("Image1"));
    const std::shared_ptr<const TImageData> images[] = {RingImage(N, 1), RingImage(N, 2)};

    std::vector<uint32_t> copied(static_cast<size_t>(N) * N);
    const double copy = MedianMilliseconds(Rounds, [&](int) {
        const TImageData& image = *images[0];
        for (size_t i = 0; i < copied.size(); ++i) copied[i] = static_cast<uint32_t>(image[i]);
    });
    const double assign =
        MedianMilliseconds(Rounds, [&](int r) { window.AssignImage(images[r % 2]); });
    QImage target(display->size(), QImage::Format_RGB32);
    const double draw = MedianMilliseconds(Rounds, [&](int) { display->render(&target); });
    const double drag = MedianMilliseconds(Rounds, [&](int r) {
        clock.Advance();
        const QPointF at(150 + (r % 2 == 0 ? 90 : 120), 150);
        QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::ShiftModifier);
        QApplication::sendEvent(display, &move);
        display->render(&target);
    });
    // "Save picture…" as a PNG of 800 x 700 with the axes, colour bar and region.
    const std::string picture = (std::filesystem::temp_directory_path() /
                                 ("vesquin-bench-image-" + std::to_string(N) + ".png"))
                                    .string();
    const double save = MedianMilliseconds(std::min(Rounds, 9),
                                           [&](int) { window.SavePicture(picture, 800, 700); });
    std::filesystem::remove(picture);
    auto line = [&](const char* What, double Ms) {
        std::cout << "  " << What << FloatToStrFixed(Ms, 15, 2) << " ms  ("
                  << FloatToStrFixed(Ms / copy, 15, 1) << " x copy)\n";
    };
    std::cout << N << " x " << N
              << " image in the window (copy of its pixels: " << FloatToStrFixed(copy, 15, 2)
              << " ms)\n";
    line("image assigned (recoloured):      ", assign);
    line("display drawn (300 x 300):        ", draw);
    line("Shift-drag move, ring and redraw: ", drag);
    line("picture saved, PNG 800 x 700:     ", save);
    std::cout << "  region after the last move: " << window.Model().ROIText() << "\n";
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    try {
        Measure(400, 41);
        Measure(4096, 7);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}

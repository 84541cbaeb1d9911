// The Abel inversion's benchmark: building a basis (once per image size, orders and blur, then
// cached) and inverting an image with it, for a 400 x 400 and a 1024 x 1024 velocity-map image
// of the simulator, with the centre given and found, for Legendre orders 0 and 2 and for more,
// without blur (the square basis) and with one (the distribution fitted by least squares).
// Absolute times drift on shared machines: each is also given as a multiple of one plain pass
// over the image (every pixel's distance from the centre, times its count), measured in the
// same run, and the load of the machine is printed before and after.

#include "bench/BenchMedian.h"
#include "core/UAbelInversion.h"
#include "core/UNumberText.h"
#include "tools/vqdsim/UVqdSimImages.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

TImageData SimulatedImage(int Side, double Electrons, double BlurPixels) {
    TVqdSimConfig config;
    config.AxisLength = Side;
    config.ElectronBackground = 0;
    config.VMIBlur = BlurPixels / (Side - 1);
    for (double radius : {0.08, 0.17, 0.29, 0.4}) {
        TSimVMIBand band;
        band.Radius = radius;
        band.Width = 0.006;
        band.Beta = {0, radius < 0.2 ? 2.0 : -0.5, 0, 0};
        config.VMIBands.push_back(band);
    }
    TSimRandom random(5);
    TImageData image(static_cast<size_t>(Side) * Side, 0.0);
    for (double i = 0; i < Electrons; ++i) image[ElectronPixel(config, random)] += 1;
    return image;
}

std::string Load() {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3) return "unknown";
    return FloatToStrFixed(load[0], 6, 2) + " " + FloatToStrFixed(load[1], 6, 2) + " " +
           FloatToStrFixed(load[2], 6, 2);
}

struct TVariant {
    const char* Name;
    std::vector<int> Orders;
    double Blur;
    bool FindCentre;
};

void Measure(int Side, double Electrons, int Rounds, int BasisRounds) {
    const TImageData image = SimulatedImage(Side, Electrons, 0);
    const TImageData blurred = SimulatedImage(Side, Electrons, 1.2);
    const TDoublePoint centre{(Side - 1) / 2.0, (Side - 1) / 2.0};
    double sink = 0;
    const double pass = MedianMilliseconds(Rounds, [&] {
        double sum = 0;
        for (int row = 0; row < Side; ++row)
            for (int col = 0; col < Side; ++col)
                sum += std::hypot(col - centre.X, row - centre.Y) *
                       image[static_cast<size_t>(row) * Side + col];
        sink += sum;
    });
    std::cout << Side << " x " << Side << " image, " << FloatToStrGeneral(Electrons)
              << " electrons (one pass over its pixels: " << FloatToStrFixed(pass, 15, 2)
              << " ms)\n";
    const TVariant variants[] = {
        {"orders 0, 2, centre given          ", {0, 2}, 0, false},
        {"orders 0, 2, centre found          ", {0, 2}, 0, true},
        {"orders 0, 2, blur 1.2 px, given    ", {0, 2}, 1.2, false},
        {"orders 0 ... 4, centre given       ", {0, 1, 2, 3, 4}, 0, false},
    };
    for (const TVariant& v : variants) {
        TInversionSettings settings;
        settings.Orders = v.Orders;
        settings.Blur = v.Blur;
        if (!v.FindCentre) settings.Centre = centre;
        TAbelBasisKey key;
        key.ImageKnots = Side / 2 - 2;
        key.Spacing = InversionSpacing(settings);
        key.Knots = static_cast<int>(std::floor(Side / 2.0 / key.Spacing)) - 2;
        key.Blur = v.Blur;
        key.Orders = v.Orders;
        const double basis =
            MedianSeconds(BasisRounds, [&] { sink += TAbelBasis(key).Unknowns(); });
        TAbelBasisCache cache;
        const TImageData& data = v.Blur > 0 ? blurred : image;
        InvertImage(data, Side, settings, cache); // builds the cached basis
        const double invert = MedianMilliseconds(
            Rounds, [&] { sink += InvertImage(data, Side, settings, cache).FittedCounts(); });
        std::cout << "  " << v.Name << " basis " << FloatToStrFixed(basis, 15, 2)
                  << " s, inversion " << FloatToStrFixed(invert, 15, 1) << " ms ("
                  << FloatToStrFixed(invert / pass, 15, 1) << " x the pass)\n";
    }
    if (sink == 42) std::cout << ""; // keeps the work from being optimised away
}

} // namespace

int main() {
    std::cout << "Load average before: " << Load() << "\n";
    Measure(400, 1e6, 15, 3);
    Measure(1024, 3e6, 7, 1);
    std::cout << "Load average after: " << Load() << "\n";
}

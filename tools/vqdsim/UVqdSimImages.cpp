/*
 * Draws random hit positions and returns them as pixel indices. ElectronPixel and IonPixel first
 * settle what kind of hit it is, then hand DrawPixel a function that draws one position in image
 * units. DrawPixel calls it again while the position misses the image. The random numbers come
 * from the caller's TSimRandom, so the number and order of draws decide what later calls return.
 */
#include "tools/vqdsim/UVqdSimImages.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Radius of the detector disc, normalised units.
constexpr double DiscRadius = 0.45;
// Draws that miss the image are repeated; after this many the hit is moved onto the edge.
constexpr int MaxTries = 64;

// Maps -0.5 to pixel 0 and 0.5 to pixel AxisLength - 1.
int ToPixelAxis(double Coordinate, int AxisLength) {
    return static_cast<int>(std::nearbyint((Coordinate + 0.5) * (AxisLength - 1)));
}

bool OnImage(int Column, int Row, int AxisLength) {
    return Column >= 0 && Column < AxisLength && Row >= 0 && Row < AxisLength;
}

uint32_t PixelIndex(int Column, int Row, int AxisLength) {
    Column = std::clamp(Column, 0, AxisLength - 1);
    Row = std::clamp(Row, 0, AxisLength - 1);
    return static_cast<uint32_t>(Row) * static_cast<uint32_t>(AxisLength) +
           static_cast<uint32_t>(Column);
}

// Draw must take fresh random numbers on each call, or a miss would simply repeat. The limit on
// attempts ends the loop even when the configured image lies mostly outside, and PixelIndex then
// clamps the last miss.
template <typename TDraw> uint32_t DrawPixel(int AxisLength, TDraw Draw) {
    int column = 0, row = 0;
    for (int attempt = 0; attempt < MaxTries; ++attempt) {
        double x = 0, y = 0;
        Draw(x, y);
        column = ToPixelAxis(x, AxisLength);
        row = ToPixelAxis(y, AxisLength);
        if (OnImage(column, row, AxisLength)) break;
    }
    return PixelIndex(column, row, AxisLength);
}

void PolarPoint(double Radius, double Angle, double& X, double& Y) {
    X = Radius * std::cos(Angle);
    Y = Radius * std::sin(Angle);
}

} // namespace

namespace {

// The velocity-map electron: a point on its band's Newton sphere (speed and direction in 3-D),
// projected along the line of sight onto the detector, blurred, about the image's centre.
uint32_t VMIElectronPixel(const TVqdSimConfig& Config, TSimRandom& Random, int* Band) {
    // Background and band are chosen once, outside the repeated draw, so misses do not shift the
    // shares between bands.
    const bool diffuse = Random.Chance(Config.ElectronBackground);
    int band = -1;
    if (!diffuse) {
        double total = 0;
        for (const TSimVMIBand& b : Config.VMIBands) total += b.Weight;
        double u = Random.Uniform() * total;
        // Presetting the last band keeps the index valid if rounding leaves u at or above the
        // final weight. With weights 1 and 3, u = 2.5 fails the first test, becomes 1.5 and
        // selects band 1.
        band = static_cast<int>(Config.VMIBands.size()) - 1;
        for (size_t i = 0; i < Config.VMIBands.size(); ++i) {
            if (u < Config.VMIBands[i].Weight) {
                band = static_cast<int>(i);
                break;
            }
            u -= Config.VMIBands[i].Weight;
        }
    }
    if (Band) *Band = band;
    return DrawPixel(Config.AxisLength, [&](double& X, double& Y) {
        // The square root spreads hits evenly over the area: a quarter of them fall within half
        // the radius.
        if (diffuse) {
            PolarPoint(DiscRadius * std::sqrt(Random.Uniform()),
                       2 * std::numbers::pi * Random.Uniform(), X, Y);
        } else {
            const TSimVMIBand& b = Config.VMIBands[band];
            double speed = 0;
            do speed = Random.Normal(b.Radius, b.Width);
            while (!(speed > 0));
            // cos(theta) by rejection under the bound 1 + sum |beta_l| of the distribution.
            const double bound = 1 + std::abs(b.Beta[0]) + std::abs(b.Beta[1]) +
                                 std::abs(b.Beta[2]) + std::abs(b.Beta[3]);
            // With Beta {0, 2, 0, 0} the bound is 3. The distribution is 3 at c = 1 and 0 at c =
            // 0, so directions along y are favoured and those across it are rejected.
            double c = 0;
            do c = 2 * Random.Uniform() - 1;
            while (Random.Uniform() * bound >= VMIAngularDistribution(b, c));
            // The azimuth turns about the y axis. The component along the line of sight is
            // dropped, which is the projection.
            const double azimuth = 2 * std::numbers::pi * Random.Uniform();
            X = speed * std::sqrt(std::max(0.0, 1 - c * c)) * std::cos(azimuth);
            Y = speed * c;
        }
        if (Config.VMIBlur > 0) {
            X += Random.Normal(0, Config.VMIBlur);
            Y += Random.Normal(0, Config.VMIBlur);
        }
        X += Config.VMICentre.X;
        Y += Config.VMICentre.Y;
    });
}

} // namespace

uint32_t ElectronPixel(const TVqdSimConfig& Config, TSimRandom& Random, int* Band) {
    if (!Config.VMIBands.empty()) return VMIElectronPixel(Config, Random, Band);
    if (Band) *Band = -1;
    // An empty ring list makes the hit diffuse, which also keeps Index from being asked to choose
    // among zero rings.
    const bool diffuse = Config.RingRadii.empty() || Random.Chance(Config.ElectronBackground);
    const int ring = diffuse ? -1 : Random.Index(static_cast<int>(Config.RingRadii.size()));
    return DrawPixel(Config.AxisLength, [&](double& X, double& Y) {
        const double radius = diffuse ? DiscRadius * std::sqrt(Random.Uniform())
                                      : Random.Normal(Config.RingRadii[ring], Config.RingWidth);
        PolarPoint(radius, 2 * std::numbers::pi * Random.Uniform(), X, Y);
    });
}

uint32_t IonPixel(const TVqdSimConfig& Config, TSimRandom& Random) {
    return DrawPixel(Config.AxisLength, [&](double& X, double& Y) {
        X = Random.Normal(0, Config.IonSpotSigma);
        Y = Random.Normal(0, Config.IonSpotSigma);
    });
}

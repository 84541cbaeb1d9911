#pragma once
// The expected counts of a detector image of a 3-D velocity distribution, computed the long
// way, independently of the inversion's basis: line-of-sight integrals of the distribution at
// radii a sixteenth of a pixel apart and at the Gauss points of the angle, the image sampled at
// sixteen points in each pixel, blurred by a sampled Gaussian and summed over the pixel.
// The tests hold the inversion against it.

#include "core/UTypes.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

// f(r, u): particles per pixel^3 at speed r (pixels) and cos(theta) = u.
using TVelocityDensity = std::function<double(double R, double U)>;

inline double TestLegendre(int N, double X) {
    double p0 = 1, p1 = X;
    if (N == 0) return 1;
    for (int k = 2; k <= N; ++k) {
        const double p2 = ((2 * k - 1) * X * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
    }
    return p1;
}

// F is zero beyond MaxRadius and has Legendre orders up to MaxOrder.
inline TImageData ForwardProjection(const TVelocityDensity& F, int AxisLength, TDoublePoint Centre,
                                    double Blur, double MaxRadius, int MaxOrder) {
    constexpr double RadiusStep = 1.0 / 16;
    constexpr int Oversampling = 4;
    // Gauss-Legendre nodes for the angle: the projection is a polynomial of degree MaxOrder in
    // cos(phi), so MaxOrder + 1 nodes give its Legendre profiles exactly.
    const int nodes = MaxOrder + 1;
    std::vector<double> u(nodes), w(nodes);
    for (int i = 0; i < nodes; ++i) {
        double x = std::cos(M_PI * (i + 0.75) / (nodes + 0.5)), dp = 1;
        for (int it = 0; it < 100; ++it) {
            const double p = TestLegendre(nodes, x), q = TestLegendre(nodes - 1, x);
            dp = nodes * (x * p - q) / (x * x - 1);
            const double step = p / dp;
            x -= step;
            if (std::abs(step) < 1e-15) break;
        }
        u[i] = x;
        w[i] = 2 / ((1 - x * x) * dp * dp);
    }
    // Gauss points for the pieces of a line of sight.
    const double g[4] = {-0.8611363115940526, -0.3399810435848563, 0.3399810435848563,
                         0.8611363115940526};
    const double gw[4] = {0.3478548451374538, 0.6521451548625461, 0.6521451548625461,
                          0.3478548451374538};
    const int radii = static_cast<int>(MaxRadius / RadiusStep) + 2;
    std::vector<std::vector<double>> profile(MaxOrder + 1, std::vector<double>(radii, 0.0));
    for (int k = 0; k < radii; ++k) {
        const double R = k * RadiusStep;
        if (R >= MaxRadius) break;
        for (int j = 0; j < nodes; ++j) {
            // 2 int_0^Y f(sqrt(R^2 + y^2), R u / r) dy in pieces over which r grows by at most
            // half a pixel.
            double sum = 0;
            for (double ra = R; ra < MaxRadius; ra += 0.5) {
                const double rb = std::min(ra + 0.5, MaxRadius);
                const double ya = std::sqrt(std::max(0.0, ra * ra - R * R));
                const double yb = std::sqrt(rb * rb - R * R);
                const double mid = (ya + yb) / 2, half = (yb - ya) / 2;
                for (int q = 0; q < 4; ++q) {
                    const double y = mid + half * g[q];
                    const double r = std::sqrt(R * R + y * y);
                    sum += 2 * half * gw[q] * F(r, r > 0 ? R * u[j] / r : 0);
                }
            }
            for (int n = 0; n <= MaxOrder; ++n)
                profile[n][k] += (2 * n + 1) / 2.0 * w[j] * sum * TestLegendre(n, u[j]);
        }
    }
    const auto projected = [&](double X, double Z) {
        const double R = std::sqrt(X * X + Z * Z);
        const double at = R / RadiusStep;
        const int k = static_cast<int>(at);
        if (k + 1 >= radii) return 0.0;
        const double f = at - k, c = R > 0 ? Z / R : 0;
        double sum = 0;
        for (int n = 0; n <= MaxOrder; ++n)
            sum += ((1 - f) * profile[n][k] + f * profile[n][k + 1]) * TestLegendre(n, c);
        return sum;
    };
    // The fine image with a margin for the blur, blurred row and column, summed per pixel.
    const int margin = static_cast<int>(std::ceil(5 * Blur)) + 1;
    const int side = (AxisLength + 2 * margin) * Oversampling;
    const double s = 1.0 / Oversampling;
    std::vector<double> fine(static_cast<size_t>(side) * side);
    for (int b = 0; b < side; ++b)
        for (int a = 0; a < side; ++a) {
            const double x = (a + 0.5) * s - 0.5 - margin - Centre.X;
            const double z = (b + 0.5) * s - 0.5 - margin - Centre.Y;
            fine[static_cast<size_t>(b) * side + a] = projected(x, z) * s * s;
        }
    if (Blur > 0) {
        const int reach = static_cast<int>(std::ceil(5 * Blur * Oversampling));
        std::vector<double> kernel(2 * reach + 1);
        double total = 0;
        for (int i = -reach; i <= reach; ++i)
            total += kernel[i + reach] = std::exp(-0.5 * std::pow(i * s / Blur, 2));
        for (double& k : kernel) k /= total;
        std::vector<double> line(side);
        for (int pass = 0; pass < 2; ++pass)
            for (int b = 0; b < side; ++b) {
                for (int a = 0; a < side; ++a) {
                    double sum = 0;
                    for (int i = -reach; i <= reach; ++i) {
                        const int c = std::clamp(a + i, 0, side - 1);
                        sum += kernel[i + reach] * (pass == 0
                                                        ? fine[static_cast<size_t>(b) * side + c]
                                                        : fine[static_cast<size_t>(c) * side + b]);
                    }
                    line[a] = sum;
                }
                for (int a = 0; a < side; ++a)
                    (pass == 0 ? fine[static_cast<size_t>(b) * side + a]
                               : fine[static_cast<size_t>(a) * side + b]) = line[a];
            }
    }
    TImageData image(static_cast<size_t>(AxisLength) * AxisLength, 0.0);
    for (int row = 0; row < AxisLength; ++row)
        for (int col = 0; col < AxisLength; ++col) {
            double sum = 0;
            for (int b = 0; b < Oversampling; ++b)
                for (int a = 0; a < Oversampling; ++a)
                    sum += fine[static_cast<size_t>((row + margin) * Oversampling + b) * side +
                                (col + margin) * Oversampling + a];
            image[static_cast<size_t>(row) * AxisLength + col] = sum;
        }
    return image;
}

// Gaussian shells: Counts particles with speeds normally distributed about Radius (pixels)
// with standard deviation Width, directions as 1 + sum of Beta[l - 1] P_l.
struct TTestShell {
    double Radius, Width, Counts;
    std::vector<double> Beta; // beta_1, beta_2, ...
};

inline TVelocityDensity ShellDensity(std::vector<TTestShell> Shells) {
    return [Shells](double R, double U) {
        if (R <= 0) return 0.0;
        double sum = 0;
        for (const TTestShell& shell : Shells) {
            const double z = (R - shell.Radius) / shell.Width;
            if (std::abs(z) > 12) continue;
            double angular = 1;
            for (size_t l = 0; l < shell.Beta.size(); ++l)
                angular += shell.Beta[l] * TestLegendre(static_cast<int>(l) + 1, U);
            sum += shell.Counts * std::exp(-z * z / 2) / (shell.Width * std::sqrt(2 * M_PI)) /
                   (4 * M_PI * R * R) * angular;
        }
        return sum;
    };
}

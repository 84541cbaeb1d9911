#pragma once
// Histograms of a Gaussian peak over a flat background for the fit's tests: the expected
// counts of each bin, and Poisson counts drawn from them with a fixed seed.

#include "core/UTypes.h"
#include "ui/analysis/UCurveFitting.h"

#include <cmath>
#include <random>
#include <vector>

// A Poisson count of the given mean, by inversion: the generator's own numbers only, so that
// the counts are the same with every standard library. Large means are drawn in parts of at
// most 500 (a sum of Poisson counts is one), where e^-mean is still a double.
inline int PoissonCount(double Mean, std::mt19937_64& Random) {
    int parts = 0;
    for (; Mean > 500; Mean -= 500) parts += PoissonCount(500, Random);
    const double u = std::uniform_real_distribution<double>(0, 1)(Random);
    double p = std::exp(-Mean), cumulative = p;
    int k = 0;
    while (u > cumulative && p > 0) {
        ++k;
        p *= Mean / k;
        cumulative += p;
    }
    return parts + k;
}

// The part of a Gaussian of unit area below X.
inline double GaussianBelow(double X, double Centre, double Sigma) {
    return 0.5 * std::erfc(-(X - Centre) / (Sigma * M_SQRT2));
}

// Bins of width Width from FirstEdge, each point at its bin's centre: the Gaussian's integral
// over the bin plus Background, and Poisson counts of that when Random is given.
inline std::vector<TChartPoint> HistogramOfPeak(const std::array<double, 3>& Truth,
                                                double Background, double FirstEdge, double Width,
                                                int Bins, std::mt19937_64* Random = nullptr) {
    std::vector<TChartPoint> points;
    for (int i = 0; i < Bins; ++i) {
        const double lower = FirstEdge + i * Width;
        const double expected =
            Background + Truth[0] * (GaussianBelow(lower + Width, Truth[2], Truth[1]) -
                                     GaussianBelow(lower, Truth[2], Truth[1]));
        points.push_back(
            {lower + Width / 2, Random ? double(PoissonCount(expected, *Random)) : expected});
    }
    return points;
}

// A TOF spectrum in 1 ns bins from 0 to 20 us: water, nitrogen and argon (20,000, 40,000 and
// 30,000 counts, 6 ns wide) on t = 0.4 us + 2.15 us sqrt(m/q), argon at 14 us, over 2 counts a
// bin; Poisson counts with a fixed seed.
constexpr double IonFlightStart = 0.4, IonFlightPerRootMass = 2.15;

inline TTOF IonSpectrum() {
    std::mt19937_64 random(2718);
    TTOF counts(20000, 0.0);
    const struct {
        double Mass, Area;
    } ions[] = {{18, 20000}, {28, 40000}, {40, 30000}};
    for (int i = 0; i < 20000; ++i) {
        const double lower = i * 1e-3;
        double expected = 2;
        for (const auto& ion : ions) {
            const double t = IonFlightStart + IonFlightPerRootMass * std::sqrt(ion.Mass);
            expected +=
                ion.Area * (GaussianBelow(lower + 1e-3, t, 0.006) - GaussianBelow(lower, t, 0.006));
        }
        counts[i] = PoissonCount(expected, random);
    }
    return counts;
}

#pragma once
// Random numbers for the simulator. The engine is the fixed std::mt19937_64; the distributions
// are our own, because the standard library's distributions may draw differently from one
// library version to the next and a seed must always give the same file.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

class TSimRandom {
public:
    explicit TSimRandom(uint64_t Seed) : FEngine(Seed) {}

    // Uniform in [0, 1), 53 random bits.
    double Uniform() { return static_cast<double>(FEngine() >> 11) * 0x1.0p-53; }

    // Exponentially distributed with the given mean.
    double Exponential(double Mean) { return -Mean * std::log1p(-Uniform()); }

    // Normally distributed (Box-Muller; the second value of each pair is kept for the next call).
    double Normal(double Mean, double Sigma) {
        if (FHaveSpare) {
            FHaveSpare = false;
            return Mean + Sigma * FSpare;
        }
        const double radius = std::sqrt(-2.0 * std::log1p(-Uniform()));
        const double angle = 2.0 * std::numbers::pi * Uniform();
        FSpare = radius * std::sin(angle);
        FHaveSpare = true;
        return Mean + Sigma * radius * std::cos(angle);
    }

    bool Chance(double Probability) { return Uniform() < Probability; }

    // Index into [0, Count), each equally likely.
    int Index(int Count) {
        const int index = static_cast<int>(Uniform() * Count);
        return index < Count ? index : Count - 1;
    }

private:
    std::mt19937_64 FEngine;
    double FSpare = 0;
    bool FHaveSpare = false;
};

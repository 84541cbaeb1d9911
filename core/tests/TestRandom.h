#pragma once
// Seeded draws for the randomised tests: the same seed gives the same case on every machine.

#include <cstdint>
#include <random>
#include <vector>

class TRandom {
public:
    explicit TRandom(uint32_t Seed) : FEngine(Seed) {}
    int64_t Between(int64_t Low, int64_t High) { // inclusive
        return std::uniform_int_distribution<int64_t>(Low, High)(FEngine);
    }
    bool Chance(double P) { return std::bernoulli_distribution(P)(FEngine); }
    template <class T> const T& Pick(const std::vector<T>& Items) {
        return Items[Between(0, int64_t(Items.size()) - 1)];
    }

private:
    std::mt19937 FEngine;
};

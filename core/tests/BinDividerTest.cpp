// The TOF bin by multiplication must be the quotient of the division for every difference a
// histogram can take: every divisor and difference of small ranges, and the edges (multiples
// of the divisor and their neighbours, the last difference below the limit) of large ones.

#include "core/UCoincidenceSorter.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

constexpr uint64_t MaxBins = INT32_MAX; // the most bins a load accepts

// The differences where a wrong quotient would show first.
std::vector<uint64_t> EdgesBelow(uint64_t Divisor, uint64_t Limit, std::mt19937_64& Random) {
    std::vector<uint64_t> x{0, 1, Divisor - 1, Divisor, Divisor + 1, Limit - 1, Limit - 2};
    const uint64_t bins = Limit / Divisor;
    for (uint64_t q : {bins - 1, bins / 2, bins / 3 + 1, uint64_t(1) << 20, uint64_t(1) << 30})
        if (q < bins)
            for (uint64_t r : {uint64_t(0), uint64_t(1), Divisor - 1}) x.push_back(q * Divisor + r);
    for (int i = 0; i < 200; ++i) x.push_back(Random() % Limit);
    std::erase_if(x, [&](uint64_t v) { return v >= Limit; });
    return x;
}

TEST(BinDivider, EqualsTheDivisionForEveryDifferenceOfSmallRanges) {
    for (uint64_t divisor = 1; divisor <= 130; ++divisor) {
        const uint64_t limit = 5000 * divisor;
        const TBinDivider bin(divisor, limit);
        EXPECT_EQ(bin.Multiplies(), divisor > 1);
        for (uint64_t x = 0; x < limit; ++x)
            if (bin(x) != x / divisor) {
                ADD_FAILURE() << x << " / " << divisor << " gives " << bin(x);
                return;
            }
    }
}

TEST(BinDivider, EqualsTheDivisionAtTheEdgesOfLargeRanges) {
    std::mt19937_64 random(18);
    std::vector<uint64_t> divisors;
    for (int k = 1; k < 63; ++k)
        for (int64_t delta : {-1, 0, 1}) divisors.push_back((uint64_t(1) << k) + delta);
    for (uint64_t d : {3, 7, 10, 40, 400, 1000, 4000, 40000, 99991, 1000003, 2147483647})
        divisors.push_back(d);
    for (int i = 0; i < 300; ++i) divisors.push_back(2 + random() % (uint64_t(1) << (2 + i % 60)));
    int multiplied = 0;
    for (const uint64_t divisor : divisors) {
        if (divisor < 2) continue;
        // The largest histogram, and a few smaller ones, as far as they fit 64 bits.
        for (uint64_t bins : {MaxBins, uint64_t(20000), uint64_t(1)}) {
            if (bins > UINT64_MAX / divisor) continue;
            const uint64_t limit = bins * divisor;
            const TBinDivider bin(divisor, limit);
            multiplied += bin.Multiplies();
            for (const uint64_t x : EdgesBelow(divisor, limit, random))
                ASSERT_EQ(bin(x), x / divisor) << x << " / " << divisor << ", limit " << limit;
        }
    }
    EXPECT_GT(multiplied, 200);
}

// Bins of up to 1.6 ns on the largest histogram, and the benchmark's range, multiply.
TEST(BinDivider, CommonBinWidthsMultiply) {
    for (uint64_t divisor = 2; divisor <= 65536; ++divisor)
        ASSERT_TRUE(TBinDivider(divisor, MaxBins * divisor).Multiplies()) << divisor;
    EXPECT_TRUE(TBinDivider(40, 800000).Multiplies());
}

} // namespace

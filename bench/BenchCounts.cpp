/*
 * Turns the three histograms of a result back into single counts, shuffles them and times adding
 * them one by one into zeroed arrays. The shuffled lists are built once and replayed for both
 * counter types, so the two timings see the same cells in the same order.
 */
#include "bench/BenchCounts.h"

#include "core/UError.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <random>
#include <vector>

namespace {

using TCells = std::array<std::vector<uint32_t>, 3>;
using TSources = std::array<const std::vector<double>*, 3>;

// Each cell index repeated as often as the cell was counted, in random order.
std::vector<uint32_t> ShuffledCells(const std::vector<double>& Histogram, std::mt19937_64& Random) {
    std::vector<uint32_t> cells;
    // Counts {2, 0, 1} give the cells 0, 0, 2 before the shuffle; an empty cell adds nothing.
    for (size_t i = 0; i < Histogram.size(); ++i)
        cells.insert(cells.end(), static_cast<size_t>(Histogram[i]), static_cast<uint32_t>(i));
    std::shuffle(cells.begin(), cells.end(), Random);
    return cells;
}

template <typename TCounter>
double TimeAdditions(const TSources& Sources, const TCells& Cells, int Rounds) {
    size_t longest = 0;
    for (const auto& cells : Cells) longest = std::max(longest, cells.size());
    std::vector<double> seconds;
    for (int round = 0; round < Rounds; ++round) {
        std::array<std::vector<TCounter>, 3> targets;
        // Allocating and zeroing happen before the clock starts, so only the additions are timed.
        for (size_t k = 0; k < 3; ++k) targets[k].assign(Sources[k]->size(), 0);
        const auto start = std::chrono::steady_clock::now();
        // Interleaved like a sorter that finishes one coincidence after another.
        for (size_t i = 0; i < longest; ++i)
            for (size_t k = 0; k < 3; ++k)
                if (i < Cells[k].size()) targets[k][Cells[k][i]] += 1;
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // Checked after the time is taken. A mismatch throws, so no figure comes from a wrong
        // replay.
        for (size_t k = 0; k < 3; ++k)
            if (!std::equal(targets[k].begin(), targets[k].end(), Sources[k]->begin()))
                throw EVesquinError("The replayed counts differ from the loaded ones");
    }
    std::sort(seconds.begin(), seconds.end());
    // With an even number of rounds this is the upper of the two middle times; Rounds must be at
    // least 1.
    return seconds[seconds.size() / 2];
}

} // namespace

TCountsFigures TimeCountsAlone(const TResults& Results, int Rounds) {
    // The fixed seed repeats the same shuffle from run to run.
    std::mt19937_64 random(20161014);
    const TSources sources = {&Results.TOF, &Results.Images[0], &Results.Images[1]};
    TCells cells;
    TCountsFigures figures;
    for (size_t k = 0; k < 3; ++k) {
        cells[k] = ShuffledCells(*sources[k], random);
        figures.Additions += static_cast<int64_t>(cells[k].size());
    }
    figures.DoubleSeconds = TimeAdditions<double>(sources, cells, Rounds);
    figures.Int32Seconds = TimeAdditions<uint32_t>(sources, cells, Rounds);
    return figures;
}

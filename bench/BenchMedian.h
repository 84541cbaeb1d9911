#pragma once
// The median time of several rounds of a piece of work: one slow round (another program took
// the processor) does not move it.

#include <algorithm>
#include <chrono>
#include <vector>

template <typename TWork> double MedianSeconds(int Rounds, TWork Work) {
    std::vector<double> times;
    for (int r = 0; r < Rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        Work();
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

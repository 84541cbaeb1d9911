#pragma once
// The median time of several rounds of a piece of work: one slow round (another program took
// the processor) does not move it. Work may take the round's index (0, 1, ...), for work that
// alternates between states.

#include <algorithm>
#include <chrono>
#include <type_traits>
#include <utility>
#include <vector>

template <typename TWork> double MedianSeconds(int Rounds, TWork Work) {
    std::vector<double> times;
    for (int r = 0; r < Rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        if constexpr (std::is_invocable_v<TWork&, int>)
            Work(r);
        else
            Work();
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

template <typename TWork> double MedianMilliseconds(int Rounds, TWork Work) {
    return 1000 * MedianSeconds(Rounds, std::move(Work));
}

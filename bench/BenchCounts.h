#pragma once
// The part of sorting no sorter can avoid: adding one count per histogram cell that a load of the
// workload fills, in the random order in which coincidences arrive.

#include "core/UTypes.h"

#include <cstdint>

struct TCountsFigures {
    int64_t Additions = 0;
    double DoubleSeconds = 0; // into arrays of doubles, as the results hold them
    double Int32Seconds = 0;  // into 32-bit counters, half the cache footprint
};

// Replays the counts of Results (one definition's TOF and images) as single additions in
// shuffled order into fresh arrays of the same sizes, and checks that they come out equal.
// Medians of Rounds.
TCountsFigures TimeCountsAlone(const TResults& Results, int Rounds);

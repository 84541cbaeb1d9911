#pragma once
// Sorting the events of one file on several threads, with exactly the histograms, images and
// restart count of one pass over the file.
//
// The event records are split into ranges by position; each range is sorted by its own sorter
// into its own result arrays, starting a warm-up before its first record, and the arrays are
// summed. The program's thread reads every byte (so any stream will do), hands the records to
// the sorting threads a chunk at a time, reports the progress and processes pending window
// messages once per block of bytes read, as one pass does.
//
// When splitting is exact (the rule is stated in USortingSplit.cpp, beside the checks that
// enforce it): only for definitions the rule covers, and only where the records show at run
// time that each warm-up reproduced the single pass's state at its boundary. A range whose
// guessed start state (clock and first event) turns out wrong is sorted again on the program's
// thread with the right one; anything the rule cannot vouch for is sorted in one pass.

#include "core/UCoincidenceSorter.h"
#include "core/UStream.h"
#include "core/UTypes.h"

#include <cstdint>
#include <vector>

class TCoincidences;

struct TSortingThreads {
    unsigned Threads = 0; // 0: as many as the machine runs at once; 1: one pass
    // Records per range; 0: the records shared evenly among the threads. Tests ask for small
    // ranges to get many boundaries.
    int64_t RangeRecords = 0;
};

// Whether the definitions are of the kind whose ranges can be exact (the static half of the
// rule; the rest is checked on the records).
bool SplitCanBeExact(const TCoincidences& Engine, const TSortingParameters& Parameters);

// What sorting the event section gave besides the histograms.
struct TSortedEvents {
    bool EndMarker = false; // the events ended with the end marker; else at the stream's end
    int32_t Restarts = 0;
    int Ranges = 1;    // ranges whose sorting was used: 1 for one pass
    int Resorted = 0;  // of them, sorted again with the right start state
};

// Sorts the event records of Source, which stands at the first of them, into Results (one
// element per definition, sized and zero) as one pass of MakeEventSorter's sorter would, on
// up to Threads threads. At the end marker the stream stands just after it, else at its end.
// Failures are those of one pass.
TSortedEvents SortEvents(TStream& Source, const TCoincidences& Engine,
                         const TSortingParameters& Parameters, std::vector<TResults>& Results,
                         const TSortingThreads& Threads);

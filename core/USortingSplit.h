#pragma once
// Sorting the events of one file on several threads, with exactly the histograms, images and
// restart count of one pass over the file.
//
// The event records are split into ranges by position; each range is sorted by its own sorter
// into its own count arrays, starting a warm-up before its first record, and the arrays are
// summed. That is exact for definitions whose windows all lie after the opening and end at the
// horizon (the rule is stated in USortingSplit.cpp, beside the checks that enforce it), and
// only where the records show at run time that each warm-up reproduced the single pass's state
// at its boundary. Anything the rule cannot vouch for is sorted in one pass.
//
// The sorting threads read their records themselves, at their positions in the stream; the
// program's thread reports the progress and processes pending window messages once per block of
// bytes sorted, as one pass does once per block read. A range whose guessed start state (clock
// and first event) turns out wrong is sorted again on the program's thread with the right one.

#include "core/UEventSorter.h"
#include "core/UStream.h"
#include "core/UTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

struct TSortingThreads {
    unsigned Threads = 0; // 0: as many as the process may use (UsableProcessors); 1: one pass
    // Records per range; 0: the records shared evenly among the threads. Tests ask for small
    // ranges to get many boundaries.
    int64_t RangeRecords = 0;
    // Bytes the count arrays of further ranges may take together; 0: half of what the load's
    // results take, at least 128 MiB, never more than the machine has available. Each range
    // after the first needs its own copy of the arrays it counts into, so this bounds the
    // number of ranges, and with it the threads.
    uint64_t CopyBudget = 0;
};

// Whether every definition is a pair of the kind whose ranges can be exact (the static half of
// the rule; the rest is checked on the records).
bool SplitCanBeExact(const TDefinitionTables& Tables, const TSortingParameters& Parameters);

// What sorting the event section gave besides the histograms.
struct TSortedEvents {
    bool EndMarker = false; // the events ended with the end marker; else at the stream's end
    int32_t Restarts = 0;
    int Ranges = 1;       // ranges whose sorting was used: 1 for one pass
    int Resorted = 0;     // of them, sorted again with the right start state
    unsigned Threads = 1; // threads that sorted
    bool General = false; // ranges sorted by the general sorter, without compacting
    // Of the entries the general sorter's ranges counted at their death and left at the end,
    // those that one pass compacted (kept) and those it did not (taken back).
    int LeftDeadKept = 0;
    int LeftDeadTakenBack = 0;
};

// The sorter one pass uses for these definitions: the pair sorter when it takes them (see
// UPairSorter.h), else the general one.
std::unique_ptr<TEventSorter> MakeEventSorter(const TDefinitionTables& Tables,
                                              const TSortingParameters& Parameters,
                                              const THistogramTargets& Targets);

// Sorts the event records of Source, which stands at the first of them, into Results (one
// element per definition, sized and zero) as one pass of MakeEventSorter's sorter would, on
// up to Threads threads. At the end marker the stream stands just after it, else at its end.
// Failures are those of one pass.
TSortedEvents SortEvents(TStream& Source, const TDefinitionTables& Tables,
                         const TSortingParameters& Parameters, std::vector<TResults>& Results,
                         const TSortingThreads& Threads);

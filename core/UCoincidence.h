#pragma once
// The coincidence engine: compiled coincidence definitions and the loading of an event data
// file into one TResults per definition.
//
// A definition is an ordered list of 1 to 32 criteria (criteria are addressed by the bits of a
// 32-bit mask). Criterion 0 opens a candidate coincidence (a running event) on every event of
// its code; later criteria are fulfilled by events of their code inside their time window and,
// for image codes with a region, inside the region. A second fulfilment of a criterion forks the
// candidate, so every combination of events inside the windows is counted. Completed candidates
// are histogrammed into the definition's TOF histogram and images.

#include "core/UEventSorter.h"
#include "core/USortingSplit.h"
#include "core/UStream.h"
#include "core/UTypes.h"

#include <array>
#include <cstdint>
#include <vector>

class TCoincidences {
public:
    TCoincidences() = default;
    TCoincidences(const TCoincidences&) = delete;
    TCoincidences& operator=(const TCoincidences&) = delete;

    // Appends one definition. The engine keeps its own copies of the regions: rebuilt from
    // sROI when it is set (which may give no region), else copied from ROI. Fails with an
    // EVesquinError for 0 or more than 32 criteria, a second TOF start or a second criterion
    // feeding the same image; a definition that fails is not added.
    void AddCoincidence(const TCoincidenceCriteria& Criteria);
    int Count() const { return FTables.Count(); }

    // The compiled tables, one element per definition in the order of addition. The criteria
    // hold the engine's own regions and an empty sROI.
    const TDefinitionTables& Tables() const { return FTables; }
    const std::vector<TCoincidenceCriteria>& Criteria() const { return FTables.Criteria; }
    const std::vector<uint32_t>& CriteriaShortHand() const { return FTables.CriteriaShortHand; }
    const std::vector<bool>& TOFExists() const { return FTables.TOFExists; }
    const std::vector<std::array<bool, 2>>& ImageExists() const { return FTables.ImageExists; }

    // Reads the event data file on Source (positioned at its start) and replaces the content of
    // ResultsList with the file-level fields and one TResults per definition, exactly as one
    // pass over the events would; where that is provably the same, the events are sorted on
    // several threads (USortingSplit.h), this thread processing pending messages once per block.
    // The TOF range and bin width (us) are the same for every definition. RequestTerminate is
    // not consulted: a load always runs to the end of the events. Returns 0; every failure is
    // an EVesquinError (see UEventFile.h for damaged files). Leaves Source at its end.
    // When some definition has a TOF histogram, a bin width below one tick, a range that gives
    // a negative number of bins or more than 2^31 - 1 bins fails before any event is read, and
    // so do histograms and images that need more memory than AvailableMemory() has (the message
    // names the size; further threads take copies only within what is left, see
    // TSortingThreads); a TOF value whose tick count does not fit 64 bits always fails.
    // Restarts stops counting at 2^31 - 1.
    int Load(TStream& Source, double TOFMin_us, double TOFMax_us, double TOFBundle_us,
             TResultsList& ResultsList, const bool* RequestTerminate);

    // The threads a load may sort on (USortingSplit.h); unless set, as many as this process may
    // use (UsableProcessors). The results do not depend on it.
    void SetSortingThreads(const TSortingThreads& Threads) { FThreads = Threads; }

private:
    TDefinitionTables FTables;
    TSortingThreads FThreads;
};

// What Load does between the version word and the header records: the checks of the TOF range
// and of the memory the results need (failing as Load does), ResultsList's histograms and images
// sized and zero (one TResults per definition, List empty before), and the fixed quantities of
// the sorting. TimeShift is the file's (ReadEventFileStart). A load that reads its file as it is
// being written (UEventFileFollower.h) prepares the same way.
TSortingParameters PrepareLoad(const TDefinitionTables& Tables, double TOFMin_us, double TOFMax_us,
                               double TOFBundle_us, int TimeShift, TResultsList& ResultsList);

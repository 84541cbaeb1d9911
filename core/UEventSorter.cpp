/*
 * Works out what a sorter needs before its first event and follows the dead-marking count of a
 * range whose start count is unknown. TOFBinLimit gives the bound below which a TBinDivider has to
 * be exact, so the two belong together. The clock is fed event by event through Advance, which
 * resets and merges classes of start counts; CountAfter then resolves one start count through
 * Find.
 */
#include "core/UEventSorter.h"

#include "core/UROI.h"

#include <algorithm>

const char* const OpenFullMessage = "Too many parallel events, cannot load.";
const char* const ForkFullMessage = "Too many parallel events to fork, cannot load.";

// Criterion 0 adds no window here, so a definition with fewer than two criteria leaves the horizon
// at TOFMaxT.
int64_t HorizonOf(const TDefinitionTables& Tables, int64_t TOFMaxT) {
    int64_t horizon = TOFMaxT;
    for (const TCoincidenceCriteria& criteria : Tables.Criteria)
        for (size_t i = 1; i < criteria.size(); ++i)
            horizon = std::max(horizon, criteria[i].TOFMax);
    return horizon;
}

// The targets point into the arrays of Results, which must not be resized or destroyed while
// counts are added.
THistogramTargets TargetsOf(std::vector<TResults>& Results) {
    THistogramTargets targets(Results.size());
    for (size_t d = 0; d < Results.size(); ++d) {
        TResults& results = Results[d];
        THistogramTarget& target = targets[d];
        if (!results.TOF.empty()) {
            target.TOF = results.TOF.data();
            target.TOFBins = results.TOF.size();
        }
        for (int k = 0; k < 2; ++k)
            if (!results.Images[k].empty()) {
                target.Images[k] = results.Images[k].data();
                // One size serves both images, so they must be equally long when both exist.
                target.Pixels = results.Images[k].size();
            }
    }
    return targets;
}

// With the defaults, 10000 doubles ten times to 10240000, the first capacity above 10000000. A
// start of 0 is raised to 1, as doubling 0 would never end.
size_t RingFailureCapacity(const TSortingParameters& Parameters) {
    size_t capacity = std::max<size_t>(1, Parameters.InitialCapacity);
    while (capacity <= Parameters.CapacityLimit) capacity *= 2;
    return capacity;
}

// Four bins of 3 ticks over 0 to 9 give min(12, 10) = 10. The 128-bit products cannot overflow,
// and an inverted range gives 0.
uint64_t TOFBinLimit(size_t Bins, const TSortingParameters& Parameters) {
    const __int128 binned = static_cast<__int128>(Bins) * Parameters.BundleT;
    const __int128 range = static_cast<__int128>(Parameters.TOFMaxT) - Parameters.TOFMinT + 1;
    const __int128 limit = std::max<__int128>(0, std::min(binned, range));
    return limit > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(limit);
}

TBinDivider::TBinDivider(uint64_t Divisor, uint64_t Limit) : FDivisor(Divisor) {
    if (Divisor < 2 || Limit == 0) return;
    const unsigned __int128 two64 = static_cast<unsigned __int128>(1) << 64;
    const uint64_t multiplier = UINT64_MAX / Divisor + 1; // ceil(2^64 / Divisor)
    const unsigned __int128 excess = static_cast<unsigned __int128>(multiplier) * Divisor - two64;
    // For a divisor of 10 the excess is 4, so multiplying is exact while Limit - 1 stays below
    // 2^62.
    if (static_cast<unsigned __int128>(Limit - 1) * excess < two64) FMultiplier = multiplier;
}

TRegionBits::TRegionBits(const TImageROI* Region) {
    if (!Region) return;
    FEverywhere = false;
    FSize = static_cast<uint32_t>(Region->Size());
    // An empty region contains no pixel; FBits keeps its single zero for Contains to read.
    if (FSize == 0) return;
    FBits.resize(FSize);
    for (uint32_t p = 0; p < FSize; ++p) FBits[p] = Region->GetBits(static_cast<int>(p));
}

TCompactionClock::TCompactionClock() : FClassOf(DeadMarkingsBeforeCompaction + 1, -1) {}

void TCompactionClock::Advance(int64_t Markings) {
    FMarkings += Markings;
    // Everything over the limit now is reset into one class.
    int reset = -1;
    while (FFront < FOrder.size() &&
           FMarkings - FBase[FOrder[FFront]] > DeadMarkingsBeforeCompaction) {
        const int c = FOrder[FFront++];
        if (reset < 0) {
            reset = c;
            FBase[c] = FMarkings;
        } else {
            FMergedInto[c] = reset;
        }
    }
    // Higher start counts cross the limit first: 5 markings at the outset reset 996 to 1000 and
    // leave 995 at exactly 1000.
    while (FNeverReset >= 0 && FNeverReset + FMarkings > DeadMarkingsBeforeCompaction) {
        if (reset < 0) {
            reset = static_cast<int>(FBase.size());
            FBase.push_back(FMarkings);
            FMergedInto.push_back(reset);
        }
        FClassOf[FNeverReset--] = reset;
    }
    if (reset < 0) return;
    if (FFront > FOrder.size() / 2) { // the order holds only classes still waiting
        FOrder.erase(FOrder.begin(), FOrder.begin() + static_cast<ptrdiff_t>(FFront));
        FFront = 0;
    }
    // Its base is now the newest, so the back keeps the order sorted.
    FOrder.push_back(reset);
}

int TCompactionClock::Find(int Class) const {
    int root = Class;
    while (FMergedInto[root] != root) root = FMergedInto[root];
    // Links the visited classes straight to the root, which keeps later lookups short.
    while (FMergedInto[Class] != root) {
        const int next = FMergedInto[Class];
        FMergedInto[Class] = root;
        Class = next;
    }
    return root;
}

// Start indexes FClassOf and must be 0 to 1000. After those 5 markings, 998 gives 0 and 995 gives
// 1000.
int64_t TCompactionClock::CountAfter(int64_t Start) const {
    const int c = FClassOf[static_cast<size_t>(Start)];
    if (c < 0) return Start + FMarkings;
    return FMarkings - FBase[Find(c)];
}

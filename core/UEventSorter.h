#pragma once
// What every sorter of events into coincidences shares: the compiled definitions they sort by,
// the fixed quantities of one load, the limits and failure messages of the ring, the interface
// the loading code drives them through, and the small pieces of their hot loops (bin division,
// region bits, delayed counts, the walk over the records).
//
// The sorters sit on top of this unit and below the splitting of a load over threads; the
// engine (UCoincidence.h) sits on top of all of them.

#include "core/UEventFormat.h"
#include "core/UTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TImageROI;

// Criteria are addressed by the bits of a 32-bit mask.
constexpr int MaxCoincidenceCriteria = 32;
// Codes an event word can carry (8 bits).
constexpr int EventCodeCount = 256;
// Dead markings since the last compaction beyond which the ring is compacted.
constexpr int64_t DeadMarkingsBeforeCompaction = 1000;
// The ring starts at this many entries and doubles while its capacity is at most the limit.
constexpr size_t InitialRingCapacity = 10000;
constexpr size_t RingCapacityLimit = 10000000;

extern const char* const OpenFullMessage; // the ring is full at its limit when opening
extern const char* const ForkFullMessage; // ... when forking

// The compiled definitions, one element per definition in the order of addition. The criteria
// hold their own regions and an empty sROI.
struct TDefinitionTables {
    std::vector<TCoincidenceCriteria> Criteria;
    std::vector<uint32_t> CriteriaShortHand; // bit i for every criterion i
    std::vector<bool> TOFExists;             // a TOF start and a TOF stop criterion
    std::vector<std::array<bool, 2>> ImageExists;

    int Count() const { return static_cast<int>(Criteria.size()); }
};

// Ticks of 25 ps and the other fixed quantities of one load.
struct TSortingParameters {
    // Sorted as one range of a split (TCoincidenceSorter: counted as UCoincidenceSorter.h says
    // for ranges, without compacting).
    bool Ranged = false;
    int64_t TOFMinT = 0;
    int64_t TOFMaxT = 0;
    int64_t BundleT = 1;
    int64_t Horizon = 0; // running events older than this are expired
    int AxisLength = 400;
    int TimeShift = 0;
    // The ring starts at InitialCapacity entries and doubles while its capacity is at most
    // CapacityLimit; a full ring above the limit cannot take another entry. (Only that
    // failure point is visible; the memory behind the ring grows in its own steps.)
    size_t InitialCapacity = InitialRingCapacity;
    size_t CapacityLimit = RingCapacityLimit;
    // Where the records handed over stand in the file: the largest time before them (later
    // records below it are restarts) and whether an event was sorted before them (the first
    // event of a file opens more). A sorter that begins at the file's first record keeps these.
    int64_t Latest = 0;
    bool Started = false;
};

// The expiry horizon of a load: the TOF maximum or the latest end of a window of a later
// criterion, whichever is larger.
int64_t HorizonOf(const TDefinitionTables& Tables, int64_t TOFMaxT);

// Where a sorter adds its counts for one definition: nullptr (and 0) for what it has not.
struct THistogramTarget {
    double* TOF = nullptr;
    size_t TOFBins = 0;
    std::array<double*, 2> Images{};
    size_t Pixels = 0; // of each image
};
using THistogramTargets = std::vector<THistogramTarget>;

// The arrays of Results as targets, one per element.
THistogramTargets TargetsOf(std::vector<TResults>& Results);

// The count of dead markings since the last compaction, as a range of records moves it: for
// every count the range may have started with (0 ... 1000), the count after its last record.
// A range sorted without the records before it cannot know where it started; the sum of the
// ranges, taking them in order, can.
//
// Every start count follows the same markings; a count above the limit after an event is reset
// to 0 (a compaction). The counts that were reset at the same event stay equal from then on:
// classes, each with the markings so far at its last reset. The class reset longest ago holds
// the highest count and is the next to reset, so the classes are kept in the order of their
// resets and each event looks at the front only. There are never more classes than start
// counts.
class TCompactionClock {
public:
    TCompactionClock();
    // The markings of one event.
    void Add(int64_t Markings) {
        if (Markings > 0) Advance(Markings);
    }
    // Markings so far.
    int64_t Markings() const { return FMarkings; }
    // The count after the last event for a range that started with Start.
    int64_t CountAfter(int64_t Start) const;

private:
    void Advance(int64_t Markings);
    int Find(int Class) const;

    int64_t FMarkings = 0;
    int64_t FNeverReset = DeadMarkingsBeforeCompaction; // start counts up to here never reset
    std::vector<int> FClassOf;  // per start count, its class once it was reset
    std::vector<int64_t> FBase; // per class, the markings at its last reset
    std::vector<int> FOrder;    // classes, FOrder[FFront ...) by their last reset
    size_t FFront = 0;
    mutable std::vector<int> FMergedInto; // classes reset together: one of them stands for all
};

// An entry a range counted when it died and that was still in the ring at the end of the
// events: one pass counts it only if the ring was compacted after its death.
struct TLeftDead {
    std::array<double*, 3> Cells{}; // what it counted: TOF bin, image 1, image 2 pixel
    int64_t MarkingsSince = 0;      // dead markings from the event of its death to the end
};

// What a range sorted without compacting leaves for the sum (TCoincidenceSorter).
struct TRangeEnd {
    bool Clocked = false; // the range keeps a clock; else compaction cannot show
    TCompactionClock Clock;
    std::vector<TLeftDead> LeftDead;
    bool Unsure = false; // an entry died in the warm-up and was still there at the end
};

// What every sorter of one load does with the event records.
class TEventSorter {
public:
    TEventSorter() = default;
    // Sorters keep pointers into themselves and into the results.
    TEventSorter(const TEventSorter&) = delete;
    TEventSorter& operator=(const TEventSorter&) = delete;
    virtual ~TEventSorter() = default;

    // Sorts Count 12-byte event records. Returns true at the end marker, with Consumed the
    // number of records used including it; otherwise Consumed = Count.
    virtual bool SortRecords(const uint8_t* Records, size_t Count, size_t& Consumed) = 0;
    // Ends the records handed over: histograms what the last of them expired. At the end of the
    // events (EventsEnd) the running events left are discarded; otherwise the records go on in
    // another sorter, which warmed up for them.
    virtual void Finish(bool EventsEnd = true) = 0;
    virtual int32_t Restarts() const = 0;
    // The largest time so far and whether an event has been sorted: what a sorter that takes
    // over at the next record needs (TSortingParameters::Latest and Started).
    virtual int64_t Latest() const = 0;
    virtual bool Started() const = 0;
    // A sorter that warms up for a range of records sorts the records before the range without
    // counting: BeginWarmUp stops counting; EndWarmUp settles, still uncounted, what the records
    // so far expire and counts from the next record on.
    virtual void BeginWarmUp() = 0;
    virtual void EndWarmUp() = 0;
    // After Finish, for a sorter that sorted a range of a split.
    virtual TRangeEnd TakeRangeEnd() { return {}; }
};

// The capacity at which a full ring fails: the ring starts at InitialCapacity and doubles while
// its capacity is at most CapacityLimit.
size_t RingFailureCapacity(const TSortingParameters& Parameters);

// Differences d - TOFMinT below this are at most TOFMaxT - TOFMinT and have one of Bins bins of
// BundleT ticks.
uint64_t TOFBinLimit(size_t Bins, const TSortingParameters& Parameters);

// The TOF bin of a difference X = d - TOFMinT below Limit = bins x BundleT, without a 64-bit
// division where a multiplication gives the same quotient.
//
// With M = ceil(2^64 / D) = (2^64 + e) / D, 0 <= e < D, and X = qD + r, 0 <= r < D:
//   M X / 2^64 = q + r / D + X e / (D 2^64),
// whose floor is q exactly when r + X e / 2^64 < D; as r <= D - 1, X e < 2^64 is enough. The
// constructor checks that for the largest X below Limit and otherwise keeps the division.
class TBinDivider {
public:
    TBinDivider() = default;
    TBinDivider(uint64_t Divisor, uint64_t Limit);
    uint64_t operator()(uint64_t X) const {
        if (FMultiplier == 0) [[unlikely]]
            return X / FDivisor;
        return static_cast<uint64_t>((static_cast<unsigned __int128>(X) * FMultiplier) >> 64);
    }
    bool Multiplies() const { return FMultiplier != 0; }

private:
    uint64_t FDivisor = 1;
    uint64_t FMultiplier = 0; // 0: divide
};

// A region's bits, copied so that a test needs no branch: an event outside an opening's region
// costs no mispredicted jump, which on a random image is every other one. Without a region every
// pixel is inside; with one, Contains agrees with TImageROI::GetBits.
class TRegionBits {
public:
    TRegionBits() = default;
    explicit TRegionBits(const TImageROI* Region);
    bool Contains(int32_t Pixel) const {
        const uint32_t p = static_cast<uint32_t>(Pixel);
        const bool inImage = p < FSize;
        return FEverywhere | (inImage & (FBits[inImage ? p : 0] != 0));
    }
    bool Everywhere() const { return FEverywhere; }

private:
    std::vector<uint8_t> FBits{0}; // never empty: pixels outside the image read index 0
    uint32_t FSize = 0;
    bool FEverywhere = true;
};

// Counts wait here a little while their cells are fetched into the cache: the histograms are
// larger than the cache and finished entries hit them at random. Adding 1 commutes, so the
// delay changes nothing; Flush adds what still waits.
class TCountQueue {
public:
    TCountQueue() { FPending.fill(&FNoCount); }
    TCountQueue(const TCountQueue&) = delete;
    TCountQueue& operator=(const TCountQueue&) = delete;
    void Add(double* Cell) {
        __builtin_prefetch(Cell, 1);
        double*& slot = FPending[FNext];
        *slot += 1;
        slot = Cell;
        FNext = (FNext + 1) % Pending;
    }
    void Flush() {
        for (double*& slot : FPending) {
            *slot += 1;
            slot = &FNoCount;
        }
    }

private:
    static constexpr size_t Pending = 32;
    // A slot without a count points at FNoCount, which takes the adds nobody reads.
    std::array<double*, Pending> FPending{};
    size_t FNext = 0;
    double FNoCount = 0;
};

// Calls Handle(t, previous time, event word) for every event record that is not a restart, in
// order, up to the end marker; Latest and Restarts carry over between calls. Returns and sets
// Consumed as TEventSorter::SortRecords.
template <class THandle>
inline bool ForEachEvent(const uint8_t* Records, size_t Count, size_t& Consumed, int Shift,
                         int64_t& Latest, int64_t& Restarts, THandle&& Handle) {
    // Held here rather than in the sorter, where every store into an entry or a histogram
    // might change them as far as the compiler can tell.
    int64_t latest = Latest;
    int64_t restarts = Restarts;
    const uint8_t* record = Records;
    const uint8_t* const end = Records + Count * EventRecordSize;
    for (; record != end; record += EventRecordSize) {
        const int64_t raw = EventTime(record);
        if (raw == rtEndMarker) [[unlikely]]
            break;
        const int64_t t = static_cast<int64_t>(static_cast<uint64_t>(raw) << Shift);
        if (t < latest) [[unlikely]] {
            ++restarts;
            continue;
        }
        const int64_t previous = latest;
        latest = t;
        Handle(t, previous, EventWord(record));
    }
    Latest = latest;
    Restarts = restarts;
    if (record == end) {
        Consumed = Count;
        return false;
    }
    Consumed = static_cast<size_t>(record - Records) / EventRecordSize + 1;
    return true;
}

// Restarts as a result reports them: they stop counting at 2^31 - 1.
inline int32_t ReportedRestarts(int64_t Restarts) {
    return Restarts > INT32_MAX ? INT32_MAX : static_cast<int32_t>(Restarts);
}

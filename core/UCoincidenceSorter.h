#pragma once
// The streaming sorter behind TCoincidences::Load: running events in one ring buffer, opened,
// matched, forked, marked dead, expired, compacted and histogrammed event by event.
//
// The ring keeps the order in which running events were appended (openings, then forks), and
// everything observable depends on that order: expiry only ever removes the head entry, so an
// old fork behind a young head stays live. The speed comes from precomputed tables instead:
// per channel code, the definitions it opens and whether any later criterion reacts to it; per
// definition and code, the mask of criteria with that code. An event no definition cares about
// costs the restart test and the expiry test, nothing else.

#include "core/UEventFormat.h"
#include "core/UTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TCoincidences;
class TImageROI;

// One candidate coincidence.
struct TRunningEvent {
    int64_t Start;                // time of the opening event
    int64_t TOFStart;             // time of the TOF start event
    int64_t TOFStop;              // time of the TOF stop event, -1 until there is one
    int32_t CoincIndex;           // its definition
    uint32_t Criteria;            // criteria fulfilled so far
    uint32_t CriteriaShorthand;   // all criteria of the definition
    uint32_t Forkable;            // criteria that may still take an event; empty: finished or dead
    std::array<int32_t, 2> Image; // pixel for image 1 and 2, -1 until set
};

// Ticks of 25 ps and the other fixed quantities of one load.
struct TSortingParameters {
    int64_t TOFMinT = 0;
    int64_t TOFMaxT = 0;
    int64_t BundleT = 1;
    int64_t Horizon = 0; // running events older than this are expired
    int AxisLength = 400;
    int TimeShift = 0;
    // The ring starts at InitialCapacity entries and doubles while its capacity is at most
    // CapacityLimit; a full ring above the limit cannot take another entry. (Only that
    // failure point is visible; the memory behind the ring grows in its own steps.)
    size_t InitialCapacity = 10000;
    size_t CapacityLimit = 10000000;
    // Where the records handed over stand in the file: the largest time before them (later
    // records below it are restarts) and whether an event was sorted before them (the first
    // event of a file opens more). A sorter that begins at the file's first record keeps these.
    int64_t Latest = 0;
    bool Started = false;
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
    // Ends the events: histograms what the last event expired and discards the rest.
    virtual void Finish() = 0;
    virtual int32_t Restarts() const = 0;
    // The largest time so far and whether an event has been sorted: what a sorter that takes
    // over at the next record needs (TSortingParameters::Latest and Started).
    virtual int64_t Latest() const = 0;
    virtual bool Started() const = 0;
};

// The sorter a load uses for these definitions: the pair sorter when it takes them (see
// UPairSorter.h), else the general one. Results as for TCoincidenceSorter.
std::unique_ptr<TEventSorter> MakeEventSorter(const TCoincidences& Engine,
                                              const TSortingParameters& Parameters,
                                              std::vector<TResults>& Results);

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

class TCoincidenceSorter final : public TEventSorter {
public:
    // Results has one element per definition, its TOF and images already sized; the sorter
    // adds counts to them and must not outlive them or the engine.
    TCoincidenceSorter(const TCoincidences& Engine, const TSortingParameters& Parameters,
                       std::vector<TResults>& Results);

    bool SortRecords(const uint8_t* Records, size_t Count, size_t& Consumed) override;
    void Finish() override;
    int32_t Restarts() const override;
    int64_t Latest() const override { return FLatest; }
    bool Started() const override { return !FFirstEvent; }

private:
    struct TCompiledCriterion {
        int64_t TOFMin = 0;
        int64_t TOFMax = 0;
        const TImageROI* Region = nullptr; // only for image codes, where regions apply
        uint32_t Bit = 0;
        uint32_t ForkReset = 0; // criteria a fork on this TOF stop must fulfil again
        bool FromStop = false;  // window measured from the TOF stop
        // The second and last criterion of a definition whose window lies after the opening:
        // it is an entry's only open criterion until the entry dies, and a fork on it is
        // finished at once.
        bool PairSecond = false;
        bool TOFStart = false;
        bool TOFStop = false;
        std::array<bool, 2> Image{};
    };
    struct TCompiledDefinition {
        int32_t OpeningCode = 0;
        const TImageROI* OpeningRegion = nullptr;
        TRegionBits OpeningBits; // the region as an event of the opening code meets it
        bool OpeningStartsTOF = false;
        std::array<bool, 2> OpeningImage{};
        TRunningEvent Opening{}; // the entry an opening appends, times and pixels to fill in
        double* TOF = nullptr;   // nullptr when nothing can ever be counted
        uint64_t BinLimit = 0;   // differences from TOFMinT below this have a bin
        std::array<double*, 2> Images{};
        // Pixels below this are counted: the image's size, 0 without the image.
        std::array<uint64_t, 2> PixelLimit{};
    };
    // What an event of one channel code asks for.
    struct TCodeActions {
        uint32_t FirstOpener = 0; // FOpeners[FirstOpener ... EndOpener): the definitions it opens
        uint32_t EndOpener = 0;
        bool Reacts = false; // a later criterion of some definition has this code
        bool Any = false;    // opens or reacts: anything at all to do
    };

    void Compile(const TCoincidences& Engine, std::vector<TResults>& Results);
    void ProcessEvent(int64_t T, int64_t Previous, uint32_t Code, int32_t Pixel);
    void ProcessFirstEvent(int64_t T, uint32_t Code, int32_t Pixel);
    // Inside: whether the pixel lies in the opening's region, if one applies.
    void Open(const TCompiledDefinition& Definition, int64_t T, int32_t Pixel, bool Inside);
    void Match(int64_t T, uint32_t Code, int32_t Pixel, size_t Live);
    void Fork(const TRunningEvent& Entry, const TCompiledCriterion& Criterion, int64_t T,
              int32_t Pixel);
    static void Fulfil(TRunningEvent& Target, const TCompiledCriterion& Criterion, int64_t T,
                       int32_t Pixel);
    void MatchPair(TRunningEvent& Entry, const TCompiledCriterion& Criterion, int64_t T,
                   int32_t Pixel);
    void MakeRoomForFinishedFork();
    void Expire(int64_t T);
    void Compact();
    // An entry leaves the ring: counted when every criterion was fulfilled.
    void Histogram(const TRunningEvent& Entry) {
        if (Entry.Criteria == Entry.CriteriaShorthand) Count(Entry);
    }
    void Count(const TRunningEvent& Entry) {
        Count(FDefinitions[Entry.CoincIndex], Entry.TOFStart, Entry.TOFStop, Entry.Image);
    }
    void Count(const TCompiledDefinition& Definition, int64_t TOFStart, int64_t TOFStop,
               std::array<int32_t, 2> Image);
    void Append(const TRunningEvent& Entry, const char* FullMessage);
    void MakeRoom(const char* FullMessage); // fails at the largest capacity, else grows
    void Grow();

    TSortingParameters FParameters;
    int64_t FPixels = 0;
    std::vector<TCompiledDefinition> FDefinitions;
    size_t FDefinitionCount = 0;
    // Criterion j of definition d at d * MaxCriteria + j: one multiplication finds it.
    std::vector<TCompiledCriterion> FCriteria;
    std::array<TCodeActions, 256> FCodes{};
    std::vector<const TCompiledDefinition*> FOpeners;
    // Per code c and definition d, at c * (number of definitions) + d: the criteria j >= 1 with
    // code c. Matching an event reads one row.
    std::vector<uint32_t> FCodeMask;

    TBinDivider FBin;
    // Every SortRecords call flushes it.
    TCountQueue FCounts;

    std::vector<TRunningEvent> FRing;
    TRunningEvent* FData = nullptr; // FRing's memory and size, kept at hand for the hot loop
    size_t FCapacity = 0;
    size_t FHead = 0;
    size_t FCount = 0;
    size_t FMaxCapacity = 0; // the capacity at which a full ring fails

    // Expiry is deferred: an event whose code no later criterion takes only opens entries, and
    // nothing can tell whether older entries were expired before it. The ring is brought up to
    // date with the time of the previous event (FPrevious) before matching, before the ring
    // counts as full, before a compaction and at the end, which leaves exactly the entries an
    // expiry after every event would leave.
    int64_t FPrevious = 0;
    bool FEagerExpiry = false;
    int64_t FLatest = FParameters.Latest;
    int64_t FRestarts = 0;
    int64_t FDeadMarkings = 0;
    bool FFirstEvent = !FParameters.Started;
};

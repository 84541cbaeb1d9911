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

#include "core/UEventSorter.h"

#include <array>
#include <cstdint>
#include <vector>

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

// The openings of pair definitions that another sorter counts, as far as they act on the ring of
// this one (see TCoincidenceSorter's constructor): per definition, the times of its openings
// still in the ring; an event of the second criterion's code marks those older than the horizon
// dead, which counts towards compaction.
class TForeignPairs {
public:
    TForeignPairs() = default;
    // Pairs whose second window lies after the opening and ends at Horizon.
    TForeignPairs(const TDefinitionTables& Pairs, int64_t Horizon);
    bool Empty() const { return FPairs.empty(); }
    // Whether events of this code change anything here.
    bool Concerns(uint32_t Code) const { return FConcerns[Code]; }
    // The event at T (Previous: the event before) as the combined ring sees it; returns the
    // dead markings it makes.
    int64_t Track(int64_t T, int64_t Previous, uint32_t Code, int32_t Pixel, bool First);
    // Openings in the ring during the last event tracked, before its expiry: at least as many
    // as there were.
    size_t Peak() const { return FPeak; }

private:
    // The openings of the pairs whose second criterion has one code: an event of that code
    // marks them all alike. Weight: the pairs that opened at that time.
    struct TOpening {
        int64_t Start;
        int64_t Weight;
    };
    // A ring of openings, oldest first: Openings[Head & Mask ... Tail & Mask).
    struct TQueue {
        uint32_t MatchCode = 0;
        std::vector<TOpening> Openings = std::vector<TOpening>(64);
        size_t Mask = 63;
        size_t Head = 0;
        size_t Tail = 0;
    };
    struct TPair {
        uint32_t OpeningCode = 0;
        const TImageROI* OpeningRegion = nullptr;
        TRegionBits OpeningBits; // the region as an event of the opening code meets it
        size_t Queue = 0;
    };
    // Drops the openings older than the horizon at time Before; returns their weight.
    int64_t Drop(TQueue& Queue, int64_t Before);
    void Push(TQueue& Queue, int64_t T, int64_t Weight);
    void Grow(TQueue& Queue);

    std::vector<TPair> FPairs;
    std::vector<TQueue> FQueues;
    bool FOneQueue = false; // every pair's second criterion has the same code
    std::array<int16_t, EventCodeCount> FMatchQueue{}; // -1: no pair's second code
    std::array<bool, EventCodeCount> FConcerns{};
    std::vector<uint16_t> FOpeners; // per code c, FOpeners[FFirstOpener[c] ... [c + 1])
    std::array<uint32_t, EventCodeCount + 1> FFirstOpener{};
    std::vector<int64_t> FWeights; // per queue, for one event
    uint32_t FCode = 0;            // of the event tracked
    int64_t FHorizon = 0;
    size_t FLive = 0; // weight of the openings kept, at least that of those still in the ring
    size_t FPeak = 0;
};

// Thrown where the combined ring of a sorter and its foreign pairs could reach its limit: only
// one pass over all definitions can tell whether and where a load fails.
struct ESortingNeedsOnePass {};

class TCoincidenceSorter final : public TEventSorter {
public:
    // Targets has one element per definition; the sorter adds counts there and must not outlive
    // the arrays or the tables.
    //
    // With Foreign pairs, the sorter sorts Tables as they behave in one ring with those pairs,
    // which other sorters count. That is exact when every definition here has at least two
    // criteria whose windows lie after the opening and end at the horizon, each foreign pair's
    // window too, and each foreign pair opens only where some definition here opens (the same
    // code, no region on its first criterion):
    //  - an entry is marked dead only by an event more than the horizon after its opening, so a
    //    dead entry is old, and an entry here is never finished while it is young (openings lose
    //    their open criteria only by dying, forks with none left are finished when made);
    //  - an opening is never behind a younger entry (everything before it was appended earlier
    //    and opened no later), so a foreign opening leaves the ring exactly at the first event
    //    more than the horizon after it, marked dead when that event has its second code; its
    //    forks are finished when made;
    //  - an entry here leaves by expiry when all entries before it are old; a young foreign
    //    opening before it comes with a young opening of this sorter at the same event, also
    //    before it and still there (young entries are neither expired, dead nor finished): the
    //    foreign openings never hold back an expiry that this sorter's own would not;
    //  - so the ring here holds exactly the combined ring's entries of these definitions, in
    //    order, and the dead markings of the combined ring are those made here plus those of
    //    TForeignPairs::Track: compactions come at the same events, and compaction, which only
    //    drops entries with an empty open set, finds no foreign entry to drop.
    // What stays shared is the ring's limit: where the entries here and the foreign openings
    // could fill it, ESortingNeedsOnePass is thrown.
    TCoincidenceSorter(const TDefinitionTables& Tables, const TSortingParameters& Parameters,
                       const THistogramTargets& Targets, const TDefinitionTables& Foreign = {});

    // The static half of the rule above: whether Foreign may be sorted apart from Tables.
    static bool SharesNoStateWith(const TDefinitionTables& Tables, const TDefinitionTables& Foreign,
                                  const TSortingParameters& Parameters);

    bool SortRecords(const uint8_t* Records, size_t Count, size_t& Consumed) override;
    void Finish(bool EventsEnd = true) override;
    int32_t Restarts() const override { return ReportedRestarts(FRestarts); }
    int64_t Latest() const override { return FLatest; }
    bool Started() const override { return !FFirstEvent; }
    void BeginWarmUp() override { FCounting = false; }
    void EndWarmUp() override;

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
        bool Reacts = false;  // a later criterion of some definition has this code
        bool Foreign = false; // foreign pairs open or match on this code
        bool Any = false;     // opens, reacts or concerns the foreign pairs: anything to do
    };

    void Compile(const TDefinitionTables& Tables, const THistogramTargets& Targets);
    void TrackForeign(int64_t T, int64_t Previous, uint32_t Code, int32_t Pixel, bool First,
                      bool Concerned);
    [[gnu::always_inline]] void ProcessEvent(int64_t T, int64_t Previous, uint32_t Code,
                                             int32_t Pixel);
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
    bool FCounting = true;
    bool FForeignMode = false;
    TForeignPairs FForeign;
};

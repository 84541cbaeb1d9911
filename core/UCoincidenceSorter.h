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

class TCoincidenceSorter final : public TEventSorter {
public:
    // Targets has one element per definition; the sorter adds counts there and must not outlive
    // the arrays or the tables.
    //
    // As one range of a split (TSortingParameters::Ranged), for definitions whose windows all
    // end at the horizon (USortingSplit.cpp), the sorter never compacts: it counts a dead entry
    // when it dies instead of when one pass would drop it, keeps a clock of the dead markings
    // (TCompactionClock), and at the end of the events leaves the dead entries still in the ring
    // to the sum (TLeftDead), which alone can tell whether one pass had compacted them.
    TCoincidenceSorter(const TDefinitionTables& Tables, const TSortingParameters& Parameters,
                       const THistogramTargets& Targets);

    bool SortRecords(const uint8_t* Records, size_t Count, size_t& Consumed) override;
    void Finish(bool EventsEnd = true) override;
    int32_t Restarts() const override { return ReportedRestarts(FRestarts); }
    int64_t Latest() const override { return FLatest; }
    bool Started() const override { return !FFirstEvent; }
    void BeginWarmUp() override { FCounting = false; }
    void EndWarmUp() override;
    TRangeEnd TakeRangeEnd() override;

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

    void Compile(const TDefinitionTables& Tables, const THistogramTargets& Targets);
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
                   int32_t Pixel, size_t Index);
    void MarkDead(TRunningEvent& Entry, size_t Index) {
        Entry.Forkable = 0;
        ++FDeadMarkings;
        if (FRanged) [[unlikely]]
            DiedInRange(Entry, Index);
    }
    void DiedInRange(const TRunningEvent& Entry, size_t Index);
    std::array<double*, 3> CellsOf(const TRunningEvent& Entry) const;
    void MakeRoomForFinishedFork();
    void Expire(int64_t T);
    void Compact();
    // An entry leaves the ring: counted when every criterion was fulfilled (in a range, dead
    // entries were counted when they died).
    void Histogram(const TRunningEvent& Entry) {
        if (Entry.Criteria == Entry.CriteriaShorthand && !(FRanged && Entry.Forkable == 0))
            Count(Entry);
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
    // As one range of a split (TSortingParameters::Ranged): no compaction; the clock of the dead
    // markings, per ring slot the markings before an entry's death (see DiedInRange), and the
    // entries counted at their death still in the ring at the end.
    bool FRanged = false;
    TCompactionClock FClock;
    std::vector<int64_t> FDeathMarkings;
    std::vector<TLeftDead> FLeftDead;
    bool FLeftDeadUnsure = false;
};

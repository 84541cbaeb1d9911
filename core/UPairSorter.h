#pragma once
// The sorter for the definitions scientists use most: two criteria, the first opening a running
// event, the second fulfilled by an event inside a window after the opening (both with or
// without a region, TOF start and stop and images on either).
//
// For such a definition everything the general sorter keeps per entry follows from four
// numbers: the opening time and pixel, and the time and pixel of the first event that fulfilled
// the second criterion. A second fulfilment forks a copy that is finished at once and counted
// from the opening and the new event, so it is counted on the spot and never stored. Entries
// are therefore only ever appended by openings, in time order: the ring is a plain array of
// small entries whose start times never decrease, and matching an event walks it without any
// table. Dead markings, compaction, expiry, the first event and the full ring behave exactly as
// in the general sorter (UCoincidenceSorter.h).
//
// The first fulfilment is counted on the spot too. One pass counts it when its entry leaves the
// ring, by expiry or compaction; an entry that never leaves is discarded at the end of the
// events. So the entries left at the end take their first fulfilment back (the counts are whole
// numbers in doubles: exact in any order), and leaving costs nothing.
//
// One definition whose window ends at the horizon, the load scientists run most, has a loop of
// its own: an entry too late for the window is then older than the horizon and leaves the ring
// with that same event, so nothing is ever marked dead that could stay, and every entry the walk
// meets from the oldest on lies in the window until the first one too young for it.

#include "core/UEventSorter.h"

#include <array>
#include <cstdint>
#include <vector>

class TPairSorter final : public TEventSorter {
public:
    // Every definition has exactly two criteria of codes 0 to 255, the second with a window
    // that does not reach back (TOFMin >= 0), and entries never expire with the event that
    // opened them (a horizon of at least 0).
    static bool Accepts(const TDefinitionTables& Tables, const TSortingParameters& Parameters);

    // As TCoincidenceSorter; the definitions must be accepted.
    TPairSorter(const TDefinitionTables& Tables, const TSortingParameters& Parameters,
                const THistogramTargets& Targets);

    bool SortRecords(const uint8_t* Records, size_t Count, size_t& Consumed) override;
    void Finish(bool EventsEnd = true) override;
    int32_t Restarts() const override { return ReportedRestarts(FRestarts); }
    int64_t Latest() const override { return FLatest; }
    bool Started() const override { return !FFirstEvent; }
    void BeginWarmUp() override {
        FCounting = false;
        FOne = TOneCounts();
    }
    void EndWarmUp() override;

private:
    struct TPairEntry {
        int64_t Start;
        int64_t MatchTime; // first fulfilment of the second criterion; -1 until then
        int32_t OpeningPixel;
        int32_t MatchPixel;
        uint32_t Definition;
        uint32_t Dead; // 1 once marked dead: it takes no more events
    };
    struct TPairDefinition {
        uint32_t OpeningCode = 0;
        const TImageROI* OpeningRegion = nullptr;
        TRegionBits OpeningBits; // the region as an event of the opening code meets it
        uint32_t MatchCode = 0;
        const TImageROI* MatchRegion = nullptr; // only for image codes, where regions apply
        int64_t MatchMin = 0;
        int64_t MatchMax = 0;
        double* TOF = nullptr; // nullptr when nothing can ever be counted
        uint64_t BinLimit = 0;
        bool StartAtOpening = false; // else at the match
        std::array<double*, 2> Images{};
        std::array<bool, 2> ImageAtMatch{}; // else at the opening
    };
    // What an event of one channel code asks for.
    struct TCodeActions {
        uint32_t FirstOpener = 0; // FOpeners[FirstOpener ... EndOpener)
        uint32_t EndOpener = 0;
        bool Matches = false;
        bool Any = false; // opens or matches: anything at all to do
    };

    bool SortOneWindowPair(const uint8_t* Records, size_t Count, size_t& Consumed);
    void MatchOneWindowPair(int64_t T, int32_t Pixel);
    void ProcessEvent(int64_t T, int64_t Previous, uint32_t Code, int32_t Pixel);
    void ProcessFirstEvent(int64_t T, uint32_t Code, int32_t Pixel);
    // Inside: whether the pixel lies in the opening's region, if one applies.
    void Open(uint32_t Definition, int64_t T, int32_t Pixel, bool Inside);
    void Match(int64_t T, uint32_t Code, int32_t Pixel, size_t Live);
    void Count(const TPairDefinition& Definition, int64_t Start, int32_t OpeningPixel,
               int64_t MatchTime, int32_t MatchPixel);
    // Takes back the first fulfilment of an entry left at the end of the events.
    void Uncount(const TPairEntry& Entry);
    void Expire(int64_t T);
    void Compact();
    void MakeRoom();

    TSortingParameters FParameters;
    uint64_t FPixels = 0;
    std::vector<TPairDefinition> FDefinitions;
    std::array<TCodeActions, 256> FCodes{};
    std::vector<uint32_t> FOpeners;
    bool FOneDefinition = false;
    bool FOneWindowPair = false; // one definition whose window ends at the horizon
    // Its counting, reduced to what it needs; all nullptr while nothing is counted. The counts
    // go straight into the arrays: the few entries a match walks leave the processor enough to
    // do while their cells come in.
    struct TOneCounts {
        double* TOF = nullptr;
        uint64_t BinLimit = 0;
        bool FromOpening = false; // the TOF runs from the opening, else it is 0
        std::array<double*, 2> Images{};
        std::array<bool, 2> AtMatch{};
    };
    TOneCounts FOne, FOneCounting;
    void CountOne(int64_t Start, int32_t OpeningPixel, int64_t T, int32_t Pixel);
    TBinDivider FBin;
    TCountQueue FCounts;

    // Live entries are FEntries[FHead ... FTail), oldest first.
    std::vector<TPairEntry> FEntries;
    size_t FHead = 0;
    size_t FTail = 0;
    size_t FMaxCapacity = 0; // the count at which the general sorter's ring fails

    int64_t FPrevious = 0; // the time expiry is owed up to
    int64_t FLatest = FParameters.Latest;
    int64_t FRestarts = 0;
    int64_t FDeadMarkings = 0;
    bool FFirstEvent = !FParameters.Started;
    bool FCounting = true;
};

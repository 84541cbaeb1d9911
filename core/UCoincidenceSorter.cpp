#include "core/UCoincidenceSorter.h"

#include "core/UError.h"
#include "core/UEventFile.h"
#include "core/UROI.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr size_t InitialRingMemory = 256; // entries

bool InRegion(const TImageROI* Region, int32_t Pixel) {
    return !Region || Region->GetBits(Pixel);
}

} // namespace

TCoincidenceSorter::TCoincidenceSorter(const TDefinitionTables& Tables,
                                       const TSortingParameters& Parameters,
                                       const THistogramTargets& Targets)
    : FParameters(Parameters) {
    FPixels = static_cast<int64_t>(Parameters.AxisLength) * Parameters.AxisLength;
    Compile(Tables, Targets);
    // The capacity of the ring as it would grow by doubling decides only when a full ring
    // fails; the memory behind it may start smaller and grow in its own steps.
    FMaxCapacity = RingFailureCapacity(Parameters);
    // Expiry may wait until it matters (see FPrevious) only when an entry opened by an event
    // can never be expired by that same event's time, i.e. with a horizon of at least 0.
    FEagerExpiry = Parameters.Horizon < 0;
    FRing.resize(std::min(Parameters.InitialCapacity, InitialRingMemory));
    FData = FRing.data();
    FCapacity = FRing.size();
    FRanged = Parameters.Ranged;
    if (FRanged) FDeathMarkings.resize(FCapacity);
}

TRangeEnd TCoincidenceSorter::TakeRangeEnd() {
    TRangeEnd end;
    end.Clocked = FRanged;
    end.Clock = FClock;
    end.LeftDead = std::move(FLeftDead);
    end.Unsure = FLeftDeadUnsure;
    return end;
}

// The cells an entry counts into (TOF bin, image 1, image 2), nullptr where it counts nothing.
std::array<double*, 3> TCoincidenceSorter::CellsOf(const TRunningEvent& Entry) const {
    std::array<double*, 3> cells{};
    const TCompiledDefinition& def = FDefinitions[Entry.CoincIndex];
    if (def.TOF && Entry.TOFStop > 0) {
        const int64_t d = Entry.TOFStop - Entry.TOFStart;
        if (d >= FParameters.TOFMinT) {
            const uint64_t x =
                static_cast<uint64_t>(d) - static_cast<uint64_t>(FParameters.TOFMinT);
            if (x < def.BinLimit) cells[0] = def.TOF + FBin(x);
        }
    }
    for (int k = 0; k < 2; ++k) {
        const uint64_t pixel = static_cast<uint64_t>(static_cast<int64_t>(Entry.Image[k]));
        if (pixel < def.PixelLimit[k]) cells[1 + k] = def.Images[k] + pixel;
    }
    return cells;
}

void TCoincidenceSorter::Compile(const TDefinitionTables& Tables,
                                 const THistogramTargets& Targets) {
    const auto& criteria = Tables.Criteria;
    const size_t count = criteria.size();
    FDefinitions.resize(count);
    FDefinitionCount = count;
    FCriteria.resize(count * MaxCoincidenceCriteria);
    FCodeMask.assign(count * EventCodeCount, 0);
    std::array<std::vector<uint32_t>, EventCodeCount> openers;
    const bool tofCountable = FParameters.BundleT > 0;
    uint64_t largestLimit = 0;
    for (size_t d = 0; d < count; ++d) {
        const TCoincidenceCriteria& list = criteria[d];
        TCompiledDefinition& def = FDefinitions[d];
        uint32_t fromStop = 0;
        for (size_t j = 1; j < list.size(); ++j)
            if (list[j].TOFMin < 0) fromStop |= 1u << j;
        for (size_t j = 0; j < list.size(); ++j) {
            const TCoincidenceCriterium& source = list[j];
            TCompiledCriterion& c = FCriteria[d * MaxCoincidenceCriteria + j];
            c.TOFMin = source.TOFMin;
            c.TOFMax = source.TOFMax;
            c.Bit = 1u << j;
            c.FromStop = source.TOFMin < 0;
            c.TOFStart = source.IsTOF[0];
            c.TOFStop = source.IsTOF[1];
            c.Image = source.IsImage;
            if (source.Event >= static_cast<int32_t>(FirstImageCode)) c.Region = source.ROI.get();
            if (c.TOFStop) c.ForkReset = fromStop & ~c.Bit;
            c.PairSecond = j == 1 && list.size() == 2 && !c.FromStop;
            if (j > 0 && source.Event >= 0 && source.Event < EventCodeCount) {
                FCodeMask[source.Event * count + d] |= c.Bit;
                FCodes[source.Event].Reacts = true;
            }
        }
        const TCoincidenceCriterium& first = list[0];
        def.OpeningCode = first.Event;
        def.OpeningRegion = first.ROI.get();
        if (IsImageCode(first.Event)) def.OpeningBits = TRegionBits(def.OpeningRegion);
        def.OpeningStartsTOF = first.IsTOF[0];
        def.OpeningImage = first.IsImage;
        if (first.Event >= 0 && first.Event < EventCodeCount) openers[first.Event].push_back(d);
        TRunningEvent& opening = def.Opening;
        opening.CoincIndex = static_cast<int32_t>(d);
        opening.Criteria = 1;
        opening.CriteriaShorthand = Tables.CriteriaShortHand[d];
        opening.Forkable = opening.CriteriaShorthand & ~1u;
        opening.TOFStart = 0;
        opening.TOFStop = -1;
        opening.Image = {-1, -1};

        const THistogramTarget& target = Targets[d];
        if (Tables.TOFExists[d] && tofCountable && target.TOF) {
            def.TOF = target.TOF;
            def.BinLimit = TOFBinLimit(target.TOFBins, FParameters);
            largestLimit = std::max(largestLimit, def.BinLimit);
        }
        for (int k = 0; k < 2; ++k) {
            if (!Tables.ImageExists[d][k] || !target.Images[k]) continue;
            def.Images[k] = target.Images[k];
            def.PixelLimit[k] = std::min<uint64_t>(static_cast<uint64_t>(FPixels), target.Pixels);
        }
    }
    if (tofCountable) FBin = TBinDivider(static_cast<uint64_t>(FParameters.BundleT), largestLimit);
    for (int c = 0; c < EventCodeCount; ++c) {
        TCodeActions& actions = FCodes[c];
        actions.FirstOpener = static_cast<uint32_t>(FOpeners.size());
        for (uint32_t d : openers[c]) FOpeners.push_back(&FDefinitions[d]);
        actions.EndOpener = static_cast<uint32_t>(FOpeners.size());
        actions.Any = actions.Reacts || actions.EndOpener > actions.FirstOpener;
    }
}

void TCoincidenceSorter::EndWarmUp() {
    Expire(FLatest); // what the last record of the warm-up expired belongs to the records before
    FCounting = true;
}

bool TCoincidenceSorter::SortRecords(const uint8_t* Records, size_t Count, size_t& Consumed) {
    const bool endMarker =
        ForEachEvent(Records, Count, Consumed, FParameters.TimeShift, FLatest, FRestarts,
                     [this](int64_t T, int64_t Previous, uint32_t Word) {
                         const uint32_t code = EventCode(Word);
                         // The first event may open definitions of any code, and a negative horizon
                         // expires after every event: then no event may be passed over.
                         if (!FCodes[code].Any && !FFirstEvent && !FEagerExpiry) return;
                         ProcessEvent(T, Previous, code, EventPixel(Word));
                     });
    FCounts.Flush();
    return endMarker;
}

void TCoincidenceSorter::Finish(bool EventsEnd) {
    Expire(FLatest); // what the last event expired; everything after it is discarded
    FCounts.Flush();
    if (!FRanged || !EventsEnd) return;
    for (size_t i = 0; i < FCount; ++i) {
        size_t index = FHead + i;
        if (index >= FCapacity) index -= FCapacity;
        if (FData[index].Forkable != 0) continue;
        const int64_t death = FDeathMarkings[index];
        if (death < 0) FLeftDeadUnsure = true;
        if (death <= 0) continue;
        FLeftDead.push_back({CellsOf(FData[index]), FClock.Markings() - (death - 1)});
    }
}

[[gnu::always_inline]] inline void TCoincidenceSorter::ProcessEvent(int64_t T, int64_t Previous,
                                                                    uint32_t Code, int32_t Pixel) {
    FPrevious = Previous;
    const TCodeActions& actions = FCodes[Code];
    const bool first = FFirstEvent;
    // Expiry is owed up to the previous event; only matching and a full ring need it paid.
    if (actions.Reacts) Expire(Previous);
    const size_t live = FCount;
    if (first) [[unlikely]] {
        ProcessFirstEvent(T, Code, Pixel);
    } else {
        for (uint32_t i = actions.FirstOpener; i < actions.EndOpener; ++i) {
            const TCompiledDefinition& def = *FOpeners[i];
            Open(def, T, Pixel, def.OpeningBits.Contains(Pixel));
        }
    }
    if (actions.Reacts && live > 0) Match(T, Code, Pixel, live);
    if (FRanged) {
        // A range does not compact: its clock keeps the markings.
        if (FCounting) FClock.Add(FDeadMarkings);
        FDeadMarkings = 0;
    } else if (FDeadMarkings > DeadMarkingsBeforeCompaction) [[unlikely]] {
        Expire(T);
        Compact();
    }
    if (FEagerExpiry) [[unlikely]]
        Expire(T);
}

// The first event also opens every definition whose first criterion waits for the
// measurement start, whatever the event's code.
void TCoincidenceSorter::ProcessFirstEvent(int64_t T, uint32_t Code, int32_t Pixel) {
    for (const TCompiledDefinition& def : FDefinitions)
        if (def.OpeningCode == static_cast<int32_t>(Code) ||
            def.OpeningCode == static_cast<int32_t>(MeasurementStartCode))
            Open(def, T, Pixel, Code < FirstImageCode || InRegion(def.OpeningRegion, Pixel));
    FFirstEvent = false;
}

// The entry is written whether or not the pixel is inside, into a free slot, and counted only
// when it is: no jump depends on the pixel.
inline void TCoincidenceSorter::Open(const TCompiledDefinition& Definition, int64_t T,
                                     int32_t Pixel, bool Inside) {
    if (FCount == FCapacity) [[unlikely]] {
        if (!Inside) return;
        MakeRoom(OpenFullMessage);
    }
    size_t index = FHead + FCount;
    if (index >= FCapacity) index -= FCapacity;
    TRunningEvent& entry = FData[index];
    entry = Definition.Opening;
    entry.Start = T;
    if (Definition.OpeningStartsTOF) entry.TOFStart = T;
    if (Definition.OpeningImage[0]) entry.Image[0] = Pixel;
    if (Definition.OpeningImage[1]) entry.Image[1] = Pixel;
    FCount += Inside;
}

// The event at T with Pixel fulfils Criterion in Target.
inline void TCoincidenceSorter::Fulfil(TRunningEvent& Target, const TCompiledCriterion& Criterion,
                                       int64_t T, int32_t Pixel) {
    Target.Criteria |= Criterion.Bit;
    if (Criterion.TOFStart) Target.TOFStart = T;
    if (Criterion.TOFStop) Target.TOFStop = T;
    if (Criterion.Image[0]) Target.Image[0] = Pixel;
    if (Criterion.Image[1]) Target.Image[1] = Pixel;
}

void TCoincidenceSorter::Match(int64_t T, uint32_t Code, int32_t Pixel, size_t Live) {
    const uint32_t* masks = FCodeMask.data() + Code * FDefinitionCount;
    // The ring only changes under a fork, which reloads these.
    TRunningEvent* data = FData;
    size_t capacity = FCapacity;
    size_t index = FHead;
    for (size_t i = 0; i < Live; ++i, ++index) {
        if (index == capacity) index = 0;
        TRunningEvent& entry = data[index];
        uint32_t candidates = masks[entry.CoincIndex] & entry.Forkable;
        if (!candidates) continue;
        const TCompiledCriterion* criteria =
            FCriteria.data() + static_cast<size_t>(entry.CoincIndex) * MaxCoincidenceCriteria;
        if (criteria[1].PairSecond) { // then candidates is bit 1
            MatchPair(entry, criteria[1], T, Pixel, index);
            continue;
        }
        do {
            const TCompiledCriterion& criterion = criteria[__builtin_ctz(candidates)];
            candidates &= candidates - 1;
            int64_t d;
            if (!criterion.FromStop) {
                d = T - entry.Start;
            } else {
                if (entry.TOFStop < 0) continue;
                d = entry.TOFStop - T;
            }
            if (d >= criterion.TOFMin && d <= criterion.TOFMax) {
                if (!InRegion(criterion.Region, Pixel)) continue;
                if (entry.Criteria & criterion.Bit) {
                    Fork(entry, criterion, T, Pixel); // may move the ring: entry is gone
                    data = FData;
                    capacity = FCapacity;
                    index = FHead + i;
                    if (index >= capacity) index -= capacity;
                } else {
                    Fulfil(entry, criterion, T, Pixel);
                }
                break;
            }
            const bool tooLate = d < 0 ? d < criterion.TOFMin : d > criterion.TOFMax;
            if (tooLate && entry.Forkable == criterion.Bit) {
                MarkDead(entry, index);
                break;
            }
        } while (candidates);
    }
}

// The loop of Match for the one candidate of a pair definition. A fork is finished at once: it
// is counted from the entry and the event without a copy, and the ring does not move.
inline void TCoincidenceSorter::MatchPair(TRunningEvent& Entry, const TCompiledCriterion& Criterion,
                                          int64_t T, int32_t Pixel, size_t Index) {
    const int64_t d = T - Entry.Start;
    if (d >= Criterion.TOFMin && d <= Criterion.TOFMax) {
        if (!InRegion(Criterion.Region, Pixel)) return;
        if (Entry.Criteria & Criterion.Bit) {
            // The copy's criteria are the entry's: no window of the definition reaches back.
            MakeRoomForFinishedFork();
            if (Entry.Criteria != Entry.CriteriaShorthand) return;
            Count(FDefinitions[Entry.CoincIndex], Criterion.TOFStart ? T : Entry.TOFStart,
                  Criterion.TOFStop ? T : Entry.TOFStop,
                  {Criterion.Image[0] ? Pixel : Entry.Image[0],
                   Criterion.Image[1] ? Pixel : Entry.Image[1]});
            return;
        }
        Fulfil(Entry, Criterion, T, Pixel);
        return;
    }
    const bool tooLate = d < 0 ? d < Criterion.TOFMin : d > Criterion.TOFMax;
    if (tooLate) MarkDead(Entry, Index); // the open set is exactly this criterion
}

// Counted at its death in a range: one pass counts it later, when the ring is compacted or the
// entry expires, and at the end of the events only if it was compacted (TLeftDead).
void TCoincidenceSorter::DiedInRange(const TRunningEvent& Entry, size_t Index) {
    const bool complete = Entry.Criteria == Entry.CriteriaShorthand;
    if (complete && FCounting) Count(Entry);
    // The markings before this event, plus one; 0 for an entry that counts nothing, -1 for one
    // that died in the warm-up.
    FDeathMarkings[Index] = !complete ? 0 : FCounting ? FClock.Markings() + 1 : -1;
}

void TCoincidenceSorter::Fork(const TRunningEvent& Entry, const TCompiledCriterion& Criterion,
                              int64_t T, int32_t Pixel) {
    TRunningEvent copy = Entry;
    if (Criterion.TOFStop) {
        copy.Criteria &= ~Criterion.ForkReset;
        copy.Forkable |= Criterion.ForkReset;
    }
    copy.Forkable &= ~Criterion.Bit;
    Fulfil(copy, Criterion, T, Pixel);
    if (copy.Forkable != 0) {
        Append(copy, ForkFullMessage);
        return;
    }
    MakeRoomForFinishedFork();
    if (copy.Criteria == copy.CriteriaShorthand) Count(copy);
}

// A finished copy would be appended and removed at once; only the full ring is visible. The
// ring does not move: expiry up to the previous event was paid before matching.
inline void TCoincidenceSorter::MakeRoomForFinishedFork() {
    if (FCount == FCapacity) [[unlikely]] {
        if (!FEagerExpiry) Expire(FPrevious);
        if (FCount == FMaxCapacity) throw EVesquinError(ForkFullMessage);
    }
}

void TCoincidenceSorter::Expire(int64_t T) {
    // Held here: counting stores through pointers the compiler cannot tell from these.
    size_t head = FHead;
    size_t count = FCount;
    const int64_t horizon = FParameters.Horizon;
    while (count > 0 && T - FData[head].Start > horizon) {
        Histogram(FData[head]);
        if (++head == FCapacity) head = 0;
        --count;
    }
    FHead = head;
    FCount = count;
}

// Drops finished and dead entries, keeping the order of the others.
void TCoincidenceSorter::Compact() {
    const size_t capacity = FCapacity;
    size_t kept = 0;
    for (size_t i = 0; i < FCount; ++i) {
        size_t from = FHead + i;
        if (from >= capacity) from -= capacity;
        if (FData[from].Forkable == 0) {
            Histogram(FData[from]);
            continue;
        }
        size_t to = FHead + kept;
        if (to >= capacity) to -= capacity;
        if (to != from) FData[to] = FData[from];
        ++kept;
    }
    FCount = kept;
    FDeadMarkings = 0;
}

void TCoincidenceSorter::Count(const TCompiledDefinition& Definition, int64_t TOFStart,
                               int64_t TOFStop, std::array<int32_t, 2> Image) {
    if (!FCounting) return;
    const TCompiledDefinition& def = Definition;
    if (def.TOF && TOFStop > 0) {
        const int64_t d = TOFStop - TOFStart;
        // Unsigned: d - TOFMinT is not negative here but may exceed the Int64 range.
        if (d >= FParameters.TOFMinT) {
            const uint64_t x =
                static_cast<uint64_t>(d) - static_cast<uint64_t>(FParameters.TOFMinT);
            if (x < def.BinLimit) FCounts.Add(def.TOF + FBin(x));
        }
    }
    for (int k = 0; k < 2; ++k) {
        const uint64_t pixel = static_cast<uint64_t>(static_cast<int64_t>(Image[k]));
        if (pixel < def.PixelLimit[k]) FCounts.Add(def.Images[k] + pixel);
    }
}

inline void TCoincidenceSorter::Append(const TRunningEvent& Entry, const char* FullMessage) {
    if (FCount == FCapacity) MakeRoom(FullMessage);
    size_t index = FHead + FCount;
    if (index >= FCapacity) index -= FCapacity;
    FData[index] = Entry;
    ++FCount;
}

void TCoincidenceSorter::MakeRoom(const char* FullMessage) {
    if (!FEagerExpiry) Expire(FPrevious);
    if (FCount < FCapacity) return;
    if (FCount == FMaxCapacity) throw EVesquinError(FullMessage);
    Grow();
}

// Doubles the ring's memory (up to the largest capacity), keeping the entries in ring order
// from position 0.
void TCoincidenceSorter::Grow() {
    std::vector<TRunningEvent> larger(std::min(FCapacity * 2, FMaxCapacity));
    std::vector<int64_t> deaths(FRanged ? larger.size() : 0);
    for (size_t i = 0; i < FCount; ++i) {
        size_t from = FHead + i;
        if (from >= FCapacity) from -= FCapacity;
        larger[i] = FData[from];
        if (FRanged) deaths[i] = FDeathMarkings[from];
    }
    FDeathMarkings.swap(deaths);
    FRing.swap(larger);
    FData = FRing.data();
    FCapacity = FRing.size();
    FHead = 0;
}

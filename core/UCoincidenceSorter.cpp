#include "core/UCoincidenceSorter.h"

#include "core/UCoincidence.h"
#include "core/UError.h"
#include "core/UEventFile.h"
#include "core/UPairSorter.h"
#include "core/UROI.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr int CodeCount = 256;
constexpr int64_t DeadMarkingsBeforeCompaction = 1000;
constexpr size_t InitialRingMemory = 256; // entries

const char* const OpenFullMessage = "Too many parallel events, cannot load.";
const char* const ForkFullMessage = "Too many parallel events to fork, cannot load.";

bool InRegion(const TImageROI* Region, int32_t Pixel) {
    return !Region || Region->GetBits(Pixel);
}

} // namespace

size_t RingFailureCapacity(const TSortingParameters& Parameters) {
    size_t capacity = std::max<size_t>(1, Parameters.InitialCapacity);
    while (capacity <= Parameters.CapacityLimit) capacity *= 2;
    return capacity;
}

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
    if (static_cast<unsigned __int128>(Limit - 1) * excess < two64) FMultiplier = multiplier;
}

TRegionBits::TRegionBits(const TImageROI* Region) {
    if (!Region) return;
    FEverywhere = false;
    FSize = static_cast<uint32_t>(Region->Size());
    if (FSize == 0) return;
    FBits.resize(FSize);
    for (uint32_t p = 0; p < FSize; ++p) FBits[p] = Region->GetBits(static_cast<int>(p));
}

std::unique_ptr<TEventSorter> MakeEventSorter(const TCoincidences& Engine,
                                              const TSortingParameters& Parameters,
                                              std::vector<TResults>& Results) {
    if (TPairSorter::Accepts(Engine, Parameters))
        return std::make_unique<TPairSorter>(Engine, Parameters, Results);
    return std::make_unique<TCoincidenceSorter>(Engine, Parameters, Results);
}

TCoincidenceSorter::TCoincidenceSorter(const TCoincidences& Engine,
                                       const TSortingParameters& Parameters,
                                       std::vector<TResults>& Results)
    : FParameters(Parameters) {
    FPixels = static_cast<int64_t>(Parameters.AxisLength) * Parameters.AxisLength;
    Compile(Engine, Results);
    // The capacity of the ring as it would grow by doubling decides only when a full ring
    // fails; the memory behind it may start smaller and grow in its own steps.
    FMaxCapacity = RingFailureCapacity(Parameters);
    // Expiry may wait until it matters (see FPrevious) only when an entry opened by an event
    // can never be expired by that same event's time, i.e. with a horizon of at least 0.
    FEagerExpiry = Parameters.Horizon < 0;
    FRing.resize(std::min(Parameters.InitialCapacity, InitialRingMemory));
    FData = FRing.data();
    FCapacity = FRing.size();
}

void TCoincidenceSorter::Compile(const TCoincidences& Engine, std::vector<TResults>& Results) {
    const auto& criteria = Engine.Criteria();
    const size_t count = criteria.size();
    FDefinitions.resize(count);
    FDefinitionCount = count;
    FCriteria.resize(count * MaxCoincidenceCriteria);
    FCodeMask.assign(count * CodeCount, 0);
    std::array<std::vector<uint32_t>, CodeCount> openers;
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
            if (j > 0 && source.Event >= 0 && source.Event < CodeCount) {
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
        if (first.Event >= 0 && first.Event < CodeCount) openers[first.Event].push_back(d);
        TRunningEvent& opening = def.Opening;
        opening.CoincIndex = static_cast<int32_t>(d);
        opening.Criteria = 1;
        opening.CriteriaShorthand = Engine.CriteriaShortHand()[d];
        opening.Forkable = opening.CriteriaShorthand & ~1u;
        opening.TOFStart = 0;
        opening.TOFStop = -1;
        opening.Image = {-1, -1};

        TResults& results = Results[d];
        if (Engine.TOFExists()[d] && tofCountable && !results.TOF.empty()) {
            def.TOF = results.TOF.data();
            def.BinLimit = TOFBinLimit(results.TOF.size(), FParameters);
            largestLimit = std::max(largestLimit, def.BinLimit);
        }
        for (int k = 0; k < 2; ++k) {
            if (!Engine.ImageExists()[d][k] || results.Images[k].empty()) continue;
            def.Images[k] = results.Images[k].data();
            def.PixelLimit[k] = static_cast<uint64_t>(FPixels);
        }
    }
    if (tofCountable) FBin = TBinDivider(static_cast<uint64_t>(FParameters.BundleT), largestLimit);
    for (int c = 0; c < CodeCount; ++c) {
        TCodeActions& actions = FCodes[c];
        actions.FirstOpener = static_cast<uint32_t>(FOpeners.size());
        for (uint32_t d : openers[c]) FOpeners.push_back(&FDefinitions[d]);
        actions.EndOpener = static_cast<uint32_t>(FOpeners.size());
        actions.Any = actions.Reacts || actions.EndOpener > actions.FirstOpener;
    }
}

int32_t TCoincidenceSorter::Restarts() const {
    return FRestarts > INT32_MAX ? INT32_MAX : static_cast<int32_t>(FRestarts);
}

bool TCoincidenceSorter::SortRecords(const uint8_t* Records, size_t Count, size_t& Consumed) {
    const bool endMarker = ForEachEvent(
        Records, Count, Consumed, FParameters.TimeShift, FLatest, FRestarts,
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

void TCoincidenceSorter::Finish() {
    Expire(FLatest); // what the last event expired; everything after it is discarded
    FCounts.Flush();
}

inline void TCoincidenceSorter::ProcessEvent(int64_t T, int64_t Previous, uint32_t Code,
                                             int32_t Pixel) {
    FPrevious = Previous;
    const TCodeActions& actions = FCodes[Code];
    // Expiry is owed up to the previous event; only matching and a full ring need it paid.
    if (actions.Reacts) Expire(Previous);
    const size_t live = FCount;
    if (FFirstEvent) [[unlikely]] {
        ProcessFirstEvent(T, Code, Pixel);
    } else {
        for (uint32_t i = actions.FirstOpener; i < actions.EndOpener; ++i) {
            const TCompiledDefinition& def = *FOpeners[i];
            Open(def, T, Pixel, def.OpeningBits.Contains(Pixel));
        }
    }
    if (actions.Reacts && live > 0) {
        Match(T, Code, Pixel, live);
        if (FDeadMarkings > DeadMarkingsBeforeCompaction) [[unlikely]] {
            Expire(T);
            Compact();
        }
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
            MatchPair(entry, criteria[1], T, Pixel);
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
                entry.Forkable = 0;
                ++FDeadMarkings;
                break;
            }
        } while (candidates);
    }
}

// The loop of Match for the one candidate of a pair definition. A fork is finished at once: it
// is counted from the entry and the event without a copy, and the ring does not move.
inline void TCoincidenceSorter::MatchPair(TRunningEvent& Entry, const TCompiledCriterion& Criterion,
                                          int64_t T, int32_t Pixel) {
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
    if (tooLate) { // the open set is exactly this criterion
        Entry.Forkable = 0;
        ++FDeadMarkings;
    }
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
    Histogram(copy);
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
    for (size_t i = 0; i < FCount; ++i) {
        size_t from = FHead + i;
        if (from >= FCapacity) from -= FCapacity;
        larger[i] = FData[from];
    }
    FRing.swap(larger);
    FData = FRing.data();
    FCapacity = FRing.size();
    FHead = 0;
}

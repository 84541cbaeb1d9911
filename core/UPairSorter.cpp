#include "core/UPairSorter.h"

#include "core/UError.h"
#include "core/UROI.h"

#include <algorithm>
#include <climits>

namespace {

constexpr int CodeCount = EventCodeCount;
constexpr size_t InitialEntries = 256;

bool IsCode(int32_t Code) {
    return Code >= 0 && Code < CodeCount;
}

} // namespace

bool TPairSorter::Accepts(const TDefinitionTables& Tables, const TSortingParameters& Parameters) {
    if (Parameters.Horizon < 0 || Tables.Count() == 0) return false;
    for (const TCoincidenceCriteria& criteria : Tables.Criteria)
        if (criteria.size() != 2 || !IsCode(criteria[0].Event) || !IsCode(criteria[1].Event) ||
            criteria[1].TOFMin < 0)
            return false;
    return true;
}

TPairSorter::TPairSorter(const TDefinitionTables& Tables, const TSortingParameters& Parameters,
                         const THistogramTargets& Targets)
    : FParameters(Parameters) {
    if (!Accepts(Tables, Parameters))
        throw EVesquinError("The pair sorter cannot sort these coincidence definitions.");
    FPixels =
        static_cast<uint64_t>(Parameters.AxisLength) * static_cast<uint64_t>(Parameters.AxisLength);
    FMaxCapacity = RingFailureCapacity(Parameters);
    const auto& all = Tables.Criteria;
    FDefinitions.resize(all.size());
    FOneDefinition = all.size() == 1;
    std::array<std::vector<uint32_t>, CodeCount> openers;
    uint64_t largestLimit = 0;
    for (size_t d = 0; d < all.size(); ++d) {
        const TCoincidenceCriterium& opening = all[d][0];
        const TCoincidenceCriterium& match = all[d][1];
        TPairDefinition& def = FDefinitions[d];
        def.OpeningCode = static_cast<uint32_t>(opening.Event);
        def.OpeningRegion = opening.ROI.get();
        if (IsImageCode(opening.Event)) def.OpeningBits = TRegionBits(def.OpeningRegion);
        def.MatchCode = static_cast<uint32_t>(match.Event);
        if (IsImageCode(match.Event)) def.MatchRegion = match.ROI.get();
        def.MatchMin = match.TOFMin;
        def.MatchMax = match.TOFMax;
        def.StartAtOpening = opening.IsTOF[0];
        const THistogramTarget& target = Targets[d];
        // The opening records only a TOF start: without a stop at the match nothing is counted.
        if (Tables.TOFExists[d] && match.IsTOF[1] && Parameters.BundleT > 0 && target.TOF) {
            def.TOF = target.TOF;
            def.BinLimit = TOFBinLimit(target.TOFBins, Parameters);
            largestLimit = std::max(largestLimit, def.BinLimit);
        }
        for (int k = 0; k < 2; ++k) {
            def.ImageAtMatch[k] = match.IsImage[k];
            if (Tables.ImageExists[d][k] && target.Images[k]) def.Images[k] = target.Images[k];
        }
        openers[def.OpeningCode].push_back(static_cast<uint32_t>(d));
        FCodes[def.MatchCode].Matches = true;
    }
    if (Parameters.BundleT > 0)
        FBin = TBinDivider(static_cast<uint64_t>(Parameters.BundleT), largestLimit);
    for (int c = 0; c < CodeCount; ++c) {
        TCodeActions& actions = FCodes[c];
        actions.FirstOpener = static_cast<uint32_t>(FOpeners.size());
        FOpeners.insert(FOpeners.end(), openers[c].begin(), openers[c].end());
        actions.EndOpener = static_cast<uint32_t>(FOpeners.size());
        actions.Any = actions.Matches || actions.EndOpener > actions.FirstOpener;
    }
    FEntries.resize(std::min(Parameters.InitialCapacity, InitialEntries));
    FOneWindowPair = FOneDefinition && all[0][1].TOFMax == Parameters.Horizon;
    if (FOneWindowPair) {
        const TPairDefinition& def = FDefinitions.front();
        FOneCounting.TOF = def.TOF;
        FOneCounting.BinLimit = def.BinLimit;
        FOneCounting.FromOpening = def.StartAtOpening;
        FOneCounting.Images = def.Images;
        FOneCounting.AtMatch = def.ImageAtMatch;
        FOne = FOneCounting;
    }
}

void TPairSorter::EndWarmUp() {
    Expire(FLatest); // what the last record of the warm-up expired belongs to the records before
    FCounting = true;
    FOne = FOneCounting;
}

inline void TPairSorter::CountOne(int64_t Start, int32_t OpeningPixel, int64_t T, int32_t Pixel) {
    if (FOne.TOF && T > 0) {
        const int64_t d = FOne.FromOpening ? T - Start : 0;
        if (d >= FParameters.TOFMinT) {
            const uint64_t x =
                static_cast<uint64_t>(d) - static_cast<uint64_t>(FParameters.TOFMinT);
            if (x < FOne.BinLimit) FOne.TOF[FBin(x)] += 1;
        }
    }
    for (int k = 0; k < 2; ++k) {
        if (!FOne.Images[k]) continue;
        const uint32_t pixel = static_cast<uint32_t>(FOne.AtMatch[k] ? Pixel : OpeningPixel);
        if (pixel < FPixels) FOne.Images[k][pixel] += 1;
    }
}

bool TPairSorter::SortRecords(const uint8_t* Records, size_t Count, size_t& Consumed) {
    if (FOneWindowPair && !FFirstEvent) return SortOneWindowPair(Records, Count, Consumed);
    const bool endMarker =
        ForEachEvent(Records, Count, Consumed, FParameters.TimeShift, FLatest, FRestarts,
                     [this](int64_t T, int64_t Previous, uint32_t Word) {
                         const uint32_t code = EventCode(Word);
                         // The first event may open definitions of any code.
                         if (!FCodes[code].Any && !FFirstEvent) return;
                         ProcessEvent(T, Previous, code, EventPixel(Word));
                     });
    FCounts.Flush();
    return endMarker;
}

void TPairSorter::Finish(bool EventsEnd) {
    Expire(FLatest); // what the last event expired; everything after it is discarded
    FCounts.Flush();
    if (!EventsEnd || !FCounting) return;
    for (size_t i = FHead; i < FTail; ++i) Uncount(FEntries[i]);
}

// One definition whose window ends at the horizon (see UPairSorter.h), after the first event.
bool TPairSorter::SortOneWindowPair(const uint8_t* Records, size_t Count, size_t& Consumed) {
    const TPairDefinition& def = FDefinitions.front();
    const uint32_t openingCode = def.OpeningCode;
    const uint32_t matchCode = def.MatchCode;
    const bool endMarker = ForEachEvent(Records, Count, Consumed, FParameters.TimeShift, FLatest,
                                        FRestarts, [&](int64_t T, int64_t Previous, uint32_t Word) {
                                            const uint32_t code = EventCode(Word);
                                            if (code == matchCode) {
                                                FPrevious = Previous;
                                                MatchOneWindowPair(T, EventPixel(Word));
                                            }
                                            if (code == openingCode) {
                                                FPrevious = Previous;
                                                // Only a ring that could be full must have its
                                                // expiry paid first.
                                                if (FTail - FHead + 1 >= FMaxCapacity)
                                                    Expire(Previous);
                                                const int32_t pixel = EventPixel(Word);
                                                Open(0, T, pixel, def.OpeningBits.Contains(pixel));
                                            }
                                        });
    FCounts.Flush();
    return endMarker;
}

// Matching for one definition whose window ends at the horizon. The entries too late for the
// window are older than the horizon: one pass would mark them dead, which nothing observes, and
// expire them after this event; they leave now, still counted as in the ring while this event
// forks. So does this event's own opening when it has the opening code too: one pass appends
// openings before matching (they are not matched), here it is appended after.
inline void TPairSorter::MatchOneWindowPair(int64_t T, int32_t Pixel) {
    const TPairDefinition& def = FDefinitions.front();
    Expire(FPrevious);
    const size_t inRing =
        FTail - FHead + (def.OpeningCode == def.MatchCode && def.OpeningBits.Contains(Pixel));
    size_t head = FHead;
    const int64_t horizon = FParameters.Horizon;
    while (head != FTail && T - FEntries[head].Start > horizon) ++head;
    if (!def.MatchRegion || def.MatchRegion->GetBits(Pixel)) {
        const int64_t youngest = T - def.MatchMin; // entries opened later are too young
        TPairEntry* entry = FEntries.data() + head;
        TPairEntry* const end = FEntries.data() + FTail;
        for (; entry != end && entry->Start <= youngest; ++entry) {
            if (entry->MatchTime < 0) {
                entry->MatchTime = T;
                entry->MatchPixel = Pixel;
            } else if (inRing >= FMaxCapacity) [[unlikely]] {
                throw EVesquinError(ForkFullMessage);
            }
            CountOne(entry->Start, entry->OpeningPixel, T, Pixel);
        }
    }
    FHead = head;
    if (FHead == FTail) FHead = FTail = 0;
}

// Expiry is owed up to the previous event; with a horizon of at least 0 an entry never expires
// with the event that opened it, so paying it before this event leaves the same ring. An event
// that only opens need not pay it unless its openings could fill the ring: the counts commute,
// and matching, compaction, growth and the end pay what is owed.
inline void TPairSorter::ProcessEvent(int64_t T, int64_t Previous, uint32_t Code, int32_t Pixel) {
    FPrevious = Previous;
    const TCodeActions& actions = FCodes[Code];
    if (actions.Matches || FTail - FHead + FDefinitions.size() >= FMaxCapacity) Expire(Previous);
    const size_t live = FTail - FHead;
    if (FFirstEvent) [[unlikely]] {
        ProcessFirstEvent(T, Code, Pixel);
    } else {
        for (uint32_t i = actions.FirstOpener; i < actions.EndOpener; ++i) {
            const uint32_t d = FOpeners[i];
            Open(d, T, Pixel, FDefinitions[d].OpeningBits.Contains(Pixel));
        }
    }
    if (actions.Matches && live > 0) {
        Match(T, Code, Pixel, live);
        if (FDeadMarkings > DeadMarkingsBeforeCompaction) [[unlikely]] {
            Expire(T);
            Compact();
        }
    }
}

// The first event also opens every definition whose first criterion waits for the
// measurement start, whatever the event's code.
void TPairSorter::ProcessFirstEvent(int64_t T, uint32_t Code, int32_t Pixel) {
    for (size_t d = 0; d < FDefinitions.size(); ++d) {
        const TPairDefinition& def = FDefinitions[d];
        const TImageROI* region = def.OpeningRegion;
        if (def.OpeningCode == Code || def.OpeningCode == MeasurementStartCode)
            Open(static_cast<uint32_t>(d), T, Pixel,
                 Code < FirstImageCode || !region || region->GetBits(Pixel));
    }
    FFirstEvent = false;
}

// The entry is written whether or not the pixel is inside, into a free slot, and counted only
// when it is: no jump depends on the pixel.
inline void TPairSorter::Open(uint32_t Definition, int64_t T, int32_t Pixel, bool Inside) {
    if (FTail - FHead == FMaxCapacity || FTail == FEntries.size()) [[unlikely]] {
        if (!Inside) return;
        if (FTail - FHead == FMaxCapacity) throw EVesquinError(OpenFullMessage);
        MakeRoom();
    }
    FEntries[FTail] = {T, -1, Pixel, 0, Definition, 0};
    FTail += Inside;
}

void TPairSorter::Match(int64_t T, uint32_t Code, int32_t Pixel, size_t Live) {
    TPairEntry* entry = FEntries.data() + FHead;
    TPairEntry* const end = entry + Live;
    for (; entry != end; ++entry) {
        if (entry->Dead) continue;
        // With one definition, only events of its second criterion's code come here.
        const TPairDefinition& def =
            FOneDefinition ? FDefinitions.front() : FDefinitions[entry->Definition];
        if (!FOneDefinition && def.MatchCode != Code) continue;
        const int64_t d = T - entry->Start; // never negative: times do not decrease
        if (d > def.MatchMax) { // too late, and the second criterion is all that is open
            entry->Dead = 1;
            ++FDeadMarkings;
            continue;
        }
        if (d < def.MatchMin) {
            // Later entries opened no earlier: with one definition they are all too early.
            if (FOneDefinition) break;
            continue;
        }
        if (def.MatchRegion && !def.MatchRegion->GetBits(Pixel)) continue;
        if (entry->MatchTime < 0) {
            entry->MatchTime = T;
            entry->MatchPixel = Pixel;
        } else if (FTail - FHead == FMaxCapacity) [[unlikely]] {
            // A fork, finished at once: only a full ring would show that it was appended.
            throw EVesquinError(ForkFullMessage);
        }
        Count(def, entry->Start, entry->OpeningPixel, T, Pixel);
    }
}

inline void TPairSorter::Count(const TPairDefinition& Definition, int64_t Start,
                               int32_t OpeningPixel, int64_t MatchTime, int32_t MatchPixel) {
    if (!FCounting) return;
    if (Definition.TOF && MatchTime > 0) {
        const int64_t d = MatchTime - (Definition.StartAtOpening ? Start : MatchTime);
        // Unsigned: d - TOFMinT is not negative here but may exceed the Int64 range.
        if (d >= FParameters.TOFMinT) {
            const uint64_t x =
                static_cast<uint64_t>(d) - static_cast<uint64_t>(FParameters.TOFMinT);
            if (x < Definition.BinLimit) FCounts.Add(Definition.TOF + FBin(x));
        }
    }
    for (int k = 0; k < 2; ++k) {
        if (!Definition.Images[k]) continue;
        const int32_t pixel = Definition.ImageAtMatch[k] ? MatchPixel : OpeningPixel;
        if (static_cast<uint64_t>(pixel) < FPixels) FCounts.Add(Definition.Images[k] + pixel);
    }
}

void TPairSorter::Uncount(const TPairEntry& Entry) {
    if (Entry.MatchTime < 0) return;
    const TPairDefinition& def = FDefinitions[Entry.Definition];
    if (def.TOF && Entry.MatchTime > 0) {
        const int64_t d = Entry.MatchTime - (def.StartAtOpening ? Entry.Start : Entry.MatchTime);
        if (d >= FParameters.TOFMinT) {
            const uint64_t x =
                static_cast<uint64_t>(d) - static_cast<uint64_t>(FParameters.TOFMinT);
            if (x < def.BinLimit) def.TOF[FBin(x)] -= 1;
        }
    }
    for (int k = 0; k < 2; ++k) {
        if (!def.Images[k]) continue;
        const int32_t pixel = def.ImageAtMatch[k] ? Entry.MatchPixel : Entry.OpeningPixel;
        if (static_cast<uint64_t>(pixel) < FPixels) def.Images[k][pixel] -= 1;
    }
}

inline void TPairSorter::Expire(int64_t T) {
    // Leaving costs nothing: every fulfilment was counted when it came.
    while (FHead != FTail && T - FEntries[FHead].Start > FParameters.Horizon) ++FHead;
    if (FHead == FTail) FHead = FTail = 0;
}

// Drops dead entries, keeping the order of the others.
void TPairSorter::Compact() {
    size_t kept = FHead;
    for (size_t i = FHead; i < FTail; ++i) {
        if (FEntries[i].Dead) continue;
        if (kept != i) FEntries[kept] = FEntries[i];
        ++kept;
    }
    FTail = kept;
    FDeadMarkings = 0;
    if (FHead == FTail) FHead = FTail = 0;
}

// The array is full at its end: the live entries move to its front when that frees at least
// half of it, else it doubles.
void TPairSorter::MakeRoom() {
    Expire(FPrevious); // nothing when this event matches: it paid before its openings
    const size_t live = FTail - FHead;
    if (FHead >= live) {
        std::copy(FEntries.begin() + FHead, FEntries.begin() + FTail, FEntries.begin());
    } else {
        std::vector<TPairEntry> larger(FEntries.size() * 2);
        std::copy(FEntries.begin() + FHead, FEntries.begin() + FTail, larger.begin());
        FEntries.swap(larger);
    }
    FHead = 0;
    FTail = live;
}

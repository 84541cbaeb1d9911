/*
 * Sorts time-ordered events into TOF histograms and images for each definition. Run drops events
 * whose clock has gone back and hands the others to Process, which opens entries in a ring,
 * matches the older ones, then expires entries from the head and sometimes sweeps out dead ones.
 * Entries leave through Finish, which adds the complete ones to the output that Out points to
 * during Run. The ring memory is one static vector shared by all sorters, so one run must end
 * before another starts.
 */
#pragma once
// The sorting of events into coincidences written down as plainly as possible: one ring, every
// step in its stated order, no tables, no shortcuts. The engine must produce exactly what this
// produces, bin for bin and pixel for pixel.

#include "core/UCoincidence.h"
#include "core/UError.h"
#include "core/UEventFormat.h"
#include "core/UNumberText.h"
#include "core/UROI.h"

#include <cstdint>
#include <vector>

struct TReferenceEvent {
    int64_t Time; // as stored, before the time shift
    // The code is in the top 8 bits and the pixel in the lower 24: 0x05000012 is code 5, pixel 18.
    uint32_t Word;
};

struct TReferenceInput {
    std::vector<TReferenceEvent> Events; // up to the end marker, which is not included
    int TimeShift = 0;
    double TOFMin_us = 0, TOFMax_us = 0, TOFBundle_us = 0;
    int AxisLength = 400;
    size_t InitialCapacity = 10000;
    size_t CapacityLimit = 10000000;
};

// What happened on the way, so that tests can show which paths their files exercise.
struct TReferenceStats {
    int64_t Forks = 0, DeadMarkings = 0, Compactions = 0, Growths = 0, Expiries = 0;
    int64_t MeasurementStartOpenings = 0, NegativeWindowFulfilments = 0, StopResets = 0;
    int64_t RegionMisses = 0, Histogrammed = 0;
    int64_t NegativeHorizons = 0; // runs whose entries expire with the event that opened them
    size_t LargestCount = 0;
};

struct TReferenceOutput {
    std::vector<TResults> List;
    int32_t Restarts = 0;
    TReferenceStats Stats;
};

class TReferenceSorter {
public:
    TReferenceSorter(const TCoincidences& Engine, const TReferenceInput& Input)
        : C(Engine), In(Input) {}

    TReferenceOutput Run() {
        TReferenceOutput out;
        TOFMinT = MicrosecondsToTicks(In.TOFMin_us);
        TOFMaxT = MicrosecondsToTicks(In.TOFMax_us);
        BundleT = MicrosecondsToTicks(In.TOFBundle_us);
        Capacity = In.InitialCapacity;
        // Every slot is written before it is read; only the memory is reused between runs.
        if (Ring.size() < Capacity) Ring.resize(Capacity);
        Head = 0;
        Count = 0;
        // The horizon covers the TOF maximum and the window ends of the later criteria; the
        // opening's own window is never checked. A TOF maximum of 300 with window ends at 200 and
        // 450 gives 450.
        W = TOFMaxT;
        for (const auto& criteria : C.Criteria())
            for (size_t i = 1; i < criteria.size(); ++i) W = std::max(W, criteria[i].TOFMax);
        Out = &out;
        out.Stats.NegativeHorizons = W < 0 && !In.Events.empty();
        out.List.resize(C.Count());
        for (int d = 0; d < C.Count(); ++d) {
            if (C.TOFExists()[d]) {
                out.List[d].TOF.assign((TOFMaxT - TOFMinT) / BundleT, 0.0);
                out.List[d].TOFConversion_us = BundleT * 2.5e-5;
                out.List[d].TOFMin_us = TOFMinT * 2.5e-5;
                out.List[d].TOFMax_us = TOFMaxT * 2.5e-5;
            }
            for (int k = 0; k < 2; ++k)
                if (C.ImageExists()[d][k])
                    out.List[d].Images[k].assign(size_t(In.AxisLength) * In.AxisLength, 0.0);
        }
        int64_t largest = 0;
        bool first = true;
        for (const TReferenceEvent& e : In.Events) {
            int64_t t = int64_t(uint64_t(e.Time) << In.TimeShift);
            // The largest time is kept after a drop, so events are skipped until the clock catches
            // up: 100, 40, 50, 120 counts two restarts and sorts 100 and 120.
            if (t < largest) {
                ++out.Restarts;
                continue;
            }
            largest = t;
            Process(t, e.Word >> 24, e.Word & 0xFFFFFF, first);
            first = false;
        }
        return out; // what is left in the ring is discarded
    }

private:
    // Bit j of the masks stands for criterion j. Criteria holds those met, CriteriaShorthand those
    // needed, and Forkable those that may still take an event. A criterion met for the first time
    // keeps its Forkable bit, so that a later event can fork the entry.
    struct TEntry {
        int CoincIndex = 0;
        int64_t Start = 0;
        uint32_t Criteria = 0, CriteriaShorthand = 0, Forkable = 0;
        int64_t TOFStart = 0, TOFStop = -1;
        int Image[2] = {-1, -1};
    };

    // Wraps at Capacity rather than Ring.size(), because memory left by an earlier run may be
    // longer.
    TEntry& At(size_t i) { return Ring[(Head + i) % Capacity]; }

    void Append(const TEntry& E, const char* Message) {
        if (Count == Capacity) {
            // The limit is tested only when the ring is full, so capacity can pass it by one
            // doubling: from 10,000 it goes to 5,120,000, then 10,240,000, and fails when that is
            // full.
            if (Capacity > In.CapacityLimit) throw EVesquinError(Message);
            ++Out->Stats.Growths;
            std::vector<TEntry> larger(Capacity * 2);
            for (size_t i = 0; i < Count; ++i) larger[i] = At(i);
            Ring = larger;
            Capacity *= 2;
            Head = 0;
        }
        Ring[(Head + Count) % Capacity] = E;
        ++Count;
        Out->Stats.LargestCount = std::max(Out->Stats.LargestCount, Count);
    }

    static bool RegionHas(const TCoincidenceCriterium& K, uint32_t c, int p) {
        return !(IsImageCode(c) && K.ROI) || K.ROI->GetBits(p);
    }

    void Process(int64_t t, uint32_t c, int p, bool first) {
        // Fixed before anything is appended, so an event never matches the entries it opens or the
        // forks it makes.
        size_t L = Count; // entries 0 .. L-1 (from the head) are matched
        for (int d = 0; d < C.Count(); ++d) {
            const TCoincidenceCriterium& K0 = C.Criteria()[d][0];
            if ((K0.Event == int(c) || (first && K0.Event == int(MeasurementStartCode))) &&
                RegionHas(K0, c, p)) {
                TEntry R;
                R.CoincIndex = d;
                R.Start = t;
                R.CriteriaShorthand = C.CriteriaShortHand()[d];
                R.Forkable = R.CriteriaShorthand & ~1u;
                R.Criteria = 1;
                if (K0.Event != int(c)) ++Out->Stats.MeasurementStartOpenings;
                if (K0.IsTOF[0]) R.TOFStart = t;
                R.TOFStop = -1;
                for (int k = 0; k < 2; ++k) R.Image[k] = K0.IsImage[k] ? p : -1;
                Append(R, "Too many parallel events, cannot load.");
            }
        }
        for (size_t i = 0; i < L; ++i) {
            const auto& D = C.Criteria()[At(i).CoincIndex];
            for (size_t j = 1; j < D.size(); ++j) {
                TEntry& R = At(i);
                const TCoincidenceCriterium& K = D[j];
                uint32_t bit = 1u << j;
                if (K.Event != int(c) || !(R.Forkable & bit)) continue;
                int64_t d;
                // Windows with a negative minimum count from the stop and wait until there is one.
                // With the stop at 500, an event at 530 gives -30, which fits -40 to -10.
                if (K.TOFMin >= 0)
                    d = t - R.Start;
                else if (R.TOFStop < 0)
                    continue;
                else
                    d = R.TOFStop - t;
                if (K.TOFMin <= d && d <= K.TOFMax && !RegionHas(K, c, p))
                    ++Out->Stats.RegionMisses;
                if (K.TOFMin <= d && d <= K.TOFMax && RegionHas(K, c, p)) {
                    // The first fitting event is stored in the entry itself; later ones go into
                    // copies. With ions at 120 and 150 in the window, the entry keeps 120 and a
                    // fork takes 150, with this criterion closed in the fork.
                    bool fork = R.Criteria & bit;
                    if (K.TOFMin < 0) ++Out->Stats.NegativeWindowFulfilments;
                    TEntry F = R;
                    if (fork) {
                        ++Out->Stats.Forks;
                        if (K.IsTOF[1] && (F.Criteria & NegativeBits(D) & ~bit))
                            ++Out->Stats.StopResets;
                        // A new stop makes matches measured from the old one void, so the fork
                        // must meet its other negative windows again. The original entry keeps its
                        // stop and its matches.
                        if (K.IsTOF[1])
                            for (size_t k = 1; k < D.size(); ++k)
                                if (k != j && D[k].TOFMin < 0) {
                                    F.Criteria &= ~(1u << k);
                                    F.Forkable |= 1u << k;
                                }
                        F.Forkable &= ~bit;
                        Append(F, "Too many parallel events to fork, cannot load.");
                    }
                    // Looked up again because Append may have replaced the ring and moved the
                    // head.
                    TEntry& T = fork ? At(Count - 1) : At(i);
                    T.Criteria |= bit;
                    if (K.IsTOF[0]) T.TOFStart = t;
                    if (K.IsTOF[1]) T.TOFStop = t;
                    for (int k = 0; k < 2; ++k)
                        if (K.IsImage[k]) T.Image[k] = p;
                    // Only a fork can get here, since an entry matched in place still has this bit
                    // set. The fork is the last entry, so lowering Count removes exactly it.
                    if (T.Forkable == 0) {
                        Finish(T);
                        --Count;
                    }
                    break;
                }
                // When the last open criterion is past its window, the entry stops matching but
                // stays in the ring until expiry or a sweep, where it is still counted if
                // complete.
                if (((d < 0 && d < K.TOFMin) || (d >= 0 && d > K.TOFMax)) && R.Forkable == bit) {
                    R.Forkable = 0;
                    ++Dead;
                    ++Out->Stats.DeadMarkings;
                }
            }
        }
        // Only the head is tested, and forks keep the old Start behind younger openings. With a
        // horizon of 100 and starts 0, 90, 0, time 150 removes just the first entry.
        while (Count > 0 && t - At(0).Start > W) {
            Finish(At(0));
            ++Out->Stats.Expiries;
            Head = (Head + 1) % Capacity;
            --Count;
        }
        // Dead counts markings since the last sweep, including entries that have expired
        // meanwhile. The sweep keeps the order of the live entries, on which expiry depends.
        if (Dead > 1000) {
            ++Out->Stats.Compactions;
            std::vector<TEntry> fresh(Capacity);
            size_t n = 0;
            for (size_t i = 0; i < Count; ++i) {
                if (At(i).Forkable != 0)
                    fresh[n++] = At(i);
                else
                    Finish(At(i));
            }
            Ring = fresh;
            Head = 0;
            Count = n;
            Dead = 0;
        }
    }

    static uint32_t NegativeBits(const TCoincidenceCriteria& D) {
        uint32_t bits = 0;
        for (size_t k = 1; k < D.size(); ++k)
            if (D[k].TOFMin < 0) bits |= 1u << k;
        return bits;
    }

    void Finish(const TEntry& E) {
        if (E.Criteria != E.CriteriaShorthand) return;
        ++Out->Stats.Histogrammed;
        TResults& r = Out->List[E.CoincIndex];
        if (C.TOFExists()[E.CoincIndex] && E.TOFStop > 0) {
            int64_t d = E.TOFStop - E.TOFStart;
            // The range is tested before dividing, because division rounds toward zero: with
            // minimum 10 and bundle 10, a difference of 5 would land in bin 0. With maximum 45
            // there are three bins, so 42 gives bin 3 and is dropped below.
            if (TOFMinT <= d && d <= TOFMaxT) {
                int64_t bin = (d - TOFMinT) / BundleT;
                if (bin < int64_t(r.TOF.size())) r.TOF[bin] += 1;
            }
        }
        for (int k = 0; k < 2; ++k)
            if (C.ImageExists()[E.CoincIndex][k] && E.Image[k] >= 0 &&
                E.Image[k] < int64_t(In.AxisLength) * In.AxisLength)
                r.Images[k][E.Image[k]] += 1;
    }

    const TCoincidences& C;
    const TReferenceInput& In;
    TReferenceOutput* Out = nullptr;
    static std::vector<TEntry>& RingMemory() {
        static std::vector<TEntry> memory;
        return memory;
    }

    std::vector<TEntry>& Ring = RingMemory();
    size_t Capacity = 0, Head = 0, Count = 0;
    int64_t TOFMinT = 0, TOFMaxT = 0, BundleT = 1, W = 0, Dead = 0;
};

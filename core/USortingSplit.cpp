#include "core/USortingSplit.h"

#include "core/UCoincidenceSorter.h"
#include "core/UEventFile.h"
#include "core/UMemory.h"
#include "core/UPairSorter.h"
#include "core/UProcessors.h"
#include "core/UServices.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// When is a range sorted from a warm-up exactly what the single pass does with its records?
//
// Let H be the expiry horizon, M(i) the largest time among records 0 ... i (at least 0: the
// clock every sorter keeps; a record below it is a restart and is skipped), and let a range's
// first record be B, its warm-up start W and L = B - 1.
//
// Pairs: every definition has two criteria, the second with a window [TOFMin, TOFMax]
// after the opening (TOFMin >= 0), and every such TOFMax equals H. Then an entry is marked dead
// only by an event more than TOFMax = H after its opening, and the expiry of that same event
// removes it: after every event the ring holds exactly the entries opened at most H before the
// clock, none of them dead, in opening order; forks are finished when they are made. Such an
// entry's state depends only on the events from its opening on. Dead markings and compactions
// still happen, but a compaction then finds nothing dead: when they happen is invisible, and so
// is the count of markings, which is whole-file history.
//
// Definitions with more criteria, every window after the opening and ending at H (the general
// sorter; (c) of the benchmark is one): an entry is still marked dead only more than H after
// its opening, so a dead entry is old, and no young entry ever leaves the ring but by expiry
// (openings lose open criteria only by dying; forks with none left are finished when made).
// Openings are never behind a younger entry (all before them were appended earlier and opened
// no later), so they expire at the first event more than H after them. A fork F, made at t_f
// from an entry opened at most H before, waits behind the youngest entry appended before it,
// an opening at the latest at t_f: so it leaves no later than H after t_f. Every entry in the
// ring after L was therefore opened at most 2H before M(L), and the warm-up needs two horizons:
// with M(W - 1) < M(L) - 2H the range's sorter holds the single pass's entries in their order
// (a dead one aside, see below), entries appended before W never hold back a later one beyond
// its own time, and from B on both make the same openings, forks, dead markings and expiries.
// What differs is compaction: one pass compacts when its count of dead markings since the last
// compaction passes 1000, whole-file history again. A compaction only drops dead entries, and
// dead entries are inert (old, never matched, never holding back an expiry), so it only decides
// when a dead entry is counted, and whether at all when it is still in the ring at the end of
// the events. The ranges of the general sorter therefore never compact and count a dead entry
// when it dies, in the range of that event; one pass counts it once too, later, unless the
// events end first. For those left at the end the sum settles it (SettleCompactions): each
// range keeps the clock of its dead markings for every count it may have started with
// (TCompactionClock), so the count at the end of the events follows from 0 at the file's start.
// Dead markings themselves never depend on compactions. The ring of such a range holds more
// entries than one pass's (its dead ones are not dropped): a range that fails for a full ring
// sends the file through one pass.
//
// With any other definitions (windows back from the TOF stop, windows that end before H, single
// criteria) young entries can die or be dropped, forks can outlive the event that ends them
// for longer, and compaction history or entries left behind a younger head decide results;
// those are sorted in one pass.
//
// Records: the sorter of a range is started at W with the clock M(W - 1) and with "an event
// came before W" as in the single pass; from W on it then skips and sorts exactly the records
// the single pass does. If moreover M(W - 1) < M(L) - H, every entry in the single pass's ring
// after L was opened at or after W (earlier events are older than M(L) - H), so after its
// warm-up the range's sorter holds exactly the single pass's ring, entry for entry. From B on
// both sort alike: the same counts, restarts and "ring full" failures (the ring holds the same
// entries; only the count of dead markings since the last compaction differs, which nothing
// observes). The counts made in the warm-up, including what L's expiry finishes, belong to the
// range before and are thrown away; each range keeps what its own records cause. A failure in
// a warm-up, where the ring holds only part of the single pass's, is not taken as such: the
// range is sorted again.
//
// The warm-up start W is planned from the times before B as one window of H (2H for the
// general sorter) from the last of them; the clock and first-event state at W are guessed (the
// clock 0, an event came before) and checked afterwards against the range before, which passed W: a
// wrong guess (a clock restart across W, a file that begins with skipped records) sorts that range
// again with the right state, on the program's thread. A failed check of the window (M(W - 1) not
// below M(L) - H, or - 2H: a restart's shadow hid older times from the planning) sorts the range
// again together with the range before, as if there were no boundary. A read that comes back short
// sends the whole file through one pass.

namespace {

constexpr int64_t ChunkRecords = EventChunkSize / EventRecordSize;
// Below this many records per thread, threads cost more than they save.
constexpr int64_t MinimumSharedRangeRecords = 1 << 16;
constexpr int64_t PlanningRecords = 4096;
// Records before a warm-up looked at for a restart that could hide older times.
constexpr int64_t ShadowRecords = 64;
// Further ranges' count arrays may take at least this much together (see TSortingThreads).
constexpr uint64_t LeastCopyBudget = uint64_t(128) << 20;
// Cells summed by one thread at a time.
constexpr size_t SumPiece = size_t(1) << 16;

int64_t ShiftedTime(const uint8_t* Record, int Shift) {
    return static_cast<int64_t>(static_cast<uint64_t>(EventTime(Record)) << Shift);
}

// Whether a definition is a pair whose ranges can be exact.
bool IsRangePair(const TCoincidenceCriteria& Criteria, const TSortingParameters& Parameters) {
    return Criteria.size() == 2 && Criteria[0].Event >= 0 && Criteria[0].Event < EventCodeCount &&
           Criteria[1].Event >= 0 && Criteria[1].Event < EventCodeCount &&
           Criteria[1].TOFMin >= 0 && Criteria[1].TOFMax == Parameters.Horizon &&
           Parameters.Horizon >= 0;
}

size_t CellsOf(const THistogramTargets& Targets) {
    size_t cells = 0;
    for (const THistogramTarget& target : Targets)
        cells += target.TOFBins + (target.Images[0] ? target.Pixels : 0) +
                 (target.Images[1] ? target.Pixels : 0);
    return cells;
}

void ClearTargets(const THistogramTargets& Targets) {
    for (const THistogramTarget& target : Targets) {
        if (target.TOF) std::fill(target.TOF, target.TOF + target.TOFBins, 0.0);
        for (double* image : target.Images)
            if (image) std::fill(image, image + target.Pixels, 0.0);
    }
}

// Count arrays laid out like Like's, zero, in one block. The thread that counts into them
// writes the zeros: a page first read and then written would be mapped twice, and every second
// mapping stops all threads of the process to flush their address caches.
class TCountCopy {
public:
    explicit TCountCopy(const THistogramTargets& Like) {
        const size_t cells = std::max<size_t>(CellsOf(Like), 1);
        FCells = std::make_unique_for_overwrite<double[]>(cells);
        std::fill_n(FCells.get(), cells, 0.0);
        double* next = FCells.get();
        for (const THistogramTarget& like : Like) {
            THistogramTarget& target = FTargets.emplace_back();
            target.TOFBins = like.TOFBins;
            target.Pixels = like.Pixels;
            if (like.TOF) {
                target.TOF = next;
                next += like.TOFBins;
            }
            for (int k = 0; k < 2; ++k)
                if (like.Images[k]) {
                    target.Images[k] = next;
                    next += like.Pixels;
                }
        }
    }
    const THistogramTargets& Targets() const { return FTargets; }

private:
    std::unique_ptr<double[]> FCells;
    THistogramTargets FTargets;
};

// Bytes of one range's count arrays and reading buffer.
uint64_t BytesPerRange(const THistogramTargets& Targets) {
    return CellsOf(Targets) * sizeof(double) + static_cast<uint64_t>(EventChunkSize);
}

// How many ranges the memory allows: the first counts into the results, each further one into a
// copy of its own.
unsigned RangesForMemory(const THistogramTargets& Results, uint64_t Budget) {
    if (Budget == 0) {
        Budget = std::max<uint64_t>(CellsOf(Results) * sizeof(double) / 2, LeastCopyBudget);
        Budget = std::min(Budget, AvailableMemory());
    }
    const uint64_t copies = Budget / BytesPerRange(Results);
    return static_cast<unsigned>(std::min<uint64_t>(copies, UINT_MAX - 1) + 1);
}

// Reads exactly Count bytes at Offset; false when fewer came.
bool ReadFullyAt(const TStream& Source, void* Buffer, int64_t Count, int64_t Offset) {
    auto* out = static_cast<uint8_t*>(Buffer);
    int64_t done = 0;
    while (done < Count) {
        const int64_t got = Source.ReadAt(out + done, Count - done, Offset + done);
        if (got <= 0) return false;
        done += got;
    }
    return true;
}

TSortedEvents SortInOnePass(TStream& Source, const TDefinitionTables& Tables,
                            const TSortingParameters& Parameters, std::vector<TResults>& Results) {
    const std::unique_ptr<TEventSorter> sorter =
        MakeEventSorter(Tables, Parameters, TargetsOf(Results));
    TSortedEvents sorted;
    sorted.EndMarker =
        ReadEventRecords(Source, [&sorter](const uint8_t* Records, size_t Count, size_t& Consumed) {
            return sorter->SortRecords(Records, Count, Consumed);
        });
    // Running events still open at the end of the events are discarded with the sorter.
    sorter->Finish();
    sorted.Restarts = sorter->Restarts();
    return sorted;
}

// Records [First, End) counted, sorted from WarmUp on; record indices from the first event
// record of the file.
struct TRange {
    int64_t WarmUp = 0;
    int64_t First = 0;
    int64_t End = 0;
    int64_t NextWarmUp = -1; // the next range's warm-up start: the state there is recorded
    bool EndsEvents = false; // it ends where the file does
    // The state at WarmUp the sorter starts with.
    int64_t Latest = 0;
    bool Started = false;

    // Where it counts: the results' arrays for the first range, else a copy of its own.
    std::unique_ptr<TCountCopy> Copy;
    THistogramTargets Targets;

    int64_t FirstTime = 0; // of the record at WarmUp
    bool WarmedUp = false;
    int64_t LatestAtFirst = 0; // the clock after the warm-up
    int32_t RestartsAtFirst = 0;
    bool NextRecorded = false;
    int64_t NextLatest = 0;
    bool NextStarted = false;
    int64_t EndMarker = -1; // index of the end marker met
    bool Done = false;      // sorted up to End or to its end marker
    int32_t Restarts = 0;
    std::exception_ptr Error;
    bool ErrorInWarmUp = false;
    TRangeEnd RangeEnd; // what the compactions one pass would have made need for the sum

    // Forgets what a sorting found, to sort again.
    void Reset() {
        RangeEnd = TRangeEnd();
        FirstTime = 0;
        WarmedUp = false;
        LatestAtFirst = 0;
        RestartsAtFirst = 0;
        NextRecorded = false;
        NextLatest = 0;
        NextStarted = false;
        EndMarker = -1;
        Done = false;
        Restarts = 0;
        Error = nullptr;
        ErrorInWarmUp = false;
    }
};

// Where a range's records come from, a chunk at a time.
class TChunkSource {
public:
    virtual ~TChunkSource() = default;
    // The next records of the range; nullptr at its end, when it was given up or a read failed.
    virtual const uint8_t* Next(size_t& Records) = 0;
};

// Sorts one range into its targets and records what the checks need. Failures are kept.
void SortRange(TRange& Range, TChunkSource& Source, const TDefinitionTables& Tables,
               TSortingParameters Parameters) {
    Parameters.Ranged = true;
    Parameters.Latest = Range.Latest;
    Parameters.Started = Range.Started;
    int64_t index = Range.WarmUp;
    bool warmingUp = true;
    try {
        const std::unique_ptr<TEventSorter> sorter =
            MakeEventSorter(Tables, Parameters, Range.Targets);
        sorter->BeginWarmUp();
        // At record index, all before it sorted.
        const auto arrive = [&] {
            if (index == Range.NextWarmUp) {
                Range.NextRecorded = true;
                Range.NextLatest = sorter->Latest();
                Range.NextStarted = sorter->Started();
            }
            if (warmingUp && index == Range.First) {
                Range.LatestAtFirst = sorter->Latest();
                Range.RestartsAtFirst = sorter->Restarts();
                // What the warm-up's last event expired belongs to the range before.
                sorter->EndWarmUp();
                warmingUp = false;
                Range.WarmedUp = true;
            }
        };
        arrive();
        size_t count = 0;
        bool first = true;
        while (const uint8_t* chunk = Source.Next(count)) {
            if (first && count > 0) Range.FirstTime = ShiftedTime(chunk, Parameters.TimeShift);
            first = false;
            for (size_t done = 0; done < count;) {
                int64_t cut = Range.End;
                if (warmingUp) cut = std::min(cut, Range.First);
                if (Range.NextWarmUp > index) cut = std::min(cut, Range.NextWarmUp);
                const size_t piece =
                    std::min<size_t>(count - done, static_cast<size_t>(cut - index));
                size_t used = 0;
                if (sorter->SortRecords(chunk + done * EventRecordSize, piece, used)) {
                    Range.EndMarker = index + static_cast<int64_t>(used) - 1;
                    // In the warm-up: the range lies beyond the events; the range before ends.
                    if (warmingUp) return;
                    sorter->Finish(true);
                    Range.RangeEnd = sorter->TakeRangeEnd();
                    Range.Restarts = sorter->Restarts();
                    Range.Done = true;
                    return;
                }
                done += piece;
                index += static_cast<int64_t>(piece);
                arrive();
            }
        }
        if (index < Range.End || warmingUp) return; // given up or cut short
        sorter->Finish(Range.EndsEvents);
        Range.RangeEnd = sorter->TakeRangeEnd();
        Range.Restarts = sorter->Restarts();
        Range.Done = true;
    } catch (...) {
        Range.Error = std::current_exception();
        Range.ErrorInWarmUp = warmingUp;
    }
}

// The ranges of Records records from Start, each after the first with a warm-up of one horizon
// measured from the last time before it. A boundary whose warm-up would reach back to the start
// of the range before (or further than a quarter of it, when that is more than a chunk) is left
// out: its range joins the one before.
std::vector<TRange> PlanRanges(const TStream& Source, int64_t Start, int64_t Records,
                               int64_t RangeRecords, int64_t Horizon, int Shift) {
    std::vector<TRange> ranges(1);
    std::vector<uint8_t> buffer(static_cast<size_t>(PlanningRecords * EventRecordSize));
    for (int64_t boundary = RangeRecords; boundary < Records; boundary += RangeRecords) {
        TRange& before = ranges.back();
        const int64_t lowest = std::max(
            before.First, boundary - std::max(ChunkRecords, (boundary - before.First) / 4));
        // Backwards from the boundary: the largest time seen, until a time more than a horizon
        // below it (the record before the warm-up). A larger time soon before that record shows
        // a restart whose shadow it lies in: the search goes on.
        __int128 largest = 0;
        bool any = false;
        int64_t candidate = -1;
        int64_t candidateTime = 0;
        int64_t warmUp = -1;
        for (int64_t end = boundary; end > lowest && warmUp < 0;) {
            const int64_t from = std::max(lowest, end - PlanningRecords);
            const int64_t bytes = (end - from) * EventRecordSize;
            if (!ReadFullyAt(Source, buffer.data(), bytes, Start + from * EventRecordSize))
                return {};
            for (int64_t i = end - 1; i >= from; --i) {
                const int64_t t = ShiftedTime(buffer.data() + (i - from) * EventRecordSize, Shift);
                if (candidate >= 0 && t > candidateTime) candidate = -1;
                if (candidate >= 0 && i <= candidate - ShadowRecords) {
                    warmUp = candidate + 1;
                    break;
                }
                if (candidate < 0 && any && t < largest - Horizon) {
                    candidate = i;
                    candidateTime = t;
                }
                largest = any ? std::max<__int128>(largest, t) : t;
                any = true;
            }
            end = from;
        }
        if (warmUp < 0) warmUp = candidate + 1; // the search ended at its limit: checked later
        if (warmUp <= before.First) continue;
        before.End = boundary;
        before.NextWarmUp = warmUp;
        TRange next;
        next.WarmUp = warmUp;
        next.First = boundary;
        // Guessed: no restart is under way at the warm-up start, and an event came before it.
        next.Latest = 0;
        next.Started = true;
        ranges.push_back(std::move(next));
    }
    ranges.back().End = Records;
    ranges.back().EndsEvents = true;
    return ranges;
}

// How far the sorting threads have come, for the program's thread, which reports it and
// processes messages once per block of bytes sorted. The threads only wake it when they pass a
// block boundary or end.
class TSortingProgress {
public:
    TSortingProgress() = default;
    // Bytes sorted by one lane (a range counts the bytes of its own records).
    void Add(int64_t Bytes) {
        const int64_t before = FBytes.fetch_add(Bytes, std::memory_order_relaxed);
        if ((before + Bytes) / Step() != before / Step()) Wake();
    }
    void JobDone() {
        std::lock_guard lock(FMutex);
        ++FJobsDone;
        FChanged.notify_one();
    }
    // Waits until the bytes sorted reach Bytes (per lane) or Jobs jobs are done; returns the
    // bytes sorted per lane.
    int64_t WaitFor(int64_t Bytes, int Jobs) {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [&] { return FJobsDone >= Jobs || PerLane() >= Bytes; });
        return PerLane();
    }
    bool AllDone(int Jobs) {
        std::lock_guard lock(FMutex);
        return FJobsDone >= Jobs;
    }
    // Later ranges are not needed: an earlier one met the end marker or failed.
    std::atomic<size_t> StopAfter{SIZE_MAX};
    // Nothing is needed any more: the program's thread failed.
    std::atomic<bool> Abandoned{false};

private:
    static int64_t Step() { return EventBlockSize; }
    int64_t PerLane() const { return FBytes.load(std::memory_order_relaxed); }
    void Wake() {
        std::lock_guard lock(FMutex);
        FChanged.notify_one();
    }

    std::atomic<int64_t> FBytes{0};
    std::mutex FMutex;
    std::condition_variable FChanged;
    int FJobsDone = 0;
};

// A range's records read by its sorting thread, at their positions.
class TPositionalSource final : public TChunkSource {
public:
    TPositionalSource(const TStream& Stream, int64_t Start, const TRange& Range, size_t Index,
                      TSortingProgress& Progress)
        : FStream(Stream), FStart(Start), FNext(Range.WarmUp), FFirst(Range.First), FEnd(Range.End),
          FIndex(Index), FProgress(Progress),
          FBuffer(static_cast<size_t>(std::min(ChunkRecords, FEnd - FNext) * EventRecordSize)) {}
    const uint8_t* Next(size_t& Records) override {
        if (FNext >= FEnd || FIndex > FProgress.StopAfter.load(std::memory_order_relaxed) ||
            FProgress.Abandoned.load(std::memory_order_relaxed))
            return nullptr;
        const int64_t count =
            std::min(static_cast<int64_t>(FBuffer.size()) / EventRecordSize, FEnd - FNext);
        if (!ReadFullyAt(FStream, FBuffer.data(), count * EventRecordSize,
                         FStart + FNext * EventRecordSize))
            return nullptr;
        FProgress.Add(std::max<int64_t>(0, FNext + count - std::max(FNext, FFirst)) *
                      EventRecordSize);
        FNext += count;
        Records = static_cast<size_t>(count);
        return FBuffer.data();
    }

private:
    const TStream& FStream;
    int64_t FStart;
    int64_t FNext;
    int64_t FFirst;
    int64_t FEnd;
    size_t FIndex;
    TSortingProgress& FProgress;
    std::vector<uint8_t> FBuffer;
};

// Reads a range on the calling thread, processing pending messages once per block read.
class TDirectSource final : public TChunkSource {
public:
    TDirectSource(TStream& Stream, int64_t Start, const TRange& Range)
        : FStream(Stream), FStart(Start), FNext(Range.WarmUp), FEnd(Range.End),
          FBuffer(static_cast<size_t>(std::min(ChunkRecords, FEnd - FNext) * EventRecordSize)) {}
    const uint8_t* Next(size_t& Records) override {
        if (FNext >= FEnd) return nullptr;
        if (FRead >= FNextPump) {
            ProcessMessages();
            FNextPump += EventBlockSize;
        }
        const int64_t count =
            std::min(static_cast<int64_t>(FBuffer.size()) / EventRecordSize, FEnd - FNext);
        const int64_t bytes = count * EventRecordSize;
        FStream.Seek(FStart + FNext * EventRecordSize, TSeekOrigin::Beginning);
        if (FStream.ReadFully(FBuffer.data(), bytes) != bytes) return nullptr;
        FNext += count;
        FRead += bytes;
        Records = static_cast<size_t>(count);
        return FBuffer.data();
    }

private:
    TStream& FStream;
    int64_t FStart;
    int64_t FNext;
    int64_t FEnd;
    std::vector<uint8_t> FBuffer;
    int64_t FRead = 0;
    int64_t FNextPump = EventBlockSize; // the load pumped before this range
};

// One load's work for the sorting threads: its ranges.
struct TSortingJobs {
    std::vector<TRange>& Ranges;
    const TDefinitionTables& RangeTables;
    const THistogramTargets& RangeTargets; // the first range's; the others count into copies
    std::atomic<size_t> NextJob{0};

    size_t Count() const { return Ranges.size(); }
};

// Sorts one range on a sorting thread, into a copy of the counts of its own after the first.
void SortClaimedRange(TSortingJobs& Jobs, size_t K, const TStream& Stream, int64_t Start,
                      const TSortingParameters& Parameters, TSortingProgress& Progress) {
    TRange& range = Jobs.Ranges[K];
    if (K > Progress.StopAfter.load()) return;
    try {
        if (K > 0) {
            range.Copy = std::make_unique<TCountCopy>(Jobs.RangeTargets);
            range.Targets = range.Copy->Targets();
        }
        TPositionalSource source(Stream, Start, range, K, Progress);
        SortRange(range, source, Jobs.RangeTables, Parameters);
    } catch (const std::bad_alloc&) {
        // No memory for its arrays or buffer: the load goes through one pass.
        range.Copy.reset();
    }
    // Ranges after an end marker or a failure are not needed.
    if (range.EndMarker >= 0 || (range.Error && !range.ErrorInWarmUp)) {
        size_t stop = Progress.StopAfter.load();
        while (K < stop && !Progress.StopAfter.compare_exchange_weak(stop, K)) {
        }
    }
}

// What one sorting thread does: claims ranges until none is left.
void SortJobs(TSortingJobs& Jobs, const TStream& Stream, int64_t Start,
              const TSortingParameters& Parameters, TSortingProgress& Progress) {
    for (size_t k; (k = Jobs.NextJob.fetch_add(1)) < Jobs.Count();) {
        SortClaimedRange(Jobs, k, Stream, Start, Parameters, Progress);
        Progress.JobDone();
    }
}

// Runs the jobs on Threads threads while this thread reports the progress and processes pending
// messages once per block of bytes sorted.
void RunSortingJobs(TSortingJobs& Jobs, const TStream& Stream, int64_t Start,
                    const TSortingParameters& Parameters, unsigned Threads) {
    TSortingProgress progress;
    const int jobs = static_cast<int>(Jobs.Count());
    std::vector<std::thread> threads;
    const auto joinAll = [&] {
        Jobs.NextJob.store(Jobs.Count()); // nothing more is claimed
        progress.Abandoned.store(true);
        for (std::thread& thread : threads) thread.join();
    };
    try {
        for (unsigned t = 0; t < Threads; ++t)
            threads.emplace_back(SortJobs, std::ref(Jobs), std::cref(Stream), Start,
                                 std::cref(Parameters), std::ref(progress));
    } catch (...) {
        joinAll();
        throw;
    }
    const int64_t size = Stream.Size();
    const int64_t events = std::max<int64_t>(0, size - Start);
    try {
        int64_t nextPump = EventBlockSize;
        while (!progress.AllDone(jobs)) {
            const int64_t sorted = progress.WaitFor(nextPump, jobs);
            if (sorted < nextPump) continue; // all done
            ReportLoadProgress(Start + std::min(sorted, events), size);
            ProcessMessages();
            while (nextPump <= sorted) nextPump += EventBlockSize;
        }
    } catch (...) {
        joinAll();
        throw;
    }
    for (std::thread& thread : threads) thread.join();
}

// Sorts records [First, End) from WarmUp of Range again on this thread, starting with the given
// state, into its own targets cleared first.
void SortAgain(TRange& Range, TStream& Source, int64_t Start, int64_t Latest, bool Started,
               const TDefinitionTables& Tables, const TSortingParameters& Parameters) {
    Range.Reset();
    Range.Latest = Latest;
    Range.Started = Started;
    ClearTargets(Range.Targets);
    TDirectSource source(Source, Start, Range);
    SortRange(Range, source, Tables, Parameters);
}

// Ranges of the general sorter do not compact; one pass does, where the count of dead markings
// since the last compaction passes 1000, which is history of the whole file. Each range's clock
// tells that count after its records for any count before them: taken in order from 0 at the
// file's start, they give the count at the end of the events. An entry a range counted at its
// death and left in the ring at the end was counted by one pass only if a compaction came after
// its death: without one, the count at the end is at least the markings since its death (its own
// included); with one, it is below. Returns false when an entry that died in a warm-up was left
// at the end (its markings belong to the range before).
bool SettleCompactions(std::vector<TRange>& Ranges, size_t Used, TSortedEvents& Sorted) {
    if (!Ranges[0].RangeEnd.Clocked) return true;
    Sorted.General = true;
    int64_t count = 0;
    for (size_t k = 0; k + 1 < Used; ++k) count = Ranges[k].RangeEnd.Clock.CountAfter(count);
    const TRangeEnd& end = Ranges[Used - 1].RangeEnd;
    if (end.Unsure) return false;
    const int64_t atEnd = end.Clock.CountAfter(count);
    for (const TLeftDead& dead : end.LeftDead) {
        if (atEnd < dead.MarkingsSince) {
            ++Sorted.LeftDeadKept;
            continue;
        }
        ++Sorted.LeftDeadTakenBack;
        for (double* cell : dead.Cells)
            if (cell) *cell -= 1;
    }
    return true;
}

// What the checks leave: the ranges to sum and what they found.
struct TCheckedRanges {
    size_t Used = 0;
    TSortedEvents Sorted;
};

// Checks the ranges in order against the rule and sorts again those whose guessed start state
// was wrong (and, with the range before, those whose warm-up was too short). Returns nothing
// when only one pass can give the result. Rethrows a failure only when Failures are the load's.
std::optional<TCheckedRanges> CheckRanges(TStream& Source, int64_t Start,
                                          std::vector<TRange>& Ranges,
                                          const TDefinitionTables& Tables,
                                          const TSortingParameters& Parameters,
                                          int64_t WarmUpHorizon, bool Failures) {
    TCheckedRanges checked;
    int64_t restarts = 0;
    for (size_t k = 0; k < Ranges.size(); ++k) {
        if (k > 0) {
            TRange& range = Ranges[k];
            TRange& before = Ranges[k - 1];
            if (!before.NextRecorded || !range.Copy) return std::nullopt;
            // The clock and first-event state at the warm-up start, from the range before.
            const int64_t latest = before.NextLatest;
            const bool started = before.NextStarted;
            const bool sameClock = range.Latest == latest ||
                                   (range.FirstTime >= latest && range.FirstTime >= range.Latest);
            if (!range.WarmedUp || !sameClock || range.Started != started ||
                (range.Error && range.ErrorInWarmUp)) {
                SortAgain(range, Source, Start, latest, started, Tables, Parameters);
                ++checked.Sorted.Resorted;
            }
            // The warm-up window: nothing in the ring after its last record may be older.
            const bool windowHeld = range.WarmedUp && !(range.Error && range.ErrorInWarmUp) &&
                                    static_cast<__int128>(latest) <
                                        static_cast<__int128>(range.LatestAtFirst) - WarmUpHorizon;
            if (!windowHeld) {
                // Sorted again together with the range before, as if there were no boundary.
                restarts -= before.Restarts - before.RestartsAtFirst;
                before.End = range.End;
                before.NextWarmUp = range.NextWarmUp;
                before.EndsEvents = range.EndsEvents;
                SortAgain(before, Source, Start, before.Latest, before.Started, Tables, Parameters);
                ++checked.Sorted.Resorted;
                Ranges.erase(Ranges.begin() + static_cast<ptrdiff_t>(k));
                --k;
            }
        }
        const TRange& range = Ranges[k];
        if (range.Error) {
            if (!Failures) return std::nullopt;
            std::rethrow_exception(range.Error);
        }
        if (!range.Done || range.Restarts == INT32_MAX) return std::nullopt;
        restarts += range.Restarts - range.RestartsAtFirst;
        checked.Used = k + 1;
        if (range.EndMarker >= 0) break;
    }
    TRange& last = Ranges[checked.Used - 1];
    if (!SettleCompactions(Ranges, checked.Used, checked.Sorted)) return std::nullopt;
    checked.Sorted.EndMarker = last.EndMarker >= 0;
    checked.Sorted.Restarts = static_cast<int32_t>(std::min<int64_t>(restarts, INT32_MAX));
    checked.Sorted.Ranges = static_cast<int>(checked.Used);
    return checked;
}

// Adds the copies of ranges 1 ... Used - 1 into the first range's targets, on Threads threads,
// each a piece of the cells at a time.
void SumCopies(std::vector<TRange>& Ranges, size_t Used, unsigned Threads) {
    if (Used < 2) return;
    struct TArray {
        size_t Definition;
        int Kind; // 0: TOF, 1 and 2: image
        size_t Cells;
    };
    std::vector<TArray> arrays;
    const THistogramTargets& sum = Ranges[0].Targets;
    for (size_t d = 0; d < sum.size(); ++d) {
        if (sum[d].TOF) arrays.push_back({d, 0, sum[d].TOFBins});
        for (int k = 0; k < 2; ++k)
            if (sum[d].Images[k]) arrays.push_back({d, k + 1, sum[d].Pixels});
    }
    const auto cellsOf = [](const THistogramTarget& Target, int Kind) {
        return Kind == 0 ? Target.TOF : Target.Images[Kind - 1];
    };
    struct TPiece {
        size_t Array;
        size_t From, To;
    };
    std::vector<TPiece> pieces;
    for (size_t a = 0; a < arrays.size(); ++a)
        for (size_t from = 0; from < arrays[a].Cells; from += SumPiece)
            pieces.push_back({a, from, std::min(arrays[a].Cells, from + SumPiece)});
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t p; (p = next.fetch_add(1)) < pieces.size();) {
            const TPiece& piece = pieces[p];
            const TArray& array = arrays[piece.Array];
            double* target = cellsOf(sum[array.Definition], array.Kind);
            for (size_t k = 1; k < Used; ++k) {
                const double* part = cellsOf(Ranges[k].Targets[array.Definition], array.Kind);
                for (size_t i = piece.From; i < piece.To; ++i) target[i] += part[i];
            }
        }
    };
    std::vector<std::thread> threads;
    const unsigned helpers =
        static_cast<unsigned>(std::min<size_t>(Threads, pieces.size())) - (pieces.empty() ? 0 : 1);
    try {
        for (unsigned t = 0; t < helpers; ++t) threads.emplace_back(work);
    } catch (...) {
        // Fewer threads sum it: no less exact.
    }
    work();
    for (std::thread& thread : threads) thread.join();
}

// How one load shares its work out.
struct TSplitPlan {
    // How far before a range its warm-up reaches: one horizon for pairs, whose forks are
    // finished when made; two for other definitions, whose forks may wait in the ring for one
    // more horizon behind younger openings.
    int64_t WarmUpHorizon = 0;
    bool PairsOnly = true;
};

// Two or more criteria, each after the first with a window after the opening that ends at the
// horizon.
bool WindowsEndAtHorizon(const TCoincidenceCriteria& Criteria, int64_t Horizon) {
    if (Criteria.size() < 2) return false;
    for (size_t j = 1; j < Criteria.size(); ++j)
        if (Criteria[j].TOFMin < 0 || Criteria[j].TOFMax != Horizon) return false;
    return true;
}

// Pairs of the range kind, or definitions whose windows all end at the horizon, are split into
// ranges. Nothing for any other definitions.
std::optional<TSplitPlan> PlanSplit(const TDefinitionTables& Tables,
                                    const TSortingParameters& Parameters) {
    TSplitPlan plan;
    const int64_t horizon = Parameters.Horizon;
    if (horizon < 0 || horizon > INT64_MAX / 2 || Tables.Count() == 0) return std::nullopt;
    for (int d = 0; d < Tables.Count(); ++d) {
        const TCoincidenceCriteria& criteria = Tables.Criteria[d];
        if (!WindowsEndAtHorizon(criteria, horizon)) return std::nullopt;
        plan.PairsOnly = plan.PairsOnly && IsRangePair(criteria, Parameters);
    }
    plan.WarmUpHorizon = plan.PairsOnly ? horizon : 2 * horizon;
    return plan;
}

// The split load: returns nothing when only one pass can give the result; then the results'
// arrays are zero again.
std::optional<TSortedEvents> SortSplit(TStream& Source, const TDefinitionTables& Tables,
                                       const TSortingParameters& Parameters,
                                       std::vector<TResults>& Results, const TSplitPlan& Plan,
                                       unsigned Threads, const TSortingThreads& Options,
                                       int64_t Start, int64_t Records) {
    const THistogramTargets all = TargetsOf(Results);
    // As many ranges as threads, as far as memory allows: every range after the first has its
    // copy of the counts until the sum.
    const unsigned memoryRanges = RangesForMemory(all, Options.CopyBudget);
    const unsigned rangeThreads = std::min(Threads, memoryRanges);
    int64_t rangeRecords = Options.RangeRecords;
    if (rangeRecords <= 0) {
        rangeRecords = (Records + rangeThreads - 1) / std::max(1u, rangeThreads);
        if (rangeRecords < MinimumSharedRangeRecords) rangeRecords = Records;
    }
    rangeRecords = std::max<int64_t>(rangeRecords, (Records + memoryRanges - 1) / memoryRanges);
    if (rangeRecords >= Records) return std::nullopt;

    std::vector<TRange> ranges =
        PlanRanges(Source, Start, Records, std::max<int64_t>(1, rangeRecords), Plan.WarmUpHorizon,
                   Parameters.TimeShift);
    if (ranges.size() < 2) return std::nullopt;
    ranges[0].Targets = all;
    TSortingJobs jobs{ranges, Tables, all};
    const unsigned threads = static_cast<unsigned>(std::min<size_t>(Threads, jobs.Count()));
    TLoadThreadsShown shown(threads);
    ReportLoadProgress(Start, Source.Size());
    ProcessMessages();
    RunSortingJobs(jobs, Source, Start, Parameters, threads);

    const auto onePass = [&]() -> std::optional<TSortedEvents> {
        ClearTargets(all);
        return std::nullopt;
    };
    // Only pairs fail where one pass does; the general sorter's ranges, which do not compact,
    // hold more entries.
    std::optional<TCheckedRanges> checked =
        CheckRanges(Source, Start, ranges, Tables, Parameters, Plan.WarmUpHorizon, Plan.PairsOnly);
    if (!checked) return onePass();
    SumCopies(ranges, checked->Used, threads);
    TSortedEvents sorted = checked->Sorted;
    sorted.Threads = threads;
    const TRange& last = ranges[checked->Used - 1];
    if (sorted.EndMarker)
        Source.Seek(Start + (last.EndMarker + 1) * EventRecordSize, TSeekOrigin::Beginning);
    else
        Source.Seek(0, TSeekOrigin::End);
    ReportLoadProgress(Source.Size(), Source.Size());
    return sorted;
}

} // namespace

bool SplitCanBeExact(const TDefinitionTables& Tables, const TSortingParameters& Parameters) {
    if (Tables.Count() == 0) return false;
    for (const TCoincidenceCriteria& criteria : Tables.Criteria)
        if (!IsRangePair(criteria, Parameters)) return false;
    return true;
}

std::unique_ptr<TEventSorter> MakeEventSorter(const TDefinitionTables& Tables,
                                              const TSortingParameters& Parameters,
                                              const THistogramTargets& Targets) {
    if (TPairSorter::Accepts(Tables, Parameters))
        return std::make_unique<TPairSorter>(Tables, Parameters, Targets);
    return std::make_unique<TCoincidenceSorter>(Tables, Parameters, Targets);
}

TSortedEvents SortEvents(TStream& Source, const TDefinitionTables& Tables,
                         const TSortingParameters& Parameters, std::vector<TResults>& Results,
                         const TSortingThreads& Threads) {
    const unsigned threads = Threads.Threads > 0 ? Threads.Threads : UsableProcessors();
    const int64_t start = Source.Position();
    const int64_t records = std::max<int64_t>(0, Source.Size() - start) / EventRecordSize;
    if (threads > 1 && records > 0 && Source.ReadsAtPositions()) {
        if (const std::optional<TSplitPlan> plan = PlanSplit(Tables, Parameters)) {
            if (std::optional<TSortedEvents> sorted = SortSplit(
                    Source, Tables, Parameters, Results, *plan, threads, Threads, start, records))
                return *sorted;
            Source.Seek(start, TSeekOrigin::Beginning);
        }
    }
    return SortInOnePass(Source, Tables, Parameters, Results);
}

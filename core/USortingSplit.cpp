#include "core/USortingSplit.h"

#include "core/UCoincidence.h"
#include "core/UEventFile.h"
#include "core/UPairSorter.h"
#include "core/UServices.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

// When is a range sorted from a warm-up exactly what the single pass does with its records?
//
// Let H be the expiry horizon, M(i) the largest time among records 0 ... i (at least 0: the
// clock every sorter keeps; a record below it is a restart and is skipped), and let a range's
// first record be B, its warm-up start W and L = B - 1.
//
// Definitions: every definition has two criteria, the second with a window [TOFMin, TOFMax]
// after the opening (TOFMin >= 0), and every such TOFMax equals H. Then an entry is marked dead
// only by an event more than TOFMax = H after its opening, and the expiry of that same event
// removes it: after every event the ring holds exactly the entries opened at most H before the
// clock, none of them dead, in opening order; forks are finished when they are made. Such an
// entry's state depends only on the events from its opening on. Dead markings and compactions
// still happen, but a compaction then finds nothing dead: when they happen is invisible, and so
// is the count of markings, which is whole-file history. With any other definitions (more
// criteria, windows back from the TOF stop, a window shorter than H) dead or forked entries
// can outlive the event that ends them, and compaction history or entries left behind a younger
// head decide results; those are sorted in one pass.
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
// The warm-up start W is planned from the times before B as one window of H from the last of
// them; the clock and first-event state at W are guessed (the clock 0, an event came before)
// and checked afterwards against the range before, which passed W: a wrong guess (a clock
// restart across W, a file that begins with skipped records) sorts that range again with the
// right state, on the program's thread. A failed check of the window (M(W - 1) not below
// M(L) - H: a restart's shadow hid older times from the planning) sorts the range again
// together with the range before, as if there were no boundary. A read that comes back short
// sends the whole file through one pass.

namespace {

constexpr int64_t ChunkRecords = EventChunkSize / EventRecordSize;
constexpr size_t ChunksPerRange = 6;
// Below this many records per thread, threads cost more than they save.
constexpr int64_t MinimumSharedRangeRecords = 1 << 16;
constexpr int64_t PlanningRecords = 4096;
// Records before a warm-up looked at for a restart that could hide older times.
constexpr int64_t ShadowRecords = 64;

int64_t ShiftedTime(const uint8_t* Record, int Shift) {
    return static_cast<int64_t>(static_cast<uint64_t>(EventTime(Record)) << Shift);
}

TSortedEvents SortInOnePass(TStream& Source, const TCoincidences& Engine,
                            const TSortingParameters& Parameters, std::vector<TResults>& Results) {
    const std::unique_ptr<TEventSorter> sorter = MakeEventSorter(Engine, Parameters, Results);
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
    // The state at WarmUp the sorter starts with.
    int64_t Latest = 0;
    bool Started = false;

    std::vector<TResults> Results;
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
};

void ClearCounts(std::vector<TResults>& Results) {
    for (TResults& results : Results) {
        std::fill(results.TOF.begin(), results.TOF.end(), 0.0);
        for (std::vector<double>& image : results.Images) std::fill(image.begin(), image.end(), 0.0);
    }
}

void AddCounts(std::vector<TResults>& Sum, const std::vector<TResults>& Part) {
    for (size_t d = 0; d < Sum.size(); ++d) {
        std::vector<double>& tof = Sum[d].TOF;
        for (size_t i = 0; i < tof.size(); ++i) tof[i] += Part[d].TOF[i];
        for (int k = 0; k < 2; ++k) {
            std::vector<double>& image = Sum[d].Images[k];
            for (size_t i = 0; i < image.size(); ++i) image[i] += Part[d].Images[k][i];
        }
    }
}

// Where a range's records come from, a chunk at a time.
class TChunkSource {
public:
    virtual ~TChunkSource() = default;
    // The next records of the range; nullptr at its end, when it was given up or a read failed.
    virtual const uint8_t* Next(size_t& Records) = 0;
};

// Sorts one range into its own results and records what the checks need. Failures are kept.
void SortRange(TRange& Range, TChunkSource& Source, const TCoincidences& Engine,
               TSortingParameters Parameters, const std::vector<TResults>& Empty) {
    Parameters.Latest = Range.Latest;
    Parameters.Started = Range.Started;
    int64_t index = Range.WarmUp;
    bool warmingUp = true;
    try {
        Range.Results = Empty;
        const std::unique_ptr<TEventSorter> sorter =
            MakeEventSorter(Engine, Parameters, Range.Results);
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
                // What the warm-up's last event expired is counted too, then thrown away with
                // the rest of the warm-up's counts: it belongs to the range before.
                sorter->Finish();
                ClearCounts(Range.Results);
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
                const size_t piece = std::min<size_t>(count - done, static_cast<size_t>(cut - index));
                size_t used = 0;
                if (sorter->SortRecords(chunk + done * EventRecordSize, piece, used)) {
                    Range.EndMarker = index + static_cast<int64_t>(used) - 1;
                    // In the warm-up: the range lies beyond the events; the range before ends.
                    if (warmingUp) return;
                    sorter->Finish();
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
        sorter->Finish();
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
std::vector<TRange> PlanRanges(TStream& Source, int64_t Start, int64_t Records,
                               int64_t RangeRecords, int64_t Horizon, int Shift) {
    std::vector<TRange> ranges(1);
    std::vector<uint8_t> buffer(static_cast<size_t>(PlanningRecords * EventRecordSize));
    for (int64_t boundary = RangeRecords; boundary < Records; boundary += RangeRecords) {
        TRange& before = ranges.back();
        const int64_t lowest =
            std::max(before.First, boundary - std::max(ChunkRecords, (boundary - before.First) / 4));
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
            Source.Seek(Start + from * EventRecordSize, TSeekOrigin::Beginning);
            if (Source.ReadFully(buffer.data(), bytes) != bytes) return {};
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
        ranges.push_back(next);
    }
    ranges.back().End = Records;
    return ranges;
}

// The records of the claimed ranges pass from the reading thread to the sorting threads here.
struct TChunk {
    std::unique_ptr<uint8_t[]> Data;
    size_t Records = 0;
};

struct TFeedRange {
    std::deque<TChunk> Full;
    std::vector<TChunk> Free;
    int64_t Next = 0;      // the next record to read
    int64_t Delivered = 0; // records read and queued
    bool Claimed = false;
    bool Finished = false;
};

struct TFeed {
    explicit TFeed(size_t Ranges) : Ranges(Ranges) {}
    std::mutex Mutex;
    std::condition_variable Changed;
    std::vector<TFeedRange> Ranges;
    size_t NextClaim = 0;
    size_t StopAfter = SIZE_MAX; // later ranges are not needed
    unsigned Running = 0;        // sorting threads still at work
    bool Abort = false;          // a read failed or the reading thread failed
};

class TFeedSource final : public TChunkSource {
public:
    TFeedSource(TFeed& Feed, size_t Index, const TRange& Range)
        : FFeed(Feed), FIndex(Index), FEnd(Range.End) {}
    ~TFeedSource() override {
        std::lock_guard lock(FFeed.Mutex);
        GiveBack();
    }
    const uint8_t* Next(size_t& Records) override {
        std::unique_lock lock(FFeed.Mutex);
        GiveBack();
        TFeedRange& range = FFeed.Ranges[FIndex];
        FFeed.Changed.wait(lock, [&] {
            return !range.Full.empty() || range.Delivered >= FEnd || FFeed.Abort ||
                   FIndex > FFeed.StopAfter;
        });
        if (FFeed.Abort || FIndex > FFeed.StopAfter || range.Full.empty()) return nullptr;
        FHeld = std::move(range.Full.front());
        range.Full.pop_front();
        Records = FHeld.Records;
        return FHeld.Data.get();
    }

private:
    void GiveBack() {
        if (!FHeld.Data) return;
        FFeed.Ranges[FIndex].Free.push_back(std::move(FHeld));
        FHeld = TChunk();
        FFeed.Changed.notify_all();
    }

    TFeed& FFeed;
    size_t FIndex;
    int64_t FEnd;
    TChunk FHeld;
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

// Sorts the ranges on Threads threads while this thread reads for them; the ranges' results and
// records are left for the checks.
void SortRangesInParallel(TStream& Source, int64_t Start, std::vector<TRange>& Ranges,
                          const TCoincidences& Engine, const TSortingParameters& Parameters,
                          const std::vector<TResults>& Empty, unsigned Threads) {
    TFeed feed(Ranges.size());
    for (size_t k = 0; k < Ranges.size(); ++k)
        feed.Ranges[k].Next = feed.Ranges[k].Delivered = Ranges[k].WarmUp;
    const auto work = [&] {
        for (;;) {
            size_t k = 0;
            {
                std::lock_guard lock(feed.Mutex);
                if (feed.NextClaim >= Ranges.size() || feed.NextClaim > feed.StopAfter ||
                    feed.Abort) {
                    --feed.Running;
                    feed.Changed.notify_all();
                    return;
                }
                k = feed.NextClaim++;
                TFeedRange& range = feed.Ranges[k];
                // Small ranges (tests, fuzzing) need no full chunks.
                const int64_t chunk = std::min(ChunkRecords, Ranges[k].End - Ranges[k].WarmUp);
                try {
                    for (size_t c = 0; c < ChunksPerRange; ++c)
                        range.Free.emplace_back().Data = std::make_unique_for_overwrite<uint8_t[]>(
                            static_cast<size_t>(chunk * EventRecordSize));
                } catch (const std::bad_alloc&) {
                    // No range is sorted to its end: the load goes through one pass.
                    feed.Abort = true;
                    --feed.Running;
                    feed.Changed.notify_all();
                    return;
                }
                range.Claimed = true;
                feed.Changed.notify_all();
            }
            {
                TFeedSource source(feed, k, Ranges[k]);
                SortRange(Ranges[k], source, Engine, Parameters, Empty);
            }
            std::lock_guard lock(feed.Mutex);
            TFeedRange& range = feed.Ranges[k];
            range.Finished = true;
            range.Free.clear();
            range.Full.clear();
            const TRange& done = Ranges[k];
            if (done.EndMarker >= 0 || (done.Error && !done.ErrorInWarmUp))
                feed.StopAfter = std::min(feed.StopAfter, k);
            feed.Changed.notify_all();
        }
    };

    std::vector<std::thread> threads;
    const auto stop = [&] {
        {
            std::lock_guard lock(feed.Mutex);
            feed.Abort = true;
            feed.Changed.notify_all();
        }
        for (std::thread& thread : threads) thread.join();
    };
    feed.Running = Threads;
    try {
        for (unsigned t = 0; t < Threads; ++t) threads.emplace_back(work);
    } catch (...) {
        {
            std::lock_guard lock(feed.Mutex);
            feed.Running -= Threads - static_cast<unsigned>(threads.size()); // never started
        }
        stop();
        throw;
    }

    const int64_t size = Source.Size();
    int64_t counted = 0; // bytes of records read inside their ranges (warm-ups not counted)
    int64_t nextPump = EventBlockSize;
    try {
        ReportLoadProgress(Start, size);
        ProcessMessages();
        std::unique_lock lock(feed.Mutex);
        for (;;) {
            bool read = false;
            for (size_t k = 0; k < Ranges.size() && !feed.Abort; ++k) {
                TFeedRange& range = feed.Ranges[k];
                if (!range.Claimed || range.Finished || k > feed.StopAfter) continue;
                while (!range.Free.empty() && range.Next < Ranges[k].End && !feed.Abort) {
                    TChunk chunk = std::move(range.Free.back());
                    range.Free.pop_back();
                    const int64_t at = range.Next;
                    const int64_t count = std::min(
                        std::min(ChunkRecords, Ranges[k].End - Ranges[k].WarmUp), Ranges[k].End - at);
                    range.Next += count;
                    lock.unlock();
                    const int64_t bytes = count * EventRecordSize;
                    Source.Seek(Start + at * EventRecordSize, TSeekOrigin::Beginning);
                    const bool whole = Source.ReadFully(chunk.Data.get(), bytes) == bytes;
                    counted += std::max<int64_t>(0, at + count - std::max(at, Ranges[k].First)) *
                               EventRecordSize;
                    if (whole && counted >= nextPump) {
                        ReportLoadProgress(std::min(size, Start + counted), size);
                        ProcessMessages();
                        while (nextPump <= counted) nextPump += EventBlockSize;
                    }
                    lock.lock();
                    if (!whole) {
                        feed.Abort = true;
                        feed.Changed.notify_all();
                        break;
                    }
                    chunk.Records = static_cast<size_t>(count);
                    range.Full.push_back(std::move(chunk));
                    range.Delivered = at + count;
                    feed.Changed.notify_all();
                    read = true;
                }
            }
            if (feed.Running == 0) break;
            if (!read) feed.Changed.wait(lock);
        }
    } catch (...) {
        stop();
        throw;
    }
    for (std::thread& thread : threads) thread.join();
}

// Sorts records [First, End) from WarmUp again on this thread, starting with the given state.
TRange SortAgain(TStream& Source, int64_t Start, int64_t WarmUp, int64_t First, int64_t End,
                 int64_t NextWarmUp, int64_t Latest, bool Started, const TCoincidences& Engine,
                 const TSortingParameters& Parameters, const std::vector<TResults>& Empty) {
    TRange range;
    range.WarmUp = WarmUp;
    range.First = First;
    range.End = End;
    range.NextWarmUp = NextWarmUp;
    range.Latest = Latest;
    range.Started = Started;
    TDirectSource source(Source, Start, range);
    SortRange(range, source, Engine, Parameters, Empty);
    return range;
}

// Checks the ranges in order against the rule, sorts again those whose guessed start state was
// wrong (and, with the range before, those whose warm-up was too short), and sums what they
// counted. Returns nothing when only one pass can give the result.
std::optional<TSortedEvents> CheckAndSum(TStream& Source, int64_t Start,
                                         std::vector<TRange>& Ranges, const TCoincidences& Engine,
                                         const TSortingParameters& Parameters,
                                         std::vector<TResults>& Results) {
    TSortedEvents sorted;
    int64_t restarts = 0;
    size_t used = 0;
    for (size_t k = 0; k < Ranges.size(); ++k) {
        if (k > 0) {
            TRange& range = Ranges[k];
            TRange& before = Ranges[k - 1];
            if (!before.NextRecorded) return std::nullopt;
            // The clock and first-event state at the warm-up start, from the range before.
            const int64_t latest = before.NextLatest;
            const bool started = before.NextStarted;
            const bool sameClock =
                range.Latest == latest ||
                (range.FirstTime >= latest && range.FirstTime >= range.Latest);
            if (!range.WarmedUp || !sameClock || range.Started != started ||
                (range.Error && range.ErrorInWarmUp)) {
                range = SortAgain(Source, Start, range.WarmUp, range.First, range.End,
                                  range.NextWarmUp, latest, started, Engine, Parameters, Results);
                ++sorted.Resorted;
            }
            // The warm-up window: nothing in the ring after its last record may be older.
            const bool windowHeld =
                range.WarmedUp && !(range.Error && range.ErrorInWarmUp) &&
                static_cast<__int128>(latest) <
                    static_cast<__int128>(range.LatestAtFirst) - Parameters.Horizon;
            if (!windowHeld) {
                // Sorted again together with the range before, as if there were no boundary.
                restarts -= before.Restarts - before.RestartsAtFirst;
                before = SortAgain(Source, Start, before.WarmUp, before.First, range.End,
                                   range.NextWarmUp, before.Latest, before.Started, Engine,
                                   Parameters, Results);
                ++sorted.Resorted;
                Ranges.erase(Ranges.begin() + static_cast<ptrdiff_t>(k));
                --k;
            }
        }
        const TRange& range = Ranges[k];
        if (range.Error) std::rethrow_exception(range.Error);
        if (!range.Done || range.Restarts == INT32_MAX) return std::nullopt;
        restarts += range.Restarts - range.RestartsAtFirst;
        used = k + 1;
        if (range.EndMarker >= 0) break;
    }
    for (size_t k = 0; k < used; ++k) AddCounts(Results, Ranges[k].Results);
    const TRange& last = Ranges[used - 1];
    sorted.EndMarker = last.EndMarker >= 0;
    sorted.Restarts = static_cast<int32_t>(std::min<int64_t>(restarts, INT32_MAX));
    sorted.Ranges = static_cast<int>(used);
    if (sorted.EndMarker)
        Source.Seek(Start + (last.EndMarker + 1) * EventRecordSize, TSeekOrigin::Beginning);
    else
        Source.Seek(0, TSeekOrigin::End);
    ReportLoadProgress(Source.Size(), Source.Size());
    return sorted;
}

} // namespace

bool SplitCanBeExact(const TCoincidences& Engine, const TSortingParameters& Parameters) {
    if (!TPairSorter::Accepts(Engine, Parameters)) return false;
    for (const TCoincidenceCriteria& criteria : Engine.Criteria())
        if (criteria[1].TOFMax != Parameters.Horizon) return false;
    return true;
}

TSortedEvents SortEvents(TStream& Source, const TCoincidences& Engine,
                         const TSortingParameters& Parameters, std::vector<TResults>& Results,
                         const TSortingThreads& Threads) {
    const unsigned threads =
        Threads.Threads > 0 ? Threads.Threads : std::max(1u, std::thread::hardware_concurrency());
    const int64_t start = Source.Position();
    const int64_t records = std::max<int64_t>(0, Source.Size() - start) / EventRecordSize;
    int64_t rangeRecords = Threads.RangeRecords;
    if (rangeRecords <= 0) {
        rangeRecords = (records + threads - 1) / threads;
        if (rangeRecords < MinimumSharedRangeRecords) rangeRecords = records;
    }
    if (threads > 1 && rangeRecords < records && SplitCanBeExact(Engine, Parameters)) {
        std::vector<TRange> ranges = PlanRanges(Source, start, records, rangeRecords,
                                                Parameters.Horizon, Parameters.TimeShift);
        if (ranges.size() > 1) {
            SortRangesInParallel(Source, start, ranges, Engine, Parameters, Results,
                                 static_cast<unsigned>(
                                     std::min<size_t>(threads, ranges.size())));
            if (std::optional<TSortedEvents> sorted =
                    CheckAndSum(Source, start, ranges, Engine, Parameters, Results))
                return *sorted;
        }
        Source.Seek(start, TSeekOrigin::Beginning);
    }
    return SortInOnePass(Source, Engine, Parameters, Results);
}

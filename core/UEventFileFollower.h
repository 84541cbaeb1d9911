#pragma once
// Following an event data file while the acquisition writes it: the header is read as soon as
// it is whole, then the event records as they are appended (a record cut off by the end of the
// data waits for its rest), up to the end marker and the trailer. The sorting state stays
// between reads, so each read sorts only what is new and the histograms grow; once the writer
// is done (Finish), the results are exactly those of a load of the finished file.
//
// The events are sorted on the calling thread, one record after the other, by the sorter one
// pass of a load would use; a load of the finished file may split it over threads and gives
// the same histograms. Reads are bounded by a number of records, so that a caller on the
// program's thread can serve its window messages between them.

#include "core/UEventFormat.h"
#include "core/UEventSorter.h"
#include "core/UStream.h"
#include "core/UTypes.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>

class TEventFileFollower {
public:
    // Sorts by Tables (copied; the regions are shared, never changed) into histograms of this
    // TOF range, failing at once as a load would for a range or results it cannot have. Source
    // is read from its start as it grows and must outlive the follower.
    TEventFileFollower(const TDefinitionTables& Tables, double TOFMin_us, double TOFMax_us,
                       double TOFBundle_us, TStream& Source);
    ~TEventFileFollower();
    TEventFileFollower(const TEventFileFollower&) = delete;
    TEventFileFollower& operator=(const TEventFileFollower&) = delete;

    // Reads what the stream holds beyond what was read, sorting at most MaxRecords event
    // records. True when it has read everything that could be read (the rest, if any, is an
    // unfinished record), false when records were left for the next call. Fails as a load does
    // on what no writer can mend (an unknown file kind, a damaged record, a changed image size).
    bool Read(int64_t MaxRecords = INT64_MAX);

    enum class TPart { Start, Header, Events, Trailer, Finished };
    TPart Part() const { return FPart; }
    // The end marker has been read: the histograms are final, trailer records may follow.
    bool EventsEnded() const { return FPart >= TPart::Trailer; }
    // Ends following once the events have ended: the trailer is read from its start to the end
    // of the stream as a load reads it (a record cut off there fails as in a load). The results
    // are then a load's.
    void Finish();
    bool Finished() const { return FPart == TPart::Finished; }

    // The histograms so far and the header (and trailer) fields read so far.
    const TResultsList& Results() const { return FResults; }
    // Bytes read: the header, the events sorted, the trailer records taken.
    int64_t Position() const { return FPosition; }
    // Event records read per channel code (the end marker not counted, restarts counted).
    const std::array<uint64_t, EventCodeCount>& CodeCounts() const { return FCodeCounts; }
    uint64_t Events() const { return FEvents; }
    // The largest event time sorted, in ticks of 25 ps (0 before the first event).
    int64_t LatestTime() const;

private:
    bool ReadStart();
    bool ReadEvents(int64_t MaxRecords);
    void CountCodes(const uint8_t* Records, size_t Count);

    TDefinitionTables FTables;
    TSortingParameters FParameters;
    TStream& FSource;
    TResultsList FResults;
    std::unique_ptr<TEventSorter> FSorter;
    std::unique_ptr<uint8_t[]> FBuffer;
    TPart FPart = TPart::Start;
    int64_t FPosition = 0;
    int64_t FTrailerStart = 0;
    std::array<uint64_t, EventCodeCount> FCodeCounts{};
    uint64_t FEvents = 0;
};

// When a followed file last grew, on the monotonic clock. A file seen for the first time has
// grown when it was last modified, so that a file finished long ago is not taken for one being
// written.
class TGrowthWatch {
public:
    using TTime = std::chrono::steady_clock::time_point;
    // The file's size now; Age: how long ago it was last modified, as far as known.
    void Observe(int64_t Size, TTime Now, std::chrono::duration<double> Age = {});
    // Seconds since the size last changed (since the first observation minus its age).
    double SecondsUnchanged(TTime Now) const;
    int64_t Size() const { return FSize; }
    bool Observed() const { return FObserved; }

private:
    bool FObserved = false;
    int64_t FSize = 0;
    TTime FChanged{};
};

// How long ago the file was last modified (0 when that cannot be told or lies in the future).
std::chrono::duration<double> FileAge(const std::string& FileName);

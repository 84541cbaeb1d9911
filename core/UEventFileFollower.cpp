/*
 * Loads an event file step by step while it may still be growing. Read is a state machine over
 * FPart: start, header, events, trailer. The steps after the start resume at FPosition and store
 * how far they got, so a call that runs out of data can be repeated once more has arrived. One
 * sorter, made when the header has ended, takes the events and counts into FResults; Finish then
 * closes the trailer. Apart from that, TGrowthWatch and FileAge measure how long a file's size has
 * stood still.
 */
#include "core/UEventFileFollower.h"

#include "core/UCoincidence.h"
#include "core/UError.h"
#include "core/UEventFile.h"
#include "core/UFileUtils.h"
#include "core/USortingSplit.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

constexpr int64_t ChunkRecords = EventChunkSize / EventRecordSize;

} // namespace

TEventFileFollower::TEventFileFollower(const TDefinitionTables& Tables, double TOFMin_us,
                                       double TOFMax_us, double TOFBundle_us, TStream& Source)
    : FTables(Tables), FSource(Source) {
    // The time shift is the file's; the rest is known now, and a range that cannot be loaded
    // is refused before anything is read, as a load refuses it.
    FParameters = PrepareLoad(FTables, TOFMin_us, TOFMax_us, TOFBundle_us, 0, FResults);
}

TEventFileFollower::~TEventFileFollower() = default;

// True means that nothing more can be done with the data there now, false that MaxRecords ran out
// first and another call may go on at once. With MaxRecords 0 the events never advance and the
// answer stays false.
bool TEventFileFollower::Read(int64_t MaxRecords) {
    for (;;) {
        switch (FPart) {
        case TPart::Start:
            if (!ReadStart()) return true;
            break;
        case TPart::Header: {
            FSource.SetPosition(FPosition);
            const bool ended = ReadWrittenHeaderRecords(FSource, FResults);
            FPosition = FSource.Position();
            if (!ended) return true;
            // Made only here because the sorter takes FParameters, whose TimeShift ReadStart has
            // just set.
            FSorter = MakeEventSorter(FTables, FParameters, TargetsOf(FResults.List));
            FBuffer = std::make_unique_for_overwrite<uint8_t[]>(
                static_cast<size_t>(ChunkRecords * EventRecordSize));
            FPart = TPart::Events;
            break;
        }
        case TPart::Events:
            if (ReadEvents(MaxRecords)) return false;
            // ReadEvents gives false for two reasons: still in Events, the data ran dry; otherwise
            // the end marker was met and the loop goes on to the trailer.
            if (FPart == TPart::Events) return true;
            break;
        // FPart stays at Trailer, so later calls pick up records that have become whole since.
        case TPart::Trailer:
            FSource.SetPosition(FPosition);
            ReadWrittenTrailerRecords(FSource, FResults);
            FPosition = FSource.Position();
            return true;
        case TPart::Finished:
            return true;
        }
    }
}

// The version word (or the first record) once 8 bytes are there.
bool TEventFileFollower::ReadStart() {
    // ReadEventFileStart fails on fewer than 8 bytes, which here only means waiting.
    if (FSource.Size() < 8) return false;
    FSource.SetPosition(0);
    FParameters.TimeShift = ReadEventFileStart(FSource);
    FPosition = FSource.Position();
    FPart = TPart::Header;
    return true;
}

// True when MaxRecords records were sorted (more may wait); false when every whole record was
// sorted or the end marker was met.
bool TEventFileFollower::ReadEvents(int64_t MaxRecords) {
    const int64_t size = FSource.Size();
    if (size < FPosition)
        throw EVesquinError((FSource.FileName().empty()
                                 ? std::string("Input file")
                                 : "Input file (" + ExtractFileName(FSource.FileName()) + ")") +
                            " became shorter while it was read: it was written anew.");
    FSource.SetPosition(FPosition);
    int64_t left = MaxRecords;
    while (left > 0) {
        // Measured against the size taken on entry. With 30 bytes left this gives 2 records of 12;
        // the other 6 bytes wait for a later call.
        const int64_t whole = (size - FPosition) / EventRecordSize;
        if (whole <= 0) return false;
        // Never more than FBuffer holds: a limit of 40000 is read as 16384, 16384 and 7232
        // records.
        const int64_t want = std::min({whole, left, ChunkRecords});
        const int64_t got = FSource.ReadFully(FBuffer.get(), want * EventRecordSize);
        const size_t records = static_cast<size_t>(got / EventRecordSize);
        if (records == 0) return false;
        size_t consumed = 0;
        const bool ended = FSorter->SortRecords(FBuffer.get(), records, consumed);
        // Consumed includes the end marker, which is no event: five events and the marker give 6,
        // and 5 are counted. FPosition still moves past the marker.
        CountCodes(FBuffer.get(), ended ? consumed - 1 : consumed);
        FPosition += static_cast<int64_t>(consumed) * EventRecordSize;
        left -= static_cast<int64_t>(consumed);
        if (ended) {
            // As at the end of a load's events: what is still running is discarded.
            FSorter->Finish();
            FResults.Restarts = FSorter->Restarts();
            FTrailerStart = FPosition;
            FPart = TPart::Trailer;
            return false;
        }
        FResults.Restarts = FSorter->Restarts();
        // After a short read the turn ends; FPosition has moved by whole records only, so a split
        // one is read again from its start.
        if (records * EventRecordSize != static_cast<size_t>(want * EventRecordSize)) return false;
    }
    return true;
}

void TEventFileFollower::CountCodes(const uint8_t* Records, size_t Count) {
    for (size_t i = 0; i < Count; ++i)
        ++FCodeCounts[EventCode(EventWord(Records + i * EventRecordSize))];
    FEvents += Count;
}

// Rereads the trailer from its start with the reader that fails on a cut-off record, where Read
// would keep waiting. Reading twice is harmless because the records overwrite their fields in
// FResults.
void TEventFileFollower::Finish() {
    if (!EventsEnded()) throw EVesquinError("The events of the followed file have not ended.");
    if (FPart == TPart::Finished) return;
    FSource.SetPosition(FTrailerStart);
    ReadTrailerRecords(FSource, FResults);
    FPosition = FSource.Position();
    FPart = TPart::Finished;
}

int64_t TEventFileFollower::LatestTime() const {
    return FSorter ? FSorter->Latest() : 0;
}

// Age matters only at the first observation, which it dates back: a file 40 s old starts at 40 s
// unchanged, not 0. Later a different size, larger or smaller, restarts the time at Now.
void TGrowthWatch::Observe(int64_t Size, TTime Now, std::chrono::duration<double> Age) {
    if (FObserved && Size == FSize) return;
    FChanged = FObserved ? Now
                         : Now - std::chrono::duration_cast<TTime::duration>(
                                     std::max(Age, std::chrono::duration<double>::zero()));
    FObserved = true;
    FSize = Size;
}

double TGrowthWatch::SecondsUnchanged(TTime Now) const {
    if (!FObserved) return 0;
    return std::max(0.0, std::chrono::duration<double>(Now - FChanged).count());
}

// Zero when the time cannot be read or lies in the future, so a first Observe given this age
// starts at its own Now.
std::chrono::duration<double> FileAge(const std::string& FileName) {
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(FileName, error);
    if (error) return {};
    const auto age = std::filesystem::file_time_type::clock::now() - modified;
    return std::max(std::chrono::duration<double>(age), std::chrono::duration<double>::zero());
}

#pragma once
// The event data file (.vqd): an optional version word, header records, 12-byte event records
// up to an end marker, trailer records. This unit reads everything except the sorting of the
// events, which the coincidence engine does on the blocks handed to it.
//
// Damaged files. A header or trailer record is 8 bytes of tag, 4 bytes of Length and Length
// bytes of payload. The reader never allocates or skips by a Length it has not checked against
// the bytes the stream still holds, and fails with an EVesquinError
//   "Input file (NAME) is damaged at byte OFFSET: WHAT"
// (NAME without folder, omitted for streams without a file name; OFFSET is where the record
// starts) when
//   - a record is cut off by the end of the data (its Length field or its payload),
//   - a Length is negative,
//   - a Length differs from the fixed payload size of the tags -9 (4), -8 (24), -7 (8), -5 (8),
//     -6 (8) and -4 (128),
//   - a -9 record gives an image side length the settings do not accept (outside 1 ... 4096;
//     event positions have 24 bits, so no larger image can be addressed): such a value must
//     never reach the settings.
// Safe readings instead of errors:
//   - a -3 record whose Length is not a multiple of 16 gives Length div 16 entries; its last
//     Length mod 16 bytes are skipped;
//   - 1 to 7 bytes after the last trailer record are not a record and are ignored;
//   - an event section that ends in a record of fewer than 12 bytes ends there like a file
//     without end marker: those bytes are ignored and there is no trailer.

#include "core/UEventFormat.h"
#include "core/UStream.h"
#include "core/UTypes.h"

#include <cstdint>
#include <functional>

constexpr int64_t EventBlockSize = 12000000; // one million event records

// The whole percentage of a load to show, or -1 when there is nothing to watch: the load is
// over, or the file is read in one block.
int LoadProgressPercent(int64_t Done, int64_t Total);

// The threads the load running on the calling thread sorts on, 1 outside loads: the progress
// line, shown from the load's own reports, says it beside the percentage.
unsigned LoadThreads();
// Sets what LoadThreads says while it lives (the sorting of one load).
class TLoadThreadsShown {
public:
    explicit TLoadThreadsShown(unsigned Threads);
    ~TLoadThreadsShown();
    TLoadThreadsShown(const TLoadThreadsShown&) = delete;
    TLoadThreadsShown& operator=(const TLoadThreadsShown&) = delete;

private:
    unsigned FBefore;
};
// Blocks are read in chunks that stay in the cache until they are sorted (a whole block would
// be written to memory by the read and fetched back by the sorter).
constexpr int64_t EventChunkSize = 16384 * EventRecordSize;

// Reads the optional version word and returns the time shift (5 bits for files that count in
// 800 ps, else 0). Fails with "Cannot read input file" when fewer than 8 bytes can be read and
// with "Input file (NAME) not recognized" for an unknown first word in a file whose extension
// is not .vqd. Leaves the stream at the first header record.
int ReadEventFileStart(TStream& Source);

// Reads the header records into Results and leaves the stream at the first event record. A -9
// record whose side length differs from the current one stores it in the settings, which fails.
void ReadHeaderRecords(TStream& Source, TResultsList& Results);

// Receives the event records in order, a chunk at a time. Returns true when it met the end
// marker, and then sets Consumed to the number of records used including the marker.
using TEventRecordSink =
    std::function<bool(const uint8_t* Records, size_t Count, size_t& Consumed)>;

// Reads the event section in blocks of EventBlockSize bytes, reporting the load's progress (the
// stream's position of its size) and processing pending window messages once before each block,
// and hands every whole record to Sink, a chunk at a time; at the end of the events the progress
// is reported complete. Returns true
// when the events ended with the end marker; the stream then stands just after it. Otherwise the
// stream stands at its end.
bool ReadEventRecords(TStream& Source, const TEventRecordSink& Sink);

// Reads the trailer records into Results up to the end of the stream.
void ReadTrailerRecords(TStream& Source, TResultsList& Results);

// For a file the acquisition is still writing: the same readers, taking only the records that
// are whole in the stream as it is now. A record cut off by the end of the data waits for its
// rest: the stream is left at its start. What can never become a sound record (a negative
// Length, a Length other than the fixed one of its tag) fails as above.
//
// Reads the header records that are whole; true once the header has ended, the stream then
// standing at the first event record (or the end marker).
bool ReadWrittenHeaderRecords(TStream& Source, TResultsList& Results);
// Reads the trailer records that are whole.
void ReadWrittenTrailerRecords(TStream& Source, TResultsList& Results);

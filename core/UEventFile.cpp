#include "core/UEventFile.h"

#include "core/UError.h"
#include "core/UFileUtils.h"
#include "core/UNumberText.h"
#include "core/UServices.h"
#include "core/UText.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

std::string InputFileLabel(const TStream& Source) {
    std::string name = ExtractFileName(Source.FileName());
    return name.empty() ? "Input file" : "Input file (" + name + ")";
}

[[noreturn]] void FailDamaged(const TStream& Source, int64_t Offset, const std::string& What) {
    throw EVesquinError(InputFileLabel(Source) + " is damaged at byte " + IntToStr(Offset) + ": " +
                        What);
}

// One header or trailer record: where it starts, its tag and its checked Length.
struct TRecordHead {
    int64_t Offset = 0;
    int64_t Tag = 0;
    int64_t Length = 0;
};

// Reads the Length after a tag and checks it against the bytes the stream still holds.
TRecordHead ReadRecordHead(TStream& Source, int64_t Offset, int64_t Tag, int64_t StreamSize) {
    uint8_t bytes[4];
    if (Source.ReadFully(bytes, 4) != 4)
        FailDamaged(Source, Offset, "record " + IntToStr(Tag) + " is cut off in its length field");
    int32_t length = LoadLE<int32_t>(bytes);
    if (length < 0)
        FailDamaged(Source, Offset,
                    "record " + IntToStr(Tag) + " has the negative length " + IntToStr(length));
    if (length > StreamSize - (Offset + RecordHeadSize))
        FailDamaged(Source, Offset,
                    "record " + IntToStr(Tag) + " of length " + IntToStr(length) +
                        " is cut off by the end of the file");
    return {Offset, Tag, length};
}

void ExpectLength(const TStream& Source, const TRecordHead& Head, int64_t Size) {
    if (Head.Length != Size)
        FailDamaged(Source, Head.Offset,
                    "record " + IntToStr(Head.Tag) + " has length " + IntToStr(Head.Length) +
                        " instead of " + IntToStr(Size));
}

// The payload is known to be in the stream (ReadRecordHead checked it).
void ReadPayload(TStream& Source, const TRecordHead& Head, void* Buffer, int64_t Size) {
    ExpectLength(Source, Head, Size);
    if (Source.ReadFully(Buffer, Size) != Size)
        FailDamaged(Source, Head.Offset, "record " + IntToStr(Head.Tag) + " is cut off");
}

int64_t ReadInt64Payload(TStream& Source, const TRecordHead& Head) {
    uint8_t bytes[8];
    ReadPayload(Source, Head, bytes, 8);
    return LoadLE<int64_t>(bytes);
}

double ReadDoublePayload(TStream& Source, const TRecordHead& Head) {
    uint8_t bytes[8];
    ReadPayload(Source, Head, bytes, 8);
    return LoadLE<double>(bytes);
}

void SkipPayload(TStream& Source, int64_t Bytes) {
    Source.Seek(Bytes, TSeekOrigin::Current);
}

TCAToLogArray ReadBeamlineStatus(TStream& Source, const TRecordHead& Head) {
    // Length was checked against the bytes left, so this allocation is bounded by the file.
    TCAToLogArray status(static_cast<size_t>(Head.Length / BeamlineStatusEntrySize));
    for (TCAToLog& entry : status) {
        uint8_t bytes[BeamlineStatusEntrySize];
        if (Source.ReadFully(bytes, BeamlineStatusEntrySize) != BeamlineStatusEntrySize)
            FailDamaged(Source, Head.Offset,
                        "record " + IntToStr(rtBeamlineStatus) + " is cut off");
        entry.ID = LoadLE<int32_t>(bytes);
        entry.Value = LoadLE<double>(bytes + 8);
    }
    SkipPayload(Source, Head.Length % BeamlineStatusEntrySize);
    return status;
}

TCalibration ReadCalibration(TStream& Source, const TRecordHead& Head) {
    uint8_t bytes[24];
    ReadPayload(Source, Head, bytes, 24);
    return {LoadLE<double>(bytes), LoadLE<double>(bytes + 8), LoadLE<double>(bytes + 16)};
}

void ApplyImageSideLength(TStream& Source, const TRecordHead& Head) {
    uint8_t bytes[4];
    ReadPayload(Source, Head, bytes, 4);
    int32_t side = LoadLE<int32_t>(bytes);
    if (side < MinAxisLength || side > MaxAxisLength)
        FailDamaged(Source, Head.Offset, "image side length " + IntToStr(side) + " is impossible");
    if (side == CurrentAxisLength()) return;
    ImageSizeStore().SetAxisLength(side);
    // The store fails after saving; should one ever return, loading still must not go on.
    throw EVesquinError(ImageSizeChangedMessage);
}

// Whether a record counts where it stands: the beamline status is taken in both parts of the
// file, duration and channel counts only after the events, every other record only before
// them. Elsewhere a record is skipped.
bool CountsIn(int64_t Tag, bool Trailer) {
    switch (Tag) {
    case rtBeamlineStatus:
        return true;
    case rtMeasTime:
    case rtChannelCounts:
        return Trailer;
    default:
        return !Trailer;
    }
}

void HandleRecord(TStream& Source, const TRecordHead& Head, bool Trailer, TResultsList& Results) {
    if (!CountsIn(Head.Tag, Trailer)) {
        SkipPayload(Source, Head.Length);
        return;
    }
    switch (Head.Tag) {
    case rtImageSize:
        ApplyImageSideLength(Source, Head);
        break;
    case rtCalibration:
        Results.Calibration = ReadCalibration(Source, Head);
        break;
    case rtMeasStart:
        Results.MeasStart = ReadDoublePayload(Source, Head);
        break;
    case rtIdentifier:
        Results.Identifier = ReadInt64Payload(Source, Head);
        break;
    case rtMeasTime:
        Results.MeasTime = ReadInt64Payload(Source, Head);
        break;
    case rtChannelCounts: {
        uint8_t bytes[EventChannelCodes * 4];
        ReadPayload(Source, Head, bytes, sizeof bytes);
        for (size_t c = 0; c < Results.ChannelCounts.size(); ++c)
            Results.ChannelCounts[c] = LoadLE<uint32_t>(bytes + 4 * c);
        break;
    }
    case rtBeamlineStatus:
        Results.BLStatus[Trailer ? 1 : 0] = ReadBeamlineStatus(Source, Head);
        break;
    default:
        SkipPayload(Source, Head.Length);
        break;
    }
}

// Reads 8 bytes at a record boundary; false when fewer than 8 remain.
bool ReadTag(TStream& Source, int64_t& Tag) {
    uint8_t bytes[8];
    if (Source.ReadFully(bytes, 8) != 8) return false;
    Tag = LoadLE<int64_t>(bytes);
    return true;
}

} // namespace

int ReadEventFileStart(TStream& Source) {
    int64_t first = 0;
    if (!ReadTag(Source, first)) throw EVesquinError("Cannot read input file");
    int64_t version = 0;
    if (IsVersionWord(first)) {
        version = first;
    } else {
        std::string name = Source.FileName();
        if (!name.empty() && UpperCase(ExtractFileExt(name)) != ".VQD")
            throw EVesquinError("Input file (" + ExtractFileName(name) + ") not recognized");
        Source.Seek(-8, TSeekOrigin::Current);
    }
    return version < VersionWithoutShift ? OldTimeShift : 0;
}

void ReadHeaderRecords(TStream& Source, TResultsList& Results) {
    const int64_t size = Source.Size();
    for (;;) {
        const int64_t offset = Source.Position();
        int64_t tag = 0;
        if (!ReadTag(Source, tag) || !IsRecordTag(tag)) {
            Source.Seek(offset, TSeekOrigin::Beginning);
            return;
        }
        HandleRecord(Source, ReadRecordHead(Source, offset, tag, size), false, Results);
    }
}

bool ReadEventRecords(TStream& Source, const TEventRecordSink& Sink) {
    const int64_t start = Source.Position();
    // A small file needs no full chunk; the reads and what they return stay the same.
    const int64_t bufferSize = std::clamp<int64_t>(Source.Size() - start + EventRecordSize,
                                                   EventRecordSize, EventChunkSize);
    auto buffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(bufferSize));
    int64_t carried = 0;  // bytes of a record split between two reads
    int64_t consumed = 0; // bytes of whole records handed to Sink
    const int64_t size = Source.Size();
    for (;;) {
        // One block: progress and messages once, then reads until the block is in or a read
        // comes back short, as one read of the whole block would.
        ReportLoadProgress(Source.Position(), size);
        ProcessMessages();
        int64_t blockLeft = EventBlockSize - carried;
        int64_t blockGot = 0;
        for (;;) {
            const int64_t want = std::min(bufferSize - carried, blockLeft);
            const int64_t got = Source.Read(buffer.get() + carried, want);
            blockGot += got;
            blockLeft -= got;
            const int64_t available = carried + got;
            const size_t records = static_cast<size_t>(available / EventRecordSize);
            size_t used = 0;
            if (records > 0 && Sink(buffer.get(), records, used)) {
                Source.Seek(start + consumed + static_cast<int64_t>(used) * EventRecordSize,
                            TSeekOrigin::Beginning);
                ReportLoadProgress(size, size);
                return true;
            }
            const int64_t whole = static_cast<int64_t>(records) * EventRecordSize;
            consumed += whole;
            carried = available - whole;
            std::memmove(buffer.get(), buffer.get() + whole, static_cast<size_t>(carried));
            if (got < want || blockLeft == 0) break;
        }
        if (blockGot == 0) break;
    }
    Source.Seek(0, TSeekOrigin::End);
    ReportLoadProgress(size, size);
    return false;
}

void ReadTrailerRecords(TStream& Source, TResultsList& Results) {
    const int64_t size = Source.Size();
    for (;;) {
        const int64_t offset = Source.Position();
        int64_t tag = 0;
        if (!ReadTag(Source, tag)) {
            Source.Seek(0, TSeekOrigin::End);
            return;
        }
        HandleRecord(Source, ReadRecordHead(Source, offset, tag, size), true, Results);
    }
}

namespace {

// Whether the record at Offset is whole among the Size bytes of a stream that is still being
// written: its tag, its Length and its payload. A negative Length counts as whole, so that the
// record's reader reports it. The stream stands at Offset afterwards.
bool RecordWritten(TStream& Source, int64_t Offset, int64_t Size) {
    bool whole = false;
    if (Size - Offset >= RecordHeadSize) {
        uint8_t bytes[4];
        Source.Seek(Offset + 8, TSeekOrigin::Beginning);
        if (Source.ReadFully(bytes, 4) == 4) {
            const int32_t length = LoadLE<int32_t>(bytes);
            whole = length < 0 || length <= Size - (Offset + RecordHeadSize);
        }
    }
    Source.Seek(Offset, TSeekOrigin::Beginning);
    return whole;
}

// Reads the records that are whole from the stream's position on; Header: the records before
// the events, which end at the first word that is not a tag. True when the header has ended.
bool ReadWrittenRecords(TStream& Source, bool Header, TResultsList& Results) {
    const int64_t size = Source.Size();
    for (;;) {
        const int64_t offset = Source.Position();
        int64_t tag = 0;
        if (!ReadTag(Source, tag)) {
            Source.Seek(offset, TSeekOrigin::Beginning);
            return false;
        }
        if (Header && !IsRecordTag(tag)) {
            Source.Seek(offset, TSeekOrigin::Beginning);
            return true;
        }
        if (!RecordWritten(Source, offset, size)) return false;
        Source.Seek(offset + 8, TSeekOrigin::Beginning);
        HandleRecord(Source, ReadRecordHead(Source, offset, tag, size), !Header, Results);
    }
}

} // namespace

bool ReadWrittenHeaderRecords(TStream& Source, TResultsList& Results) {
    return ReadWrittenRecords(Source, true, Results);
}

void ReadWrittenTrailerRecords(TStream& Source, TResultsList& Results) {
    ReadWrittenRecords(Source, false, Results);
}

namespace {
thread_local unsigned GLoadThreads = 1;
} // namespace

unsigned LoadThreads() {
    return GLoadThreads;
}

TLoadThreadsShown::TLoadThreadsShown(unsigned Threads) : FBefore(GLoadThreads) {
    GLoadThreads = Threads;
}

TLoadThreadsShown::~TLoadThreadsShown() {
    GLoadThreads = FBefore;
}

int LoadProgressPercent(int64_t Done, int64_t Total) {
    if (Done >= Total || Total <= EventBlockSize) return -1;
    return static_cast<int>(100.0 * static_cast<double>(std::max<int64_t>(Done, 0)) /
                            static_cast<double>(Total));
}

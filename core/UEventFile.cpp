#include "core/UEventFile.h"

#include "core/UError.h"
#include "core/UFileUtils.h"
#include "core/UNumberText.h"
#include "core/UServices.h"
#include "core/UText.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace {

constexpr int64_t RecordHeadSize = 12; // tag + Length
constexpr int64_t StatusEntrySize = 16;

bool IsVersionWord(int64_t Value) {
    return Value == 20120510 || Value == 20120614 || Value == 20160919;
}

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
    int32_t length = static_cast<int32_t>(LoadUInt32LE(bytes));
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
    return LoadInt64LE(bytes);
}

double ReadDoublePayload(TStream& Source, const TRecordHead& Head) {
    return std::bit_cast<double>(ReadInt64Payload(Source, Head));
}

void SkipPayload(TStream& Source, int64_t Bytes) {
    Source.Seek(Bytes, TSeekOrigin::Current);
}

TCAToLogArray ReadBeamlineStatus(TStream& Source, const TRecordHead& Head) {
    // Length was checked against the bytes left, so this allocation is bounded by the file.
    TCAToLogArray status(static_cast<size_t>(Head.Length / StatusEntrySize));
    for (TCAToLog& entry : status) {
        uint8_t bytes[StatusEntrySize];
        if (Source.ReadFully(bytes, StatusEntrySize) != StatusEntrySize)
            FailDamaged(Source, Head.Offset, "record -3 is cut off");
        entry.ID = static_cast<int32_t>(LoadUInt32LE(bytes));
        entry.Value = std::bit_cast<double>(LoadInt64LE(bytes + 8));
    }
    SkipPayload(Source, Head.Length % StatusEntrySize);
    return status;
}

TCalibration ReadCalibration(TStream& Source, const TRecordHead& Head) {
    uint8_t bytes[24];
    ReadPayload(Source, Head, bytes, 24);
    return {std::bit_cast<double>(LoadInt64LE(bytes)),
            std::bit_cast<double>(LoadInt64LE(bytes + 8)),
            std::bit_cast<double>(LoadInt64LE(bytes + 16))};
}

void ApplyImageSideLength(TStream& Source, const TRecordHead& Head) {
    uint8_t bytes[4];
    ReadPayload(Source, Head, bytes, 4);
    int32_t side = static_cast<int32_t>(LoadUInt32LE(bytes));
    if (side < MinAxisLength || side > MaxAxisLength)
        FailDamaged(Source, Head.Offset, "image side length " + IntToStr(side) + " is impossible");
    if (side == CurrentAxisLength()) return;
    ImageSizeStore().SetAxisLength(side);
    // The store fails after saving; should one ever return, loading still must not go on.
    throw EVesquinError(ImageSizeChangedMessage);
}

void HandleHeaderRecord(TStream& Source, const TRecordHead& Head, TResultsList& Results) {
    switch (Head.Tag) {
    case -9:
        ApplyImageSideLength(Source, Head);
        break;
    case -8:
        Results.Calibration = ReadCalibration(Source, Head);
        break;
    case -7:
        Results.MeasStart = ReadDoublePayload(Source, Head);
        break;
    case -5:
        Results.Identifier = ReadInt64Payload(Source, Head);
        break;
    case -3:
        Results.BLStatus[0] = ReadBeamlineStatus(Source, Head);
        break;
    default:
        SkipPayload(Source, Head.Length);
        break;
    }
}

void HandleTrailerRecord(TStream& Source, const TRecordHead& Head, TResultsList& Results) {
    switch (Head.Tag) {
    case -6:
        Results.MeasTime = ReadInt64Payload(Source, Head);
        break;
    case -4: {
        uint8_t bytes[128];
        ReadPayload(Source, Head, bytes, 128);
        for (size_t c = 0; c < Results.ChannelCounts.size(); ++c)
            Results.ChannelCounts[c] = LoadUInt32LE(bytes + 4 * c);
        break;
    }
    case -3:
        Results.BLStatus[1] = ReadBeamlineStatus(Source, Head);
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
    Tag = LoadInt64LE(bytes);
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
    return version < VersionWithoutShift ? 5 : 0;
}

void ReadHeaderRecords(TStream& Source, TResultsList& Results) {
    const int64_t size = Source.Size();
    for (;;) {
        const int64_t offset = Source.Position();
        int64_t tag = 0;
        if (!ReadTag(Source, tag) || tag >= -2) {
            Source.Seek(offset, TSeekOrigin::Beginning);
            return;
        }
        HandleHeaderRecord(Source, ReadRecordHead(Source, offset, tag, size), Results);
    }
}

bool ReadEventRecords(TStream& Source, const TEventRecordSink& Sink) {
    const int64_t start = Source.Position();
    // A small file needs no full chunk; the reads and what they return stay the same.
    const int64_t bufferSize = std::clamp<int64_t>(Source.Size() - start + EventRecordSize,
                                                   EventRecordSize, EventChunkSize);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[bufferSize]);
    int64_t carried = 0;  // bytes of a record split between two reads
    int64_t consumed = 0; // bytes of whole records handed to Sink
    for (;;) {
        // One block: messages once, then reads until the block is in or a read comes back
        // short, as one read of the whole block would.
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
        HandleTrailerRecord(Source, ReadRecordHead(Source, offset, tag, size), Results);
    }
}

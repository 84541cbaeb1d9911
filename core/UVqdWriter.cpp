/*
 * Encodes records field by field into one buffer, which goes to the stream when the next piece
 * would not fit, on Flush or on destruction. The record methods all end in Bytes and return the
 * writer, so calls can be chained. The order of records is the caller's responsibility, and so is
 * calling Flush to learn of a late write error.
 */
#include "core/UVqdWriter.h"

#include "core/UError.h"

#include <cstring>

namespace {
constexpr size_t BufferSize = 1 << 20;
}

// Out is held by reference and must outlive the writer, whose destructor may still write to it.
TVqdWriter::TVqdWriter(std::ostream& Out, std::string Name)
    : FOut(Out), FName(std::move(Name)), FBuffer(BufferSize) {}

TVqdWriter::~TVqdWriter() {
    // A destructor must not throw; callers that care about errors call Flush themselves.
    if (FUsed > 0) FOut.write(FBuffer.data(), static_cast<std::streamsize>(FUsed));
}

TVqdWriter& TVqdWriter::VersionWord(int64_t Version) {
    return Int64(Version);
}

TVqdWriter& TVqdWriter::ImageSize(int32_t AxisLength) {
    return RecordHead(rtImageSize, 4).Int32(AxisLength);
}

TVqdWriter& TVqdWriter::Calibration(const TCalibration& Value) {
    // The length counts the bytes after the head, here three doubles of 8, and must match what
    // follows.
    return RecordHead(rtCalibration, 24).Double(Value.Offset).Double(Value.K).Double(Value.d);
}

TVqdWriter& TVqdWriter::MeasStart(TDateTime Value) {
    return RecordHead(rtMeasStart, 8).Double(Value);
}

TVqdWriter& TVqdWriter::Identifier(int64_t Value) {
    return RecordHead(rtIdentifier, 8).Int64(Value);
}

TVqdWriter& TVqdWriter::BeamlineStatus(const TCAToLogArray& Status) {
    RecordHead(rtBeamlineStatus, static_cast<int32_t>(Status.size() * BeamlineStatusEntrySize));
    // The zero fills the padding between ID and value, making 16 bytes an entry. An empty Status
    // leaves a head with length 0.
    for (const TCAToLog& entry : Status) Int32(entry.ID).Int32(0).Double(entry.Value);
    return *this;
}

TVqdWriter& TVqdWriter::MeasTime(int64_t Units100ns) {
    return RecordHead(rtMeasTime, 8).Int64(Units100ns);
}

TVqdWriter& TVqdWriter::ChannelCounts(const std::array<uint32_t, EventChannelCodes>& Counts) {
    RecordHead(rtChannelCounts, EventChannelCodes * 4);
    for (uint32_t count : Counts) Number(count);
    return *this;
}

TVqdWriter& TVqdWriter::Event(int64_t Time, uint32_t Code, uint32_t Pixel) {
    // Events have a fixed size and go out without a tag and length head.
    uint8_t record[EventRecordSize];
    StoreEventRecord(record, Time, Code, Pixel);
    return Bytes(record, sizeof record);
}

TVqdWriter& TVqdWriter::EndMarker() {
    return Int64(rtEndMarker).Int32(0);
}

void TVqdWriter::Flush() {
    if (FUsed > 0) FOut.write(FBuffer.data(), static_cast<std::streamsize>(FUsed));
    // Cleared before the error check, so the destructor does not write the same bytes again after
    // a failure.
    FUsed = 0;
    FOut.flush();
    if (!FOut) throw EVesquinError("Cannot write " + FName);
}

TVqdWriter& TVqdWriter::RecordHead(int64_t Tag, int32_t Length) {
    return Int64(Tag).Int32(Length);
}

TVqdWriter& TVqdWriter::Bytes(const void* Data, size_t Size) {
    // An empty block may come with no storage at all; memcpy must not see its null pointer.
    if (Size == 0) return *this;
    // The buffer goes out first to keep the byte order. With 1048570 bytes used, 12 more exceed
    // 1048576 and empty it; a piece that fits exactly stays buffered.
    if (FUsed + Size > FBuffer.size()) {
        FOut.write(FBuffer.data(), static_cast<std::streamsize>(FUsed));
        FUsed = 0;
        if (!FOut) throw EVesquinError("Cannot write " + FName);
        // A piece larger than the whole buffer is written directly, which is in order because the
        // buffer is already empty.
        if (Size > FBuffer.size()) {
            FOut.write(static_cast<const char*>(Data), static_cast<std::streamsize>(Size));
            if (!FOut) throw EVesquinError("Cannot write " + FName);
            FBytesWritten += Size;
            return *this;
        }
    }
    std::memcpy(FBuffer.data() + FUsed, Data, Size);
    FUsed += Size;
    // Counts bytes accepted, including those still in the buffer.
    FBytesWritten += Size;
    return *this;
}

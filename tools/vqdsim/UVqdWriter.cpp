/*
 * Turns typed records into little-endian bytes and gathers them in a buffer that goes to the
 * stream when full. The public methods build on Int32, Int64 and Double, which end in Bytes, the
 * one place that fills the buffer. The order of records is left to the caller, who must also call
 * Flush at the end to learn of write errors.
 */
#include "tools/vqdsim/UVqdWriter.h"

#include "core/UError.h"

#include <bit>
#include <cstring>

namespace {

constexpr size_t BufferSize = 1 << 20;

void PutLittleEndian(char* Target, uint64_t Value, int Size) {
    for (int i = 0; i < Size; ++i) Target[i] = static_cast<char>(Value >> (8 * i));
}

} // namespace

TVqdWriter::TVqdWriter(std::ostream& Out, std::string Name)
    : FOut(Out), FName(std::move(Name)), FBuffer(BufferSize) {}

TVqdWriter::~TVqdWriter() {
    // A destructor must not throw; callers that care about errors call Flush themselves.
    if (FUsed > 0) FOut.write(FBuffer.data(), static_cast<std::streamsize>(FUsed));
}

// Stands alone, without the tag and length that RecordHead puts before other records.
void TVqdWriter::VersionWord(int64_t Version) {
    Int64(Version);
}

void TVqdWriter::ImageSize(int32_t AxisLength) {
    RecordHead(vtImageSize, 4);
    Int32(AxisLength);
}

void TVqdWriter::Calibration(const TCalibration& Value) {
    RecordHead(vtCalibration, 24);
    Double(Value.Offset);
    Double(Value.K);
    Double(Value.d);
}

void TVqdWriter::MeasStart(TDateTime Value) {
    RecordHead(vtMeasStart, 8);
    Double(Value);
}

void TVqdWriter::Identifier(int64_t Value) {
    RecordHead(vtIdentifier, 8);
    Int64(Value);
}

void TVqdWriter::BeamlineStatus(const TCAToLogArray& Status) {
    RecordHead(vtBeamlineStatus, static_cast<int32_t>(Status.size() * 16));
    for (const TCAToLog& entry : Status) {
        Int32(entry.ID);
        Int32(0); // padding
        Double(entry.Value);
    }
}

void TVqdWriter::MeasTime(int64_t Units100ns) {
    RecordHead(vtMeasTime, 8);
    Int64(Units100ns);
}

void TVqdWriter::ChannelCounts(const std::array<uint32_t, EventChannelCodes>& Counts) {
    RecordHead(vtChannelCounts, EventChannelCodes * 4);
    for (uint32_t count : Counts) Int32(static_cast<int32_t>(count));
}

// Packs the code into the top byte and the position into the lower 24 bits of one word: code 30
// and position 80200 give 0x1E013948. Higher position bits are cut off and cannot spill into the
// code.
void TVqdWriter::Event(int64_t Time, int Code, uint32_t Position) {
    char record[12];
    PutLittleEndian(record, static_cast<uint64_t>(Time), 8);
    PutLittleEndian(record + 8, (static_cast<uint32_t>(Code) << 24) | (Position & 0xFFFFFFu), 4);
    Bytes(record, sizeof record);
}

// Takes 12 bytes like an event, with the negative tag where an event has its time.
void TVqdWriter::EndMarker() {
    Int64(vtEndMarker);
    Int32(0);
}

void TVqdWriter::Flush() {
    if (FUsed > 0) FOut.write(FBuffer.data(), static_cast<std::streamsize>(FUsed));
    FUsed = 0;
    FOut.flush();
    if (!FOut) throw EVesquinError("Cannot write " + FName);
}

void TVqdWriter::RecordHead(int64_t Tag, int32_t Length) {
    Int64(Tag);
    Int32(Length);
}

void TVqdWriter::Int32(int32_t Value) {
    char bytes[4];
    PutLittleEndian(bytes, static_cast<uint32_t>(Value), 4);
    Bytes(bytes, 4);
}

void TVqdWriter::Int64(int64_t Value) {
    char bytes[8];
    PutLittleEndian(bytes, static_cast<uint64_t>(Value), 8);
    Bytes(bytes, 8);
}

void TVqdWriter::Double(double Value) {
    Int64(std::bit_cast<int64_t>(Value));
}

void TVqdWriter::Bytes(const void* Data, size_t Size) {
    if (FUsed + Size > FBuffer.size()) {
        FOut.write(FBuffer.data(), static_cast<std::streamsize>(FUsed));
        // Cleared before the check, so that the destructor does not write the same bytes again
        // after a throw.
        FUsed = 0;
        if (!FOut) throw EVesquinError("Cannot write " + FName);
    }
    std::memcpy(FBuffer.data() + FUsed, Data, Size);
    FUsed += Size;
    // Counts bytes on entry to the buffer, including those not yet passed to the stream.
    FBytesWritten += Size;
}

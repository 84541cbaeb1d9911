#pragma once
// Event data files in memory for the tests, written by the program's one writer: version
// word, header and trailer records, event records, end marker, and anything damaged on purpose
// through the raw pieces.

#include "core/UByteCodec.h"
#include "core/UVqdWriter.h"

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

class TEventFileWriter {
public:
    TEventFileWriter()
        : FStream(std::make_unique<std::ostringstream>()),
          FWriter(std::make_unique<TVqdWriter>(*FStream, "test file")) {}
    // A copy goes on from the bytes written so far, so tests can branch from a common start.
    TEventFileWriter(const TEventFileWriter& Other) : TEventFileWriter() {
        const std::vector<uint8_t>& bytes = Other.Bytes();
        Raw(bytes.data(), bytes.size());
    }
    TEventFileWriter& operator=(const TEventFileWriter&) = delete;

    TEventFileWriter& Int64(int64_t Value) { return Chain(FWriter->Int64(Value)); }
    TEventFileWriter& Int32(int32_t Value) { return Chain(FWriter->Int32(Value)); }
    TEventFileWriter& Int16(int16_t Value) { return Chain(FWriter->Int16(Value)); }
    TEventFileWriter& Double(double Value) { return Chain(FWriter->Double(Value)); }
    TEventFileWriter& Raw(const void* Data, size_t Size) {
        return Chain(FWriter->Bytes(Data, Size));
    }

    TEventFileWriter& Version(int64_t Value) { return Chain(FWriter->VersionWord(Value)); }
    // A record whose Length field says what the payload holds.
    TEventFileWriter& Record(int64_t Tag, const std::vector<uint8_t>& Payload) {
        return Record(Tag, static_cast<int32_t>(Payload.size()), Payload);
    }
    // A record with any Length field, for damaged files.
    TEventFileWriter& Record(int64_t Tag, int32_t Length, const std::vector<uint8_t>& Payload) {
        FWriter->RecordHead(Tag, Length);
        return Raw(Payload.data(), Payload.size());
    }
    TEventFileWriter& Event(int64_t Time, uint32_t Code, uint32_t Pixel = 0) {
        return Chain(FWriter->Event(Time, Code, Pixel));
    }
    TEventFileWriter& EndMarker() { return Chain(FWriter->EndMarker()); }

    const std::vector<uint8_t>& Bytes() const {
        FWriter->Flush();
        const std::string bytes = FStream->str();
        FBytes.assign(bytes.begin(), bytes.end());
        return FBytes;
    }
    std::string Text() const {
        FWriter->Flush();
        return FStream->str();
    }
    size_t Size() const { return Bytes().size(); }

private:
    TEventFileWriter& Chain(TVqdWriter&) { return *this; }

    std::unique_ptr<std::ostringstream> FStream;
    std::unique_ptr<TVqdWriter> FWriter;
    mutable std::vector<uint8_t> FBytes;
};

// Payloads of the fixed-size records.
template <class T> std::vector<uint8_t> PayloadOf(const std::vector<T>& Values) {
    std::vector<uint8_t> bytes;
    for (T value : Values) AppendLE(bytes, value);
    return bytes;
}
template <class T> std::vector<uint8_t> PayloadOf(T Value) {
    return PayloadOf(std::vector<T>{Value});
}

// A beamline status payload: ID, 4 padding bytes, value per entry.
inline std::vector<uint8_t> StatusPayload(const std::vector<std::pair<int32_t, double>>& Entries) {
    std::vector<uint8_t> bytes;
    for (const auto& [id, value] : Entries) {
        AppendLE(bytes, id);
        AppendLE(bytes, int32_t{0x5A5A5A5A});
        AppendLE(bytes, value);
    }
    return bytes;
}

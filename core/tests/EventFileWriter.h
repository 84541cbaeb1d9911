#pragma once
// Builds event data files byte by byte for the tests: version word, header and trailer
// records, event records, end marker, and anything damaged on purpose.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class TEventFileWriter {
public:
    TEventFileWriter& Int64(int64_t Value) { return Raw(&Value, 8); }
    TEventFileWriter& Int32(int32_t Value) { return Raw(&Value, 4); }
    TEventFileWriter& Int16(int16_t Value) { return Raw(&Value, 2); }
    TEventFileWriter& Double(double Value) { return Raw(&Value, 8); }
    TEventFileWriter& Raw(const void* Data, size_t Size) {
        const auto* bytes = static_cast<const uint8_t*>(Data);
        FBytes.insert(FBytes.end(), bytes, bytes + Size);
        return *this;
    }

    TEventFileWriter& Version(int64_t Value) { return Int64(Value); }
    // A record whose Length field says what the payload holds.
    TEventFileWriter& Record(int64_t Tag, const std::vector<uint8_t>& Payload) {
        return Record(Tag, static_cast<int32_t>(Payload.size()), Payload);
    }
    // A record with any Length field, for damaged files.
    TEventFileWriter& Record(int64_t Tag, int32_t Length, const std::vector<uint8_t>& Payload) {
        Int64(Tag).Int32(Length);
        return Raw(Payload.data(), Payload.size());
    }
    TEventFileWriter& Event(int64_t Time, uint32_t Code, uint32_t Pixel = 0) {
        return Int64(Time).Int32(static_cast<int32_t>((Code << 24) | (Pixel & 0xFFFFFF)));
    }
    TEventFileWriter& EndMarker() { return Int64(-2).Int32(0); }

    const std::vector<uint8_t>& Bytes() const { return FBytes; }
    std::string Text() const { return std::string(FBytes.begin(), FBytes.end()); }
    size_t Size() const { return FBytes.size(); }

private:
    std::vector<uint8_t> FBytes;
};

// Payloads of the fixed-size records.
template <class T> std::vector<uint8_t> PayloadOf(const std::vector<T>& Values) {
    std::vector<uint8_t> bytes(Values.size() * sizeof(T));
    if (!bytes.empty()) std::memcpy(bytes.data(), Values.data(), bytes.size());
    return bytes;
}
template <class T> std::vector<uint8_t> PayloadOf(T Value) {
    return PayloadOf(std::vector<T>{Value});
}

// A beamline status payload: ID, 4 padding bytes, value per entry.
inline std::vector<uint8_t> StatusPayload(const std::vector<std::pair<int32_t, double>>& Entries) {
    TEventFileWriter w;
    for (const auto& [id, value] : Entries) w.Int32(id).Int32(0x5A5A5A5A).Double(value);
    return w.Bytes();
}

#pragma once
// Writes the records of an event data file (.vqd) to a byte stream: version word, header and
// trailer records, event records and the end marker. Output is buffered and written in large
// pieces, so files of any size take bounded memory. The simulator writes its measurements
// with it, and the tests build their files, damaged ones too, through the raw writes.

#include "core/UEventFormat.h"
#include "core/UTypes.h"

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class TVqdWriter {
public:
    // Name is only used in error messages.
    TVqdWriter(std::ostream& Out, std::string Name);
    ~TVqdWriter();
    TVqdWriter(const TVqdWriter&) = delete;
    TVqdWriter& operator=(const TVqdWriter&) = delete;

    TVqdWriter& VersionWord(int64_t Version);
    TVqdWriter& ImageSize(int32_t AxisLength);
    TVqdWriter& Calibration(const TCalibration& Value);
    TVqdWriter& MeasStart(TDateTime Value);
    TVqdWriter& Identifier(int64_t Value);
    TVqdWriter& BeamlineStatus(const TCAToLogArray& Status);
    TVqdWriter& MeasTime(int64_t Units100ns);
    TVqdWriter& ChannelCounts(const std::array<uint32_t, EventChannelCodes>& Counts);
    // Pixel is a pixel index for the imaging detectors and ignored by readers for other codes.
    TVqdWriter& Event(int64_t Time, uint32_t Code, uint32_t Pixel = 0);
    TVqdWriter& EndMarker();
    // Writes out what is buffered; fails when the stream reports an error.
    void Flush();

    uint64_t BytesWritten() const { return FBytesWritten; }

    // Raw pieces, for records of any tag and Length, including damaged ones.
    TVqdWriter& RecordHead(int64_t Tag, int32_t Length);
    TVqdWriter& Int16(int16_t Value) { return Number(Value); }
    TVqdWriter& Int32(int32_t Value) { return Number(Value); }
    TVqdWriter& Int64(int64_t Value) { return Number(Value); }
    TVqdWriter& Double(double Value) { return Number(Value); }
    TVqdWriter& Bytes(const void* Data, size_t Size);

private:
    template <typename T> TVqdWriter& Number(T Value) {
        uint8_t bytes[sizeof(T)];
        StoreLE(bytes, Value);
        return Bytes(bytes, sizeof bytes);
    }

    std::ostream& FOut;
    std::string FName;
    std::vector<char> FBuffer;
    size_t FUsed = 0;
    uint64_t FBytesWritten = 0;
};

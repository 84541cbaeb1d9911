#pragma once
// Writes the records of an event data file (.vqd) to a byte stream: version word, header and
// trailer records, 12-byte event records and the end marker, all little-endian. Output is
// buffered and written in large pieces, so files of any size take bounded memory.

#include "core/UTypes.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Record tags of the header and trailer.
enum TVqdTag : int64_t {
    vtImageSize = -9,
    vtCalibration = -8,
    vtMeasStart = -7,
    vtMeasTime = -6,
    vtIdentifier = -5,
    vtChannelCounts = -4,
    vtBeamlineStatus = -3,
    vtEndMarker = -2,
};

constexpr int64_t VqdVersion = 20160919;
constexpr int EventChannelCodes = 32;
constexpr int ImagingDetector1Code = 30;
constexpr int ImagingDetector2Code = 31;
constexpr int MeasurementStartCode = 29;

class TVqdWriter {
public:
    // Name is only used in error messages.
    TVqdWriter(std::ostream& Out, std::string Name);
    ~TVqdWriter();
    TVqdWriter(const TVqdWriter&) = delete;
    TVqdWriter& operator=(const TVqdWriter&) = delete;

    void VersionWord(int64_t Version);
    void ImageSize(int32_t AxisLength);
    void Calibration(const TCalibration& Value);
    void MeasStart(TDateTime Value);
    void Identifier(int64_t Value);
    void BeamlineStatus(const TCAToLogArray& Status);
    void MeasTime(int64_t Units100ns);
    void ChannelCounts(const std::array<uint32_t, EventChannelCodes>& Counts);
    // Position is a pixel index for the imaging detectors and ignored for the other codes.
    void Event(int64_t Time, int Code, uint32_t Position);
    void EndMarker();
    // Writes out what is buffered; fails when the stream reports an error.
    void Flush();

    uint64_t BytesWritten() const { return FBytesWritten; }

private:
    void RecordHead(int64_t Tag, int32_t Length);
    void Int32(int32_t Value);
    void Int64(int64_t Value);
    void Double(double Value);
    void Bytes(const void* Data, size_t Size);

    std::ostream& FOut;
    std::string FName;
    std::vector<char> FBuffer;
    size_t FUsed = 0;
    uint64_t FBytesWritten = 0;
};

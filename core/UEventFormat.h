#pragma once
// The event data file (.vqd), as the acquisition writes it: an optional version word, header
// records, 12-byte event records up to an end marker, trailer records; all little-endian.
// Everything that reads, writes, sorts or simulates these files takes the format from here.

#include "core/UByteCodec.h"

#include <cstdint>
#include <string>

// Version words. Files before VersionWithoutShift count their event times in 800 ps, later
// ones in 25 ps ticks; a file without a version word is of the oldest kind.
constexpr int64_t VersionFirst = 20120510;
constexpr int64_t VersionWithoutShift = 20120614;
constexpr int64_t VersionCurrent = 20160919;
constexpr bool IsVersionWord(int64_t Value) {
    return Value == VersionFirst || Value == VersionWithoutShift || Value == VersionCurrent;
}
constexpr int OldTimeShift = 5; // 800 ps = 32 ticks

// Header and trailer records: an 8-byte tag, a 4-byte Length and Length bytes of payload.
// A first word of -2 or more is not a record: the events begin there.
enum TRecordTag : int64_t {
    rtImageSize = -9,      // Int32 image side length
    rtCalibration = -8,    // three Doubles: Offset, K, d
    rtMeasStart = -7,      // date-time of the start
    rtMeasTime = -6,       // Int64 duration in 100 ns
    rtIdentifier = -5,     // Int64
    rtChannelCounts = -4,  // 32 Cardinals, one per channel code
    rtBeamlineStatus = -3, // 16-byte entries: Int32 channel ID, 4 padding bytes, Double value
    rtEndMarker = -2,      // time word of the record that ends the events
};
constexpr int64_t RecordHeadSize = 12;
constexpr bool IsRecordTag(int64_t Word) {
    return Word < rtEndMarker;
}
constexpr int64_t BeamlineStatusEntrySize = 16;

// Channel codes, in the top 8 bits of an event word.
constexpr int TimingChannelCount = 16; // codes 0 to 15 are timing channels 1 to 16
constexpr uint32_t MeasurementStartCode = 29;
constexpr uint32_t ImagingDetector1Code = 30;
constexpr uint32_t ImagingDetector2Code = 31;
constexpr int EventChannelCodes = 32; // codes the acquisition counts
// Codes from here on carry a pixel in the low 24 bits of their word.
constexpr uint32_t FirstImageCode = ImagingDetector1Code;
constexpr bool IsImageCode(int64_t Code) {
    return Code >= FirstImageCode;
}
// The imaging detector (0 or 1) of an image code.
constexpr int ImageOfCode(uint32_t Code) {
    return static_cast<int>(Code - FirstImageCode);
}
// The name scripts give a code ("CH1" … "CH16", "MEASSTART", "IM1", "IM2"); "" for others.
std::string ChannelCodeName(int Code);

// An event record: Int64 time, then a word of code (8 bits) and pixel (24 bits).
constexpr int64_t EventRecordSize = 12;
constexpr uint32_t PixelMask = 0xFFFFFF;
inline int64_t EventTime(const uint8_t* Record) {
    return LoadLE<int64_t>(Record);
}
inline uint32_t EventWord(const uint8_t* Record) {
    return LoadLE<uint32_t>(Record + 8);
}
constexpr uint32_t EventCode(uint32_t Word) {
    return Word >> 24;
}
constexpr int32_t EventPixel(uint32_t Word) {
    return static_cast<int32_t>(Word & PixelMask);
}
constexpr uint32_t MakeEventWord(uint32_t Code, uint32_t Pixel) {
    return Code << 24 | (Pixel & PixelMask);
}
inline void StoreEventRecord(uint8_t* Record, int64_t Time, uint32_t Code, uint32_t Pixel) {
    StoreLE(Record, Time);
    StoreLE(Record + 8, MakeEventWord(Code, Pixel));
}

/*
 * Parses a whole event data file, held in memory, into its version, header records, events and
 * trailer records, with one offset that moves forward through the bytes. ParseVqd decides where
 * each section ends, ParseRecord moves the offset past one record, and LittleEndianAt checks the
 * bounds of every number read. A record that is cut short throws std::runtime_error.
 */
#pragma once
// A plain reader of event data file bytes for checking what the simulator writes, independent
// of the writer's code.

#include "core/UEventFormat.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct TParsedRecord {
    int64_t Tag = 0;
    std::string Payload;
};

struct TParsedEvent {
    int64_t Time = 0;
    int Code = 0;
    uint32_t Position = 0;
};

struct TParsedVqd {
    int64_t Version = 0;
    std::vector<TParsedRecord> Header;
    std::vector<TParsedEvent> Events;
    bool EndMarker = false;
    std::vector<TParsedRecord> Trailer;

    const TParsedRecord* HeaderRecord(int64_t Tag) const { return Find(Header, Tag); }
    const TParsedRecord* TrailerRecord(int64_t Tag) const { return Find(Trailer, Tag); }

private:
    // With duplicate tags the first record wins. The pointer leads into the vector, so it lasts
    // only as long as the parsed file is left unchanged.
    static const TParsedRecord* Find(const std::vector<TParsedRecord>& Records, int64_t Tag) {
        for (const TParsedRecord& record : Records)
            if (record.Tag == Tag) return &record;
        return nullptr;
    }
};

template <typename T> T LittleEndianAt(const std::string& Bytes, size_t Offset) {
    if (Offset + sizeof(T) > Bytes.size()) throw std::runtime_error("read past the end");
    return LoadLE<T>(Bytes.data() + Offset);
}

inline TParsedRecord ParseRecord(const std::string& Bytes, size_t& Offset) {
    TParsedRecord record;
    record.Tag = LittleEndianAt<int64_t>(Bytes, Offset);
    const int32_t length = LittleEndianAt<int32_t>(Bytes, Offset + 8);
    // The sign is tested first, because a negative length would turn into a huge unsigned value in
    // the sum. A payload of 5 bytes makes a record of 8 + 4 + 5 = 17 bytes.
    if (length < 0 || Offset + 12 + length > Bytes.size()) throw std::runtime_error("bad length");
    record.Payload = Bytes.substr(Offset + 12, length);
    Offset += 12 + length;
    return record;
}

inline TParsedVqd ParseVqd(const std::string& Bytes) {
    TParsedVqd file;
    size_t at = 0;
    file.Version = LittleEndianAt<int64_t>(Bytes, at);
    at += 8;
    // The tag is only peeked at here: the first value that is no record tag stays unread and
    // becomes the first event's time.
    while (at + 8 <= Bytes.size() && IsRecordTag(LittleEndianAt<int64_t>(Bytes, at)))
        file.Header.push_back(ParseRecord(Bytes, at));
    while (at + 12 <= Bytes.size()) {
        const int64_t time = LittleEndianAt<int64_t>(Bytes, at);
        const uint32_t word = LittleEndianAt<uint32_t>(Bytes, at + 8);
        at += 12;
        // The end marker fills a whole 12-byte event slot, so the trailer starts right after it.
        // Without a marker, 1 to 11 leftover bytes go to the trailer loop and throw there.
        if (time == rtEndMarker) {
            file.EndMarker = true;
            break;
        }
        file.Events.push_back({time, static_cast<int>(EventCode(word)), word & PixelMask});
    }
    while (at < Bytes.size()) file.Trailer.push_back(ParseRecord(Bytes, at));
    return file;
}

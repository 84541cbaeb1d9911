#pragma once
// Beamline values as logbook payloads, for the log browser's tests.

#include "backend/ULogbook.h"
#include "core/UByteCodec.h"
#include "core/UTypes.h"

#include <initializer_list>
#include <string>

// TCAToLog records as a logbook stores them: ID, 4 bytes of padding, value.
inline std::string ChannelRecords(std::initializer_list<TCAToLog> List) {
    std::string out;
    for (const TCAToLog& r : List) {
        char record[16] = {};
        StoreLE<int32_t>(record, r.ID);
        StoreLE<double>(record + 8, r.Value);
        out.append(record, sizeof record);
    }
    return out;
}

inline void LogChannelValues(TLogbook& Log, std::initializer_list<TCAToLog> List,
                             uint8_t Type = ltEPICSChannelLog) {
    const std::string payload = ChannelRecords(List);
    Log.Log(payload.data(), Type, static_cast<int32_t>(payload.size()));
}

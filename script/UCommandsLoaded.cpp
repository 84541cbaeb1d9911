// Queries of the file-level data of a loaded file: event counts, beamline values, measurement
// time, start, identifier and clock restarts. They take an optional data slot (0 without it)
// and do not check their parameter count.

#include "backend/UEPICS.h"
#include "core/UDateTime.h"
#include "core/UNumberText.h"
#include "script/UAnalysisCommands.h"

std::string TScript::LoadedChannelCount(TParams& Params) {
    const int32_t channel = StrToInt(Evaluate(Param(Params, 0)));
    const int slot = SlotParam(Params, 1);
    if (channel < 0 || channel >= static_cast<int32_t>(FResultsBuf[slot].ChannelCounts.size()))
        Fail("Channel code " + IntToStr(channel) + " outside 0 to 31");
    return FloatToStrGeneral(FResultsBuf[slot].ChannelCounts[channel]);
}

// Which is START (0, the values recorded at the start of the measurement) or FINAL (1, at
// its end); the first entry of that list with the channel ID.
const TCAToLog* TAnalysisCommands::LoadedBeamlineValue(TScript& Script, TParams& Params) {
    const int32_t which = StrToInt(Script.Evaluate(TScript::Param(Params, 0)));
    const int32_t id = StrToInt(Script.Evaluate(TScript::Param(Params, 1)));
    const int slot = Script.SlotParam(Params, 2);
    if (which != 0 && which != 1) Script.Fail("Beamline values " + IntToStr(which) + " not found");
    for (const TCAToLog& entry : Script.FResultsBuf[slot].BLStatus[which])
        if (entry.ID == id) return &entry;
    return nullptr;
}

// Formatted by the channel table, as the beamline window shows the channel; without the table
// no value can be formatted, so the command fails whatever the file holds.
std::string TScript::LoadedParam(TParams& Params) {
    const TCAToLog* entry = TAnalysisCommands::LoadedBeamlineValue(*this, Params);
    if (!GEPICS) Fail("No beamline channel table loaded");
    if (!entry) return {};
    return GEPICS->EPICSToString(entry->ID, entry->Value);
}

std::string TScript::LoadedParamFloat(TParams& Params) {
    const TCAToLog* entry = TAnalysisCommands::LoadedBeamlineValue(*this, Params);
    return entry ? FloatToStrGeneral(entry->Value) : std::string();
}

std::string TScript::LoadedMeasTime(TParams& Params) {
    const int slot = SlotParam(Params, 0);
    return FloatToStrFixed(static_cast<double>(FResultsBuf[slot].MeasTime) * 1e-7, 5, 1);
}

// "YYYY-MM-DD hh:nn:ss", the time left out at exactly midnight; a file without start record
// gives day 0, 1899-12-30.
std::string TScript::LoadedMeasStart(TParams& Params) {
    const int slot = SlotParam(Params, 0);
    const TDateTime start = FResultsBuf[slot].MeasStart;
    TDateTimeParts parts;
    if (!TryDecodeDateTime(start, parts)) Fail("Measurement start is not a valid date");
    const bool midnight =
        parts.Hour == 0 && parts.Minute == 0 && parts.Second == 0 && parts.Millisecond == 0;
    return midnight ? FormatIsoDate(start) : FormatDateAndTime(start);
}

std::string TScript::LoadedIdentifier(TParams& Params) {
    return IntToStr(FResultsBuf[SlotParam(Params, 0)].Identifier);
}

std::string TScript::ClockReset(TParams& Params) {
    return IntToStr(FResultsBuf[SlotParam(Params, 0)].Restarts);
}

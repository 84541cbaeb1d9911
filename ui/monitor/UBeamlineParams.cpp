/*
 * Keeps the state behind the parameter controls: which channel each selectable row shows, which
 * count tiles exist and when the counts were last refreshed. It works on tags and slot numbers
 * only, so the window has to apply the results to its controls.
 */
#include "ui/monitor/UBeamlineParams.h"

#include "backend/UIniFile.h"
#include "core/UNumberText.h"

const char* const BLParAlarmSection = "BLParAlarm";
const char* const NoChannelValue = "n/a";

// The value label carries the bare ID and the other tags add an offset: 115 gives 1115, 115, 2115
// and 3115.
TChannelRowTags ChannelRowTags(int ID) {
    return {NameLabelTag(ID), ID, LowerLimitTag(ID), UpperLimitTag(ID)};
}

// Index 29 gives "30 ", and subtracting 29 restarts the numbering so that 30 gives "Im1 ".
std::string CountCaption(int Index) {
    return Index < 30 ? IntToStr(Index + 1) + " " : "Im" + IntToStr(Index - 29) + " ";
}

TBeamlineParams::TBeamlineParams() = default;

bool TBeamlineParams::SelectChannel(int Row, int ID) {
    int& channel = FRowChannels.at(static_cast<size_t>(Row));
    if (channel == ID) return false;
    channel = ID;
    return true;
}

bool TBeamlineParams::TileRegistered(int Index) const {
    return Index >= 0 && Index < CountTileCount && FTiles[static_cast<size_t>(Index)];
}

void TBeamlineParams::SwitchCountLabels(int Index1, int Index2) {
    if (!TileRegistered(Index1) || Index2 < 0 || Index2 >= CountTileCount) return;
    // Clearing before setting keeps the tile registered when both indexes are equal.
    FTiles[static_cast<size_t>(Index1)] = false;
    FTiles[static_cast<size_t>(Index2)] = true;
    FTileCaptions[static_cast<size_t>(Index2)] = CountCaption(Index2);
}

std::vector<int> TBeamlineParams::StaleTiles(TDateTime Now) const {
    std::vector<int> stale;
    // Before the first CountsRefreshed the last refresh is 0, so any present-day time counts as
    // stale.
    if (Now - FCountsLastRefresh <= CountsStaleAfter) return stale;
    for (int i = 0; i < CountTileCount; ++i)
        if (FTiles[static_cast<size_t>(i)]) stale.push_back(i);
    return stale;
}

void TBeamlineParams::Save(TMemIniFile& Ini, const std::map<int, std::string>& Edits,
                           const std::map<int, bool>& Checks, bool CountsDisp,
                           bool AlarmsDisp) const {
    for (int r = 0; r < SelectableRowCount; ++r)
        Ini.WriteInteger(BLParAlarmSection, "EPICSOptions_" + IntToStr(r), RowChannel(r));
    for (const auto& [tag, text] : Edits)
        if (tag >= 0) Ini.WriteString(BLParAlarmSection, "Edit_" + IntToStr(tag), text);
    for (const auto& [tag, checked] : Checks)
        if (tag >= 0) Ini.WriteBool(BLParAlarmSection, "Check_" + IntToStr(tag), checked);
    Ini.WriteBool(BLParAlarmSection, "CountsDisp", CountsDisp);
    Ini.WriteBool(BLParAlarmSection, "AlarmsDisp", AlarmsDisp);
}

std::string AlarmWindowText(const std::vector<std::string>& Answers) {
    std::string text;
    for (const std::string& answer : Answers) text += answer;
    if (text.empty()) return text;
    // Drops the blank that ends the last answer: "Beamline_params " becomes "(Beamline_params)".
    text.pop_back();
    return "(" + text + ")";
}

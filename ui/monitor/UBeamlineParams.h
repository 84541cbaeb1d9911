#pragma once
// The beamline parameters and alarm windows without the windows: the tag scheme of the
// parameter controls, the three selectable channel rows, the large text display, the count
// tiles' staleness, the alarm window's text and the "BLParAlarm" section.
//
// This program reads no live channel values: value labels keep "n/a" and no count tile is
// ever registered, so the tile operations find nothing to act on.

#include "core/UTypes.h"

#include <array>
#include <map>
#include <string>
#include <vector>

class TMemIniFile;

extern const char* const BLParAlarmSection; // "BLParAlarm"
extern const char* const NoChannelValue;    // "n/a"

// Tags of the parameter controls, by channel ID.
constexpr int NameLabelTag(int ID) {
    return 1000 + ID;
}
constexpr int LowerLimitTag(int ID) {
    return 2000 + ID;
}
constexpr int UpperLimitTag(int ID) {
    return 3000 + ID;
}
constexpr int ConditionTag(int ID) {
    return 4000 + ID;
}
constexpr int CountTileTag(int I) {
    return 10000 + I;
}
constexpr int CountCaptionTag(int I) {
    return 20000 + I;
}
constexpr int CountTileCount = 32;
constexpr int SelectableRowCount = 3;
// A tile not refreshed for longer than this (about 5 s) turns grey.
constexpr double CountsStaleAfter = 0.00005833;
constexpr int StaleCountColour = 14145495;

// The channel shown in one selectable row and the tags its controls carry.
struct TChannelRowTags {
    int Name = 0, Value = 0, Lower = 0, Upper = 0;
};
TChannelRowTags ChannelRowTags(int ID);

// The caption tile slot Index2 gets when it takes over a tile: Index2 + 1 and a blank below 30,
// "Im1 " and "Im2 " for 30 and 31.
std::string CountCaption(int Index);

struct TBigText {
    int Tag = -1;
    std::string Text;
};

class TBeamlineParams {
public:
    TBeamlineParams();

    const TBigText& BigText() const { return FBigText; }
    // Written by scripts: the tag becomes -1.
    void SetBigText(const std::string& Text) { FBigText = {-1, Text}; }
    void ValueLabelClicked(int Tag, const std::string& Caption) { FBigText = {Tag, Caption}; }
    void BigTextClicked() { FBigText = {-1, ""}; }

    // Channel ID shown in selectable row r (115, 116, 117 at start).
    int RowChannel(int Row) const { return FRowChannels.at(static_cast<size_t>(Row)); }
    // Picking the row's current channel changes nothing and returns false; another channel
    // becomes the row's (the window then clears the row's limits and retags its controls).
    bool SelectChannel(int Row, int ID);

    // The count tiles: slot i holds a tile only once one is registered there (never, in this
    // program). SwitchCountLabels moves tile Index1 to slot Index2 with the new caption.
    bool TileRegistered(int Index) const;
    void SwitchCountLabels(int Index1, int Index2);
    // The tiles to paint grey at Now: every registered one once the counts are stale.
    std::vector<int> StaleTiles(TDateTime Now) const;
    void CountsRefreshed(TDateTime Now) { FCountsLastRefresh = Now; }

    int CAlarm() const { return FCAlarm; }
    // "Beamline_params " while in alarm.
    std::string AlarmQuery() const { return FCAlarm != 0 ? "Beamline_params " : ""; }
    std::string ShortStatusString() const { return {}; }

    // The section, written when the window goes: the rows' channels, every edit and check box
    // with a tag of 0 or more, and the visibility of the two groups. The file is the caller's.
    void Save(TMemIniFile& Ini, const std::map<int, std::string>& Edits,
              const std::map<int, bool>& Checks, bool CountsDisp, bool AlarmsDisp) const;

private:
    TBigText FBigText;
    std::array<int, SelectableRowCount> FRowChannels{115, 116, 117};
    std::array<std::string, CountTileCount> FTileCaptions; // "" = no tile in the slot
    std::array<bool, CountTileCount> FTiles{};
    TDateTime FCountsLastRefresh = 0;
    int FCAlarm = 0;
};

// The alarm window's text from the answers of the registered queries, in registration order:
// "" when all are empty, else their concatenation without its last character, in parentheses.
std::string AlarmWindowText(const std::vector<std::string>& Answers);

#pragma once
// What the log browser does that needs no window: the history of a beamline channel as text
// lines, the dates and typed times of its time fields, and the jump that a search makes.

#include "core/UTypes.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class TEPICS;
class TLogbookBrowser;

// The time column of a channel history, in the order the format box offers them.
enum class THistoryTimeFormat {
    FractionalDay, // the day number, 6 decimals
    DateAndTime,   // YYYY-MM-DD hh:mm:ss:zzz (the date alone at exactly midnight)
    TimeOnly,      // hh:mm:ss:zzz
};

// One point per sample, per second or per minute, in the order the resolution box offers them.
enum class THistoryResolution { All, PerSecond, PerMinute };

// The resolution in days as the logbook reader takes it; -1 for every sample.
TDateTime HistoryResolutionDays(THistoryResolution Resolution);

std::string HistoryTimeText(TDateTime Time, THistoryTimeFormat Format);

// Above this many lines the browser asks whether to save them to a file instead.
constexpr size_t MaxHistoryLinesOnScreen = 10000;

struct TChannelHistory {
    TEPICSTimes Points;
    std::vector<std::string> Lines; // time, a blank, the value as the channel table renders it
};

// The history of channel ID between Start and End at the given resolution. Without a channel
// table the values are written in the general number form.
TChannelHistory ChannelHistory(const TLogbookBrowser& Browser, const TEPICS* Channels, int ID,
                               TDateTime Start, TDateTime End, THistoryResolution Resolution,
                               THistoryTimeFormat Format);

// The corners of a history drawn as steps: a logged value holds until the next sample, so each
// sample after the first is preceded by a corner at its time with the value before it. The last
// value is not drawn beyond its own sample: what came after it is not known.
TEPICSTimes HistorySteps(const TEPICSTimes& Samples);

// The title of a history chart's value axis: the unit that ends the channel's name,
// "Photon energy (eV)" gives "eV" (the chart's title names the channel), "Value" without one.
std::string HistoryValueTitle(const std::string& Channel);

// What is shown instead of the lines of a history that holds no point: the channel and the time
// window searched.
std::string NoSamplesText(const std::string& Channel, TDateTime Start, TDateTime End);

// A date-time from a date picker's day and a typed time of day: "" is the start of the day, or
// with EndOfDayWhenEmpty 0.999999 day later. A time that does not read fails with
// "'<text>' is not a valid time".
TDateTime DateAndTypedTime(TDateTime Day, const std::string& TimeText, bool EndOfDayWhenEmpty);

// Value as a date picker's day and the time of day typed into its field (hh:mm:ss.zzz), to the
// nearest millisecond but never after Value (never before it with RoundUp), so that a window
// preset to a loaded range keeps its first and last entries.
struct TTimeField {
    TDateTime Day = 0;
    std::string Text;
};
TTimeField TimeFieldOf(TDateTime Value, bool RoundUp);

// The name proposed for saving an attached file again, from the path it was attached from:
// only what follows the last path separator ("/" or "\"), every control character, line
// separator and invisible direction mark in it replaced by "_", "." and ".." made of "_", and a
// name longer than a folder takes (255 bytes) shortened before its extension. A logbook may
// come from anywhere: what it names must neither leave the chosen folder nor make a file whose
// name cannot be read.
std::string AttachmentSaveName(const std::string& AttachedPath);

// The jump size of "Go to first" and "Go to last": past either end of any log.
constexpr int FirstOrLastJump = 20000000;

// Moves Browser to the first (Direction < 0) or the last (Direction > 0) entry selected by
// TypeMask wherever it stands, also when it stands on that entry (as it does on the first entry
// right after loading). Reports as JumpEntries does: EntryIndex -1 and the position unchanged
// when no entry is selected.
void JumpToEnd(TLogbookBrowser& Browser, int32_t TypeMask, int Direction, int& EntryIndex,
               std::string& Value);

// The jump that brings the browser to the next entry selected by TypeMask for which Matches is
// true, searching forwards from the current entry and then from the first: a jump size for
// JumpEntries, or none when no other selected entry matches (the current one is found last).
std::optional<int> SearchJumpSize(const TLogbookBrowser& Browser, int32_t TypeMask,
                                  const std::function<bool(int Index)>& Matches);

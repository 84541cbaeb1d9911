#pragma once
// The voltages window without the window: the 44 supply slots, loading, storing, scaling and
// pasting voltage sets, and the alarm state it reports to the notification centre. The window
// holds one edit text per slot; these functions work on those texts.

#include "core/UTypes.h"

#include <array>
#include <functional>
#include <string>

class TSettings;

using TVoltageEdits = std::array<std::string, VoltageChannelCount>;

// Short name of slot s ("1A", "+6kVA", "+4kVI", ...) and the channel ID of its set point.
const std::string& VoltageSlotName(int Slot);
int VoltageSetID(int Slot);

// A stored voltage below 4 V counts as off and shows as an empty edit.
constexpr int32_t VoltageOffBelow = 4;
std::string ShownVoltage(int32_t Voltage);

// What the window shows for a set: the edits, and per slot whether its read-back hints (the
// stored voltage and current) are enabled.
struct TShownVoltageSet {
    TVoltageEdits Edits;
    std::array<bool, VoltageChannelCount> HintsEnabled{};
};
TShownVoltageSet ShowVoltageSet(const TVoltageSet& Set);

// The set to store: the actual data (so the currents are the actual ones) with the fields from
// the window. An edit that is not an integer (also an empty one) stores 0. Fails with
// "Missing voltage set name." for an empty name and with "'x' is not a valid integer value" for
// a tolerance that is not an integer.
TVoltageSet ComposeVoltageSet(const TVoltageSet& ActualData, const std::string& Name,
                              int ToleranceUnit, const std::string& Tolerance,
                              const std::string& Comment, const TVoltageEdits& Edits);
extern const char* const MissingVoltageSetName;

// Replaces the set whose name equals Set.Name without regard to case, or adds it; the store saves
// the file. Returns the set's index in the store.
int StoreVoltageSet(TSettings& Store, const TVoltageSet& Set);

// Multiplies every edit that holds an integer by Factor (a number with "."), rounded to the
// nearest integer, ties to even; other edits stay. False (nothing changed) when Factor is no
// number.
bool ScaleVoltageEdits(TVoltageEdits& Edits, const std::string& Factor);

// Fills the edits from a spreadsheet block of exactly 15 lines laid out like the window; fields
// are split at tabs, empty ones dropped. Stops at the first line with the wrong number of
// fields. False when the line count is wrong (nothing changed).
bool PasteVoltageEdits(TVoltageEdits& Edits, const std::string& Clipboard);

// The window's alarm state and its report to the notification centre (alarm source 1). A change
// of the state is reported at once, or after the 5 s timer while "Delayed" is ticked.
class TVoltageAlarm {
public:
    using TReport = std::function<void(int Source, int State)>;
    explicit TVoltageAlarm(TReport Report) : FReport(std::move(Report)) {}

    int CAlarm() const { return FCAlarm; }
    int PrevCAlarm() const { return FPrevCAlarm; }
    bool TimerRunning() const { return FTimerRunning; }
    bool Alarm() const { return FAlarm; }
    bool Delayed() const { return FDelayed; }

    // A new state from the read-backs (this program has none: it stays 0).
    void SetCAlarm(int State);
    void AlarmClicked(bool Ticked);
    void DelayedClicked(bool Ticked);
    void TimerFired();

    // "Voltages " while in alarm, else "".
    std::string AlarmQuery() const;
    std::string ShortStatusString() const;

private:
    void ReportNow();
    TReport FReport;
    int FCAlarm = 0;
    int FPrevCAlarm = -1;
    bool FTimerRunning = false;
    bool FAlarm = true;
    bool FDelayed = true;
};

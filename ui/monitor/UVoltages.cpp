/*
 * Maps the 44 supply slots to names and channel IDs, converts voltage sets to and from edit texts,
 * and decides when a voltage alarm is reported. The slot table is built once and then only read,
 * and the slot number is the common index of names, IDs, edits and stored voltages. Text that is
 * no integer becomes 0 in a stored set and an empty edit when pasted. TVoltageAlarm keeps the
 * current state apart from the last one reported and sends reports through its callback.
 */
#include "ui/monitor/UVoltages.h"

#include "backend/USettings.h"
#include "core/UError.h"
#include "core/UNumberText.h"

#include <cmath>
#include <sstream>
#include <vector>

const char* const MissingVoltageSetName = "Missing voltage set name.";

namespace {

// The constructor fills all 44 slots: 12 supply channels, 28 in the four groups and 4 extra ones.
// The slot order must match the stored sets and the edits.
struct TSlotTable {
    std::array<std::string, VoltageChannelCount> Names;
    std::array<int, VoltageChannelCount> IDs{};
    TSlotTable() {
        const char* supplyChannels = "123478";
        const int supplySlots[] = {0, 1, 2, 3, 6, 7};
        for (int i = 0; i < 6; ++i) {
            for (int row = 0; row < 2; ++row) {
                // Row B lies 8 slots after row A, and the IDs go up in twos: "2B" is slot 1 + 8 =
                // 9 with ID 68 + 18 = 86.
                const int slot = supplySlots[i] + 8 * row;
                Names[slot] = std::string(1, supplyChannels[i]) + (row == 0 ? "A" : "B");
                IDs[slot] = 68 + 2 * slot;
            }
        }
        // IDs run on from the slot number: "+6kVA" is slot 16 with ID 16 + 111 = 127, and "+4kVH"
        // is slot 43 with ID 226.
        auto group = [this](int First, int Count, const std::string& Prefix, int Offset) {
            for (int k = 0; k < Count; ++k) {
                Names[First + k] = Prefix + static_cast<char>('A' + k);
                IDs[First + k] = First + k + Offset;
            }
        };
        group(16, 4, "+6kV", 111);
        group(20, 4, "-6kV", 111);
        group(24, 12, "-4kV", 183);
        group(36, 8, "+4kV", 183);
        // These four fill the gaps the supply channels leave in both rows. Their names and IDs
        // continue the +4kV group, so "+4kVI" is slot 4 with ID 227.
        const int extraSlots[] = {4, 5, 12, 13};
        for (int k = 0; k < 4; ++k) {
            Names[extraSlots[k]] = std::string("+4kV") + static_cast<char>('I' + k);
            IDs[extraSlots[k]] = 227 + k;
        }
    }
};

// Built at the first call, so it is ready even when used during static initialisation.
const TSlotTable& Slots() {
    static const TSlotTable table;
    return table;
}

std::vector<std::string> SplitLines(const std::string& Text) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            // CR LF counts as one break; otherwise each line would be followed by an empty one and
            // the count of 15 in PasteVoltageEdits would fail.
            if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    // A block copied from a spreadsheet ends with a line break; that makes no extra line.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Dropping empty fields moves later ones to the left: "5", two tabs and "7" give two fields. An
// empty cell therefore changes the count that PasteVoltageEdits checks.
std::vector<std::string> SplitAtTabs(const std::string& Line) {
    std::vector<std::string> fields;
    std::istringstream in(Line);
    std::string field;
    while (std::getline(in, field, '\t'))
        if (!field.empty()) fields.push_back(field);
    return fields;
}

// A field that is no integer clears the edit instead of leaving its old text.
void PasteField(TVoltageEdits& Edits, int Slot, const std::string& Field) {
    int32_t value = 0;
    Edits[static_cast<size_t>(Slot)] = TryStrToInt(Field, value) ? Field : std::string();
}

} // namespace

const std::string& VoltageSlotName(int Slot) {
    return Slots().Names.at(static_cast<size_t>(Slot));
}

int VoltageSetID(int Slot) {
    return Slots().IDs.at(static_cast<size_t>(Slot));
}

// 4 shows as "4", but 3 and negative values show as an empty edit, which ComposeVoltageSet then
// stores as 0.
std::string ShownVoltage(int32_t Voltage) {
    return Voltage >= VoltageOffBelow ? IntToStr(Voltage) : std::string();
}

TShownVoltageSet ShowVoltageSet(const TVoltageSet& Set) {
    TShownVoltageSet shown;
    for (size_t s = 0; s < VoltageChannelCount; ++s) {
        shown.Edits[s] = ShownVoltage(Set.Voltages[s]);
        shown.HintsEnabled[s] = Set.Voltages[s] >= VoltageOffBelow;
    }
    return shown;
}

TVoltageSet ComposeVoltageSet(const TVoltageSet& ActualData, const std::string& Name,
                              int ToleranceUnit, const std::string& Tolerance,
                              const std::string& Comment, const TVoltageEdits& Edits) {
    if (Name.empty()) throw EVesquinError(MissingVoltageSetName);
    TVoltageSet set = ActualData;
    set.Name = Name;
    set.ToleranceUnit = ToleranceUnit;
    // Throws on bad text; the set is still a local copy, so the caller's data stay untouched.
    set.Tolerance = StrToInt(Tolerance);
    set.Comment = Comment;
    for (size_t s = 0; s < VoltageChannelCount; ++s) {
        int32_t value = 0;
        set.Voltages[s] = TryStrToInt(Edits[s], value) ? value : 0;
    }
    return set;
}

int StoreVoltageSet(TSettings& Store, const TVoltageSet& Set) {
    TVoltageSet existing;
    const int index = Store.VoltageSetByName(Set.Name, existing);
    if (index >= 0) {
        Store.UpdateVoltageSet(index, Set);
        return index;
    }
    Store.AddVoltageSet(Set);
    // Relies on the store adding new sets at the end.
    return Store.VoltageSetCount() - 1;
}

bool ScaleVoltageEdits(TVoltageEdits& Edits, const std::string& Factor) {
    double factor = 0;
    // Parsed before the loop, so a bad factor leaves all edits alone.
    if (!TryStrToFloat(Factor, factor)) return false;
    for (std::string& edit : Edits) {
        int32_t value = 0;
        // Ties go to even in the default rounding mode: with factor 0.5, 5 gives 2 and 7 gives 4.
        if (TryStrToInt(edit, value))
            edit = IntToStr(static_cast<int64_t>(std::nearbyint(value * factor)));
    }
    return true;
}

bool PasteVoltageEdits(TVoltageEdits& Edits, const std::string& Clipboard) {
    const std::vector<std::string> lines = SplitLines(Clipboard);
    if (lines.size() != 15) return false;
    const int supplySlots[] = {0, 1, 2, 3, 6, 7};
    // Slots of "+4kVE" to "+4kVL": the last four lie in the gaps between the supply channels, not
    // after slot 43.
    const int plus4kVEToL[] = {40, 41, 42, 43, 4, 5, 12, 13};
    for (int line = 0; line < 15; ++line) {
        // The third line is skipped whatever it holds, but it counts towards the 15.
        if (line == 2) continue;
        const std::vector<std::string> fields = SplitAtTabs(lines[static_cast<size_t>(line)]);
        if (line < 2) {
            if (fields.size() != 7) break;
            // The first of the seven fields is not used; the second line goes to row B, 8 slots
            // further on.
            for (int i = 0; i < 6; ++i) PasteField(Edits, supplySlots[i] + 8 * line, fields[i + 1]);
        } else if (line < 7) {
            if (fields.size() != 5) break;
            const int k = line - 3;
            PasteField(Edits, 20 + k, fields[0]);
            PasteField(Edits, 16 + k, fields[1]);
            PasteField(Edits, 24 + k, fields[2]);
            PasteField(Edits, 36 + k, fields[3]);
        } else {
            if (fields.size() != 3) break;
            const int k = line - 7;
            PasteField(Edits, 28 + k, fields[0]);
            PasteField(Edits, plus4kVEToL[k], fields[1]);
        }
    }
    // Also true after an early stop, when the lines before it have already been pasted.
    return true;
}

// Both fields are updated before the callback runs, so a callback that reads this object finds the
// report already recorded.
void TVoltageAlarm::ReportNow() {
    FTimerRunning = false;
    FPrevCAlarm = FCAlarm;
    if (FReport) FReport(1, FCAlarm);
}

void TVoltageAlarm::SetCAlarm(int State) {
    FCAlarm = State;
    // FPrevCAlarm starts at -1, so even a first state of 0 counts as a change. A state that falls
    // back before the timer fires returns here with the timer still running, which then reports
    // the state of that moment.
    if (FCAlarm == FPrevCAlarm || !FAlarm) return;
    if (FDelayed)
        FTimerRunning = true;
    else
        ReportNow();
}

// Ticking reports the present state at once, even with the delay on. Unticking reports 0 but keeps
// FCAlarm, so that ticking again brings the real state back.
void TVoltageAlarm::AlarmClicked(bool Ticked) {
    FAlarm = Ticked;
    if (Ticked) {
        ReportNow();
        return;
    }
    FTimerRunning = false;
    if (FReport) FReport(1, 0);
}

void TVoltageAlarm::DelayedClicked(bool Ticked) {
    FDelayed = Ticked;
    // Reports now what the timer would have reported later, and stops the timer.
    if (!Ticked) ReportNow();
}

void TVoltageAlarm::TimerFired() {
    ReportNow();
}

// Depends on the state alone, so the text appears even while the alarm is unticked.
std::string TVoltageAlarm::AlarmQuery() const {
    return FCAlarm != 0 ? "Voltages " : "";
}

std::string TVoltageAlarm::ShortStatusString() const {
    return FCAlarm != 0 ? "Voltages in alarm.\r\n" : "";
}

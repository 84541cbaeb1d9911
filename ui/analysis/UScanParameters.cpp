/*
 * Keeps the five texts of a scan in one array, so presets, typed fields and readers share the same
 * storage. A preset overwrites all five, SetField overwrites one, and both then announce the
 * change; nothing here parses or checks a text.
 */
#include "ui/analysis/UScanParameters.h"

const std::array<TScanPreset, ScanPresetCount> ScanPresets = {{
    {"15.75", "15.86", "0.0004", "0.75", "Ar_1st.txt"},
    {"7.87", "7.94", "0.0003", "1.00", "Ar_2nd.txt"},
    {"21.54", "21.60", "0.0006", "1.00", "Ne_1st.txt"},
}};

std::array<std::string, ScanPresetCount> TScanParameters::PresetLabels() {
    std::array<std::string, ScanPresetCount> labels;
    for (int i = 0; i < ScanPresetCount; ++i)
        labels[i] = std::string(ScanPresets[i].From) + "-" + ScanPresets[i].To + " eV";
    return labels;
}

namespace {

size_t Slot(TScanField Field) {
    switch (Field) {
    case TScanField::Start:
        return 0;
    case TScanField::Stop:
        return 1;
    case TScanField::Step:
        return 2;
    case TScanField::IntTime:
        return 3;
    case TScanField::Out:
        break;
    }
    // Out and any value outside the enumeration end here, so the index stays within the five
    // fields.
    return 4;
}

} // namespace

void TScanParameters::ChoosePreset(int Index) {
    if (Index < 0 || Index >= ScanPresetCount) return;
    const TScanPreset& preset = ScanPresets[Index];
    // The order must match the indices Slot returns.
    FFields = {preset.From, preset.To, preset.Step, preset.IntTime, preset.SaveTo};
    FChanges.Announce();
}

const std::string& TScanParameters::Field(TScanField Field) const {
    return FFields[Slot(Field)];
}

void TScanParameters::SetField(TScanField Field, const std::string& Text) {
    FFields[Slot(Field)] = Text;
    FChanges.Announce();
}

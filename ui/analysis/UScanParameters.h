#pragma once
// The fields of the scan window, which scripts read, and its three built-in presets.

#include "script/UScriptHost.h"
#include "ui/analysis/UModelChanges.h"

#include <array>
#include <string>

struct TScanPreset {
    const char* From;
    const char* To;
    const char* Step;
    const char* IntTime;
    const char* SaveTo;
};

constexpr int ScanPresetCount = 3;
extern const std::array<TScanPreset, ScanPresetCount> ScanPresets;

class TScanParameters {
public:
    // The drop-down's lines: From + "-" + To + " eV".
    static std::array<std::string, ScanPresetCount> PresetLabels();

    // All fields empty, no preset chosen.
    TScanParameters() = default;

    // Copies the preset's five texts into the fields; an index outside the presets changes
    // nothing.
    void ChoosePreset(int Index);
    // The field "From:", "To:", "Step:", "Int time:" or "Save to:" as text.
    const std::string& Field(TScanField Field) const;
    void SetField(TScanField Field, const std::string& Text);
    // Told once per call that changed a field (see UModelChanges.h).
    TModelChanges& Changes() { return FChanges; }

private:
    // From, To, Step, Int time, Save to.
    std::array<std::string, 5> FFields;
    TModelChanges FChanges;
};

// The calibration window: the labels and the designed values of the three monochromator
// calibration constants, in the order the loaded parameters window lists them (d, K, Offset).
// The window only shows them; nothing is read or stored.
constexpr std::array<const char*, 3> CalibrationLabels = {"d = ", "K (Deg) = ", "Offset (Deg) = "};
constexpr std::array<const char*, 3> CalibrationDesignedValues = {"1666.667", "65.651", "0.1797"};

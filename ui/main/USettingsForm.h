#pragma once
// What the settings dialog does that needs no window: the texts its fields show for an
// instrument settings record, the record read back from them, the exact comparison that decides
// whether Cancel asks, and the detector channels whose change needs a restart.

#include "core/UTypes.h"

#include <array>
#include <string>
#include <vector>

// The dialog's fields, as shown and as typed.
struct TSettingsForm {
    std::string HexD, RoentdekSize, ImageSize, MonoDelay, EPICSTimeout;
    std::string MinFreqSum; // shortest decimal text
    std::string TOFOnTheGoMax, TOFOnTheGoBin;
    std::string RootFolder;
    bool HVProtection = false; // "HV Prot.": the limit is in force
    std::string DetProt;       // the limit's absolute value, 3 significant digits ("1.00E-5")
    std::array<std::string, 3> DetVoltage, DetChannel;
    std::array<std::array<int, 4>, 2> Images{}; // wiring inputs 0-7 (shown as 1-8)
    std::array<bool, 18> EventsChecked{};
};

TSettingsForm SettingsFormOf(const TRSettings& Settings);

// The record the fields describe. Numbers are read in the program's number form ("." only); a
// field that does not read fails with the number reader's message. An unticked "HV Prot."
// stores the limit negated; the root folder gets its trailing separator, and an empty one is
// ProgramFolder.
TRSettings ReadSettingsForm(const TSettingsForm& Form, const std::string& ProgramFolder);

// Every number bit for bit (so 0 and -0 differ, and a NaN equals itself), every flag and input
// alike, the root folder as text.
bool SameSettings(const TRSettings& A, const TRSettings& B);

// The detector channels (0, 1, 2) whose supply channel number differs.
std::vector<int> ChangedDetectorChannels(const TRSettings& Old, const TRSettings& New);

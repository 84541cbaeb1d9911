#pragma once
// How the settings store's three sections of the settings file encode the instrument settings
// record, the voltage sets and the coincidence sets. Reading never fails: a missing key or a
// value that cannot be used gives the field's default.

#include "backend/UIniFile.h"
#include "core/UTypes.h"

#include <string>
#include <utility>
#include <vector>

extern const char* const SettingsSection;        // "Settings"
extern const char* const VoltageSetsSection;     // "Settings\VoltageSets44"
extern const char* const CoincidenceSetsSection; // "Settings\CoincidenceSets"

// A coincidence set with more criteria than this is read with this many; the count in the file
// is not trusted to size memory.
constexpr int MaxCriteriaPerSet = 1000;

// The root folder as the store keeps it: ending in the separator; empty means DefaultFolder.
std::string NormalizedRootFolder(const std::string& Folder, const std::string& DefaultFolder);

struct TSettingsSection {
    TRSettings Record;
    bool ConnectToTDC = false;
    bool SaveResultsBeside = false; // a result file beside every loaded event data file
};

// An ImageSize outside MinAxisLength ... MaxAxisLength reads as the default 400.
TSettingsSection ReadSettingsSection(const TMemIniFile& Ini, const std::string& ProgramFolder);
// The "Settings" keys in the order they are written, with their texts.
std::vector<std::pair<std::string, std::string>>
SettingsSectionKeys(const TSettingsSection& Settings);
// Writes every key; with Before (the settings as last read or written), only the keys whose text
// differs from Before's and those that Ini lacks, so that the file keeps what others changed.
void WriteSettingsSection(TMemIniFile& Ini, const TSettingsSection& Settings,
                          const TSettingsSection* Before = nullptr);

// Sets 0, 1, 2, ... up to the first number without a name key.
std::vector<TVoltageSet> ReadVoltageSets(const TMemIniFile& Ini);
std::vector<TCoincidenceSet> ReadCoincidenceSets(const TMemIniFile& Ini);
// Erase the section and write the sets numbered from 0.
void WriteVoltageSets(TMemIniFile& Ini, const std::vector<TVoltageSet>& Sets);
void WriteCoincidenceSets(TMemIniFile& Ini, const std::vector<TCoincidenceSet>& Sets);

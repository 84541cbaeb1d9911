/*
 * Holds the settings in memory and writes them back to the ini file after a change. The
 * constructor reads everything once; a setter then changes its member, marks a changed set list
 * and calls Save, which rereads the file and puts the changes into it. The folder methods build
 * their paths from the root folder, the current day and the sample name, and create what is
 * missing.
 */
#include "backend/USettings.h"

#include "core/UDateTime.h"
#include "core/UError.h"
#include "core/UNumberText.h"
#include "core/UText.h"

#include <cmath>

TSettings* GSettings = nullptr;

namespace {

// The sign is tested first and the size is cast to int, so that a negative index is not turned
// into a huge unsigned one. An empty list refuses any index.
template <class TSet>
void CheckSetIndex(const std::vector<TSet>& Sets, int Index, const char* Kind) {
    if (Index < 0 || Index >= static_cast<int>(Sets.size()))
        throw EVesquinError(std::string(Kind) + " set " + IntToStr(Index) + " does not exist.");
}

template <class TSet>
const TSet& SetAt(const std::vector<TSet>& Sets, int Index, const char* Kind) {
    CheckSetIndex(Sets, Index, Kind);
    return Sets[Index];
}

template <class TSet>
void ReplaceSet(std::vector<TSet>& Sets, int Index, const TSet& Set, const char* Kind) {
    CheckSetIndex(Sets, Index, Kind);
    Sets[Index] = Set;
}

// Sets after the erased one move down: after erasing index 0, the former set 1 is set 0, so
// indexes obtained earlier must be looked up again.
template <class TSet> void EraseSet(std::vector<TSet>& Sets, int Index, const char* Kind) {
    CheckSetIndex(Sets, Index, Kind);
    Sets.erase(Sets.begin() + Index);
}

template <class TSet> std::vector<std::string> NamesOf(const std::vector<TSet>& Sets) {
    std::vector<std::string> names;
    names.reserve(Sets.size());
    for (const auto& set : Sets) names.push_back(set.Name);
    return names;
}

} // namespace

TSettings::TSettings(const std::string& IniFileName) : FIniFileName(IniFileName) {
    const TMemIniFile ini(FIniFileName);
    TSettingsSection settings = ReadSettingsSection(ini, ProgramFolder());
    FRSettings = std::move(settings.Record);
    FConnectToTDC = settings.ConnectToTDC;
    FSaveResultsBeside = settings.SaveResultsBeside;
    FVoltageSets = ReadVoltageSets(ini);
    FCoincidenceSets = ReadCoincidenceSets(ini);
    // The baseline Save compares with to find the keys changed here.
    FSavedSettings = {FRSettings, FConnectToTDC, FSaveResultsBeside};
}

TSettings::~TSettings() {
    // Both are compared with this object first, so that destroying one store leaves another that
    // is installed in its place.
    if (&ImageSizeStore() == this) InstallImageSizeStore(nullptr);
    if (GSettings == this) GSettings = nullptr;
}

// Another program (vesquin-run, an editor) may have changed the file since it was read: only
// the keys changed here are written. The set lists are written whole when they were changed
// here; otherwise the file's own sets are written back, renumbered from 0.
void TSettings::Save() {
    const TSettingsSection settings{FRSettings, FConnectToTDC, FSaveResultsBeside};
    // The file's own sets are read from the image: no other program may change them before the
    // update is written.
    const TFolderUpdateLock lock(FIniFileName);
    TMemIniFile ini(FIniFileName);
    WriteSettingsSection(ini, settings, &FSavedSettings);
    // A changed list replaces the file's list whole, including sets another program added
    // meanwhile. An unchanged one leaves the file's sets in force, and the list in memory may then
    // differ from the file.
    WriteVoltageSets(ini, FVoltageSetsChanged ? FVoltageSets : ReadVoltageSets(ini));
    WriteCoincidenceSets(ini,
                         FCoincidenceSetsChanged ? FCoincidenceSets : ReadCoincidenceSets(ini));
    ini.UpdateFile();
    // Reached only when the write has succeeded. After a failure the old baseline and the flags
    // remain, so the next save tries the same changes again.
    FSavedSettings = settings;
    FVoltageSetsChanged = FCoincidenceSetsChanged = false;
}

void TSettings::SetRSettings(const TRSettings& Value) {
    CheckAxisLength(Value.ImageSize);
    const int oldImageSize = FRSettings.ImageSize;
    FRSettings = Value;
    FRSettings.RootFolder = NormalizedRootFolder(Value.RootFolder, ProgramFolder());
    Save();
    // Thrown after saving, so a caller that gets this message must treat the new settings as
    // applied. If Save itself fails, its error comes instead.
    if (FRSettings.ImageSize != oldImageSize) throw EVesquinError(ImageSizeChangedMessage);
}

void TSettings::SetSaveResultsBeside(bool Value) {
    FSaveResultsBeside = Value;
    Save();
}

void TSettings::SetAxisLength(int Value) {
    CheckAxisLength(Value);
    if (Value == FRSettings.ImageSize) return;
    FRSettings.ImageSize = Value;
    Save();
    throw EVesquinError(ImageSizeChangedMessage);
}

std::string TSettings::TodayFolder() const {
    std::string folder = FRSettings.RootFolder + FTodayFolder;
    ForceDirectories(folder);
    return folder;
}

std::string TSettings::SampleFolder() const {
    // TodayFolder already ends in a separator, so an empty sample name adds no second one.
    std::string folder = IncludeTrailingPathDelimiter(TodayFolder() + FSampleFolder);
    ForceDirectories(folder);
    return folder;
}

void TSettings::SetSampleFolder(const std::string& Value) {
    // The folder comes first: should creating it throw, the previous sample name stays.
    ForceDirectories(TodayFolder() + Value);
    FSampleFolder = Value;
}

void TSettings::SetCurrentDay(TDateTime Day) {
    // Must be set before Date is called, which formats FDay. A date of 2024-03-05 gives the folder
    // "2024-03/2024-03-05/".
    FDay = Day;
    const std::string date = Date();
    FTodayFolder = date.substr(0, 7) + PathDelim + date + PathDelim;
}

std::string TSettings::Date() const {
    return FormatIsoDate(FDay);
}

int64_t TSettings::TOFOnTheGoMax() const {
    return MicrosecondsToTicks(FRSettings.TOFOnTheGoMax);
}

int64_t TSettings::TOFOnTheGoBin() const {
    // Dividing by 0.025 turns nanoseconds into ticks of 25 ps, so a bin of 1 gives 40 ticks. The
    // range above is converted from microseconds instead.
    return static_cast<int64_t>(std::nearbyint(FRSettings.TOFOnTheGoBin / 0.025));
}

int TSettings::GetDetChannel(int I) const {
    return I >= 0 && I < 3 ? FRSettings.DetChannel[I] : 0;
}

int TSettings::GetDetVoltage(int I) const {
    return I >= 0 && I < 3 ? FRSettings.DetVoltage[I] : 0;
}

void TSettings::GetCalibration(TCalibration&) const {
    throw EVesquinError("Calibration inaccessible.");
}

void TSettings::SetCalibration(const TCalibration&) {
    throw EVesquinError("Calibration inaccessible.");
}

// --- voltage sets and coincidence sets ---

void TSettings::AddVoltageSet(const TVoltageSet& Set) {
    FVoltageSets.push_back(Set);
    FVoltageSetsChanged = true;
    Save();
}

void TSettings::UpdateVoltageSet(int Index, const TVoltageSet& Set) {
    // An index out of range throws here, before the flag is set or anything is saved.
    ReplaceSet(FVoltageSets, Index, Set, "Voltage");
    FVoltageSetsChanged = true;
    Save();
}

void TSettings::DeleteVoltageSet(int Index) {
    EraseSet(FVoltageSets, Index, "Voltage");
    FVoltageSetsChanged = true;
    Save();
}

TVoltageSet TSettings::GetVoltageSet(int Index) const {
    return SetAt(FVoltageSets, Index, "Voltage");
}

std::vector<std::string> TSettings::GetVoltageSetNames() const {
    return NamesOf(FVoltageSets);
}

int TSettings::VoltageSetByName(const std::string& Name, TVoltageSet& Set) const {
    for (size_t i = 0; i < FVoltageSets.size(); ++i)
        if (SameText(FVoltageSets[i].Name, Name)) {
            Set = FVoltageSets[i];
            return static_cast<int>(i);
        }
    return -1;
}

void TSettings::AddCoincidenceSet(const TCoincidenceSet& Set) {
    FCoincidenceSets.push_back(Set);
    // Separate from the voltage flag, so saving a coincidence set does not overwrite voltage sets
    // changed in the file by another program.
    FCoincidenceSetsChanged = true;
    Save();
}

void TSettings::UpdateCoincidenceSet(int Index, const TCoincidenceSet& Set) {
    ReplaceSet(FCoincidenceSets, Index, Set, "Coincidence");
    FCoincidenceSetsChanged = true;
    Save();
}

void TSettings::DeleteCoincidenceSet(int Index) {
    EraseSet(FCoincidenceSets, Index, "Coincidence");
    FCoincidenceSetsChanged = true;
    Save();
}

TCoincidenceSet TSettings::GetCoincidenceSet(int Index) const {
    return SetAt(FCoincidenceSets, Index, "Coincidence");
}

std::vector<std::string> TSettings::GetCoincidenceSetNames() const {
    return NamesOf(FCoincidenceSets);
}

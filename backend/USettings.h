#pragma once
// The program's persistent configuration: the instrument settings record, the named voltage
// sets and coincidence sets, and the folder scheme under which each day's output is written.
// Everything is read from the settings file once, at creation, and every change made through
// the store is written back at once: the file is read afresh and only the keys changed here are
// written into it, so that sections the windows keep and keys that other programs changed
// meanwhile survive (see TMemIniFile). A save that fails raises an EVesquinError; the change
// stays in memory and goes with the next save.
//
// Folders end in "/". The root folder is the stored "RootFolder" with a separator appended when
// it lacks one; when the key is missing or empty it is the program folder.

#include "backend/USettingsFile.h"
#include "core/UFileUtils.h"
#include "core/UServices.h"
#include "core/UTypes.h"

#include <string>
#include <vector>

class TSettings : public TImageSizeStore {
public:
    explicit TSettings(const std::string& IniFileName = ProgramFolder() + "/Vesquin.ini");
    ~TSettings() override; // uninstalls itself where it is the installed store or GSettings
    TSettings(const TSettings&) = delete;
    TSettings& operator=(const TSettings&) = delete;

    const std::string& IniFileName() const { return FIniFileName; }

    TRSettings RSettings() const { return FRSettings; }
    // Saves Value, then fails with ImageSizeChangedMessage if the image size changed (the new
    // record stays in effect). An image size outside MinAxisLength ... MaxAxisLength fails
    // before anything changes.
    void SetRSettings(const TRSettings& Value);

    // Image side length; setting another value saves it and fails with ImageSizeChangedMessage,
    // the same value does nothing. Out-of-range values fail before anything changes.
    int AxisLength() const override { return FRSettings.ImageSize; }
    void SetAxisLength(int Value) override;

    const std::string& RootFolder() const { return FRSettings.RootFolder; }
    // RootFolder + "YYYY-MM/YYYY-MM-DD/" of the current day (only RootFolder before the first
    // SetCurrentDay); created with its parents on every call.
    std::string TodayFolder() const;
    // TodayFolder + the sample folder name + "/" (just TodayFolder while the name is empty);
    // created with its parents on every call.
    std::string SampleFolder() const;
    // Creates TodayFolder + Value and makes Value the sample folder name (not saved).
    void SetSampleFolder(const std::string& Value);
    void SetCurrentDay(TDateTime Day);
    std::string Date() const; // the current day as "YYYY-MM-DD"

    bool ConnectToTDC() const { return FConnectToTDC; }
    // Whether every load also writes its result file beside the loaded file ("SaveResultsBeside"
    // in the Settings section); setting it saves.
    bool SaveResultsBeside() const { return FSaveResultsBeside; }
    void SetSaveResultsBeside(bool Value);
    int DataSource() const { return FConnectToTDC ? -1 : -2; }
    // Pressure limit of the detector protection; 0 when the protection is off.
    double DetProt() const { return FRSettings.DetProt > 0 ? FRSettings.DetProt : 0; }
    // Live TOF range and bin width in ticks of 25 ps (rounded, ties to even).
    int64_t TOFOnTheGoMax() const;
    int64_t TOFOnTheGoBin() const;
    int MonoDelay() const { return FRSettings.MonoDelay; }
    // Element I of DetChannel / DetVoltage, 0 for I outside 0 ... 2.
    int GetDetChannel(int I) const;
    int GetDetVoltage(int I) const;

    // Calibration is not kept in the settings: both fail with "Calibration inaccessible.".
    void GetCalibration(TCalibration& Calibration) const;
    void SetCalibration(const TCalibration& Calibration);

    // Named voltage sets in file order. Add, Update and Delete save; an index that names no set
    // fails with an EVesquinError.
    int VoltageSetCount() const { return static_cast<int>(FVoltageSets.size()); }
    void AddVoltageSet(const TVoltageSet& Set);
    void UpdateVoltageSet(int Index, const TVoltageSet& Set);
    void DeleteVoltageSet(int Index);
    TVoltageSet GetVoltageSet(int Index) const;
    std::vector<std::string> GetVoltageSetNames() const;
    // Index of the first set whose name equals Name without regard to case, copied to Set; -1
    // and Set untouched when there is none.
    int VoltageSetByName(const std::string& Name, TVoltageSet& Set) const;

    // Named coincidence definitions, the same way. Their criteria carry the ROI signature only.
    int CoincidenceSetCount() const { return static_cast<int>(FCoincidenceSets.size()); }
    void AddCoincidenceSet(const TCoincidenceSet& Set);
    void UpdateCoincidenceSet(int Index, const TCoincidenceSet& Set);
    void DeleteCoincidenceSet(int Index);
    TCoincidenceSet GetCoincidenceSet(int Index) const;
    std::vector<std::string> GetCoincidenceSetNames() const;

private:
    void Save();

    std::string FIniFileName;
    TRSettings FRSettings;
    bool FConnectToTDC = false;
    bool FSaveResultsBeside = false;
    std::string FTodayFolder;  // "YYYY-MM/YYYY-MM-DD/", empty before SetCurrentDay
    std::string FSampleFolder; // not saved
    std::vector<TVoltageSet> FVoltageSets;
    std::vector<TCoincidenceSet> FCoincidenceSets;
    TDateTime FDay = 0;
    // The settings as last read or saved, and whether the set lists changed since.
    TSettingsSection FSavedSettings;
    bool FVoltageSetsChanged = false;
    bool FCoincidenceSetsChanged = false;
};

// The program's settings store; nullptr until the program has created one.
extern TSettings* GSettings;

#pragma once
// The beamline channel table: what each channel ID of the control system means and how its
// values read. Loaded once from "channels.dat" in the program folder, where the line number
// (from 0) is the channel ID; several IDs have fixed meanings (see EPICSToString).
//
// A line holds at least seven tab-separated fields (empty fields do not count, quoted text may
// hold tabs): serial (unused), control-system name ("!" marks a placeholder), "M" when
// monitored, type keyword (DBF_SHORT, DBF_ENUM, DBF_DOUBLE), description, abbreviation, and
// an integer WhoCares value.

#include "core/UFileUtils.h"
#include "core/UTypes.h"

#include <array>
#include <string>
#include <vector>

struct TEPICSChannel {
    int32_t Serial = 0; // the channel ID
    std::string ChannelName;
    bool Monitor = false;
    int32_t CA_Type = -1; // 1 short, 3 enum, 6 double, -1 unknown keyword
    std::string Description;
    std::string Abbreviation;
    int32_t WhoCares = 0;
    double Value = -1.0; // last known value; this program never updates it
    double LowLimit = -1e99;
    double HighLimit = 1e99;
    bool LowCheck = false;
    bool HighCheck = false;
    int32_t AlarmState = 0;
};

struct TEPICSUpdater {
    TUpdater FUpdater;
    int32_t FObjectID = 0;
};

class TEPICS {
public:
    // DetVoltage1 and DetVoltage2 are the channel IDs of the electron-back and ion-back detector
    // voltages (SupplyChannelToID). Fails with an EVesquinError naming the file, and the line
    // when a line is malformed.
    TEPICS(int DetVoltage1, int DetVoltage2,
           const std::string& ChannelFile = ProgramFolder() + "/channels.dat");

    int Count() const { return static_cast<int>(FEPICSChannels.size()); }
    // Lookups; an ID outside 0..Count-1 gives "", -1 or false.
    std::string GetDescription(int ID) const;
    std::string GetAbbreviation(int ID) const;
    int GetCA_Type(int ID) const;
    bool GetInputChannel(int ID) const;
    const std::vector<TEPICSChannel>& Channels() const { return FEPICSChannels; }

    // Display text of a value of channel ID.
    std::string EPICSToString(int ID, double Value) const;

    int MonitorCount() const { return CMonitor; }
    const std::array<int, 2>& DetChannels() const { return FDetChannels; }
    TDateTime LastProtectionEvent() const { return FLastProtectionEvent; }
    bool SuspendUpdate() const { return FSuspendUpdate; }

private:
    void Load(const std::string& ChannelFile);

    int CMonitor = 0;
    bool FSuspendUpdate = false;
    std::array<int, 2> FDetChannels{};
    // No operation of this program registers callbacks; the lists are kept for the interface.
    std::vector<TEPICSUpdater> FUpdaters;
    std::vector<TAlarmHandler> FAlarmHandlers;
    std::vector<TEPICSChannel> FEPICSChannels;
    TDateTime FLastProtectionEvent = 0;
};

// Channel ID of the voltage read back from high-voltage supply channel d.
int SupplyChannelToID(int d);

// The deployment channel list that comes with the program.
std::string DefaultChannelList();
// Writes the default list as Folder/channels.dat when that file does not exist yet; true when
// it wrote one. Programs and tests call it for a fresh program folder.
bool InstallChannelList(const std::string& Folder);

// The program's channel table.
extern TEPICS* GEPICS;

/*
 * Translates the instrument settings record, the voltage sets and the coincidence sets to and from
 * text keys of a TMemIniFile that the caller passes in. No state is kept here, so the key names
 * are the whole contract: each read function has to use the same strings as its write function.
 * The settings record goes through SettingsSectionKeys, an ordered list of key and text that
 * WriteSettingsSection can compare with an earlier one. The two kinds of set share a pair of
 * templates that handle numbering, while a function per kind handles the fields of one set.
 */
#include "backend/USettingsFile.h"

#include "core/UFileUtils.h"
#include "core/UNumberText.h"
#include "core/UServices.h"

#include <algorithm>

const char* const SettingsSection = "Settings";
const char* const VoltageSetsSection = "Settings\\VoltageSets44";
const char* const CoincidenceSetsSection = "Settings\\CoincidenceSets";

namespace {

std::string Indexed(const std::string& Prefix, int Index) {
    return Prefix + IntToStr(Index);
}

// Detector 1 and signal 3 give "Image.1.3".
std::string ImageKey(int Detector, int Signal) {
    return "Image." + IntToStr(Detector) + "." + IntToStr(Signal);
}

// The suffix brings its own underscore: set 2 with "_U0" gives "VS_2_U0". The signature has to
// stay that of the NameKey pointer in ReadNumberedSets, as does that of CoincidenceSetKey.
std::string VoltageSetKey(int Set, const std::string& Suffix) {
    return "VS_" + IntToStr(Set) + Suffix;
}

std::string CoincidenceSetKey(int Set, const std::string& Suffix) {
    return "CS_" + IntToStr(Set) + Suffix;
}

// Criterion 2 of set 0 with "_Event" gives "CS_0_2_Event", which sits in the same section as the
// set's own keys, such as "CS_0_Name".
std::string CriterionKey(int Set, int Criterion, const std::string& Suffix) {
    return "CS_" + IntToStr(Set) + "_" + IntToStr(Criterion) + Suffix;
}

// TOF limits are 64-bit in memory but 32-bit in the file: the low 32 bits are written, and
// reading sign-extends them.
int32_t LowWord32(int64_t Value) {
    // The unsigned step drops the high half. For example 3000000000 is written as -1294967296 and
    // is read back as that number; values that fit in 32 signed bits come back unchanged.
    return static_cast<int32_t>(static_cast<uint32_t>(Value));
}

TVoltageSet ReadVoltageSet(const TMemIniFile& Ini, int Set) {
    const std::string s = VoltageSetsSection;
    auto key = [Set](const std::string& Suffix) { return VoltageSetKey(Set, Suffix); };
    TVoltageSet v;
    v.Name = Ini.ReadString(s, key("_Name"), "");
    v.Tolerance = Ini.ReadInteger(s, key("_Tolerance"), 0);
    v.ToleranceUnit = Ini.ReadInteger(s, key("_TolUnit"), 0);
    v.Comment = Ini.ReadString(s, key("_Comment"), "");
    // One voltage and one current key per channel, for set 1 "VS_1_U0", "VS_1_I0", "VS_1_U1" and
    // so on; WriteVoltageSet runs over the same count.
    for (int j = 0; j < VoltageChannelCount; ++j) {
        v.Voltages[j] = Ini.ReadInteger(s, key(Indexed("_U", j)), 0);
        v.Currents[j] = Ini.ReadInteger(s, key(Indexed("_I", j)), 0);
    }
    return v;
}

void WriteVoltageSet(TMemIniFile& Ini, int Set, const TVoltageSet& v) {
    const std::string s = VoltageSetsSection;
    auto key = [Set](const std::string& Suffix) { return VoltageSetKey(Set, Suffix); };
    // Written for an unnamed set too, because ReadNumberedSets finds a set by its name key.
    Ini.WriteString(s, key("_Name"), v.Name);
    Ini.WriteString(s, key("_Comment"), v.Comment);
    Ini.WriteInteger(s, key("_Tolerance"), v.Tolerance);
    Ini.WriteInteger(s, key("_TolUnit"), v.ToleranceUnit);
    for (int j = 0; j < VoltageChannelCount; ++j) {
        Ini.WriteInteger(s, key(Indexed("_U", j)), v.Voltages[j]);
        Ini.WriteInteger(s, key(Indexed("_I", j)), v.Currents[j]);
    }
}

TCoincidenceCriterium ReadCriterion(const TMemIniFile& Ini, int Set, int Criterion) {
    const std::string s = CoincidenceSetsSection;
    auto key = [=](const std::string& Suffix) { return CriterionKey(Set, Criterion, Suffix); };
    TCoincidenceCriterium c;
    c.Event = Ini.ReadInteger(s, key("_Event"), 0);
    c.TOFMin = Ini.ReadInteger(s, key("_TOFMin"), 0);
    // The key is spelled "_TOFax" here and in WriteCriterion. Changing one of them alone, or both
    // while files with the old key exist, would make the upper limit read as 0.
    c.TOFMax = Ini.ReadInteger(s, key("_TOFax"), 0);
    c.sROI = Ini.ReadString(s, key("_ROI"), "");
    c.IsTOF[0] = Ini.ReadBool(s, key("_TOF0"), false);
    c.IsTOF[1] = Ini.ReadBool(s, key("_TOF1"), false);
    c.IsImage[0] = Ini.ReadBool(s, key("_Image0"), false);
    c.IsImage[1] = Ini.ReadBool(s, key("_Image1"), false);
    return c;
}

void WriteCriterion(TMemIniFile& Ini, int Set, int Criterion, const TCoincidenceCriterium& c) {
    const std::string s = CoincidenceSetsSection;
    auto key = [=](const std::string& Suffix) { return CriterionKey(Set, Criterion, Suffix); };
    Ini.WriteInteger(s, key("_Event"), c.Event);
    Ini.WriteInteger(s, key("_TOFMin"), LowWord32(c.TOFMin));
    Ini.WriteInteger(s, key("_TOFax"), LowWord32(c.TOFMax));
    Ini.WriteString(s, key("_ROI"), c.sROI);
    Ini.WriteBool(s, key("_TOF0"), c.IsTOF[0]);
    Ini.WriteBool(s, key("_TOF1"), c.IsTOF[1]);
    Ini.WriteBool(s, key("_Image0"), c.IsImage[0]);
    Ini.WriteBool(s, key("_Image1"), c.IsImage[1]);
}

TCoincidenceSet ReadCoincidenceSet(const TMemIniFile& Ini, int Set) {
    const std::string s = CoincidenceSetsSection;
    TCoincidenceSet c;
    c.Name = Ini.ReadString(s, CoincidenceSetKey(Set, "_Name"), "");
    c.Comment = Ini.ReadString(s, CoincidenceSetKey(Set, "_Comment"), "");
    // A count of -5 becomes 0 and 1500 becomes 1000. The count alone decides how many criteria are
    // read: keys of criteria numbered at or above it are ignored, and a criterion below it without
    // keys is added with default fields.
    const int count =
        std::clamp(Ini.ReadInteger(s, CoincidenceSetKey(Set, "_Count"), 0), 0, MaxCriteriaPerSet);
    for (int m = 0; m < count; ++m) c.CoincidenceCriteria.push_back(ReadCriterion(Ini, Set, m));
    return c;
}

void WriteCoincidenceSet(TMemIniFile& Ini, int Set, const TCoincidenceSet& c) {
    const std::string s = CoincidenceSetsSection;
    const auto& criteria = c.CoincidenceCriteria;
    Ini.WriteString(s, CoincidenceSetKey(Set, "_Name"), c.Name);
    Ini.WriteString(s, CoincidenceSetKey(Set, "_Comment"), c.Comment);
    // Count and numbering both come from the vector, so the criteria are stored without gaps from
    // 0, as ReadCoincidenceSet expects.
    Ini.WriteInteger(s, CoincidenceSetKey(Set, "_Count"), static_cast<int32_t>(criteria.size()));
    for (size_t m = 0; m < criteria.size(); ++m)
        WriteCriterion(Ini, Set, static_cast<int>(m), criteria[m]);
}

// Sets 0, 1, 2, ... of a section as long as set n has a name key.
template <class TSet, class TReadSet>
std::vector<TSet> ReadNumberedSets(const TMemIniFile& Ini, const char* Section,
                                   std::string (*NameKey)(int, const std::string&),
                                   TReadSet ReadSet) {
    // Section and NameKey only serve to find where the sets end. ReadSet names its section itself,
    // so the three arguments must belong to the same kind of set.
    std::vector<TSet> sets;
    // A gap ends the list: with name keys for sets 0, 1 and 3, two sets are returned.
    for (int n = 0; Ini.ValueExists(Section, NameKey(n, "_Name")); ++n)
        sets.push_back(ReadSet(Ini, n));
    return sets;
}

template <class TSet, class TWriteSet>
void WriteNumberedSets(TMemIniFile& Ini, const char* Section, const std::vector<TSet>& Sets,
                       TWriteSet WriteSet) {
    // Without this, going from five sets to three would leave the keys of sets 3 and 4 behind, and
    // the next read would bring them back. The same holds for leftover criteria. An empty vector
    // leaves no sets at all.
    Ini.EraseSection(Section);
    for (size_t n = 0; n < Sets.size(); ++n) WriteSet(Ini, static_cast<int>(n), Sets[n]);
}

} // namespace

std::string NormalizedRootFolder(const std::string& Folder, const std::string& DefaultFolder) {
    return IncludeTrailingPathDelimiter(Folder.empty() ? DefaultFolder : Folder);
}

TSettingsSection ReadSettingsSection(const TMemIniFile& Ini, const std::string& ProgramFolder) {
    const std::string s = SettingsSection;
    // A default-constructed record supplies the fallbacks, so for most fields a default is changed
    // in TRSettings and not here.
    const TRSettings d;
    TSettingsSection result;
    TRSettings& r = result.Record;
    r.HexD = Ini.ReadInteger(s, "HexD", d.HexD);
    r.RoentdekSize = Ini.ReadInteger(s, "RoentdekSize", d.RoentdekSize);
    r.ImageSize = Ini.ReadInteger(s, "ImageSize", d.ImageSize);
    // A size out of range is replaced by the default, not moved to the nearer limit.
    if (r.ImageSize < MinAxisLength || r.ImageSize > MaxAxisLength) r.ImageSize = d.ImageSize;
    r.MonoDelay = Ini.ReadInteger(s, "MonoDelay", d.MonoDelay);
    r.EPICSTimeout = Ini.ReadInteger(s, "EPICSTimeout", d.EPICSTimeout);
    for (int j = 0; j < 3; ++j)
        r.DetVoltage[j] = Ini.ReadInteger(s, Indexed("DetVoltage", j), d.DetVoltage[j]);
    for (int j = 0; j < 3; ++j)
        r.DetChannel[j] = Ini.ReadInteger(s, Indexed("DetChannel", j), d.DetChannel[j]);
    r.DetProt = Ini.ReadFloat(s, "DetProt", d.DetProt);
    r.MinFreqSum = Ini.ReadFloat(s, "MinFreqSum", d.MinFreqSum);
    r.TOFOnTheGoMax = Ini.ReadInteger(s, "TOFOnTheGoMax", d.TOFOnTheGoMax);
    r.TOFOnTheGoBin = Ini.ReadInteger(s, "TOFOnTheGoBin", d.TOFOnTheGoBin);
    result.ConnectToTDC = Ini.ReadBool(s, "ConnectToTDC", false);
    result.SaveResultsBeside = Ini.ReadBool(s, "SaveResultsBeside", false);
    // A missing key and an empty one both arrive as an empty string and so give ProgramFolder.
    r.RootFolder = NormalizedRootFolder(Ini.ReadString(s, "RootFolder", ""), ProgramFolder);
    // The fallback is the signal index itself, not a value from the default record: without keys
    // each detector gets 0, 1, 2, 3.
    for (int i = 0; i < 2; ++i)
        for (int q = 0; q < 4; ++q) r.Images[i][q] = Ini.ReadInteger(s, ImageKey(i, q), q);
    for (int k = 0; k < static_cast<int>(r.EventsChecked.size()); ++k)
        r.EventsChecked[k] = Ini.ReadBool(s, Indexed("EventsChecked.", k), false);
    return result;
}

std::vector<std::pair<std::string, std::string>>
SettingsSectionKeys(const TSettingsSection& Settings) {
    // WriteSettingsSection pairs two of these lists by position, so a key must be added whatever
    // its value. Leaving one out under some condition would shift the rest and compare unrelated
    // keys.
    const TRSettings& r = Settings.Record;
    std::vector<std::pair<std::string, std::string>> keys;
    auto integer = [&](const std::string& Key, int32_t Value) {
        keys.emplace_back(Key, IntToStr(Value));
    };
    auto boolean = [&](const std::string& Key, bool Value) {
        keys.emplace_back(Key, Value ? "1" : "0");
    };
    integer("HexD", r.HexD);
    integer("RoentdekSize", r.RoentdekSize);
    integer("ImageSize", r.ImageSize);
    integer("MonoDelay", r.MonoDelay);
    integer("EPICSTimeout", r.EPICSTimeout);
    // Voltage and channel alternate in the list, DetVoltage0, DetChannel0, DetVoltage1, although
    // they are read in two separate loops.
    for (int j = 0; j < 3; ++j) {
        integer(Indexed("DetVoltage", j), r.DetVoltage[j]);
        integer(Indexed("DetChannel", j), r.DetChannel[j]);
    }
    keys.emplace_back("DetProt", FloatToStrGeneral(r.DetProt));
    keys.emplace_back("MinFreqSum", FloatToStrGeneral(r.MinFreqSum));
    integer("TOFOnTheGoMax", r.TOFOnTheGoMax);
    integer("TOFOnTheGoBin", r.TOFOnTheGoBin);
    keys.emplace_back("RootFolder", r.RootFolder);
    boolean("ConnectToTDC", Settings.ConnectToTDC);
    // The signal is the outer loop, giving Image.0.0, Image.1.0, Image.0.1. Reading nests the
    // loops the other way, which is harmless there, but here the nesting fixes the order of the
    // keys.
    for (int q = 0; q < 4; ++q)
        for (int i = 0; i < 2; ++i) integer(ImageKey(i, q), r.Images[i][q]);
    for (int k = 0; k < static_cast<int>(r.EventsChecked.size()); ++k)
        boolean(Indexed("EventsChecked.", k), r.EventsChecked[k]);
    // After the instrument's keys, which other programs read in their order.
    boolean("SaveResultsBeside", Settings.SaveResultsBeside);
    return keys;
}

void WriteSettingsSection(TMemIniFile& Ini, const TSettingsSection& Settings,
                          const TSettingsSection* Before) {
    const auto keys = SettingsSectionKeys(Settings);
    // Without Before the list merely stands in for itself, so that the index below stays valid;
    // the test on Before then lets every key through.
    const auto before = Before ? SettingsSectionKeys(*Before) : keys;
    for (size_t i = 0; i < keys.size(); ++i) {
        const auto& [key, text] = keys[i];
        // Texts are compared, not numbers. If MonoDelay was 5 in Before and is still 5 while Ini
        // now holds 7, the 7 stays; if it has been set to 6, the 6 replaces it.
        if (!Before || text != before[i].second || !Ini.ValueExists(SettingsSection, key))
            Ini.WriteString(SettingsSection, key, text);
    }
}

std::vector<TVoltageSet> ReadVoltageSets(const TMemIniFile& Ini) {
    // TSet appears only in the return type of the template, so it has to be named; the writers
    // deduce it from their vector.
    return ReadNumberedSets<TVoltageSet>(Ini, VoltageSetsSection, VoltageSetKey, ReadVoltageSet);
}

std::vector<TCoincidenceSet> ReadCoincidenceSets(const TMemIniFile& Ini) {
    return ReadNumberedSets<TCoincidenceSet>(Ini, CoincidenceSetsSection, CoincidenceSetKey,
                                             ReadCoincidenceSet);
}

void WriteVoltageSets(TMemIniFile& Ini, const std::vector<TVoltageSet>& Sets) {
    WriteNumberedSets(Ini, VoltageSetsSection, Sets, WriteVoltageSet);
}

void WriteCoincidenceSets(TMemIniFile& Ini, const std::vector<TCoincidenceSet>& Sets) {
    WriteNumberedSets(Ini, CoincidenceSetsSection, Sets, WriteCoincidenceSet);
}

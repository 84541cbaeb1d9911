// Writes the seed corpora of the reader fuzz targets, one folder per target below the folder
// named first: files made by the program's own writers (event file, logbook, settings store,
// script database, channel list) and the script cases of the tests (the folder named second).
//   vesquin_fuzz_seeds OUTPUT-FOLDER SCRIPT-CASES-FOLDER

#include "backend/UEPICS.h"
#include "backend/UIniFile.h"
#include "backend/ULogbook.h"
#include "backend/UResultMerge.h"
#include "backend/USettings.h"
#include "core/UByteCodec.h"
#include "core/UDateTime.h"
#include "core/UError.h"
#include "core/UEventFormat.h"
#include "core/UFileUtils.h"
#include "core/UVqdWriter.h"
#include "script/UScript.h"
#include "script/UScriptDatabase.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Little-endian bytes of Value, exactly sizeof(T) of them, so the type named at the call sets the
// field's width in the file: Bytes<uint16_t>(0xE9) gives E9 00.
template <typename T> std::string Bytes(T Value) {
    std::string out(sizeof(T), '\0');
    StoreLE<T>(out.data(), Value);
    return out;
}

// A fresh folder for one target's seeds.
std::string SeedFolder(const std::string& Output, const std::string& Target) {
    const std::string folder = Output + "/" + Target;
    // Seeds of an earlier run go first, so a renamed or dropped seed does not linger. Only the
    // target's own folder is emptied, not the output folder around it.
    fs::remove_all(folder);
    ForceDirectories(folder);
    return folder;
}

// One entry of every type, a long entry in the 0xFFFF form, and a day's ordinary entries.
void WriteLogbooks(const std::string& Folder) {
    // The attachment has to exist while LogFile runs below. It is removed at the end, or it would
    // be taken for a logbook seed itself.
    const std::string attached = Folder + "/attached.txt";
    WriteFileAtomically(attached, "sample notes\r\n");
    {
        TLogbook log(Folder + "/every-type.log");
        log.Log(nullptr, ltProgramStart, 0);
        // The same eight bytes go into the start entry and the end entry, so both name one
        // measurement.
        const std::string id = Bytes<int64_t>(1234567890123);
        log.Log(id.data(), ltMeasurementStart, 8);
        // Three records of 16 bytes each: a 4-byte number, 4 filler bytes and an 8-byte double, 48
        // bytes in all. The filler is deliberately not zero. The same block serves the beamline
        // entry and the channel log entry.
        const std::string records = Bytes<int32_t>(0) + "pad!" + Bytes<double>(21.2) +
                                    Bytes<int32_t>(11) + "pad!" + Bytes<double>(1) +
                                    Bytes<int32_t>(120) + "pad!" + Bytes<double>(0.004);
        log.Log(records.data(), ltBeamlineStatus, static_cast<int32_t>(records.size()));
        log.LogText("lab book \xC3\xA9 entry", ltLabbookEntry);
        log.Log(records.data(), ltEPICSChannelLog, static_cast<int32_t>(records.size()));
        log.LogText("alarm", ltAlarmMessage);
        log.LogText("to the operator", ltMessageToOperator);
        log.Log(nullptr, ltProtection, 0);
        log.LogText("Load\r\nE1:=ADDEVENT[IM1, 0, 0, NIL, TOFSTART, IM1]\r\n", ltScriptStart);
        log.LogFile(attached); // types 10 and 11
        const std::string word = Bytes<uint32_t>(0x05030010);
        log.Log(word.data(), ltTDCError, 4);
        log.LogText("someone@example.org\r\n", ltAddressBook);
        log.Log(id.data(), ltMeasurementEnd, 8);
    }
    {
        TLogbook log(Folder + "/long-entry.log");
        log.LogText(std::string(16000, 'x'), ltLabbookEntry);
    }
    fs::remove(attached);
}

void WriteSettings(const std::string& Folder) {
    SetProgramFolder(Folder);
    const std::string file = Folder + "/Vesquin.ini";
    {
        TSettings settings(file);
        // A changed copy goes back through SetRSettings, so the fields not named here keep the
        // values the store gave them.
        TRSettings record = settings.RSettings();
        record.RootFolder = Folder + "/data";
        record.EventsChecked[3] = true;
        settings.SetRSettings(record);
        TVoltageSet voltages;
        voltages.Name = "standard";
        voltages.Comment = "ions \xC3\xA9";
        voltages.Voltages[0] = 2500;
        voltages.Currents[1] = 40;
        settings.AddVoltageSet(voltages);
        TCoincidenceSet coincidence{"ions", "a comment", {}};
        TCoincidenceCriterium electron;
        electron.Event = 30;
        electron.IsImage[0] = true;
        electron.sROI = "RING, 0, 0, 0.1, 0.4, 1";
        TCoincidenceCriterium ion;
        ion.Event = 31;
        ion.TOFMax = 400000;
        ion.IsTOF[0] = true;
        coincidence.CoincidenceCriteria = {electron, ion};
        settings.AddCoincidenceSet(coincidence);
    }
    // The windows keep sections of their own in the same file.
    TMemIniFile ini(file);
    // This second writer opens the file only after the settings store has gone out of scope, so it
    // starts from the finished file and adds its sections to those already there.
    ini.WriteInteger("WMain", "Left", 10);
    ini.WriteString("WScript", "LastFolder", Folder);
    ini.UpdateFile();
    // Files that once changed at every save: a mark at the start of a later line, and a
    // comment above the first section.
    WriteFileAtomically(Folder + "/mark-on-a-later-line.ini", "\n\xEF\xBB\xBF=");
    WriteFileAtomically(Folder + "/comment-above-the-first-section.ini", "\n#\n[t]");
}

void WriteScriptDatabase(const std::string& Folder) {
    TScriptDatabase database;
    database.SetPlaceholderTree();
    // The database owns the node and this pointer only borrows it. The index is unchecked, so the
    // placeholder tree must supply at least one root.
    TScriptNode* process = database.Roots()[0].get();
    database.AddScript(process, "Load",
                       "LOAD[CURRINFOLDER, CURRINFILE, 0, 0, 0]\r\nPLOTTOF[0]\r\n");
    TScriptNode* nested = database.AddFolder(process->Children[0].get(), "Nested");
    // The name holds a two-byte UTF-8 character and the script is read-only, so the saved file
    // also covers non-ASCII text and a set flag, one folder deeper than the first script.
    database.AddScript(nested, "Sum \xC3\xA9", "A:=1\r\nPRINTLN[A+1]\r\n")
        ->Script->SetReadOnly(true);
    database.SaveToFile(Folder + "/script.dat");
}

void WriteTextFiles(const std::string& Folder) {
    // Five lines: two numbers, an empty one, text, and a number without a line end. The marked
    // copy below adds a closing LF, which starts no sixth line but mixes both kinds of line end.
    const std::string lines = "1\r\n2.5\r\n\r\nabc \xC3\xA9\r\n-3e7";
    WriteFileAtomically(Folder + "/utf8.txt", lines);
    WriteFileAtomically(Folder + "/utf8-mark.txt", "\xEF\xBB\xBF" + lines + "\n");
    // E9 before CR and EF before "v" are not valid UTF-8, so the reader must fall back to ISO
    // 8859-1. The escape \xEF stops at "v" because that is no hex digit; a letter from a to f
    // there would be swallowed.
    WriteFileAtomically(Folder + "/latin1.txt", "caf\xE9\rna\xEFve\n");
    std::string little = "\xFF\xFE", big = "\xFE\xFF";
    for (char c : std::string("1\r\n2\n\xE9")) {
        // The step through unsigned char keeps E9 from being sign-extended to FFE9 where char is
        // signed. The unit is 00E9, stored as E9 00 in the little-endian text and 00 E9 in the
        // big-endian one.
        const auto unit = static_cast<uint16_t>(static_cast<unsigned char>(c));
        little += Bytes<uint16_t>(unit);
        big += std::string{static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
    }
    WriteFileAtomically(Folder + "/utf16le.txt", little);
    WriteFileAtomically(Folder + "/utf16be.txt", big);
}

// A measurement as the event file target's definitions sort it: image pairs, timing events and
// the measurement start, framed by header and trailer records.
void WriteEventFile(const std::string& Folder) {
    std::ofstream out(Folder + "/pairs.vqd", std::ios::binary);
    TVqdWriter writer(out, "pairs.vqd");
    writer.VersionWord(VersionCurrent).ImageSize(64);
    writer.MeasStart(EncodeDateTime({2024, 3, 15, 10, 0, 0, 0})).Identifier(1234567890123);
    writer.BeamlineStatus({{0, 21.2}, {11, 1}});
    writer.Event(0, MeasurementStartCode);
    for (int64_t i = 0; i < 20; ++i) {
        // Rounds lie 1000000 apart and the last event of a round comes 80200 after its first, so
        // times never run backwards in the file.
        const int64_t time = 40000 + i * 1000000;
        // On the 64-pixel image i * 65 is row i, column i, a walk down the diagonal. The second
        // detector starts at 2080 = 32 * 64 + 32, the centre, and moves left along row 32 to
        // column 13.
        writer.Event(time, ImagingDetector1Code, static_cast<uint32_t>(i * 65));
        writer.Event(time + 2000, 1);
        writer.Event(time + 2500, 2);
        writer.Event(time + 80200, ImagingDetector2Code, static_cast<uint32_t>(2080 - i));
    }
    writer.EndMarker();
    std::array<uint32_t, EventChannelCodes> counts{};
    // These totals repeat the 20 rounds of the loop above, one event per channel and round; change
    // both together.
    counts[1] = counts[2] = counts[ImagingDetector1Code] = counts[ImagingDetector2Code] = 20;
    writer.MeasTime(200000000).ChannelCounts(counts).BeamlineStatus({{0, 21.3}});
    writer.Flush();
}

// Result files as a load and a merge write them: two data slots, images, the steps.
void WriteResultFiles(const std::string& Folder) {
    TResultEntry entry;
    entry.Identifier = 7;
    entry.MeasStart = 45365.5;
    entry.MeasTime = 600000000;
    entry.ChannelCounts[30] = 1000;
    entry.BLStatus[0] = {{0, 21.2}, {3, 1e-6}};
    TResultHistograms h;
    h.Criteria = {{30, 0, 0, "", true, false, true, false},
                  {31, 0, 800, "CIRCLE, 0, 0, 0.1, 1", false, true, false, true}};
    h.HasTOF = true;
    h.TOFMax_us = 0.1;
    h.TOFConversion_us = 0.01;
    // Ten bins, matching TOFMax_us / TOFConversion_us = 0.1 / 0.01. Likewise each image below has
    // 9 values for an axis length of 3, and each of the two criteria has its image.
    h.TOF = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    h.AxisLength = 3;
    h.HasImage = {true, true};
    h.Images = {std::vector<uint64_t>(9, 2), std::vector<uint64_t>(9, 5)};
    entry.Definitions = {h};
    TResultStep step = ProgramStep("load");
    step.InputPath = "/data/run.vqd";
    // A SHA-256 in hex has 64 digits, and "a" is a valid one, so the made-up value has the right
    // form.
    step.InputSHA256 = std::string(64, 'a');
    // The last two arguments repeat the TOF range and bin width of the histograms above.
    step.ScriptText = "LOAD[CURRINFOLDER, CURRINFILE, 0, 0.1, 0.01]\r\n";
    entry.Steps = {step};
    WriteResultFile(Folder + "/load.nxs", TResultFile{{entry, entry}});
    // The second input differs from the first in its hash alone, so the merge sees two different
    // source files with matching definitions and image sizes.
    TResultEntry other = entry;
    other.Steps[0].InputSHA256 = std::string(64, 'b');
    WriteResultFile(
        Folder + "/merged.nxs",
        MergeResults({{"a.nxs", TResultFile{{entry}}}, {"b.nxs", TResultFile{{other}}}}, {}));
}

// Takes the files directly in Cases, not those in subfolders, and only with the extension in lower
// case. copy_file throws when the target exists, which the freshly emptied folder rules out.
void CopyScriptCases(const std::string& Cases, const std::string& Folder) {
    for (const auto& entry : fs::directory_iterator(Cases))
        if (entry.path().extension() == ".scr")
            fs::copy_file(entry.path(), Folder + "/" + entry.path().filename().string());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vesquin_fuzz_seeds OUTPUT-FOLDER SCRIPT-CASES-FOLDER\n");
        return 2;
    }
    // The settings seeds store paths built from this folder, so they come out absolute whatever
    // the working folder is.
    const std::string output = fs::absolute(argv[1]).string();
    try {
        // Each folder is emptied just before its writer runs. A failure ends the sequence with
        // exit code 1, and the targets after it keep whatever an earlier run left.
        WriteLogbooks(SeedFolder(output, "logbook"));
        WriteSettings(SeedFolder(output, "settings"));
        WriteFileAtomically(SeedFolder(output, "channel_list") + "/channels.dat",
                            DefaultChannelList());
        WriteScriptDatabase(SeedFolder(output, "script_database"));
        WriteTextFiles(SeedFolder(output, "text_file"));
        WriteEventFile(SeedFolder(output, "event_file"));
        WriteResultFiles(SeedFolder(output, "result_file"));
        CopyScriptCases(argv[2], SeedFolder(output, "script"));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "vesquin_fuzz_seeds: %s\n", failure.what());
        return 1;
    }
    return 0;
}

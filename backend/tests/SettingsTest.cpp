/*
 * Tests the settings store against real files. Most tests write INI text or start without a file,
 * let a store read it in its constructor, change the store through its setters, then check the
 * file's bytes or what a second store reads back. The program folder is shared process state: the
 * fixture points it at a temporary folder, and a store made without a path uses the Vesquin.ini
 * there. Because setters save at once, a fresh TSettings() after a change shows what reached the
 * disk, while the older object shows what is held in memory.
 */
#include "backend/UIniFile.h"
#include "backend/USettings.h"
#include "core/UDateTime.h"
#include "core/UError.h"
#include "core/UServices.h"
#include "core/tests/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <random>

namespace {

// A program folder of its own for every test; the settings file lives in it.
class Settings : public ::testing::Test {
protected:
    // Must run before a test makes a TSettings without a path, since that store takes its file
    // name and its default root folder from the program folder.
    void SetUp() override { SetProgramFolder(Dir.Path()); }
    // The program folder outlives the fixture object, so it is reset here lest a later test
    // inherit this one's folder.
    void TearDown() override { SetProgramFolder(""); }

    std::string IniFile() const { return Dir / "Vesquin.ini"; }
    void WriteIni(const std::string& Text) const { Dir.Write("Vesquin.ini", Text); }
    std::string IniText() const { return ReadWholeFile(IniFile()); }

    TTempDir Dir;
};

// Builds a set that depends on nothing but its arguments, so a test can compare a reloaded set
// with a second call instead of keeping a copy. With Seed 2, channel 3 gets voltage 2 * 100 - 3 =
// 197 and current 3 * 2 = 6.
TVoltageSet MakeVoltageSet(const std::string& Name, int Seed) {
    TVoltageSet v;
    v.Name = Name;
    // The comment holds a two-byte UTF-8 letter and the characters =, ; and #, which have a
    // meaning of their own in INI files, so a round trip also proves that values are not cut at
    // them.
    v.Comment = "comment " + Name + " \xC3\xA9=;#";
    v.Tolerance = Seed;
    v.ToleranceUnit = 1;
    for (int j = 0; j < VoltageChannelCount; ++j) {
        v.Voltages[j] = Seed * 100 - j;
        v.Currents[j] = j * Seed;
    }
    return v;
}

TEST_F(Settings, NoFileGivesDefaults) {
    TSettings settings; // Vesquin.ini in the program folder
    EXPECT_EQ(settings.IniFileName(), IniFile());
    // A default record matches the store's except for the root folder, which the store fills in
    // from the program folder.
    TRSettings expected;
    expected.RootFolder = Dir.Path() + "/";
    EXPECT_EQ(settings.RSettings(), expected);
    EXPECT_EQ(settings.RootFolder(), Dir.Path() + "/");
    EXPECT_EQ(settings.AxisLength(), 400);
    // The getters return scaled values: the stored default 50 gives 50 * 40000 = 2000000 here, and
    // the stored 8 gives 8 * 40 = 320 on the next line.
    EXPECT_EQ(settings.TOFOnTheGoMax(), 2000000);
    EXPECT_EQ(settings.TOFOnTheGoBin(), 320);
    EXPECT_EQ(settings.DetProt(), 1e-5);
    EXPECT_EQ(settings.MonoDelay(), 1500);
    EXPECT_FALSE(settings.ConnectToTDC());
    // The data source follows ConnectToTDC: -2 while it is off, -1 when it is on.
    EXPECT_EQ(settings.DataSource(), -2);
    EXPECT_EQ(settings.VoltageSetCount(), 0);
    EXPECT_EQ(settings.CoincidenceSetCount(), 0);
    EXPECT_EQ(settings.GetDetChannel(2), 1);
    // There are three detectors, 0 to 2. An index outside them gives 0 instead of an error, and
    // differs from the default channel 1 of a real detector.
    EXPECT_EQ(settings.GetDetChannel(3), 0);
    EXPECT_EQ(settings.GetDetVoltage(-1), 0);
    EXPECT_FALSE(FileExists(IniFile())); // reading writes nothing
}

TEST_F(Settings, FirstSaveWritesTheSettingsKeysInTheirOrder) {
    TSettings settings;
    // Handing the store its own record back changes nothing but still saves, which makes this the
    // short way to force a write in several tests.
    settings.SetRSettings(settings.RSettings());
    std::string expected = "[Settings]\nHexD=0\nRoentdekSize=80\nImageSize=400\nMonoDelay=1500\n"
                           "EPICSTimeout=20000\n";
    for (int j = 0; j < 3; ++j)
        expected +=
            "DetVoltage" + std::to_string(j) + "=0\nDetChannel" + std::to_string(j) + "=1\n";
    // The file keeps the unscaled 50 and 8, not the 2000000 and 320 that the getters return.
    expected += "DetProt=1E-5\nMinFreqSum=0.1\nTOFOnTheGoMax=50\nTOFOnTheGoBin=8\nRootFolder=" +
                Dir.Path() + "/\nConnectToTDC=0\n";
    // The second number of the key is the outer loop, so the order is Image.0.0, Image.1.0,
    // Image.0.1 and so on, and the value equals that second number.
    for (int q = 0; q < 4; ++q)
        for (int i = 0; i < 2; ++i)
            expected += "Image." + std::to_string(i) + "." + std::to_string(q) + "=" +
                        std::to_string(q) + "\n";
    for (int k = 0; k < 18; ++k) expected += "EventsChecked." + std::to_string(k) + "=0\n";
    // Compares just the start of the file, so keys or sections written after these do not break
    // the test.
    EXPECT_EQ(IniText().substr(0, expected.size()), expected);
}

TEST_F(Settings, EverythingSurvivesSaveAndReload) {
    TRSettings record;
    {
        // This store lives in a block of its own, so the checks after it can draw on nothing but
        // the file.
        TSettings settings;
        record = settings.RSettings();
        record.HexD = -3;
        record.RoentdekSize = 120;
        record.MonoDelay = 7;
        record.EPICSTimeout = 1;
        record.TOFOnTheGoMax = 1;
        record.TOFOnTheGoBin = 7;
        record.DetVoltage = {2400, -2400, 3000};
        record.DetChannel = {4, 5, 44};
        record.MinFreqSum = 0.123456789012345; // 15 digits survive
        record.DetProt = 2.5e-7;
        record.Images = {{{7, 6, 5, 4}, {3, 2, 1, 0}}};
        record.EventsChecked[0] = record.EventsChecked[17] = true;
        // Given without a trailing separator on purpose; the store adds it, which is why the
        // expected record is adjusted after the call.
        record.RootFolder = Dir.Path() + "/data";
        settings.SetRSettings(record);
        record.RootFolder += "/"; // the store keeps folders with their separator
        EXPECT_EQ(settings.RSettings(), record);

        settings.AddVoltageSet(MakeVoltageSet("first", 1));
        settings.AddVoltageSet(MakeVoltageSet("\xE2\x82\xAC second", 2));
        TCoincidenceSet set{"ions", "a comment", {}};
        TCoincidenceCriterium electron;
        electron.Event = 30;
        electron.sROI = "RING, 0, 0, 0.1, 0.2, 1";
        electron.IsTOF = {true, false};
        electron.IsImage = {true, false};
        TCoincidenceCriterium ion;
        ion.Event = 31;
        // A negative lower limit and the largest 32-bit value as the upper one: both ends must
        // pass through the file without being clipped.
        ion.TOFMin = -400000;
        ion.TOFMax = 2147483647;
        ion.IsTOF = {false, true};
        ion.IsImage = {false, true};
        set.CoincidenceCriteria = {electron, ion};
        settings.AddCoincidenceSet(set);
        settings.AddCoincidenceSet({"empty", "", {}});
    }
    TSettings settings;
    EXPECT_EQ(settings.RSettings(), record);
    // The scaling again, from the reloaded values: 1 * 40000 = 40000 and 7 * 40 = 280.
    EXPECT_EQ(settings.TOFOnTheGoMax(), 40000);
    EXPECT_EQ(settings.TOFOnTheGoBin(), 280);
    ASSERT_EQ(settings.VoltageSetCount(), 2);
    EXPECT_EQ(settings.GetVoltageSet(0), MakeVoltageSet("first", 1));
    EXPECT_EQ(settings.GetVoltageSet(1), MakeVoltageSet("\xE2\x82\xAC second", 2));
    EXPECT_EQ(settings.GetCoincidenceSetNames(), (std::vector<std::string>{"ions", "empty"}));
    const TCoincidenceSet ions = settings.GetCoincidenceSet(0);
    EXPECT_EQ(ions.Comment, "a comment");
    ASSERT_EQ(ions.CoincidenceCriteria.size(), 2u);
    const auto& electron = ions.CoincidenceCriteria[0];
    const auto& ion = ions.CoincidenceCriteria[1];
    EXPECT_EQ(electron.Event, 30);
    EXPECT_EQ(electron.sROI, "RING, 0, 0, 0.1, 0.2, 1");
    // Loading restores the region's text but builds no region object, so code that uses ROI after
    // a load must expect null.
    EXPECT_EQ(electron.ROI, nullptr);
    EXPECT_EQ(electron.IsTOF, (std::array<bool, 2>{true, false}));
    EXPECT_EQ(electron.IsImage, (std::array<bool, 2>{true, false}));
    EXPECT_EQ(ion.TOFMin, -400000);
    EXPECT_EQ(ion.TOFMax, 2147483647);
    EXPECT_EQ(ion.IsTOF, (std::array<bool, 2>{false, true}));
    EXPECT_EQ(ion.IsImage, (std::array<bool, 2>{false, true}));
    EXPECT_TRUE(settings.GetCoincidenceSet(1).CoincidenceCriteria.empty());
}

// The limits are 64-bit in memory but 32-bit in the file, so a larger value wraps: 2^31 becomes
// -2147483648 and 2^32 + 7 becomes 7. The upper limit's key is spelled TOFax; changing the
// spelling would lose the limits in existing files.
TEST_F(Settings, TOFLimitsAreStoredIn32BitsUnderTheirOldKeyName) {
    {
        TSettings settings;
        TCoincidenceCriterium c;
        c.TOFMin = 2147483648LL;    // 2^31
        c.TOFMax = (1LL << 32) + 7; // only the low 32 bits are kept
        settings.AddCoincidenceSet({"wide", "", {c}});
    }
    const std::string text = IniText();
    EXPECT_NE(text.find("CS_0_0_TOFMin=-2147483648\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CS_0_0_TOFax=7\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("TOFMax"), std::string::npos);
    TSettings settings;
    // The reloaded set holds the wrapped numbers; the original 64-bit values cannot be recovered
    // from the file.
    EXPECT_EQ(settings.GetCoincidenceSet(0).CoincidenceCriteria[0].TOFMin, -2147483648LL);
    EXPECT_EQ(settings.GetCoincidenceSet(0).CoincidenceCriteria[0].TOFMax, 7);
}

TEST_F(Settings, UnusableValuesGiveDefaults) {
    // Each bad value fails in its own way: letters, a fraction for an integer, a number beyond 32
    // bits, nothing after the equals sign, a decimal comma, and NAN. One bad key must not spoil
    // its neighbours, so DetChannel1=7 is still read.
    WriteIni("[Settings]\r\nHexD=abc\r\nImageSize=12.5\r\nRoentdekSize=99999999999\r\n"
             "MonoDelay=\r\nDetProt=1,5\r\nMinFreqSum=NAN\r\nConnectToTDC=2\r\n"
             "EventsChecked.3=-1\r\nEventsChecked.4=yes\r\nImage.1.2=x\r\nDetChannel1=7\r\n"
             "[Settings]\r\nTOFOnTheGoBin=2\r\n");
    TSettings settings;
    const TRSettings r = settings.RSettings();
    const TRSettings d;
    EXPECT_EQ(r.HexD, d.HexD);
    EXPECT_EQ(r.ImageSize, d.ImageSize);
    EXPECT_EQ(r.RoentdekSize, d.RoentdekSize);
    EXPECT_EQ(r.MonoDelay, d.MonoDelay);
    EXPECT_EQ(r.DetProt, d.DetProt);
    EXPECT_EQ(r.MinFreqSum, d.MinFreqSum);
    // Flags are read as numbers and a nonzero one counts as true: 2 here and -1 for
    // EventsChecked.3. The word yes is no number, so EventsChecked.4 stays at its default, false.
    EXPECT_TRUE(settings.ConnectToTDC());
    EXPECT_EQ(settings.DataSource(), -1);
    EXPECT_TRUE(r.EventsChecked[3]);
    EXPECT_FALSE(r.EventsChecked[4]);
    // The default of an image entry is its second index, hence 2 for Image.1.2.
    EXPECT_EQ(r.Images[1][2], 2);
    EXPECT_EQ(r.DetChannel[1], 7);
    EXPECT_EQ(r.TOFOnTheGoBin, 2); // from the second, merged section

    // Image sizes that no buffer should be made of read as the default too.
    for (const char* size : {"0", "-400", "4097", "2147483647"}) {
        WriteIni(std::string("[Settings]\nImageSize=") + size + "\n");
        EXPECT_EQ(TSettings().AxisLength(), 400) << size;
    }
    // The upper limit itself is allowed: 4096 is kept, while 4097 above falls back to 400.
    WriteIni("[Settings]\nImageSize=4096\n");
    EXPECT_EQ(TSettings().AxisLength(), 4096);
}

TEST_F(Settings, RootFolderAlwaysEndsInTheSeparator) {
    struct {
        std::string Stored;
        std::string Expected;
    } cases[] = {
        {"RootFolder=/data/run\n", "/data/run/"},
        {"RootFolder=/data/run/\n", "/data/run/"},
        {"RootFolder=\n", Dir.Path() + "/"}, // empty: the program folder
        {"", Dir.Path() + "/"},
    };
    for (const auto& c : cases) {
        WriteIni("[Settings]\n" + c.Stored);
        EXPECT_EQ(TSettings().RootFolder(), c.Expected) << c.Stored;
    }
    // The same rule has to hold for a folder that arrives through SetRSettings, not just for one
    // read from a file.
    TSettings settings;
    TRSettings record = settings.RSettings();
    record.RootFolder = "";
    settings.SetRSettings(record);
    EXPECT_EQ(settings.RootFolder(), Dir.Path() + "/");
}

// A program folder named relative to the working folder (--home home) must not make the output
// land wherever the next run happens to be started.
TEST_F(Settings, ARelativeProgramFolderGivesAnAbsoluteRootFolder) {
    // The working folder belongs to the whole process, so it is remembered here and put back below
    // for the tests that follow.
    const std::filesystem::path started = std::filesystem::current_path();
    std::filesystem::current_path(Dir.Path());
    // Asked for again after the change because the system reports the resolved path, which can
    // differ from Dir.Path() when a symbolic link lies on the way.
    const std::string here = std::filesystem::current_path().string();
    std::filesystem::create_directory("home");
    SetProgramFolder("home");
    TSettings settings;
    settings.SetRSettings(settings.RSettings());
    // Going back before the checks shows that the names held by the store no longer depend on the
    // working folder.
    std::filesystem::current_path(started);
    EXPECT_EQ(settings.IniFileName(), here + "/home/Vesquin.ini");
    EXPECT_EQ(settings.RootFolder(), here + "/home/");
    // The file must hold the absolute path too, or the next run would resolve it against its own
    // working folder.
    EXPECT_EQ(TMemIniFile(here + "/home/Vesquin.ini").ReadString("Settings", "RootFolder", ""),
              here + "/home/");
}

TEST_F(Settings, DayAndSampleFolders) {
    WriteIni("[Settings]\nRootFolder=" + Dir.Path() + "/data\n");
    TSettings settings;
    const std::string root = Dir.Path() + "/data/";
    EXPECT_EQ(settings.TodayFolder(), root); // before the first day is set
    EXPECT_TRUE(DirectoryExists(root));

    settings.SetCurrentDay(EncodeDateTime({2024, 3, 15, 13, 5, 0, 0}));
    EXPECT_EQ(settings.Date(), "2024-03-15");
    // The day folder lies in a month folder: 15 March 2024 gives 2024-03/2024-03-15/ below the
    // root.
    const std::string today = root + "2024-03/2024-03-15/";
    EXPECT_FALSE(DirectoryExists(today)); // nothing is created by setting the day
    // Asking for the folder is what creates it, so this getter has a side effect on the disk and
    // can fail.
    EXPECT_EQ(settings.TodayFolder(), today);
    EXPECT_TRUE(DirectoryExists(today));
    EXPECT_EQ(settings.SampleFolder(), today);

    // Unlike setting the day, setting the sample creates its folder at once, below the current
    // day's folder.
    settings.SetSampleFolder("sample A");
    EXPECT_TRUE(DirectoryExists(today + "sample A"));
    EXPECT_EQ(settings.SampleFolder(), today + "sample A/");
    // A name may hold several levels, which are all created, and its own trailing separator is not
    // doubled.
    settings.SetSampleFolder("B/C/");
    EXPECT_EQ(settings.SampleFolder(), today + "B/C/");
    EXPECT_TRUE(DirectoryExists(today + "B/C"));
    EXPECT_EQ(IniText(), "[Settings]\nRootFolder=" + Dir.Path() + "/data\n"); // nothing saved

    // A plain file blocks the folder's name, so creating the folder must fail and TodayFolder has
    // to report that instead of returning an unusable path.
    Dir.Write("data/2024-03/2024-03-16", "a file where the day folder should be");
    settings.SetCurrentDay(EncodeDateTime({2024, 3, 16}));
    EXPECT_THROW(settings.TodayFolder(), EVesquinError);
}

TEST_F(Settings, ChangingTheImageSizeSavesAndAsksForARestart) {
    TSettings settings;
    settings.SetAxisLength(400);
    EXPECT_FALSE(FileExists(IniFile())); // unchanged: no save, no error

    // The error here is a request to restart, not a refusal: by the time it is thrown, the new
    // size is in memory and in the file, as the next two checks show.
    EXPECT_EQ(ErrorOf([&] { settings.SetAxisLength(512); }), ImageSizeChangedMessage);
    EXPECT_EQ(settings.AxisLength(), 512);
    EXPECT_EQ(TSettings().AxisLength(), 512);

    TRSettings record = settings.RSettings();
    record.HexD = 5;
    settings.SetRSettings(record); // same size: saved without error
    EXPECT_EQ(TSettings().RSettings().HexD, 5);
    record.ImageSize = 256;
    EXPECT_EQ(ErrorOf([&] { settings.SetRSettings(record); }), ImageSizeChangedMessage);
    EXPECT_EQ(TSettings().AxisLength(), 256);

    // Sizes no buffer should be made of are refused before anything changes.
    EXPECT_EQ(ErrorOf([&] { settings.SetAxisLength(0); }), "Image size 0 is outside 1 to 4096.");
    record.ImageSize = 100000;
    // Rides along with the bad size to show that the record is refused as a whole: HexD stays 5 in
    // the file.
    record.HexD = 9;
    EXPECT_EQ(ErrorOf([&] { settings.SetRSettings(record); }),
              "Image size 100000 is outside 1 to 4096.");
    EXPECT_EQ(settings.AxisLength(), 256);
    EXPECT_EQ(TSettings().RSettings().HexD, 5);
}

// DetProt() turns a zero or negative stored value into the limit 0, while a positive one such as
// 2E-6 passes unchanged.
TEST_F(Settings, DetProtIsZeroWhenTheProtectionIsOff) {
    for (auto [stored, limit] : {std::pair{"-1E-5", 0.0}, {"0", 0.0}, {"2E-6", 2e-6}}) {
        WriteIni(std::string("[Settings]\nDetProt=") + stored + "\n");
        TSettings settings;
        EXPECT_EQ(settings.DetProt(), limit) << stored;
    }
    WriteIni("[Settings]\nDetProt=-1E-5\n");
    // The record keeps the raw negative number, so saving it again does not lose the value behind
    // the switched-off protection.
    EXPECT_EQ(TSettings().RSettings().DetProt, -1e-5);
}

TEST_F(Settings, AGapInTheNumberingEndsTheSetsAndASaveRenumbers) {
    // VS_1 is missing, so reading stops after VS_0 and VS_2 is ignored. The coincidence sets start
    // at 1 instead of 0, which leaves that list empty.
    WriteIni("[Settings\\VoltageSets44]\nVS_0_Name=zero\nVS_0_U3=30\nVS_2_Name=two\nVS_2_U0=5\n"
             "[Settings\\CoincidenceSets]\nCS_1_Name=one\nCS_1_Count=1\n");
    TSettings settings;
    EXPECT_EQ(settings.GetVoltageSetNames(), std::vector<std::string>{"zero"});
    EXPECT_EQ(settings.GetVoltageSet(0).Voltages[3], 30);
    EXPECT_EQ(settings.CoincidenceSetCount(), 0);

    // A save rewrites the set sections from memory, so the entries behind the gap vanish for good,
    // and a section whose list is empty goes with its header.
    settings.SetRSettings(settings.RSettings());
    std::string text = IniText();
    EXPECT_NE(text.find("VS_0_Name=zero\n"), std::string::npos);
    EXPECT_EQ(text.find("VS_2"), std::string::npos);
    EXPECT_EQ(text.find("CS_"), std::string::npos);
    EXPECT_EQ(text.find("[Settings\\CoincidenceSets]"), std::string::npos);

    settings.AddVoltageSet(MakeVoltageSet("one", 1));
    settings.AddVoltageSet(MakeVoltageSet("two", 2));
    // Deleting index 0 moves the others down: one goes from 1 to 0 and two from 2 to 1. No VS_2
    // key may stay behind, or the next load would bring back a deleted set.
    settings.DeleteVoltageSet(0);
    EXPECT_EQ(settings.GetVoltageSetNames(), (std::vector<std::string>{"one", "two"}));
    text = IniText();
    EXPECT_NE(text.find("VS_0_Name=one\n"), std::string::npos);
    EXPECT_NE(text.find("VS_1_Name=two\n"), std::string::npos);
    EXPECT_EQ(text.find("VS_2"), std::string::npos);
    EXPECT_EQ(text.find("zero"), std::string::npos);
    // Per set: Name, Comment, Tolerance, TolUnit, then the channels in pairs.
    EXPECT_LT(text.find("VS_0_Comment="), text.find("VS_0_Tolerance="));
    EXPECT_LT(text.find("VS_0_TolUnit="), text.find("VS_0_U0="));
    EXPECT_LT(text.find("VS_0_I0="), text.find("VS_0_U1="));
    EXPECT_LT(text.find("VS_0_I43="), text.find("VS_1_Name="));

    settings.UpdateVoltageSet(1, MakeVoltageSet("TWO", 3));
    EXPECT_EQ(TSettings().GetVoltageSet(1), MakeVoltageSet("TWO", 3));
}

TEST_F(Settings, SetListOperations) {
    TSettings settings;
    settings.AddVoltageSet(MakeVoltageSet("abc", 1));
    settings.AddVoltageSet(MakeVoltageSet("ABC", 2));
    TVoltageSet found = MakeVoltageSet("untouched", 9);
    // The search ignores case and takes the first match, so ABC finds abc at index 0 although an
    // exact match stands at index 1.
    EXPECT_EQ(settings.VoltageSetByName("ABC", found), 0);
    EXPECT_EQ(found, MakeVoltageSet("abc", 1));
    found = MakeVoltageSet("untouched", 9);
    EXPECT_EQ(settings.VoltageSetByName("abd", found), -1);
    // When nothing matches, the result is -1 and the caller's set keeps its contents.
    EXPECT_EQ(found, MakeVoltageSet("untouched", 9));

    settings.AddCoincidenceSet({"a", "", {}});
    settings.AddCoincidenceSet({"b", "", {}});
    settings.AddCoincidenceSet({"c", "", {}});
    settings.DeleteCoincidenceSet(1);
    // After b is deleted, index 1 is the former c, so this replaces c. Indexes taken before a
    // deletion are out of date afterwards.
    settings.UpdateCoincidenceSet(1, {"C", "changed", {}});
    EXPECT_EQ(settings.GetCoincidenceSetNames(), (std::vector<std::string>{"a", "C"}));
    EXPECT_EQ(TSettings().GetCoincidenceSet(1).Comment, "changed");

    EXPECT_EQ(ErrorOf([&] { settings.GetVoltageSet(2); }), "Voltage set 2 does not exist.");
    EXPECT_EQ(ErrorOf([&] { settings.DeleteVoltageSet(-1); }), "Voltage set -1 does not exist.");
    EXPECT_EQ(ErrorOf([&] { settings.UpdateCoincidenceSet(2, {}); }),
              "Coincidence set 2 does not exist.");
    EXPECT_EQ(ErrorOf([&] { settings.GetCoincidenceSet(5); }), "Coincidence set 5 does not exist.");
    // The refused calls above must leave both lists as they were.
    EXPECT_EQ(settings.VoltageSetCount(), 2);
    EXPECT_EQ(settings.CoincidenceSetCount(), 2);
}

// Reading and writing a calibration through this store both fail with the same message.
TEST_F(Settings, CalibrationIsInaccessible) {
    TSettings settings;
    TCalibration calibration;
    EXPECT_EQ(ErrorOf([&] { settings.GetCalibration(calibration); }), "Calibration inaccessible.");
    EXPECT_EQ(ErrorOf([&] { settings.SetCalibration(calibration); }), "Calibration inaccessible.");
}

TEST_F(Settings, OtherSectionsSurviveEverySave) {
    // Mixes the line ends \r\n, \n and a lone \r, and puts an equals sign inside a value: Title
    // splits at the first one and keeps "a = b".
    WriteIni("; written by hand\r\n\r\n[WMain]\r\nLeft=10\r\nTitle=a = b\n[Settings]\rHexD=4\r"
             "Extra=kept\r\n[Settings\\VoltageSets44]\r\nVS_0_Name=old\r\n");
    TSettings settings;
    EXPECT_EQ(settings.RSettings().HexD, 4);
    // Another window writes its section after the store has read the file.
    {
        // Writes to the file behind the store's back. The store's next save must merge with the
        // file as it is now; writing out what it read at its start would drop WTOF.
        TMemIniFile window(IniFile());
        window.WriteInteger("WTOF", "Bins", 512);
        window.UpdateFile();
    }
    settings.AddVoltageSet(MakeVoltageSet("new", 1));

    TMemIniFile ini(IniFile());
    EXPECT_EQ(ini.ReadInteger("WMain", "Left", 0), 10);
    EXPECT_EQ(ini.ReadString("WMain", "Title", ""), "a = b");
    EXPECT_EQ(ini.ReadInteger("WTOF", "Bins", 0), 512);
    EXPECT_EQ(ini.ReadString("Settings", "Extra", ""), "kept");
    EXPECT_EQ(ini.ReadInteger("Settings", "HexD", 0), 4);
    EXPECT_EQ(ini.ReadString("Settings\\VoltageSets44", "VS_1_Name", ""), "new");
    // A save writes the whole file with plain \n, whatever line ends it had before.
    EXPECT_EQ(IniText().find('\r'), std::string::npos);
    EXPECT_EQ(TSettings().GetVoltageSetNames(), (std::vector<std::string>{"old", "new"}));
}

TEST_F(Settings, AFailedSaveKeepsTheChangeInMemory) {
    // The folder does not exist, so each save fails. The change is made in memory first and stays
    // there, and the caller learns of the failure from the exception.
    TSettings settings(Dir / "no such folder/Vesquin.ini");
    EXPECT_THROW(settings.AddVoltageSet(MakeVoltageSet("kept", 1)), EVesquinError);
    EXPECT_EQ(settings.VoltageSetCount(), 1);
    const std::string message = ErrorOf([&] { settings.SetAxisLength(300); });
    // The write error, which names the path, comes through here rather than the restart request,
    // as the save fails before that could be thrown.
    EXPECT_NE(message.find("no such folder"), std::string::npos) << message;
    EXPECT_EQ(settings.AxisLength(), 300);
}

// A file the store wrote must come back unchanged from the next save, or every save would move
// things further: a mark left on a later line by two files joined, comments before the first
// section or key, with and without a comment at the top of the file.
TEST_F(Settings, TwoSavesGiveTheSameBytes) {
    // The bytes EF BB BF are the UTF-8 byte order mark. It has its usual meaning at the very start
    // of a file; most of these cases put it on a later line.
    const char* const cases[] = {
        "\n\xEF\xBB\xBF=",
        "\n\xEF\xBB\xBF\xEF\xBB\xBF=",
        "\n \xEF\xBB\xBF \xEF\xBB\xBF\tk=1",
        "\n#\n[t]",
        "\n\xEF\xBB\xBFkey=1\n[S]\n  \xEF\xBB\xBFother=2\n",
        "; top\n\n; of [t]\n[t]\na=1\n",
        "; of [t]\n[t]\n",
        "\n\n# of a\na=1\n# of [t]\n[t]\n# of b\nb=2\n",
        "#\n#\n\n#\n[Settings]\n#\nHexD=3\n",
        "#only comments\n",
        "\xEF\xBB\xBF\n; after the mark\n[t]\n",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        WriteIni(text);
        // One store supplies the record and another saves it, so both start from the file on disk.
        TSettings(IniFile()).SetRSettings(TSettings(IniFile()).RSettings());
        // The first save may tidy the text, so it is not compared with the input; from then on the
        // bytes must stay the same.
        const std::string first = IniText();
        TSettings(IniFile()).SetRSettings(TSettings(IniFile()).RSettings());
        EXPECT_EQ(IniText(), first);
    }
}

TEST_F(Settings, HostileFilesNeverCrashOrSizeMemoryFromTheFile) {
    WriteIni("[Settings\\CoincidenceSets]\nCS_0_Name=huge\nCS_0_Count=2147483647\n"
             "CS_0_5_Event=31\nCS_1_Name=negative\nCS_1_Count=-5\n");
    {
        TSettings settings;
        // The count in the file is a claim, not a size to allocate: 2147483647 is cut to
        // MaxCriteriaPerSet, and criterion 5 is still read. The count -5 of the other set gives an
        // empty list.
        EXPECT_EQ(settings.GetCoincidenceSet(0).CoincidenceCriteria.size(),
                  static_cast<size_t>(MaxCriteriaPerSet));
        EXPECT_EQ(settings.GetCoincidenceSet(0).CoincidenceCriteria[5].Event, 31);
        EXPECT_TRUE(settings.GetCoincidenceSet(1).CoincidenceCriteria.empty());
    }
    // Punctuation of the INI format plus letters of real key names, so that random text often
    // comes close to valid lines. The two bytes of the last letter are drawn separately, which
    // also yields broken UTF-8.
    const std::string alphabet =
        "[]=\r\n;#\\ _.-0123456789SettingsImageSizeVS_NameCS_Count\xC3\xA9";
    // A fixed seed gives the same 300 files on each run, so a failure can be repeated.
    std::mt19937 random(11);
    for (int k = 0; k < 300; ++k) {
        // Odd rounds begin inside the coincidence section with one named set, so the random text
        // reaches that reader as well.
        std::string text = k % 2 ? "[Settings\\CoincidenceSets]\nCS_0_Name=x\n" : "";
        for (int i = random() % 400; i > 0; --i) text += alphabet[random() % alphabet.size()];
        WriteIni(text);
        TSettings settings;
        EXPECT_GE(settings.AxisLength(), MinAxisLength);
        EXPECT_LE(settings.AxisLength(), MaxAxisLength);
        // Saves in six of the rounds, k = 0, 50, up to 250, to run the writer on such files too.
        if (k % 50 == 0) settings.SetRSettings(settings.RSettings());
    }
}

TEST_F(Settings, InstalledStoreServesTheImageSize) {
    WriteIni("[Settings]\nImageSize=256\n");
    {
        TSettings settings;
        // Installs a plain pointer without handing over ownership; the block's end destroys the
        // store while it is still installed.
        InstallImageSizeStore(&settings);
        EXPECT_EQ(CurrentAxisLength(), 256);
        // The exception does not mean the size was refused: 128 has been saved by then, as the
        // next line reads back from the file.
        EXPECT_THROW(ImageSizeStore().SetAxisLength(128), EVesquinError);
        EXPECT_EQ(TSettings().AxisLength(), 128);
    }
    // Destroyed: the size service does not point at it any more.
    EXPECT_NE(CurrentAxisLength(), 128);
}

} // namespace

// Two programs on one settings file: this test program and vesquin_settings_peer, started as
// another program would be (vesquin-run beside the desktop program, a second window's save).

#include "backend/UIniFile.h"
#include "backend/USettings.h"
#include "core/UError.h"
#include "core/UServices.h"
#include "core/tests/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

pid_t StartPeer(const std::vector<std::string>& Arguments) {
    std::vector<std::string> words{SETTINGS_PEER};
    words.insert(words.end(), Arguments.begin(), Arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// The peer's exit status, or -1 when it did not exit normally.
int WaitForPeer(pid_t Pid) {
    int status = 0;
    if (Pid < 0 || waitpid(Pid, &status, 0) != Pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

int RunPeer(const std::vector<std::string>& Arguments) {
    return WaitForPeer(StartPeer(Arguments));
}

class SettingsPeers : public ::testing::Test {
protected:
    void SetUp() override { SetProgramFolder(Dir.Path()); }
    void TearDown() override { SetProgramFolder(""); }

    std::string IniFile() const { return Dir / "Vesquin.ini"; }
    std::string Value(const std::string& Section, const std::string& Key) const {
        return TMemIniFile(IniFile()).ReadString(Section, Key, "(missing)");
    }

    TTempDir Dir;
};

// The desktop program reads the settings once at its start; vesquin-run changes them in
// between its saves, round after round.
TEST_F(SettingsPeers, ChangesOfAnotherProgramSurviveTheSettingsStoresSaves) {
    TSettings mine(IniFile());
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(RunPeer({IniFile(), "monodelay", std::to_string(1000 + round)}), 0);
        const int size = round % 2 ? 512 : 256;
        EXPECT_EQ(ErrorOf([&] { mine.SetAxisLength(size); }), ImageSizeChangedMessage);
        EXPECT_EQ(Value("Settings", "MonoDelay"), std::to_string(1000 + round));
        EXPECT_EQ(Value("Settings", "ImageSize"), std::to_string(size));

        ASSERT_EQ(RunPeer({IniFile(), "axis", std::to_string(200 + round)}), 0);
        TRSettings record = mine.RSettings();
        record.HexD = round;
        mine.SetRSettings(record); // as the settings dialog's Ok does
        TVoltageSet set;
        set.Name = "set " + std::to_string(round);
        mine.AddVoltageSet(set);
        EXPECT_EQ(Value("Settings", "ImageSize"), std::to_string(200 + round));
        EXPECT_EQ(Value("Settings", "MonoDelay"), std::to_string(1000 + round));
        EXPECT_EQ(Value("Settings", "HexD"), std::to_string(round));
        EXPECT_EQ(TSettings(IniFile()).VoltageSetCount(), round);
    }
}

// A window reads its section when it is made and writes all of it when it closes: a key that
// another program changed meanwhile keeps that program's value, a key the window changed gets
// the window's. So too for a window that erases its section before writing it.
TEST_F(SettingsPeers, AWindowsSaveKeepsWhatAnotherProgramChangedInItsSection) {
    for (const bool erasing : {false, true}) {
        SCOPED_TRACE(erasing);
        Dir.Write("Vesquin.ini", "[WImage1]\nPalette=gray\nZoom=1\n[Settings]\nHexD=7\n");
        const TMemIniFile atStart(IniFile());
        const std::string zoom = atStart.ReadString("WImage1", "Zoom", "");
        for (int round = 1; round <= 4; ++round) {
            SCOPED_TRACE(round);
            ASSERT_EQ(RunPeer({IniFile(), "set", "WImage1", "Zoom", std::to_string(10 + round)}),
                      0);
            ASSERT_EQ(RunPeer({IniFile(), "set", "WImage1", "Added", std::to_string(round)}), 0);
            TMemIniFile ini(IniFile());
            if (erasing) ini.EraseSection("WImage1");
            ini.WriteString("WImage1", "Palette", "map " + std::to_string(round));
            ini.WriteString("WImage1", "Zoom", zoom);
            ini.UpdateFile();
            EXPECT_EQ(Value("WImage1", "Zoom"), std::to_string(10 + round));
            EXPECT_EQ(Value("WImage1", "Palette"), "map " + std::to_string(round));
            EXPECT_EQ(Value("WImage1", "Added"), erasing ? "(missing)" : std::to_string(round));
            EXPECT_EQ(Value("Settings", "HexD"), "7");
        }
    }
}

// Programs that update the file at the same moment, each adding keys one update after the other:
// no update may be lost to another one's replacing the file, and no temporary file stays.
TEST_F(SettingsPeers, ProgramsUpdatingAtOnceLoseNothing) {
    constexpr int Peers = 4, Updates = 60;
    for (int rounds = 0; rounds < 3; ++rounds) {
        SCOPED_TRACE(rounds);
        std::vector<pid_t> peers;
        for (int p = 0; p < Peers; ++p)
            peers.push_back(StartPeer({IniFile(), "keys", "Round" + std::to_string(rounds),
                                       "p" + std::to_string(p) + "_", std::to_string(Updates)}));
        for (pid_t pid : peers) EXPECT_EQ(WaitForPeer(pid), 0);
        const TMemIniFile ini(IniFile());
        int lost = 0;
        for (int p = 0; p < Peers; ++p)
            for (int i = 0; i < Updates; ++i)
                lost += !ini.ValueExists("Round" + std::to_string(rounds),
                                         "p" + std::to_string(p) + "_" + std::to_string(i));
        EXPECT_EQ(lost, 0);
    }
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Dir.Path()))
        (void)entry, ++entries;
    EXPECT_EQ(entries, 1);
}

} // namespace

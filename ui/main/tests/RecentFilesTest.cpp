// The recent data files of the main window: most recent first, each file once, at most ten,
// and the same list after a restart.

#include "backend/UIniFile.h"
#include "core/tests/TestSupport.h"
#include "ui/main/URecentFiles.h"

#include <gtest/gtest.h>

namespace {

using TFiles = std::vector<std::string>;

TEST(RecentFiles, TheLastLoadedComesFirstAndEachFileIsListedOnce) {
    TRecentFiles recent;
    EXPECT_TRUE(recent.Add("/data/run_1.vqd"));
    EXPECT_TRUE(recent.Add("/data/run_2.vqd"));
    EXPECT_FALSE(recent.Add("/data/run_2.vqd")); // loaded again: nothing changes
    EXPECT_TRUE(recent.Add("/data/run_1.vqd"));
    EXPECT_TRUE(recent.Add("/data/Run_1.vqd")); // another file
    EXPECT_FALSE(recent.Add(""));
    EXPECT_EQ(recent.Files(), (TFiles{"/data/Run_1.vqd", "/data/run_1.vqd", "/data/run_2.vqd"}));
    for (int i = 3; i <= 12; ++i) recent.Add("/data/run_" + std::to_string(i) + ".vqd");
    ASSERT_EQ(recent.Files().size(), size_t(TRecentFiles::MaxFiles));
    EXPECT_EQ(recent.Files().front(), "/data/run_12.vqd");
    EXPECT_EQ(recent.Files().back(), "/data/run_3.vqd");
}

TEST(RecentFiles, TheListIsReadBackFromTheSettingsFile) {
    TTempDir dir;
    TMemIniFile ini(dir / "Vesquin.ini");
    TRecentFiles recent;
    for (const char* file : {"/a/one.vqd", "/b/two.vqd", "/c/three.vqd"}) recent.Add(file);
    recent.Write(ini, "WMain");
    ini.UpdateFile();
    EXPECT_EQ(ini.ReadString("WMain", "RecentFile1", ""), "/c/three.vqd");

    TRecentFiles restored;
    restored.Read(TMemIniFile(dir / "Vesquin.ini"), "WMain");
    EXPECT_EQ(restored.Files(), recent.Files());

    // A hand-edited file: the list ends at the first empty key, a repeated entry counts once.
    ini.WriteString("WMain", "RecentFile2", "/c/three.vqd");
    ini.WriteString("WMain", "RecentFile3", "");
    ini.WriteString("WMain", "RecentFile4", "/d/four.vqd");
    restored.Read(ini, "WMain");
    EXPECT_EQ(restored.Files(), TFiles{"/c/three.vqd"});
}

} // namespace

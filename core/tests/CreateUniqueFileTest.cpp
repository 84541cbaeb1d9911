#include "core/UError.h"
#include "core/UFileUtils.h"
#include "core/tests/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// The names already there, the name asked for, and the name that must be created.
struct TClaimCase {
    std::vector<std::string> Taken;
    std::string Asked;
    std::string Created;
};

TEST(CreateUniqueFile, CreatesTheFirstFreeNameAndLeavesTheOthersAlone) {
    const TClaimCase cases[] = {
        {{}, "scan.dat", "scan.dat"},
        {{"scan.dat"}, "scan.dat", "scan_000.txt"},
        {{"scan.dat", "scan_000.txt", "scan_001.txt"}, "scan.dat", "scan_002.txt"},
        {{"run_007.txt"}, "run_007.txt", "run_008.txt"},
    };
    for (const TClaimCase& c : cases) {
        TTempDir dir;
        for (const std::string& name : c.Taken) dir.Write(name, "kept " + name);
        EXPECT_EQ(CreateUniqueFile(dir / c.Asked, ".txt"), dir / c.Created) << c.Asked;
        EXPECT_TRUE(FileExists(dir / c.Created));
        EXPECT_EQ(ReadWholeFile(dir / c.Created), "");
        for (const std::string& name : c.Taken)
            EXPECT_EQ(ReadWholeFile(dir / name), "kept " + name);
    }
}

// What stands at the name without being a file is not taken over, nor silently stepped around:
// the proposer would offer the same name again.
TEST(CreateUniqueFile, FailsNamingTheFileWhenSomethingElseStandsThere) {
    TTempDir dir;
    fs::create_directory(dir / "table.txt");
    fs::create_symlink(dir / "nowhere", dir / "link.txt");
    for (const char* name : {"table.txt", "link.txt"}) {
        try {
            CreateUniqueFile(dir / name, ".txt");
            ADD_FAILURE() << name << " was created";
        } catch (const EVesquinError& error) {
            EXPECT_EQ(error.Message(), "Cannot write file " + (dir / name) + ": File exists");
        }
    }
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    // A folder that does not exist: the system's reason.
    EXPECT_THROW(CreateUniqueFile(dir / "missing/table.txt", ".txt"), EVesquinError);
}

} // namespace

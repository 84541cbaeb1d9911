// Temporary files that killed rewrites leave behind are cleared at the next rewrite.

#include "core/UFileUtils.h"
#include "core/UTemporaryFiles.h"
#include "core/tests/TestSupport.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::set<std::string> FolderListing(const std::string& Folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The process ID of a child that has ended: no process owns what it left.
pid_t EndedProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

void Age(const std::string& File, int Minutes) {
    const timespec times[2] = {{time(nullptr) - Minutes * 60, 0},
                               {time(nullptr) - Minutes * 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, File.c_str(), times, 0), 0);
}

// The reproducer: a process killed between writing its temporary file and renaming it.
TEST(TemporaryFiles, AKilledRewriteLeavesNothingAfterTheNextRewrite) {
    TTempDir dir;
    const std::string file = dir / "script.dat";
    WriteFileAtomically(file, "old");
    const pid_t child = fork();
    if (child == 0) {
        std::string temporary = TemporaryFileTemplate(file);
        const int fd = mkstemp(temporary.data());
        (void)!write(fd, "half", 4);
        kill(getpid(), SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(FolderListing(dir.Path()).size(), 2u); // the file and the child's temporary file

    WriteFileAtomically(file, "new");
    EXPECT_EQ(FolderListing(dir.Path()), std::set<std::string>{"script.dat"});
    EXPECT_EQ(ReadWholeFile(file), "new");
}

TEST(TemporaryFiles, OnlyStaleTemporaryFilesOfTheSameTargetAreRemoved) {
    const std::string ended = std::to_string(EndedProcess());
    const std::string self = std::to_string(getpid());
    struct TCase {
        std::string Name;
        int AgeMinutes;
        bool Removed;
    } cases[] = {
        {"a.ini.tmp-" + ended + "-Ab12Cd", 0, true},                 // its writer has ended
        {"a.ini.tmp-1-Ab12Cd", 0, false},                            // its writer may still run
        {"a.ini.tmp-1-Xy34Zw", StaleTemporaryFileMinutes + 1, true}, // untouched too long
        {"a.ini.tmp-" + self + "-Ab12Cd", 0, false},                 // this process's own
        {"a.ini.tmp-Qw56Er", StaleTemporaryFileMinutes + 1, true},   // the earlier pattern
        {"a.ini.tmp-Qw56Ty", 0, false},
        {"b.ini.tmp-" + ended + "-Ab12Cd", 60, false}, // another target's
        {"xa.ini.tmp-" + ended + "-Ab12Cd", 60, false},
        {"a.ini.tmp-" + ended + "-Ab12C", 60, false}, // not mkstemp's six characters
        {"a.ini.tmp-" + ended + "-Ab12C!", 60, false},
        {"a.ini.tmp-" + ended + "-Ab12Cde", 60, false},
        {"a.ini.tmp-x" + ended + "-Ab12Cd", 60, false},
        {"a.ini.bak", 60, false},
    };
    TTempDir dir;
    std::set<std::string> expected{"a.ini", "a.ini.tmp-" + ended + "-Folder"};
    std::filesystem::create_directory(dir / ("a.ini.tmp-" + ended + "-Folder"));
    for (const TCase& c : cases) {
        Age(dir.Write(c.Name, "x"), c.AgeMinutes);
        if (!c.Removed) expected.insert(c.Name);
    }
    WriteFileAtomically(dir / "a.ini", "[S]\n");
    EXPECT_EQ(FolderListing(dir.Path()), expected);
}

} // namespace

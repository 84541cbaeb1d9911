/*
 * Checks how file names are matched against masks, how a folder is listed by mask, and how counter
 * marks in a path are filled with digits. The matching cases work on plain strings, while the
 * listing cases build a temporary folder and compare full paths. A listing without matches is a
 * valid empty result, but a folder or mask that cannot be used is an exception.
 */
#include "core/UError.h"
#include "core/tests/TestSupport.h"
#include "script/UFileMask.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

struct TMaskCase {
    const char* Name;
    const char* Mask;
    bool Matches;
};

TEST(FileMask, WildcardsMatchWithoutRegardToCase) {
    const TMaskCase cases[] = {
        {"run_0001.vqd", "*.vqd", true},
        {"RUN_0001.VQD", "*.vqd", true},
        {"run_0001.vqd.bak", "*.vqd", false},
        {"run.vqd", "run_????.vqd", false},
        {"run_12.vqd", "run_??.vqd", true},
        {"run_123.vqd", "run_??.vqd", false},
        {"a", "*", true},
        {"", "*", true},
        {"abcabcabd", "*abd", true},
        {"abcabcab", "*a*b*c*d", false},
        {"x.dat", "x.vqd", false},
        {"[1].vqd", "[1].vqd", true}, // brackets are ordinary characters
        {"1.vqd", "[1].vqd", false},
    };
    for (const TMaskCase& c : cases)
        EXPECT_EQ(MatchesFileMask(c.Name, c.Mask), c.Matches) << c.Name << " ~ " << c.Mask;
}

TEST(FileMask, ListingHoldsMatchingFilesOnlySortedWithoutRegardToCase) {
    TTempDir dir;
    dir.Write("b.vqd", "");
    dir.Write("A.vqd", "");
    dir.Write("c.VQD", "");
    dir.Write("notes.txt", "");
    // This folder fits the mask by name and must still be left out, as must the file in sub, since
    // only files directly in the given folder are listed.
    std::filesystem::create_directory(dir / "folder.vqd");
    dir.Write("sub/d.vqd", "");
    const std::vector<std::string> expected = {dir / "A.vqd", dir / "b.vqd", dir / "c.VQD"};
    EXPECT_EQ(ListMatchingFiles(dir.Path(), "*.vqd"), expected);
    // A slash at the end of the folder must not show up doubled in the resulting paths.
    EXPECT_EQ(ListMatchingFiles(dir.Path() + "/", "*.vqd"), expected);
    EXPECT_TRUE(ListMatchingFiles(dir.Path(), "*.none").empty());
}

TEST(FileMask, MissingFolderAndUnusableMasksFail) {
    TTempDir dir;
    EXPECT_THROW(ListMatchingFiles(dir / "missing", "*.vqd"), EVesquinError);
    // Write returns the path of the new file, so a file is passed here where a folder is needed.
    EXPECT_THROW(ListMatchingFiles(dir.Write("file.vqd", ""), "*.vqd"), EVesquinError);
    EXPECT_THROW(ListMatchingFiles(dir.Path(), ""), EVesquinError);
    EXPECT_THROW(ListMatchingFiles(dir.Path(), "sub/*.vqd"), EVesquinError);
}

TEST(FileMask, CounterMarksTakeDigitsFromTheEnd) {
    // The last mark takes the last digit and the marks before it take the preceding ones, even
    // when other text lies between: 45 turns a!b! into a4b5. Digits without a mark are dropped
    // from the front, so 123 in a single mark leaves 3.
    struct TCase {
        const char* Path;
        const char* Counter;
        const char* Expected;
    } cases[] = {
        {"run_!!!!.vqd", "12", "run_0012.vqd"},
        {"x!!!.vqd", "7", "x007.vqd"},
        {"x!.vqd", "123", "x3.vqd"},
        {"a!b!.vqd", "45", "a4b5.vqd"},
        {"x!!!!!!!!!.vqd", "7", "x000000007.vqd"}, // more marks than digits: zeros
        {"x!!!!!!!!!.vqd", "123", "x000000123.vqd"},
        {"plain.vqd", "9", "plain.vqd"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ReplaceCounterMarks(c.Path, c.Counter), c.Expected) << c.Path;
}

} // namespace

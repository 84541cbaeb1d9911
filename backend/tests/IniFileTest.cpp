#include "backend/UIniFile.h"
#include "core/UError.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

TEST(MemIniFile, ReadsAnyLineEndingsMarkAndDuplicates) {
    TTempDir dir;
    const std::string file = dir.Write("a.ini", "\xEF\xBB\xBF[One]\r\nA=1\nb = two words \r\n"
                                                "[one]\nC=3\r\nA=4\r\n[Two]\rD=5\r"
                                                "; comment\r\n[Settings\\X]\nE=\xC3\xA9\n");
    TMemIniFile ini(file);
    EXPECT_EQ(ini.ReadInteger("ONE", "a", 0), 4); // a duplicated key: the last value counts
    EXPECT_EQ(ini.ReadString("One", "B", ""), "two words");
    EXPECT_EQ(ini.ReadInteger("One", "C", 0), 3); // a duplicated section is merged
    EXPECT_EQ(ini.ReadInteger("Two", "D", 0), 5);
    EXPECT_EQ(ini.ReadString("Settings\\X", "E", ""), "\xC3\xA9");
    EXPECT_TRUE(ini.SectionExists("two"));
    EXPECT_FALSE(ini.SectionExists("Three"));
    EXPECT_FALSE(ini.ValueExists("One", "Z"));
    EXPECT_EQ(ini.ReadString("One", "Z", "none"), "none");

    // Written back with LF line ends and nothing lost.
    ini.UpdateFile();
    const std::string text = ReadWholeFile(file);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), std::string::npos);
    TMemIniFile again(file);
    EXPECT_EQ(again.ReadString("One", "B", ""), "two words");
    EXPECT_EQ(again.ReadInteger("Two", "D", 0), 5);
    EXPECT_EQ(again.ReadString("Settings\\X", "E", ""), "\xC3\xA9");
}

// "[T" without "]" once took the next line into the section name, and each save added a line;
// "[]" made an empty section that each save changed.
TEST(MemIniFile, HeadersThatNameNoSectionAreDroppedSoSavesNeverCompound) {
    struct TCase {
        const char* Text;
        const char* Saved; // after the first load and save
    } cases[] = {
        {"[T\nK=1\n", "K=1\n"},
        {"[S]\na=1\n[T\nK=1\n", "[S]\na=1\nK=1\n"},
        {"[S]\r\na=1\r\n  [T x\r\nK=1\r\n[U]\r\nb=2\r\n", "[S]\na=1\nK=1\n\n\n[U]\nb=2\n"},
        {"[S]\ra=1\r[\rK=1\r", "[S]\na=1\nK=1\n"},
        {"[S]\na=[x\n", "[S]\na=[x\n"}, // a value may hold a bracket
        {"[S[S]\n[]", "[S[S]\n"},       // "[]" names no section
        {"[S]\na=1\n[ ]\nb=2\n", "[S]\na=1\nb=2\n"},
        {"\xEF\xBB\xBF[T=1\nK=1\n", "K=1\n"}, // behind a UTF-8 mark
        {"\xEF\xBB\xBF[S]\na=1\n", "[S]\na=1\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TTempDir dir;
        const std::string file = dir.Write("a.ini", c.Text);
        TMemIniFile(file).UpdateFile();
        const std::string first = ReadWholeFile(file);
        EXPECT_EQ(first, c.Saved);
        for (int cycle = 0; cycle < 5; ++cycle) TMemIniFile(file).UpdateFile();
        EXPECT_EQ(ReadWholeFile(file), first);
    }
}

TEST(MemIniFile, TypedReadsFallBackToTheDefault) {
    TTempDir dir;
    TMemIniFile ini(dir / "none.ini");
    struct {
        const char* Value;
        int32_t Integer; // with default -9
        double Float;    // with default -9
        bool Bool;       // with default true
    } cases[] = {
        {"12", 12, 12, true},
        {" -7 ", -7, -7, true},
        {"0", 0, 0, false},
        {"2147483647", 2147483647, 2147483647.0, true},
        {"2147483648", -9, 2147483648.0, true},
        {"1.5", -9, 1.5, true},
        {"1E-5", -9, 1e-5, true},
        {"12abc", -9, -9, true},
        {"1,5", -9, -9, true},
        {"NAN", -9, -9, true},
        {"0x10", -9, -9, true},
        {"", -9, -9, true},
        {"yes", -9, -9, true},
    };
    for (auto c : cases) {
        ini.WriteString("S", "K", c.Value);
        EXPECT_EQ(ini.ReadInteger("S", "K", -9), c.Integer) << c.Value;
        EXPECT_EQ(ini.ReadFloat("S", "K", -9), c.Float) << c.Value;
        EXPECT_EQ(ini.ReadBool("S", "K", true), c.Bool) << c.Value;
    }
    EXPECT_FALSE(ini.ReadBool("S", "missing", false));
}

TEST(MemIniFile, WrittenValuesStayOnTheirLine) {
    TTempDir dir;
    TMemIniFile ini(dir / "a.ini");
    ini.WriteString("S", "Comment", "first\r\nsecond\nEvil=1\r[Other]");
    ini.WriteFloat("S", "F", 0.1);
    ini.WriteBool("S", "B", true);
    ini.WriteInteger("S", "I", -2147483647 - 1);
    ini.UpdateFile();
    TMemIniFile again(dir / "a.ini");
    EXPECT_EQ(again.ReadString("S", "Comment", ""), "first  second Evil=1 [Other]");
    EXPECT_FALSE(again.ValueExists("S", "Evil"));
    EXPECT_FALSE(again.SectionExists("Other"));
    EXPECT_EQ(again.ReadString("S", "F", ""), "0.1");
    EXPECT_EQ(again.ReadString("S", "B", ""), "1");
    EXPECT_EQ(again.ReadInteger("S", "I", 0), -2147483647 - 1);
}

TEST(MemIniFile, EraseSectionAndFailures) {
    TTempDir dir;
    const std::string file = dir.Write("a.ini", "[A]\nx=1\n[B]\ny=2\n");
    TMemIniFile ini(file);
    ini.EraseSection("a");
    EXPECT_FALSE(ini.SectionExists("A"));
    EXPECT_EQ(ini.ReadInteger("B", "y", 0), 2);
    EXPECT_EQ(ini.Text().find("x=1"), std::string::npos);

    // A missing file is an empty image and is not created by reading.
    TMemIniFile missing(dir / "sub/missing.ini");
    EXPECT_FALSE(missing.SectionExists("A"));
    missing.WriteInteger("A", "x", 1);
    EXPECT_THROW(missing.UpdateFile(), EVesquinError); // its folder does not exist
}

} // namespace

namespace {

// The settings file holds the address book: a new one is for its owner only, while one its
// owner opened to others keeps that.
TEST(MemIniFile, ANewFileIsPrivateAnExistingOneKeepsItsMode) {
    TTempDir dir;
    auto modeOf = [](const std::string& File) {
        struct stat info {};
        stat(File.c_str(), &info);
        return info.st_mode & 07777;
    };
    const mode_t savedMask = umask(022);
    TMemIniFile fresh(dir / "Vesquin.ini");
    fresh.WriteString("Addresses", "Addressbook0", "Ada\t+41 00\tada@example.org");
    fresh.UpdateFile();
    const std::string shared = dir.Write("shared.ini", "[A]\nx=1\n");
    chmod(shared.c_str(), 0644);
    TMemIniFile old(shared);
    old.WriteInteger("A", "x", 2);
    old.UpdateFile();
    umask(savedMask);
    EXPECT_EQ(modeOf(dir / "Vesquin.ini"), 0600u);
    EXPECT_EQ(modeOf(shared), 0644u);
    EXPECT_EQ(TMemIniFile(shared).ReadInteger("A", "x", 0), 2);
}

} // namespace

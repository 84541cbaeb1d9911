#include "backend/UIniFile.h"
#include "core/UError.h"
#include "core/tests/TestSupport.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

TEST(MemIniFile, ReadsAnyLineEndingsMarkAndDuplicates) {
    TTempDir dir;
    // The text mixes CR LF, LF and lone CR. Section [One] returns as [one] and key A appears in
    // both, so the merge must ignore case and let the later 4 replace 1.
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
    // rfind with position 0 matches only at the very start, so this says that the saved file has
    // no byte order mark.
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), std::string::npos);
    // A fresh object is needed: ini would answer from memory even if the save had lost something.
    TMemIniFile again(file);
    EXPECT_EQ(again.ReadString("One", "B", ""), "two words");
    EXPECT_EQ(again.ReadInteger("Two", "D", 0), 5);
    EXPECT_EQ(again.ReadString("Settings\\X", "E", ""), "\xC3\xA9");
}

// "[T" without "]" once took the next line into the section name, and each save added a line;
// "[]" made an empty section that each save changed.
TEST(MemIniFile, HeadersThatNameNoSectionAreDroppedSoSavesNeverCompound) {
    // A dropped header does not take its keys along. They join the section above, as K=1 joins
    // [S], or stay at the top of the file when there is none.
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
        // The first save may tidy the text; from then on each load and save must give the same
        // bytes. Several rounds make growth by a line per save visible.
        for (int cycle = 0; cycle < 5; ++cycle) TMemIniFile(file).UpdateFile();
        EXPECT_EQ(ReadWholeFile(file), first);
    }
}

TEST(MemIniFile, TypedReadsFallBackToTheDefault) {
    TTempDir dir;
    TMemIniFile ini(dir / "none.ini");
    // The whole text must be a number, so "12abc" and "1,5" give the default. 2147483648 is one
    // too large for int32_t and gives -9 as an integer, yet reads as a float. With true as the
    // default, the Bool column proves only that "0" is false.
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
    // The opposite default shows that a missing key returns what the caller passed and not a fixed
    // true.
    EXPECT_FALSE(ini.ReadBool("S", "missing", false));
}

TEST(MemIniFile, WrittenValuesStayOnTheirLine) {
    TTempDir dir;
    TMemIniFile ini(dir / "a.ini");
    // Each CR and each LF becomes one blank, hence two blanks after "first". Kept as they are, the
    // line ends would turn Evil into a key and [Other] into a section on the next load.
    ini.WriteString("S", "Comment", "first\r\nsecond\nEvil=1\r[Other]");
    ini.WriteFloat("S", "F", 0.1);
    ini.WriteBool("S", "B", true);
    // Spelled as a difference because 2147483648 does not fit an int, so its negative cannot be
    // written directly.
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
    // Section names ignore case here too, and the neighbouring section must survive.
    ini.EraseSection("a");
    EXPECT_FALSE(ini.SectionExists("A"));
    EXPECT_EQ(ini.ReadInteger("B", "y", 0), 2);
    EXPECT_EQ(ini.Text().find("x=1"), std::string::npos);

    // A missing file is an empty image and is not created by reading.
    TMemIniFile missing(dir / "sub/missing.ini");
    EXPECT_FALSE(missing.SectionExists("A"));
    missing.WriteInteger("A", "x", 1);
    // UpdateFile does not create the folder "sub"; the failure reaches the caller as an exception.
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

namespace {

// What this program writes back onto a file that another program changed since it read it: a
// value this program only knew leaves the other's in place, a changed one replaces it, a key
// the file lost is written again, an erase takes only the keys this program saw.
TEST(MemIniFile, UpdatesReplayOnlyThisProgramsChangesOntoTheFileAsItIsNow) {
    struct TCase {
        const char* Name;
        const char* AtStart;                      // the file when this program reads it
        const char* Meanwhile;                    // what another program made of it
        std::function<void(TMemIniFile&)> Change; // this program, on an image read at start
        const char* Written;
    } cases[] = {
        {"known value written back", "[S]\na=1\nb=1\n", "[S]\na=2\nb=1\n",
         [](TMemIniFile& I) {
             I.WriteString("S", "a", "1");
             I.WriteString("S", "b", "3");
         },
         "[S]\na=2\nb=3\n"},
        {"changed value", "[S]\na=1\n", "[S]\na=2\n",
         [](TMemIniFile& I) { I.WriteString("S", "a", "3"); }, "[S]\na=3\n"},
        {"a key the file lost", "[S]\na=1\n", "[S]\n[T]\nx=1\n",
         [](TMemIniFile& I) { I.WriteString("S", "a", "1"); }, "[S]\na=1\n\n\n[T]\nx=1\n"},
        {"a section the file lost", "[S]\na=1\n", "[T]\nx=1\n",
         [](TMemIniFile& I) { I.WriteString("s", "A", "1"); }, "[T]\nx=1\n\n\n[s]\nA=1\n"},
        {"erase keeps keys added since", "[S]\na=1\nb=2\n[T]\nx=1\n",
         "[S]\na=1\nb=2\nc=3\n[T]\nx=2\n",
         [](TMemIniFile& I) {
             I.EraseSection("S");
             I.WriteString("S", "a", "5");
         },
         "[S]\nc=3\na=5\n\n\n[T]\nx=2\n"},
        {"an erased section goes", "[S]\na=1\n[T]\nx=1\n", "[S]\na=2\n[T]\nx=2\n",
         [](TMemIniFile& I) { I.EraseSection("S"); }, "[T]\nx=2\n"},
        {"comments of the other stay", "[S]\na=1\n", "; why\n[S]\n; not 1\na=2\n",
         [](TMemIniFile& I) { I.WriteString("S", "b", "1"); },
         "; why\n\n\n[S]\n\n; not 1\na=2\nb=1\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        const std::string file = dir.Write("Vesquin.ini", c.AtStart);
        TMemIniFile ini(file);
        for (const char* key : {"a", "b"}) (void)ini.ReadString("S", key, ""); // what it knows
        dir.Write("Vesquin.ini", c.Meanwhile);
        c.Change(ini);
        ini.UpdateFile();
        EXPECT_EQ(ReadWholeFile(file), c.Written);
        EXPECT_EQ(ini.Text(), c.Written); // the image holds what was written
    }
}

// What this program knows of a key outlives the image it was read through: a window reads its
// section when it opens and writes it, through another image, when it closes. A check of the key
// in between, after another program changed it, does not make that value this program's; what
// this program wrote last does.
TEST(MemIniFile, WhatThisProgramKnowsOfAKeyIsKeptAcrossImages) {
    TTempDir dir;
    const std::string file = dir.Write("Vesquin.ini", "[W]\nZoom=1\n");
    const std::string zoom = TMemIniFile(file).ReadString("W", "Zoom", "");
    dir.Write("Vesquin.ini", "[W]\nZoom=2\n");
    EXPECT_EQ(TMemIniFile(file).ReadString("W", "Zoom", ""), "2");
    {
        TMemIniFile closing(dir / "./Vesquin.ini"); // however the path is spelled
        closing.WriteString("W", "Zoom", zoom);
        closing.UpdateFile();
    }
    EXPECT_EQ(TMemIniFile(file).ReadString("W", "Zoom", ""), "2");
    {
        TMemIniFile changing(file);
        changing.WriteString("W", "Zoom", "5");
        changing.UpdateFile();
    }
    dir.Write("Vesquin.ini", "[W]\nZoom=6\n");
    TMemIniFile again(file);
    again.WriteString("W", "Zoom", "5");
    again.UpdateFile();
    EXPECT_EQ(TMemIniFile(file).ReadString("W", "Zoom", ""), "6");
}

// A write that fails (the folder is not there yet) keeps the changes for the next try.
TEST(MemIniFile, AFailedUpdateKeepsItsChanges) {
    TTempDir dir;
    TMemIniFile ini(dir / "later/Vesquin.ini");
    ini.WriteString("S", "a", "1");
    EXPECT_NE(ErrorOf([&] { ini.UpdateFile(); }).find("later/Vesquin.ini"), std::string::npos);
    std::filesystem::create_directory(dir / "later");
    ini.UpdateFile();
    EXPECT_EQ(ReadWholeFile(dir / "later/Vesquin.ini"), "[S]\na=1\n");
}

} // namespace

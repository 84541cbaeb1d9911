// The script database file both ways, its damaged forms, and the lookups by name.

#include "core/UByteCodec.h"
#include "core/UFileUtils.h"
#include "core/UStreamString.h"
#include "core/tests/TestSupport.h"
#include "script/UScriptDatabase.h"
#include "script/tests/FakeScriptHost.h"
#include "script/tests/ScriptTreeShape.h"

#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace {

// The int32_t parameter fixes the field at four bytes, whatever integer type the caller passes.
void WriteInt32(std::ostream& Stream, int32_t Value) {
    WriteLE(Stream, Value);
}

// One record as the file holds it; ReadOnly is written for scripts (non-empty text) only.
void Record(std::ostream& Stream, int32_t Level, const std::string& Caption,
            const std::string& Text = "", int32_t ReadOnly = 0) {
    WriteInt32(Stream, Level);
    WriteStreamString(Stream, Caption);
    WriteStreamString(Stream, Text);
    // A top-level record carries no ReadOnly even when it has text. Writing one there would shift
    // every record after it by four bytes.
    if (Level > 0 && !Text.empty()) WriteInt32(Stream, ReadOnly);
}

std::string Saved(const TScriptDatabase& Database) {
    std::ostringstream out(std::ios::binary);
    Database.SaveScriptData(out);
    return out.str();
}

class ScriptDatabaseTest : public ::testing::Test {
protected:
    // Declared before Database, so it exists before the scripts do and is destroyed after them.
    TFakeScriptHost Host;
    TScriptDatabase Database;

    // Each load replaces the tree of the one before, so node pointers taken earlier must not be
    // used afterwards.
    bool Load(const std::string& Bytes) {
        std::istringstream in(Bytes, std::ios::binary);
        return Database.LoadScriptData(in);
    }
};

} // namespace

TEST_F(ScriptDatabaseTest, LevelsRebuildTheNestingAndTheFileComesBackByteForByte) {
    std::ostringstream file(std::ios::binary);
    Record(file, 0, "Process");
    Record(file, 1, "Default");
    Record(file, 2, "Load", "LOAD[a]\r\nPRINTLN[b]\r\n");
    // Level 1 after level 2 goes back up to Process, so Mine becomes a sibling of Default and not
    // of Load.
    Record(file, 1, "Mine");
    Record(file, 0, "Measure", "");
    Record(file, 1, "Meas", "X:=1\r\n");
    ASSERT_TRUE(Load(file.str()));
    EXPECT_EQ(Shape(Database.Roots()), "Process(Default(Load*),Mine),Measure(Meas*)");
    const TScriptNode* load = Database.FindScriptNode("load");
    ASSERT_TRUE(load && load->IsScript());
    // The final CR LF ends the second line and does not start a third, empty one.
    EXPECT_EQ(load->Script->Lines(), (std::vector<std::string>{"LOAD[a]", "PRINTLN[b]"}));
    EXPECT_EQ(load->Script->Name(), "Load");
    EXPECT_EQ(load->Level(), 2);
    EXPECT_EQ(Saved(Database), file.str());
}

TEST_F(ScriptDatabaseTest, ALevelJumpStopsReadingAndKeepsWhatWasRead) {
    std::ostringstream file(std::ios::binary);
    Record(file, 0, "Process");
    Record(file, 1, "A", "X\r\n");
    // After A at level 1 the deepest level a record may have is 2; level 3 has no parent to go
    // under.
    Record(file, 3, "Deep", "Y\r\n");
    // This record would fit at level 1 by itself. Its absence from the tree shows that reading
    // stops at the bad record instead of skipping it.
    Record(file, 1, "Never");
    EXPECT_FALSE(Load(file.str()));
    EXPECT_EQ(Shape(Database.Roots()), "Process(A*)");
    EXPECT_STREQ(ScriptDataErrorMessage, "Error reading script data.");
}

TEST_F(ScriptDatabaseTest, DamagedFilesGiveTheErrorAndNeverMoreThanTheCompleteRecords) {
    std::ostringstream good(std::ios::binary);
    Record(good, 0, "Process");
    Record(good, 1, "A", "X\r\n");
    // The last four bytes are A's ReadOnly. Cutting three of them leaves caption and text whole
    // but the record incomplete, so A must not appear in that case.
    const std::string base = good.str();

    std::ostringstream notTopFirst(std::ios::binary);
    Record(notTopFirst, 1, "A", "X\r\n");
    std::ostringstream negative(std::ios::binary);
    Record(negative, 0, "P");
    Record(negative, -2, "B");
    // A level followed by a caption length of 2147483647 with no characters behind it; the load
    // has to fail on the length alone.
    std::ostringstream hugeCount(std::ios::binary);
    WriteInt32(hugeCount, 1);
    WriteInt32(hugeCount, 0x7FFFFFFF);

    struct TCase {
        const char* Name;
        std::string Bytes;
        const char* Shape;
    } cases[] = {
        {"first record below the top", notTopFirst.str(), ""},
        {"negative level", negative.str(), "P"},
        {"cut inside the last record", base.substr(0, base.size() - 3), "Process"},
        {"two bytes of a level", base + std::string("\x01\x00", 2), "Process(A*)"},
        {"caption length beyond the file", base + hugeCount.str(), "Process(A*)"},
        {"binary garbage", std::string("\xff\xfe\x00\x10garbage\x01", 12), ""},
    };
    // All cases load into the same database, so the expected shape also shows that nothing is left
    // over from the case before.
    for (const TCase& c : cases) {
        EXPECT_FALSE(Load(c.Bytes)) << c.Name;
        EXPECT_EQ(Shape(Database.Roots()), c.Shape) << c.Name;
    }
    // A file without records is valid: it loads as an empty tree and clears what the last case
    // left.
    EXPECT_TRUE(Load(""));
    EXPECT_TRUE(Database.Roots().empty());
}

TEST_F(ScriptDatabaseTest, TopLevelTextIsDiscardedAndGoingUpSeveralLevelsWorks) {
    std::ostringstream file(std::ios::binary);
    Record(file, 0, "Top", "ignored text");
    Record(file, 1, "F1");
    Record(file, 2, "F2");
    Record(file, 3, "S", "X\r\n");
    // Going from level 3 straight to 1 closes S, F2 and F1 together, so Back becomes the sibling
    // of F1.
    Record(file, 1, "Back");
    ASSERT_TRUE(Load(file.str()));
    EXPECT_EQ(Shape(Database.Roots()), "Top(F1(F2(S*)),Back)");
}

TEST_F(ScriptDatabaseTest, AScriptSavedWhileRunningIsStoredReadOnlyAndComesBackWritable) {
    TScriptNode* folder = Database.AddFolder(nullptr, "Process");
    TScriptNode* node = Database.AddScript(folder, "Run", "X:=1\r\n");
    std::string whileRunning;
    // Saves from inside the run, the only time the script counts as read-only. Later calls
    // overwrite the bytes, but those are still taken during the run.
    Host.OnProcessMessages = [&] { whileRunning = Saved(Database); };
    node->Script->RunScript();
    ASSERT_FALSE(whileRunning.empty());
    // Run is the last record, so the file ends with its ReadOnly field: 1 as four bytes, lowest
    // first.
    EXPECT_EQ(whileRunning.substr(whileRunning.size() - 4), std::string("\x01\x00\x00\x00", 4));
    ASSERT_TRUE(Load(whileRunning));
    // Looked up again by name because the load replaced the tree that node belonged to.
    EXPECT_FALSE(Database.FindScriptNode("RUN")->Script->ReadOnly());
}

TEST_F(ScriptDatabaseTest, AScriptWithoutLinesStaysAScriptAfterSaving) {
    TScriptNode* folder = Database.AddFolder(nullptr, "Process");
    Database.AddScript(folder, "Empty", "");
    Database.AddScript(folder, "After", "Y\r\n");
    ASSERT_TRUE(Load(Saved(Database)));
    // The file tells scripts from folders by their text, so the empty script must be stored with
    // some text to keep its "*". The script after it shows that the next record is still read from
    // the right place.
    EXPECT_EQ(Shape(Database.Roots()), "Process(Empty*,After*)");
}

TEST_F(ScriptDatabaseTest, DefaultsAreFoundByNameIgnoringCaseAndOnlyWhenTheyAreScripts) {
    TScriptNode* process = Database.AddFolder(nullptr, "Process");
    Database.AddFolder(process, "LOAD"); // the first node named Load is a folder
    Database.AddScript(process, "load", "A\r\n");
    TScriptNode* meas = Database.AddScript(process, "meas", "B\r\n");
    TScriptNode* scan = Database.AddScript(process, "SCAN", "C\r\n");
    TScriptNode* other = Database.AddScript(process, "Other", "D\r\n");
    Database.FindDefaults();
    // The first match decides: since it is a folder there is no default, and the script "load"
    // after it is not used in its place.
    EXPECT_EQ(Database.DefaultLoad(), nullptr);
    EXPECT_EQ(Database.DefaultMeas(), meas->Script.get());
    EXPECT_EQ(Database.DefaultScan(), scan->Script.get());
    EXPECT_EQ(Database.DefaultFreq(), nullptr);
    EXPECT_TRUE(Database.DefaultScript(meas->Script.get()));
    EXPECT_FALSE(Database.DefaultScript(other->Script.get()));
    // DefaultLoad and DefaultFreq are null at this point, so comparing pointers alone would
    // wrongly match a null script.
    EXPECT_FALSE(Database.DefaultScript(nullptr));
    Database.SetCustomScript(other->Script.get());
    // The custom script counts as a default too, although Other is none of the default names.
    EXPECT_TRUE(Database.DefaultScript(other->Script.get()));
    EXPECT_EQ(Database.FindScriptNode("nothing"), nullptr);
}

TEST_F(ScriptDatabaseTest, TheFileIsRewrittenWholeAndReadBack) {
    TTempDir dir;
    Database.SetPlaceholderTree();
    // Both folders of the placeholder tree hold a Default; the lookup returns the first, the one
    // below Process. The text has a character that needs two UTF-16 units, to test the conversion
    // both ways.
    Database.AddScript(Database.FindScriptNode("default"), "Load",
                       "PRINTLN[\xc3\xa4\xf0\x9f\x98\x80]\r\n");
    const std::string file = dir / "script.dat";
    Database.SaveToFile(file);
    TScriptDatabase again;
    ASSERT_TRUE(again.LoadFromFile(file));
    EXPECT_EQ(Shape(again.Roots()), "Process(Default(Load*)),Measure(Default)");
    EXPECT_EQ(again.FindScriptNode("LOAD")->Script->Text(),
              "PRINTLN[\xc3\xa4\xf0\x9f\x98\x80]\r\n");
    // A file that cannot be opened throws, while damaged content makes the load return false;
    // callers have to handle both.
    EXPECT_THROW(again.LoadFromFile(dir / "missing.dat"), EVesquinError);
    // The file format drops text at the top level, so a script there would be lost by saving. It
    // is refused when added.
    EXPECT_THROW(Database.AddScript(nullptr, "Top", "X"), EVesquinError);
    // The scripts are the user's own: a new file is theirs alone, one they opened up stays so.
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string shared = dir / "shared.dat";
    Database.SaveToFile(shared);
    chmod(shared.c_str(), 0644);
    // The second save goes over an existing file and must keep the mode set by chmod instead of
    // going back to 0600.
    Database.SaveToFile(shared);
    ASSERT_EQ(stat(shared.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

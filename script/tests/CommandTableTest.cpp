// The embedded command table and the names every run starts with.

#include "core/UError.h"
#include "core/tests/TestSupport.h"
#include "script/UCommandTable.h"
#include "script/UScript.h"

#include <algorithm>
#include <gtest/gtest.h>

// The language's 99 rows come first, in their order; the program's further commands follow.
TEST(CommandTable, EmbeddedResourceHasTheNinetyNineRowsWithCrLfAndSpaceSeparatedRows) {
    const std::string_view text = CommandsResource();
    const std::vector<TCommandRow> rows = ParseCommandTable(text);
    // Stops the test here on a short table, since the fixed indices up to 98 below would read past
    // its end.
    ASSERT_GE(rows.size(), 99u);
    for (const char* later : {"TOFINTSIGMA", "TOFOFMASSSIGMA", "SAVERESULTS", "READRESULTS",
                              "MERGERESULTS"}) {
        const auto found = std::find_if(rows.begin(), rows.end(),
                                        [&](const TCommandRow& Row) { return Row.Word == later; });
        // Must stop the test as well: for a missing word, found - rows.begin() is the row count,
        // which would pass the position check that follows.
        ASSERT_NE(found, rows.end()) << later;
        EXPECT_GE(found - rows.begin(), 99) << later;
    }
    // Indices count from zero, so 98 is the last of the language's rows and 99 the first further
    // command. A row inserted or dropped before one of these shifts it and fails the check.
    EXPECT_EQ(rows[0].Word, "CURRINFOLDER");
    EXPECT_EQ(rows[22].Word, "ROIAll");
    EXPECT_EQ(rows[29].Word, "NEXT");
    EXPECT_EQ(rows[98].Word, "CLEANCOINCCRIT");
    EXPECT_EQ(rows[15].DeclaredCount, -1);
    EXPECT_EQ(rows[20].DeclaredCount, 6);
    EXPECT_EQ(rows[99].Word, "TOFINTSIGMA");
    EXPECT_EQ(rows[101].Word, "TOFINTPULSER");
    EXPECT_EQ(rows[101].DeclaredCount, 6);
    EXPECT_EQ(rows[106].Word, "IMAGEINTP2SIGMA");
    EXPECT_EQ(rows[109].Word, "TOFOFMASSSIGMA");
    // Every line ends with CR LF; six rows use a space instead of a tab.
    size_t lines = 0, spaced = 0, start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        // The last line needs its CR LF too: without it the search finds nothing while text is
        // left.
        ASSERT_NE(end, std::string_view::npos);
        const std::string_view line = text.substr(start, end - start);
        if (line.find('\t') == std::string_view::npos) {
            ++spaced;
            const std::string word(line.substr(0, line.find(' ')));
            EXPECT_TRUE(word == "POINT" || word == "SAVEMYSELF" || word == "SWITCHEPICSLABELS" ||
                        word == "SETAXISLENGTH" || word == "SET" || word == "CLEANCOINCCRIT")
                << word;
        }
        ++lines;
        start = end + 2;
    }
    // The parser skips empty lines, so equal numbers also mean that the resource holds none.
    EXPECT_EQ(lines, rows.size());
    EXPECT_EQ(spaced, 6u);
}

TEST(CommandTable, TabsAndSpacesAreAlikeAndABadCountIsReported) {
    // Covers leading blanks, a mixed run of separators, a bare LF, an empty line and a last row
    // without a line end.
    const auto rows = ParseCommandTable("  A\t \t3\r\nB 4\n\r\nC\t-1");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Word, "A");
    EXPECT_EQ(rows[0].DeclaredCount, 3);
    EXPECT_EQ(rows[1].DeclaredCount, 4);
    EXPECT_EQ(rows[2].DeclaredCount, -1);
    EXPECT_THROW(ParseCommandTable("A\tx\r\n"), EVesquinError);
    EXPECT_THROW(ParseCommandTable("A\r\n"), EVesquinError);
}

TEST(CommandTable, InitializeLoadsTheTableAndClearsTheRunningScript) {
    TScript::Initialize();
    EXPECT_EQ(TScript::CommandList().size(), ParseCommandTable(CommandsResource()).size());
    EXPECT_EQ(TScript::CommandList()[98].Word, "CLEANCOINCCRIT");
    EXPECT_EQ(TScript::RunningScript(), nullptr);
}

TEST(CommandTable, EveryRowIsPairedWithItsCommandByWord) {
    const std::string table(CommandsResource());
    // Changes the first occurrence in a fresh copy, leaving the table intact for the next case.
    // From must occur in it, or replace throws std::out_of_range.
    auto replaced = [&](const std::string& From, const std::string& To) {
        std::string text = table;
        text.replace(text.find(From), From.size(), To);
        return text;
    };
    // Rows in another order are paired by word, not by position.
    std::string swapped = replaced("LOAD\t5", "@");
    // The "@" holds the place of LOAD while PRINTLN's row is overwritten; 10 is the length of
    // "PRINTLN\t-1", the tab counting as one.
    swapped.replace(swapped.find("PRINTLN\t-1"), 10, "LOAD\t5");
    swapped.replace(swapped.find("@"), 1, "PRINTLN\t-1");
    EXPECT_EQ(ErrorOf([&] { TScript::Initialize(swapped); }), "");
    EXPECT_EQ(ErrorOf([&] { TScript::Initialize(replaced("LOAD\t5", "LOADX\t5")); }),
              "The command table names LOADX, which the interpreter does not implement");
    // This table both repeats PRINTLN and lacks LOAD; the repetition is what gets reported.
    EXPECT_EQ(ErrorOf([&] { TScript::Initialize(replaced("LOAD\t5", "PRINTLN\t5")); }),
              "The command table names PRINTLN twice");
    EXPECT_EQ(ErrorOf([&] { TScript::Initialize(replaced("LOAD\t5\r\n", "")); }),
              "The command table lacks LOAD");
    // The command list is static and outlives the test, so the embedded table is put back for
    // tests that follow in the same process.
    TScript::Initialize();
}

// The words the workspace editor marks: in command position, neither known to every run nor
// assigned anywhere in the script.

#include "script/UScript.h"
#include "script/UScriptSyntaxCheck.h"

#include <gtest/gtest.h>

namespace {

// The marked words of Line, as written, with the predefined names and Assigned known.
std::vector<std::string> Marked(const std::string& Line,
                                const std::unordered_set<std::string>& Assigned = {}) {
    std::unordered_set<std::string> known = Assigned;
    for (const std::string& name : TScript::PredefinedNames()) known.insert(name);
    std::vector<std::string> words;
    for (const TWordSpan& span : UnknownCommandWords(Line, known))
        words.push_back(Line.substr(span.Start, span.Length));
    return words;
}

} // namespace

TEST(ScriptSyntaxCheck, WordsInCommandPositionThatNothingDefinesAreMarked) {
    struct TCase {
        const char* Line;
        std::vector<std::string> Marked;
    } cases[] = {
        {"PLOTOF[TOFRES[1]]", {"PLOTOF"}},
        {"plottof[TOFRS[1]]", {"TOFRS"}}, // commands in any letter case; a nested call
        {"X:=TOFRS[1]", {"TOFRS"}},       // the value of an assignment is looked at
        {"NOSUCH:=5", {}},                // its variable never
        {"  PLO TOF [1]", {"PLO TOF"}}, // spaces removed as the interpreter does, marked as written
        {"X=5", {"X=5"}},               // an assignment mistyped: the whole line is its word
        {"PRINTLN[CH1, TOF, FILECOUNTER]", {}}, // constants and FILECOUNTER are no calls here
        {"FILECOUNTER", {}},
        {"NEXT", {}},
        {"7", {}},                          // a number
        {"{1+NOSUCH[2]}", {"NOSUCH"}},      // a call inside braces
        {"{SCRIPTTIME*2}", {}},             // a value computed in braces is no word
        {"PRINTLN[\\LITERAL[1]]", {}},      // a text behind a backslash
        {"\\CH1", {"\\CH1"}},               // a line that is only a text does nothing
        {"PRINTLN[\"TYPO[1]\"]", {"TYPO"}}, // quotes protect spaces, not brackets
        {"! PLOTOF[1] in a comment", {}},
        {":PLOTOF", {}},                  // a label
        {"  ! indented", {"! indented"}}, // no comment: the interpreter evaluates it
        {"", {}},
    };
    for (const TCase& c : cases) EXPECT_EQ(Marked(c.Line), c.Marked) << c.Line;
}

TEST(ScriptSyntaxCheck, NamesTheScriptAssignsAnywhereAreKnown) {
    const std::vector<std::string> lines = {
        "A[I]:=7",
        "FOR[K, 1, 3]",
        "IF[1, SET[Flag, 1], NIL]",
        "READARRAY[file.txt, LINES]",
        "! B:=1 is a comment",
        ":C:=1",
        "SET[{1+1}, 3]",
    };
    const std::unordered_set<std::string> assigned = AssignedNames(lines);
    EXPECT_EQ(assigned, (std::unordered_set<std::string>{"A", "K", "FLAG", "LINES"}));
    struct TCase {
        const char* Line;
        std::vector<std::string> Marked;
    } cases[] = {
        {"A[2]", {}}, {"K", {}}, {"PRINTLN[lines[3], flag]", {}}, {"B", {"B"}}, {"C[1]", {"C"}},
    };
    for (const TCase& c : cases) EXPECT_EQ(Marked(c.Line, assigned), c.Marked) << c.Line;
}

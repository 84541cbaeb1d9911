// Merging what another program wrote into the script database with this program's tree: each
// case is a common base, this side's tree and the other side's tree, written as text.

#include "script/UScriptDatabaseFile.h"
#include "script/tests/FakeScriptHost.h"

#include <gtest/gtest.h>

namespace {

// "Folder[Script=text,Other[...]],Top": a name with "=" is a script of that one-line text.
void Build(TScriptDatabase& Database, TScriptNode* Parent, const std::string& Text, size_t& At) {
    // A nested call stops at its "]" without consuming it; the caller steps over it. At is shared
    // by reference, so the caller goes on exactly where the nested call stopped.
    while (At < Text.size() && Text[At] != ']') {
        // At the end of the text this is npos: substr then takes all that is left, and the tests
        // of At against the size below read npos as the end. "P" gives the caption "P" and ends
        // the loop.
        const size_t end = Text.find_first_of("=[],", At);
        const std::string caption = Text.substr(At, end - At);
        At = end;
        if (At < Text.size() && Text[At] == '=') {
            // The search starts at the "=" itself, and the -1 in the length leaves it out. In
            // "P[A=1,B=2]" At is 3 and textEnd 5, so the text is one character, "1". A script text
            // therefore cannot hold "," or "]".
            const size_t textEnd = Text.find_first_of("],", At);
            Database.AddScript(Parent, caption, Text.substr(At + 1, textEnd - At - 1) + "\r\n");
            At = textEnd;
        } else {
            TScriptNode* folder = Database.AddFolder(Parent, caption);
            if (At < Text.size() && Text[At] == '[') {
                Build(Database, folder, Text, ++At);
                ++At; // "]"
            }
        }
        if (At < Text.size() && Text[At] == ',') ++At;
    }
}

void Build(TScriptDatabase& Database, const std::string& Text) {
    size_t at = 0;
    Build(Database, nullptr, Text, at);
}

std::string Written(const std::vector<std::unique_ptr<TScriptNode>>& Nodes) {
    std::string text;
    for (const auto& node : Nodes) {
        if (!text.empty()) text += ",";
        text += node->Caption;
        if (node->IsScript()) {
            std::string script = node->Script->Text();
            // Cuts the CR LF that Build appended, so a tree is written back in the notation it was
            // built from.
            text += "=" + script.substr(0, script.size() - 2);
        } else if (!node->Children.empty()) {
            // A folder without children gets no brackets, so an emptied folder reads "M" and not
            // "M[]".
            text += "[" + Written(node->Children) + "]";
        }
    }
    return text;
}

struct TMergeCase {
    const char* What;
    const char* Base;
    const char* Ours;
    const char* Theirs;
    const char* Merged;
    // Only the number of messages is compared, not their wording.
    size_t Messages;
};

TEST(MergeScriptDatabase, TakesEachSidesChangesAndKeepsWhatBothChanged) {
    // When both sides changed one script, ours keeps the name and theirs follows it as a copy
    // under the first free number: with "A (2)" in use the copy becomes "A (3)". A change beats a
    // deletion on either side; a message comes only when the deletion was ours.
    const TMergeCase cases[] = {
        {"nothing changed there", "P[A=1,B=2]", "P[A=1,B=5]", "P[A=1,B=2]", "P[A=1,B=5]", 0},
        {"additions on both sides", "P[A=1]", "P[A=1,O=2]", "P[A=1,T=3],M[U=4]",
         "P[A=1,T=3,O=2],M[U=4]", 0},
        {"the same addition on both sides", "P", "P[A=1]", "P[A=1]", "P[A=1]", 0},
        {"different additions of one name", "P", "P[A=1]", "P[A=2]", "P[A=1,A (2)=2]", 1},
        {"a change there", "P[A=1,B=2]", "P[A=1,B=2]", "P[A=7,B=2]", "P[A=7,B=2]", 0},
        {"changes of different scripts", "P[A=1,B=2]", "P[A=1,B=5]", "P[A=7,B=2]", "P[A=7,B=5]", 0},
        {"the same change on both sides", "P[A=1]", "P[A=3]", "P[A=3]", "P[A=3]", 0},
        {"different changes of one script", "P[A=1,B=2]", "P[A=3,B=2]", "P[A=4,B=2]",
         "P[A=3,A (2)=4,B=2]", 1},
        {"the free name passes names in use", "P[A=1,A (2)=9]", "P[A=3,A (2)=9]", "P[A=4,A (2)=9]",
         "P[A=3,A (3)=4,A (2)=9]", 1},
        {"a deletion there", "P[A=1,B=2],M[C=3]", "P[A=1,B=2],M[C=3]", "P[B=2],M", "P[B=2],M", 0},
        {"a folder deleted there, with something added here", "P[F[A=1],B=2]", "P[F[A=1,N=5],B=2]",
         "P[B=2]", "P[F[N=5],B=2]", 0},
        {"deleted there, changed here", "P[A=1,B=2]", "P[A=3,B=2]", "P[B=2]", "P[A=3,B=2]", 0},
        {"deleted here, changed there", "P[F[A=1],B=2]", "P[B=2]", "P[F[A=4],B=2]", "P[F[A=4],B=2]",
         1},
        {"deleted here, untouched there", "P[A=1,B=2]", "P[B=2]", "P[A=1,B=2]", "P[B=2]", 0},
        {"moved there", "P[F[A=1]],M", "P[F[A=1]],M", "P[F],M[A=1]", "P[F],M[A=1]", 0},
        {"no common base (a file that appeared)", "", "P[D],M[D]", "P[A=1],M", "P[A=1,D],M[D]", 0},
    };
    for (const TMergeCase& c : cases) {
        TScriptDatabase base, ours, theirs;
        Build(base, c.Base);
        Build(ours, c.Ours);
        Build(theirs, c.Theirs);
        // The base goes in as flat entries and theirs as a tree; the result is written into ours,
        // which is why ours is what gets compared.
        const TScriptMergeResult result = MergeScriptDatabase(ours, ScriptEntries(base), theirs);
        EXPECT_EQ(Written(ours.Roots()), c.Merged) << c.What;
        EXPECT_EQ(result.Messages.size(), c.Messages) << c.What;
    }
}

TEST(MergeScriptDatabase, TheRunningScriptStaysWhereverTheOtherSideDeletedIt) {
    TFakeScriptHost host;
    TScriptDatabase base, ours, theirs;
    Build(base, "P[A=NIL,B=2]");
    Build(ours, "P[A=NIL,B=2]");
    Build(theirs, "P[B=2]");
    TScript* running = ours.FindScriptNode("A")->Script.get();
    std::string during;
    // The host may call this more than once during a run. The text stored by the first call also
    // serves as the mark that the merge is done.
    host.OnProcessMessages = [&] {
        if (!during.empty()) return;
        // The base has A, theirs lacks it and ours left it unchanged, which would normally delete
        // A here. Only the run in progress keeps it.
        MergeScriptDatabase(ours, ScriptEntries(base), theirs);
        during = Written(ours.Roots());
    };
    running->RunScript();
    // If the callback had never been called, the text would still be empty and this would fail.
    EXPECT_EQ(during, "P[A=NIL,B=2]");
    EXPECT_EQ(running->GoodBye(), "Normal termination.");
}

TEST(ScriptEntries, HoldTheTextsAsTheFileDoes) {
    // Top-level nodes are folders in the file; an empty script is written as one empty line;
    // captions that repeat among siblings are told apart by their order.
    TScriptDatabase database;
    TScriptNode* top = database.AddFolder(nullptr, "P");
    database.AddScript(top, "A", "");
    database.AddScript(top, "A", "x\r\n");
    const TScriptEntries entries = ScriptEntries(database);
    ASSERT_EQ(entries.size(), 3u);
    // A key is the path from the top, each step a caption with its index among siblings of the
    // same caption. Default content stands for a folder.
    EXPECT_EQ(entries.at({{"P", 0}}), (TScriptNodeContent{}));
    EXPECT_EQ(entries.at({{"P", 0}, {"A", 0}}), (TScriptNodeContent{true, "\r\n"}));
    EXPECT_EQ(entries.at({{"P", 0}, {"A", 1}}), (TScriptNodeContent{true, "x\r\n"}));
}

} // namespace

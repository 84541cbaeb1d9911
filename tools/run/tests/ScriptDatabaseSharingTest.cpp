// The script database shared by the desktop program's workspace and other programs writing it
// meanwhile (vesquin-scriptdb, run as a process of its own): what either adds or changes
// survives the other's saves, a script changed by both is kept twice, and nothing is written
// by a workspace that changed nothing.

#include "core/UFileUtils.h"
#include "core/tests/TestSupport.h"
#include "script/UScript.h"
#include "script/UScriptWorkspace.h"
#include "script/tests/FakeScriptHost.h"
#include "script/tests/ScriptTreeShape.h"

#include <deque>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves it to the program to declare this variable; it is handed to posix_spawn so that the
// child process gets the environment of the test.
extern char** environ;

namespace {

using TLines = std::vector<std::string>;

// The database every test starts from: scripts directly in a top-level folder (where
// vesquin-scriptdb puts its scripts) and deeper down.
void WriteDatabase(const std::string& FileName) {
    // The names Load and Meas matter beyond the tree: later tests expect the workspace to find its
    // default load and measurement scripts by them. The texts end in a line break, as
    // vesquin-scriptdb and the editor's saves leave them, so they compare equal byte for byte.
    TScriptDatabase database;
    TScriptNode* process = database.AddFolder(nullptr, "Process");
    database.AddScript(process, "Load", "LOAD[a]\r\n");
    database.AddScript(database.AddFolder(process, "Default"), "Meas", "MEASURE[1]\r\n");
    database.AddScript(database.AddFolder(process, "Mine"), "Deep", "PRINTLN[deep]\r\n");
    database.AddFolder(nullptr, "Measure");
    database.SaveToFile(FileName);
}

// The tree that WriteDatabase builds, in the notation of Shape: a star marks a script, parentheses
// hold a folder's children, and an empty folder has none. Both must be changed together.
const std::string InitialShape = "Process(Load*,Default(Meas*),Mine(Deep*)),Measure";

// Each test sets a workspace living in this process against vesquin-scriptdb processes working on
// the same file. Open loads the workspace's copy, Outside changes the file behind its back, and a
// later save or close has to reconcile the two. The Stored functions then tell what reached the
// disk, while Node and Shape tell what the workspace holds in memory.
class ScriptDatabaseSharingTest : public ::testing::Test {
protected:
    TFakeScriptHost Host;
    TTempDir Dir;
    // Built from Dir, so it has to be declared after it.
    std::string DatabaseFile = Dir / "script.dat";
    // Every dialog's text, in order; questions take their answers from Answers.
    TLines Dialogs;
    std::deque<int> Answers;
    // Declared after Dir, Dialogs and Answers and so destroyed before them, since the Ask callback
    // still writes to the fixture's members.
    std::unique_ptr<TScriptWorkspace> Workspace;
    int Files = 0;

    void SetUp() override { WriteDatabase(DatabaseFile); }

    // The returned reference holds until Workspace is reset or Open is called again. A test that
    // opens repeatedly closes and resets the old workspace first, because the new one would
    // otherwise be built while the old still exists.
    TScriptWorkspace& Open() {
        TScriptWorkspaceSetup setup;
        setup.DatabaseFile = DatabaseFile;
        setup.Ask = [this](const std::string& Msg, TMsgDlgType, TMsgDlgButtons Buttons, int) {
            Dialogs.push_back(Msg);
            // A plain message is only recorded and needs no queued answer; anything with other
            // buttons counts as a question.
            if (Buttons == mbOK) return int{mrOk};
            if (Answers.empty()) {
                // A question nobody prepared for fails the test, but is answered with cancel so
                // that the code under test can go on and return.
                ADD_FAILURE() << "unexpected question: " << Msg;
                return int{mrCancel};
            }
            const int answer = Answers.front();
            Answers.pop_front();
            return answer;
        };
        setup.Clock = [] { return 45000.5; };
        Workspace = std::make_unique<TScriptWorkspace>(std::move(setup));
        Workspace->Open();
        return *Workspace;
    }

    TScriptNode* Node(const std::string& Name) const {
        TScriptNode* node = Workspace->Database().FindScriptNode(Name);
        if (!node) ADD_FAILURE() << "no node " << Name;
        return node;
    }

    // Selects the script Name, types Text into the editor and saves.
    void EditAndSave(const std::string& Name, const std::string& Text) {
        // A failed ASSERT leaves only this helper, not the calling test. Text is given without a
        // final line break; the stored script has one.
        ASSERT_TRUE(Workspace->Select(Node(Name)).Done);
        Workspace->SetEditorText(Text);
        ASSERT_TRUE(Workspace->Save().Done) << Name;
    }

    // vesquin-scriptdb with the scripts "FOLDER/NAME" of the given texts, started as a process
    // of its own.
    pid_t StartOutside(const std::vector<std::pair<std::string, std::string>>& Scripts) {
        // All words must be in place before argv is filled: argv points into these strings, and a
        // growing vector could move them. The input files are numbered through Files, so processes
        // running side by side never share one.
        std::vector<std::string> words = {VESQUIN_SCRIPTDB, DatabaseFile};
        for (const auto& [name, text] : Scripts)
            words.push_back(name + "=" + Dir.Write("in" + std::to_string(++Files) + ".scr", text));
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        return pid;
    }
    static void Finish(pid_t Pid) {
        int status = 0;
        // Waiting also collects the child, and the exit status matters: vesquin-scriptdb returns 1
        // on any exception it reports, so a failed write shows up here and not as a puzzling
        // difference later.
        ASSERT_EQ(waitpid(Pid, &status, 0), Pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    void Outside(const std::vector<std::pair<std::string, std::string>>& Scripts) {
        Finish(StartOutside(Scripts));
    }

    // The database as the next start reads it.
    std::string StoredShape() const {
        // A fresh database is loaded on each call, so the answer comes from the file and not from
        // the workspace's memory.
        TScriptDatabase stored;
        EXPECT_TRUE(stored.LoadFromFile(DatabaseFile));
        return Shape(stored.Roots());
    }
    std::string StoredText(const std::string& Name) const {
        TScriptDatabase stored;
        EXPECT_TRUE(stored.LoadFromFile(DatabaseFile));
        const TScriptNode* node = stored.FindScriptNode(Name);
        // A missing name or a folder gives a marker text, so the comparison fails with a readable
        // message instead of following a null pointer.
        return node && node->IsScript() ? node->Script->Text() : "(none)";
    }
};

TEST_F(ScriptDatabaseSharingTest, AWorkspaceThatChangedNothingLeavesTheFileAsTheOtherWroteIt) {
    // The initial shape ends with the empty folder Measure, so an opened parenthesis starts its
    // list of children. After round 2 the expected text is that shape followed by
    // "(Added1*,Added2*)".
    std::string expected = InitialShape + "(";
    for (int round = 1; round <= 3; ++round) {
        TScriptWorkspace& workspace = Open();
        // Selecting and looking is no change.
        workspace.Select(Node("Deep"));
        const std::string name = "Added" + std::to_string(round);
        Outside({{"Measure/" + name, "PRINTLN[" + name + "]\r\n"}});
        const std::string written = ReadWholeFile(DatabaseFile);
        workspace.Close();
        Workspace.reset();
        // Comparing whole files is stricter than comparing trees: even a rewrite with the same
        // scripts would fail if one byte differed.
        EXPECT_EQ(ReadWholeFile(DatabaseFile), written) << "round " << round;
        expected += (round > 1 ? "," : "") + name + "*";
        EXPECT_EQ(StoredShape(), expected + ")") << "round " << round;
    }
    EXPECT_TRUE(Dialogs.empty());
}

TEST_F(ScriptDatabaseSharingTest, ASaveMergesWhatAnotherProgramAddedAndTheTreeShowsIt) {
    TScriptWorkspace& workspace = Open();
    EditAndSave("Load", "LOAD[ours]");
    // This runs between two saves of the workspace, whose copy in memory now lacks Theirs. Writing
    // that copy out as it is would drop the script, so the second save has to read the file again.
    Outside({{"Measure/Theirs", "PRINTLN[theirs]\r\n"}});
    EditAndSave("Deep", "PRINTLN[ours]");
    const std::string merged = "Process(Load*,Default(Meas*),Mine(Deep*)),Measure(Theirs*)";
    EXPECT_EQ(StoredShape(), merged);
    EXPECT_EQ(StoredText("Load"), "LOAD[ours]\r\n");
    EXPECT_EQ(StoredText("Deep"), "PRINTLN[ours]\r\n");
    EXPECT_EQ(StoredText("Theirs"), "PRINTLN[theirs]\r\n");
    EXPECT_EQ(Shape(workspace.Database().Roots()), merged);
    // The merge brings a new script into the live tree, and the selection must still be on the
    // node that was being edited.
    EXPECT_EQ(workspace.Selected(), Node("Deep"));
    workspace.Close();
    EXPECT_EQ(StoredShape(), merged);
    EXPECT_TRUE(Dialogs.empty());
}

TEST_F(ScriptDatabaseSharingTest, AScriptChangedOnlyByTheOtherProgramIsTakenOver) {
    TScriptWorkspace& workspace = Open();
    // Load is selected but not edited, so showing it in the editor must not count as a change of
    // our own that competes with the other text.
    workspace.Select(Node("Load"));
    Outside({{"Process/Load", "LOAD[theirs]\r\n"}});
    EditAndSave("Meas", "MEASURE[2]");
    EXPECT_EQ(StoredText("Load"), "LOAD[theirs]\r\n");
    EXPECT_EQ(StoredText("Meas"), "MEASURE[2]\r\n");
    EXPECT_EQ(StoredShape(), InitialShape);
    EXPECT_EQ(Node("Load")->Script->Text(), "LOAD[theirs]\r\n");
    // The load script found by name is still the one the tree shows.
    EXPECT_EQ(workspace.Database().DefaultLoad(), Node("Load")->Script.get());
    EXPECT_TRUE(Dialogs.empty());
}

TEST_F(ScriptDatabaseSharingTest, AScriptChangedByBothIsKeptTwiceAndTheUserIsTold) {
    TScriptWorkspace& workspace = Open();
    Outside({{"Process/Load", "LOAD[theirs]\r\n"}});
    EditAndSave("Load", "LOAD[ours]");
    // Our text keeps the name, and the other program's text is placed right behind it under the
    // next free name.
    EXPECT_EQ(StoredShape(), "Process(Load*,Load (2)*,Default(Meas*),Mine(Deep*)),Measure");
    EXPECT_EQ(StoredText("Load"), "LOAD[ours]\r\n");
    EXPECT_EQ(StoredText("Load (2)"), "LOAD[theirs]\r\n");
    EXPECT_EQ(Shape(workspace.Database().Roots()), StoredShape());
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_NE(Dialogs[0].find(DatabaseFile), std::string::npos) << Dialogs[0];
    EXPECT_NE(Dialogs[0].find("\"Load\""), std::string::npos) << Dialogs[0];
    EXPECT_NE(Dialogs[0].find("\"Load (2)\""), std::string::npos) << Dialogs[0];
    // Told once: the next save has nothing new to merge.
    EditAndSave("Deep", "PRINTLN[again]");
    EXPECT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(StoredShape(), "Process(Load*,Load (2)*,Default(Meas*),Mine(Deep*)),Measure");
}

TEST_F(ScriptDatabaseSharingTest, AScriptMovedByTheOtherProgramIsNotDoubled) {
    // vesquin-scriptdb replaces a script of the same name wherever it is.
    TScriptWorkspace& workspace = Open();
    // The tool deletes Meas from Process/Default and adds it to Measure. A merge that only added
    // what is new in the file would leave Meas in both folders; Default itself remains, now empty.
    Outside({{"Measure/Meas", "MEASURE[theirs]\r\n"}});
    EditAndSave("Deep", "PRINTLN[ours]");
    const std::string moved = "Process(Load*,Default,Mine(Deep*)),Measure(Meas*)";
    EXPECT_EQ(StoredShape(), moved);
    EXPECT_EQ(Shape(workspace.Database().Roots()), moved);
    EXPECT_EQ(Node("Meas")->Script->Text(), "MEASURE[theirs]\r\n");
    // The measurement script is found by name again.
    EXPECT_EQ(workspace.Database().DefaultMeas(), Node("Meas")->Script.get());
    EXPECT_EQ(StoredText("Deep"), "PRINTLN[ours]\r\n");
}

TEST_F(ScriptDatabaseSharingTest, AScriptDeletedHereButChangedThereIsKept) {
    TScriptWorkspace& workspace = Open();
    Outside({{"Process/Load", "LOAD[theirs]\r\n"}});
    ASSERT_TRUE(workspace.Select(Node("Load")).Done);
    Answers = {mrOk};
    ASSERT_TRUE(workspace.Delete().Done);
    // Drops the question asked by Delete, so that the single dialog counted below is the message
    // from the merge on closing.
    Dialogs.clear();
    workspace.Close();
    EXPECT_EQ(StoredText("Load"), "LOAD[theirs]\r\n");
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_NE(Dialogs[0].find("\"Load\""), std::string::npos) << Dialogs[0];
}

TEST_F(ScriptDatabaseSharingTest, ManyProgramsWritingAtOnceLoseNothing) {
    TScriptWorkspace& workspace = Open();
    std::vector<std::string> names;
    constexpr int Rounds = 3, Processes = 6;
    for (int round = 0; round < Rounds; ++round) {
        std::vector<pid_t> pids;
        for (int n = 0; n < Processes; ++n) {
            const std::string name = "R" + std::to_string(round) + "P" + std::to_string(n);
            names.push_back(name);
            // Started without waiting, so that the six processes of a round compete with each
            // other and with the saves below for the same file.
            pids.push_back(StartOutside({{"Measure/" + name, "PRINTLN[" + name + "]\r\n"}}));
        }
        // The workspace saves while they write.
        for (int save = 0; save < 4; ++save)
            EditAndSave("Deep", "PRINTLN[" + std::to_string(round * 10 + save) + "]");
        // All children are collected before the next round begins, which also keeps a failed one
        // from going unnoticed.
        for (pid_t pid : pids) Finish(pid);
    }
    workspace.Close();
    // All 18 names are distinct and only the workspace touches Deep, so no script is changed by
    // both sides: each must survive with its text, and no dialog may appear.
    for (const std::string& name : names)
        EXPECT_EQ(StoredText(name), "PRINTLN[" + name + "]\r\n") << name;
    // The last save of the last round wins: (3 - 1) * 10 + 3 gives 23.
    EXPECT_EQ(StoredText("Deep"), "PRINTLN[" + std::to_string((Rounds - 1) * 10 + 3) + "]\r\n");
    EXPECT_TRUE(Dialogs.empty());
}

} // namespace

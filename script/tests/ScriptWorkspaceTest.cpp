// The script workspace's edits with their questions and refusals, the running script's
// protection, the damaged database kept aside, the logbook attachment and the window's settings.

#include "backend/UIniFile.h"
#include "backend/ULogbook.h"
#include "core/UDateTime.h"
#include "core/UText.h"
#include "core/tests/TestSupport.h"
#include "script/UScriptWorkspace.h"
#include "script/tests/FakeScriptHost.h"
#include "script/tests/ScriptTreeShape.h"

#include <deque>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace Text = ScriptWorkspaceText;
using TLines = std::vector<std::string>;

// The database every test starts from.
void WriteDatabase(const std::string& FileName) {
    // No name occurs twice in this tree, so the tests can find any node by its name alone,
    // whatever its folder.
    TScriptDatabase database;
    TScriptNode* process = database.AddFolder(nullptr, "Process");
    TScriptNode* defaults = database.AddFolder(process, "Default");
    database.AddScript(defaults, "Load", "LOAD[a]\r\n");
    database.AddScript(defaults, "Meas", "MEASURE[1]\r\n");
    TScriptNode* mine = database.AddFolder(process, "Mine");
    TScriptNode* sub = database.AddFolder(mine, "Sub");
    database.AddScript(sub, "Deep", "PRINTLN[deep]\r\n");
    database.AddFolder(process, "Empty");
    database.AddFolder(nullptr, "Measure");
    database.SaveToFile(FileName);
}

class ScriptWorkspaceTest : public ::testing::Test {
protected:
    TFakeScriptHost Host;
    TTempDir Dir;
    // Built from Dir, so it has to stay declared after it; the same holds for SettingsFile.
    std::string DatabaseFile = Dir / "script.dat";
    std::string SettingsFile = Dir / "Vesquin.ini";
    // Every dialog's text, in order; questions take their answers from Answers, refusals (OK
    // alone) are answered with OK.
    TLines Dialogs;
    std::deque<int> Answers;
    TLines PlainDialogs;
    // The nodes scrolled into view during an operation, with the number of dialogs before.
    std::vector<std::pair<std::string, size_t>> Shown;
    // Fixed, so that the names of files kept aside, which contain the time, are known beforehand.
    // It moves only when a test sets it.
    TDateTime Clock = EncodeDateTime({2024, 3, 5, 10, 0, 0, 0});
    // Declared last and so destroyed first, while the host and the lists its callbacks write to
    // still exist.
    std::unique_ptr<TScriptWorkspace> Workspace;

    void SetUp() override { WriteDatabase(DatabaseFile); }

    struct TSetting {
        const char* Section;
        const char* Key;
        const char* Value;
    };
    void WriteSettings(std::initializer_list<TSetting> Settings) const {
        TMemIniFile file(SettingsFile);
        for (const TSetting& setting : Settings)
            file.WriteString(setting.Section, setting.Key, setting.Value);
        file.UpdateFile();
    }

    // Not called by SetUp, so a test can first write settings or damage, replace or remove the
    // database.
    TScriptWorkspace& Open() {
        TScriptWorkspaceSetup setup;
        setup.DatabaseFile = DatabaseFile;
        setup.SettingsFile = SettingsFile;
        setup.Ask = [this](const std::string& Msg, TMsgDlgType, TMsgDlgButtons Buttons, int) {
            Dialogs.push_back(Msg);
            // A dialog with OK alone is a refusal and uses up no answer, so Answers lists the
            // replies to real questions only.
            if (Buttons == mbOK) return int{mrOk};
            // A question the test did not plan for fails it. Returning Cancel still gives the
            // operation a valid answer, so it can come to an end.
            if (Answers.empty()) {
                ADD_FAILURE() << "unexpected question: " << Msg;
                return int{mrCancel};
            }
            const int answer = Answers.front();
            Answers.pop_front();
            return answer;
        };
        setup.AskPlain = [this](const std::string& Msg, TMsgDlgType, TMsgDlgButtons, int) {
            PlainDialogs.push_back(Msg);
            return int{mrOk};
        };
        setup.Clock = [this] { return Clock; };
        setup.ShowNode = [this](const TScriptNode& Node) {
            // The number of dialogs at this moment records the order: 0 means the node was shown
            // before the first question.
            Shown.emplace_back(Node.Caption, Dialogs.size());
        };
        // The new workspace is constructed before the assignment destroys an old one. Tests that
        // restart therefore reset Workspace first, so that two never exist together.
        Workspace = std::make_unique<TScriptWorkspace>(std::move(setup));
        Workspace->Open();
        return *Workspace;
    }

    TScriptNode* Node(const std::string& Name) const {
        TScriptNode* node = Workspace->Database().FindScriptNode(Name);
        // ADD_FAILURE is used because the ASSERT macros return without a value and cannot stand in
        // a function that returns one.
        if (!node) ADD_FAILURE() << "no node " << Name;
        return node;
    }
    std::string TreeShape() const { return Shape(Workspace->Database().Roots()); }

    // The database as the next start reads it.
    std::string StoredShape() const {
        // Read into a separate database, so changes that exist only in the workspace's memory do
        // not show up here.
        TScriptDatabase stored;
        EXPECT_TRUE(stored.LoadFromFile(DatabaseFile));
        return Shape(stored.Roots());
    }

    // Selects a node and types Text into the editor under Name.
    void Edit(const std::string& Select, const std::string& Name, const std::string& Text) {
        // Selecting a script fills the name and the editor, so the typing has to come after it. If
        // an edit is pending, this selection asks and needs an entry in Answers.
        ASSERT_TRUE(Workspace->Select(Node(Select)).Done);
        Workspace->SetNameText(Name);
        Workspace->SetEditorText(Text);
    }
};

const std::string InitialShape = "Process(Default(Load*,Meas*),Mine(Sub(Deep*)),Empty),Measure";

TEST_F(ScriptWorkspaceTest, OpeningFindsTheDefaultsAndTheSettingsByNameIgnoringCase) {
    WriteSettings({{"WScript", "SelScript", "MEAS"}, {"WScript", "CustomScript", "deep"}});
    TScriptWorkspace& workspace = Open();
    EXPECT_EQ(TreeShape(), InitialShape);
    EXPECT_EQ(workspace.Database().DefaultLoad(), Node("Load")->Script.get());
    EXPECT_EQ(workspace.Selected(), Node("Meas"));
    // The editor shows the text without its final line end; the stored text is "MEASURE[1]" with
    // CR LF.
    EXPECT_EQ(workspace.EditorText(), "MEASURE[1]");
    EXPECT_EQ(workspace.NameText(), "Meas");
    // Filling the editor from a script does not count as an edit, otherwise the next selection
    // would ask.
    EXPECT_FALSE(workspace.EditorModified());
    EXPECT_EQ(workspace.Database().CustomScript(), Node("Deep")->Script.get());
    // The hint takes the node's caption, "Deep", and not the spelling in the settings, "deep".
    EXPECT_EQ(workspace.CustomButtonHint(), "Set current script as custom instead of Deep");
    EXPECT_EQ(workspace.MainCustomButtonHint(), "Start custom script (Deep)");
    EXPECT_TRUE(Dialogs.empty());
}

TEST_F(ScriptWorkspaceTest, SelectingAnotherScriptAsksBeforeDroppingAnEdit) {
    TScriptWorkspace& workspace = Open();
    Edit("Load", "Load", "LOAD[b]");
    Answers = {mrNo};
    TWorkspaceChange change = workspace.Select(Node("Meas"));
    EXPECT_FALSE(change.Done);
    // A refused selection reports nothing to refresh, so the window keeps showing the old node and
    // the typed text.
    EXPECT_FALSE(change.Selection || change.Editor);
    EXPECT_EQ(workspace.Selected(), Node("Load"));
    EXPECT_EQ(workspace.EditorText(), "LOAD[b]");

    // A folder takes the selection without a question and leaves the editor alone.
    change = workspace.Select(Node("Mine"));
    EXPECT_TRUE(change.Done && change.Selection && !change.Editor);
    EXPECT_EQ(workspace.EditorText(), "LOAD[b]");
    EXPECT_TRUE(workspace.EditorModified());

    // The edit of Load outlived the visit to the folder, so going on to a script asks about it
    // again.
    Answers = {mrYes};
    change = workspace.Select(Node("Meas"));
    EXPECT_TRUE(change.Done && change.Selection && change.Editor);
    EXPECT_EQ(workspace.EditorText(), "MEASURE[1]");
    EXPECT_FALSE(workspace.EditorModified());
    // One question for the No and one for the Yes; selecting the folder added none.
    EXPECT_EQ(Dialogs, TLines(2, Text::DiscardChanges));
}

TEST_F(ScriptWorkspaceTest, SaveRefusesWhatCannotBeSavedAndChangesNothing) {
    TScriptWorkspace& workspace = Open();
    // In order: an empty text, no node to save beside, the name of an existing folder in other
    // letters, and a selected folder saved under its own name.
    struct TCase {
        const char* Select; // nullptr: nothing selected
        const char* Name;
        const char* Text;
        const char* Message;
    } cases[] = {
        {"Load", "Load", "", Text::NothingToSave},
        {nullptr, "New", "X", Text::NothingToSave},
        {"Load", "mine", "X", Text::NameExists},
        {"Mine", "MINE", "X", Text::NotAScript},
    };
    for (const TCase& c : cases) {
        workspace.Select(c.Select ? Node(c.Select) : nullptr);
        workspace.SetNameText(c.Name);
        workspace.SetEditorText(c.Text);
        // The selection above may have asked about the edit of the round before. Only the dialogs
        // of the save are to be compared.
        Dialogs.clear();
        const TWorkspaceChange change = workspace.Save();
        EXPECT_FALSE(change.Done) << c.Message;
        EXPECT_EQ(change.Refusal, c.Message);
        EXPECT_EQ(Dialogs, TLines{c.Message});
        EXPECT_EQ(TreeShape(), InitialShape) << c.Message;
        EXPECT_EQ(Node("Load")->Script->Lines(), TLines{"LOAD[a]"}) << c.Message;
        // Assigned and not appended, so an answer that was not needed does not pile up for later
        // rounds.
        Answers = {mrYes}; // the next selection drops the edit
    }
}

TEST_F(ScriptWorkspaceTest, ANewNameCreatesASiblingOfTheScriptOrAChildOfTheFolder) {
    TScriptWorkspace& workspace = Open();
    // No node is called Next, so the save creates one beside Deep, in Sub.
    Edit("Deep", "Next", "PRINTLN[1]\nPRINTLN[2]\n");
    TWorkspaceChange change = workspace.Save();
    EXPECT_TRUE(change.Done && change.Tree && change.Selection);
    EXPECT_EQ(change.Reveal, Node("Next"));
    EXPECT_EQ(workspace.Selected(), Node("Next"));
    EXPECT_FALSE(workspace.EditorModified());
    // The last line end separates an empty line, as the editor shows it.
    EXPECT_EQ(Node("Next")->Script->Lines(), (TLines{"PRINTLN[1]", "PRINTLN[2]", ""}));
    // A new name makes a second script; it does not rename the selected one or change its text.
    EXPECT_EQ(Node("Deep")->Script->Lines(), TLines{"PRINTLN[deep]"});

    // After the save the editor is unmodified, so the selection inside Edit must not ask. With no
    // answers left, a question would fail the test.
    Answers = {};
    Edit("Empty", "Inside", "X");
    ASSERT_TRUE(workspace.Save().Done);
    const std::string expected =
        "Process(Default(Load*,Meas*),Mine(Sub(Deep*,Next*)),Empty(Inside*)),Measure";
    EXPECT_EQ(TreeShape(), expected);
    // Each save goes to the file at once, without waiting for the workspace to close.
    EXPECT_EQ(StoredShape(), expected);
    EXPECT_TRUE(Dialogs.empty());
}

TEST_F(ScriptWorkspaceTest, SavingUnderTheNameOfAnotherScriptAsksBeforeOverwriting) {
    TScriptWorkspace& workspace = Open();
    // "MEAS" matches the existing Meas ignoring case, so this would overwrite that script and not
    // create one.
    Edit("Load", "MEAS", "NEW");
    Answers = {mrNo};
    TWorkspaceChange change = workspace.Save();
    EXPECT_FALSE(change.Done);
    EXPECT_EQ(change.Reveal, Node("Meas"));
    // The script in question is shown before the question is asked.
    EXPECT_EQ(Shown, (std::vector<std::pair<std::string, size_t>>{{"Meas", 0}}));
    EXPECT_EQ(Node("Meas")->Script->Lines(), TLines{"MEASURE[1]"});
    // Answering No keeps the edit, which is why the next Save can be called without typing
    // anything again.
    EXPECT_TRUE(workspace.EditorModified());

    Answers = {mrYes};
    change = workspace.Save();
    // Only a text was replaced and no node was added, so the selection changes but the tree does
    // not.
    EXPECT_TRUE(change.Done && change.Selection && !change.Tree);
    EXPECT_EQ(Node("Meas")->Script->Lines(), TLines{"NEW"});
    EXPECT_EQ(Node("Load")->Script->Lines(), TLines{"LOAD[a]"});
    EXPECT_EQ(workspace.Selected(), Node("Meas"));
    // The name field takes the caption of the script that was overwritten, not the "MEAS" that was
    // typed.
    EXPECT_EQ(workspace.NameText(), "Meas");
    EXPECT_FALSE(workspace.EditorModified());
    EXPECT_EQ(Dialogs, TLines(2, Text::Overwrite));

    // The same name in other letters saves into the selected script, caption unchanged.
    workspace.SetNameText("meas");
    workspace.SetEditorText("NEWER");
    // No question this time, because the name belongs to the selected script itself. Answers is
    // empty, so one would fail the test.
    EXPECT_TRUE(workspace.Save().Done);
    EXPECT_EQ(Node("Meas")->Script->Lines(), TLines{"NEWER"});
    EXPECT_EQ(Node("Meas")->Caption, "Meas");
    TScriptDatabase stored;
    ASSERT_TRUE(stored.LoadFromFile(DatabaseFile));
    EXPECT_EQ(stored.FindScriptNode("Meas")->Script->Lines(), TLines{"NEWER"});
}

// While a script runs, the user may keep working in the workspace.
TEST_F(ScriptWorkspaceTest, TheRunningScriptCanBeSavedButNotOverwrittenDeletedOrMoved) {
    TScriptWorkspace& workspace = Open();
    TScript* deep = Node("Deep")->Script.get();
    bool acted = false;
    // Runs inside RunScript, which is how the test acts as a user in the middle of a run.
    Host.OnProcessMessages = [&] {
        if (acted) return;
        // Set before the work starts, so that any further call during the run returns at once.
        acted = true;
        // Saved under its own name: stored, with ReadOnly 1 as it is running.
        Edit("Deep", "Deep", "PRINTLN[edited]");
        EXPECT_TRUE(workspace.TreeReadOnly());
        EXPECT_TRUE(workspace.Save().Done);
        // The record's text ends "]" CR LF in UTF-16, then ReadOnly 1.
        EXPECT_NE(ReadWholeFile(DatabaseFile).find(std::string("]\0\r\0\n\0\x01\0\0\0", 10)),
                  std::string::npos);
        EXPECT_EQ(workspace.Delete().Refusal, AccessDeniedMessage);
        // Deep was just saved, so leaving it for Load raises no question about an edit.
        Edit("Load", "Deep", "X");
        // Saving over another script normally asks to overwrite. While that script is running the
        // name is refused outright.
        EXPECT_EQ(workspace.Save().Refusal, Text::NameExists);
        // Deep sits two levels down, in Sub below Mine. Deleting or moving any folder above the
        // running script has to be refused as well.
        workspace.Select(Node("Mine"));
        EXPECT_EQ(workspace.Delete().Refusal, AccessDeniedMessage);
        // Measure is an existing folder outside Mine and would be a valid target, so the refusal
        // can only come from the run.
        workspace.SetNameText("Measure");
        EXPECT_EQ(workspace.Move().Refusal, AccessDeniedMessage);
    };
    deep->RunScript();
    // If the callback had not been called, its checks would have been skipped without a failure.
    ASSERT_TRUE(acted);
    // The run went on with the text it started with.
    EXPECT_EQ(Host.OutputLines, TLines{"deep"});
    EXPECT_EQ(deep->Lines(), TLines{"PRINTLN[edited]"});
    EXPECT_EQ(TreeShape(), InitialShape);
    // Four refusals, in order: deleting Deep, saving over it, deleting Mine, moving Mine. No
    // overwrite or delete question came between them.
    EXPECT_EQ(Dialogs, (TLines{AccessDeniedMessage, Text::NameExists, AccessDeniedMessage,
                               AccessDeniedMessage}));

    // After the run the script may be deleted; after a restart it is writable.
    Workspace.reset();
    TScriptWorkspace& again = Open();
    EXPECT_FALSE(Node("Deep")->Script->ReadOnly());
    EXPECT_EQ(Node("Deep")->Script->Lines(), TLines{"PRINTLN[edited]"});
    again.Select(Node("Deep"));
    EXPECT_FALSE(again.TreeReadOnly());
}

TEST_F(ScriptWorkspaceTest, DeleteAsksOncePerKindAndTakesEverythingBelow) {
    TScriptWorkspace& workspace = Open();
    // An empty folder goes without a question; the parent folder is selected next.
    workspace.Select(Node("Empty"));
    TWorkspaceChange change = workspace.Delete();
    EXPECT_TRUE(change.Done && change.Tree && change.Selection);
    EXPECT_EQ(workspace.Selected(), Node("Process"));
    EXPECT_TRUE(Dialogs.empty());

    workspace.Select(Node("Mine"));
    Answers = {mrNo};
    EXPECT_FALSE(workspace.Delete().Done);
    // Deleting is confirmed with mrOk, whereas the questions of Select and Save take mrYes.
    Answers = {mrOk};
    EXPECT_TRUE(workspace.Delete().Done);
    // Sub and Deep went with Mine after a single confirmation for the whole folder.
    EXPECT_EQ(TreeShape(), "Process(Default(Load*,Meas*)),Measure");
    EXPECT_EQ(Dialogs, TLines(2, Text::ConfirmFolder));

    Dialogs.clear();
    workspace.Select(Node("Meas"));
    // One answer for each of the two calls: the first delete is declined, the second goes through.
    Answers = {mrNo, mrOk};
    EXPECT_FALSE(workspace.Delete().Done);
    EXPECT_TRUE(workspace.Delete().Done);
    EXPECT_EQ(TreeShape(), "Process(Default(Load*)),Measure");
    EXPECT_EQ(Dialogs, TLines(2, Text::ConfirmScript));
    // Deleting is saved with the next save, not at once.
    EXPECT_EQ(StoredShape(), InitialShape);

    workspace.Select(nullptr);
    EXPECT_EQ(workspace.Delete().Refusal, Text::NothingSelected);
}

TEST_F(ScriptWorkspaceTest, DeletingTheLoadOrCustomScriptClearsTheChoiceAndItsHints) {
    TScriptWorkspace& workspace = Open();
    workspace.Select(Node("Deep"));
    // Takes the selected script, so Deep replaces the script named Load that was found on opening.
    workspace.SetLoadScript();
    workspace.SetCustomScript();
    EXPECT_EQ(workspace.LoadButtonHint(), "Set new load script instead of Deep");
    EXPECT_EQ(workspace.MainLoadButtonHint(), "Load using script Deep");
    EXPECT_EQ(workspace.MainLoadButtonImage(), 32);
    EXPECT_EQ(workspace.MainCustomButtonHint(), "Start custom script (Deep)");

    // Deep is not selected but lies two levels below Mine. Clearing the choices has to cover every
    // script that goes with the folder.
    workspace.Select(Node("Mine"));
    Answers = {mrOk};
    const TWorkspaceChange change = workspace.Delete();
    EXPECT_TRUE(change.Done && change.Hints);
    // The choice is left empty; the script named Load still exists but is not taken up again by
    // itself.
    EXPECT_EQ(workspace.Database().DefaultLoad(), nullptr);
    EXPECT_EQ(workspace.Database().CustomScript(), nullptr);
    EXPECT_EQ(workspace.LoadButtonHint(), "Set load script");
    EXPECT_EQ(workspace.MainLoadButtonHint(), "Load file");
    EXPECT_EQ(workspace.MainCustomButtonHint(), "Start custom script");
    EXPECT_EQ(workspace.CustomButtonHint(), "Set current script as custom");

    // A load script named load (any case) keeps the load button's own image.
    workspace.Select(Node("Load"));
    workspace.SetLoadScript();
    EXPECT_EQ(workspace.MainLoadButtonImage(), 16);
    workspace.Select(Node("Process"));
    EXPECT_FALSE(workspace.SetLoadScript().Done); // a folder: nothing happens
    // The call on a folder also leaves the earlier choice in place.
    EXPECT_EQ(workspace.Database().DefaultLoad(), Node("Load")->Script.get());
}

TEST_F(ScriptWorkspaceTest, MoveTakesANodeIntoANamedFolderButNeverIntoItself) {
    TScriptWorkspace& workspace = Open();
    workspace.Select(Node("Mine"));
    // In order: the node itself, a folder inside it written in other letters, a script, and a name
    // that does not exist. The first two would cut the branch off from the tree.
    struct TCase {
        const char* Target;
    } refused[] = {{"Mine"}, {"sub"}, {"Load"}, {"nowhere"}};
    for (const TCase& c : refused) {
        workspace.SetNameText(c.Target);
        EXPECT_EQ(workspace.Move().Refusal, MoveRefusedMessage) << c.Target;
        EXPECT_EQ(TreeShape(), InitialShape) << c.Target;
    }
    workspace.SetNameText("default");
    const TWorkspaceChange change = workspace.Move();
    EXPECT_TRUE(change.Done && change.Tree);
    // The moved node becomes the first child of its new folder, ahead of Load and Meas.
    EXPECT_EQ(TreeShape(), "Process(Default(Mine(Sub(Deep*)),Load*,Meas*),Empty),Measure");
    // Deep was at level 3, below Process, Mine and Sub. With Default now above Mine it is at 4, so
    // the level of nodes deep in a moved branch follows too.
    EXPECT_EQ(Node("Deep")->Level(), 4);
    workspace.Select(nullptr);
    EXPECT_EQ(workspace.Move().Refusal, MoveRefusedMessage);
}

TEST_F(ScriptWorkspaceTest, AddFolderWorksBelowAFolderOnly) {
    TScriptWorkspace& workspace = Open();
    workspace.SetNameText("New");
    // Nothing is selected after opening without settings, so there is no folder to add to.
    EXPECT_EQ(workspace.AddFolder().Refusal, AccessDeniedMessage);
    workspace.Select(Node("Load"));
    EXPECT_FALSE(workspace.AddFolder().Done);
    EXPECT_EQ(TreeShape(), InitialShape);
    workspace.Select(Node("Measure"));
    workspace.SetNameText("");
    EXPECT_TRUE(workspace.AddFolder().Tree);
    // An empty name is accepted. The brackets after Measure come from the new child, whose caption
    // is empty.
    EXPECT_EQ(TreeShape(), "Process(Default(Load*,Meas*),Mine(Sub(Deep*)),Empty),Measure()");
}

TEST_F(ScriptWorkspaceTest, ImportReadsTheFileAsTextAndSavesItUnderTheFileName) {
    TScriptWorkspace& workspace = Open();
    workspace.Select(Node("Empty"));
    // UTF-16 with its byte order mark. The literal is split after \xFE because the "A" would
    // otherwise be read as another hex digit, and the length of 10 is given because the text
    // contains zero bytes.
    const std::string utf16 = Dir.Write("scan.scr", std::string("\xFF\xFE"
                                                                "A\0\r\0\n\0\xB5\0",
                                                                10));
    TWorkspaceChange change = workspace.Import(utf16);
    EXPECT_TRUE(change.Done && change.Tree);
    // The caption is the file name with its extension. The character B5 arrives as the UTF-8 pair
    // C2 B5.
    EXPECT_EQ(Node("scan.scr")->Script->Lines(), (TLines{"A", "\xC2\xB5"}));
    EXPECT_EQ(Node("scan.scr")->Parent, Node("Empty"));

    // Binary files are refused; nothing changes.
    const std::string binary = Dir.Write("data.scr", std::string("AB\0C", 4));
    change = workspace.Import(binary);
    EXPECT_FALSE(change.Done);
    // The zero byte comes after "A" and "B", at offset 2 counted from 0.
    EXPECT_EQ(change.Refusal,
              "File " + binary + " is not a text file: binary data at byte offset 2");
    EXPECT_EQ(workspace.NameText(), "scan.scr");

    // A modified editor is not replaced without asking; the same name asks to overwrite.
    workspace.SetEditorText("typed");
    Answers = {mrNo};
    EXPECT_FALSE(workspace.Import(utf16).Done);
    EXPECT_EQ(workspace.EditorText(), "typed");
    // The first answer lets the import drop "typed", the second lets it overwrite scan.scr.
    Answers = {mrYes, mrYes};
    // Selecting a folder leaves the modified editor alone and so uses up neither answer.
    workspace.Select(Node("Empty"));
    // SCAN.scr matches the script scan.scr ignoring case. The three bytes of the UTF-8 mark must
    // not end up in its text.
    EXPECT_TRUE(workspace.Import(Dir.Write("SCAN.scr", "\xEF\xBB\xBFZ\r\n")).Done);
    EXPECT_EQ(Node("scan.scr")->Script->Lines(), TLines{"Z"});
    EXPECT_EQ(Dialogs.back(), Text::Overwrite);
}

TEST_F(ScriptWorkspaceTest, TreeExportHoldsTheFirstTopLevelFolderOnlyChildrenFirst) {
    WriteDatabase(DatabaseFile);
    {
        TScriptDatabase database;
        ASSERT_TRUE(database.LoadFromFile(DatabaseFile));
        // A script below the second top-level folder, so that leaving that folder out of the
        // export can be seen.
        database.AddScript(database.FindScriptNode("Measure"), "Other", "NOT[exported]\r\n");
        database.SaveToFile(DatabaseFile);
    }
    TScriptWorkspace& workspace = Open();
    // Each script is preceded by an empty line and its path from the top, set between two lines of
    // "***".
    EXPECT_EQ(workspace.TreeExportText(), "\r\n***\r\n\\Process\\Default\\Load\r\n***\r\n"
                                          "LOAD[a]\r\n"
                                          "\r\n***\r\n\\Process\\Default\\Meas\r\n***\r\n"
                                          "MEASURE[1]\r\n"
                                          "\r\n***\r\n\\Process\\Mine\\Sub\\Deep\r\n***\r\n"
                                          "PRINTLN[deep]\r\n");
    workspace.ExportTree(Dir / "all.txt");
    EXPECT_EQ(ReadWholeFile(Dir / "all.txt"), workspace.TreeExportText());
}

TEST_F(ScriptWorkspaceTest, ExportAsksToSaveAModifiedEditorFirst) {
    TScriptWorkspace& workspace = Open();
    workspace.Select(Node("Load"));
    EXPECT_TRUE(workspace.PrepareExport().Done);
    EXPECT_TRUE(Dialogs.empty());

    workspace.SetEditorText("LOAD[x]\nPLOTTOF");
    // Cancel stops the export, No goes on without saving, and Yes saves first. After No the editor
    // is still modified, so the third call asks again.
    Answers = {mrCancel, mrNo, mrYes};
    EXPECT_FALSE(workspace.PrepareExport().Done);
    EXPECT_TRUE(workspace.PrepareExport().Done);
    EXPECT_EQ(Node("Load")->Script->Lines(), TLines{"LOAD[a]"});
    EXPECT_TRUE(workspace.PrepareExport().Done);
    EXPECT_EQ(Node("Load")->Script->Lines(), (TLines{"LOAD[x]", "PLOTTOF"}));
    EXPECT_EQ(Dialogs, TLines(3, Text::StoreBeforeExport));
    workspace.ExportEditor(Dir / "load.scr");
    // Exporting writes CR LF for the editor's bare line feeds and ends the last line, which had no
    // line end.
    EXPECT_EQ(ReadWholeFile(Dir / "load.scr"), "LOAD[x]\r\nPLOTTOF\r\n");
}

TEST_F(ScriptWorkspaceTest, RunNamesTheStoredScriptAfterTheSaveQuestion) {
    TScriptWorkspace& workspace = Open();
    workspace.Select(Node("Mine"));
    // A folder has no script to run. The message comes through the plain dialog, so Dialogs stays
    // empty.
    EXPECT_EQ(workspace.PrepareRun().Script, nullptr);
    EXPECT_EQ(PlainDialogs, TLines{Text::NothingToRun});
    EXPECT_TRUE(Dialogs.empty());

    Edit("Load", "Load", "EDITED");
    // Cancel gives no script at all, while No runs the script as it was last stored.
    Answers = {mrCancel, mrNo};
    EXPECT_EQ(workspace.PrepareRun().Script, nullptr);
    // No: the stored text runs, not the editor's.
    EXPECT_EQ(workspace.PrepareRun().Script, Node("Load")->Script.get());
    EXPECT_EQ(Node("Load")->Script->Lines(), TLines{"LOAD[a]"});

    // Yes with another name: the new script is saved, selected and run.
    workspace.SetNameText("Copy");
    // The No before left the edit pending, so the question comes once more, now with Copy in the
    // name field.
    Answers = {mrYes};
    const TScriptWorkspace::TRunRequest request = workspace.PrepareRun();
    ASSERT_NE(request.Script, nullptr);
    EXPECT_EQ(request.Script, Node("Copy")->Script.get());
    EXPECT_EQ(request.Script->Lines(), TLines{"EDITED"});
    // The request also carries what the save changed, so the caller can refresh the tree and the
    // selection before running.
    EXPECT_TRUE(request.Change.Tree && request.Change.Selection);
}

TEST_F(ScriptWorkspaceTest, ExitQueryAsksOnlyForAModifiedEditor) {
    TScriptWorkspace& workspace = Open();
    EXPECT_TRUE(workspace.ExitQuery());
    // Typing alone marks the editor as modified, even with no node selected.
    workspace.SetEditorText("x");
    Answers = {mrNo, mrYes};
    EXPECT_FALSE(workspace.ExitQuery());
    EXPECT_TRUE(workspace.ExitQuery());
    EXPECT_EQ(Dialogs, TLines(2, Text::DiscardChanges));
}

// Counts the attachments of the script database in a logbook file.
int Attachments(const std::string& LogFile, const std::string& DatabaseFile) {
    const std::string bytes = ReadWholeFile(LogFile);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    // The logbook holds the file name in UTF-16, so the path is converted and then compared byte
    // by byte, two bytes to a unit.
    std::u16string name = Utf8ToUtf16(DatabaseFile);
    const std::string nameBytes(reinterpret_cast<const char*>(name.data()), name.size() * 2);
    int count = 0;
    for (size_t at = 0; at < bytes.size();) {
        const TLogFrame frame = ParseLogFrame(data + at, bytes.size() - at);
        // A frame that is incomplete ends the count; what was counted up to there is returned.
        if (frame.Status != TLogFrame::Complete) break;
        // The type byte follows the length field and eight more bytes, and the entry's text starts
        // right after it.
        const size_t type = at + frame.FieldSize + 8;
        // The text's length is what the frame holds beyond its fixed part. Comparing that whole
        // length keeps a longer name that only begins with this path from counting.
        if (data[type] == ltFileName &&
            bytes.compare(type + 1, frame.Length - LogEntryFixedSize, nameBytes) == 0)
            ++count;
        // Length does not include the length field itself, so both are added to reach the next
        // frame.
        at += frame.FieldSize + frame.Length;
    }
    return count;
}

TEST_F(ScriptWorkspaceTest, TheDatabaseIsAttachedToTheLogbookAtMostHourlyAndAlwaysAtTheEnd) {
    auto logbook = std::make_unique<TLogbook>(Dir / "test.log");
    GLogbook = logbook.get();
    TScriptWorkspace& workspace = Open();
    const TDateTime start = Clock;
    // A TDateTime counts in days, and a day has 1440 minutes.
    const TDateTime minute = 1.0 / 1440;
    std::vector<int> counts;
    for (TDateTime at : {start, start + 30 * minute, start + 59 * minute, start + 61 * minute,
                         start + 90 * minute}) {
        Clock = at;
        // The text differs in every round, from LOAD[0] to LOAD[4], so each save has something new
        // to store.
        Edit("Load", "Load", "LOAD[" + std::to_string(counts.size()) + "]");
        ASSERT_TRUE(workspace.Save().Done);
        counts.push_back(Attachments(Dir / "test.log", DatabaseFile));
    }
    // The saves at 0 and 61 minutes attach the file. Those at 30 and 59 come within the hour, and
    // the one at 90 is only 29 minutes after the second attachment.
    EXPECT_EQ(counts, (std::vector<int>{1, 1, 1, 2, 2}));
    // This is the time of the last attachment, not of the last save at 90 minutes.
    EXPECT_EQ(workspace.LastLog(), start + 61 * minute);
    workspace.Close();
    // Closing attaches the file although the last attachment was only 29 minutes before.
    EXPECT_EQ(Attachments(Dir / "test.log", DatabaseFile), 3);
    // The logbook belongs to this test and is destroyed at its end, while the fixture's workspace
    // lives on a little longer. The global must not point to it by then.
    GLogbook = nullptr;
}

TEST_F(ScriptWorkspaceTest, CloseWritesTheDatabaseAndTheWindowsSectionOnly) {
    // One key in the window's own section that it does not write itself, and one in a section that
    // belongs to others.
    WriteSettings({{"WScript", "Stale", "1"}, {"Settings", "ImageSize", "400"}});
    TScriptWorkspace& workspace = Open();
    workspace.Select(Node("Meas"));
    workspace.SetCustomScript();
    workspace.Select(Node("Sub"));
    workspace.SetNameText("Kept");
    workspace.AddFolder();
    workspace.Close();
    const TMemIniFile after(SettingsFile);
    // Nodes are stored by caption. Adding the folder Kept did not move the selection away from
    // Sub.
    EXPECT_EQ(after.ReadString("WScript", "SelScript", ""), "Sub");
    EXPECT_EQ(after.ReadString("WScript", "CustomScript", ""), "Meas");
    EXPECT_FALSE(after.ValueExists("WScript", "Stale"));
    EXPECT_EQ(after.ReadString("Settings", "ImageSize", ""), "400");
    EXPECT_EQ(StoredShape(), "Process(Default(Load*,Meas*),Mine(Sub(Deep*,Kept)),Empty),Measure");
}

TEST_F(ScriptWorkspaceTest, AMissingDatabaseStartsFromThePlaceholderTreeAndIgnoresTheSettings) {
    std::filesystem::remove(DatabaseFile);
    // The placeholder tree does have a Default, so the empty selection below shows that the
    // setting was ignored and not merely unmatched.
    WriteSettings({{"WScript", "SelScript", "Default"}});
    TScriptWorkspace& workspace = Open();
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_NE(Dialogs[0].find(DatabaseFile), std::string::npos) << Dialogs[0];
    EXPECT_EQ(TreeShape(), "Process(Default),Measure(Default)");
    EXPECT_EQ(workspace.Selected(), nullptr);
    workspace.Close();
    EXPECT_EQ(StoredShape(), "Process(Default),Measure(Default)");
    // Only the database and the settings file are there: a missing database leaves nothing to keep
    // aside.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}), 2);
}

// The files beside the database whose names begin with Prefix.
TLines FilesStartingWith(const std::string& Folder, const std::string& Prefix) {
    TLines names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
        const std::string name = entry.path().filename().string();
        // Searching backwards from position 0 can only match at the very start, which makes this a
        // test for the prefix.
        if (name.rfind(Prefix, 0) == 0) names.push_back(name);
    }
    return names;
}

TEST_F(ScriptWorkspaceTest, ADamagedDatabaseIsKeptAsideBeforeAnythingRewritesIt) {
    const std::string good = ReadWholeFile(DatabaseFile);
    // A folder at level 1, then a record at level 3: the rest cannot be placed.
    const std::string damaged = good +
                                std::string("\x01\0\0\0\x01\0\0\0X\0\0\0\0\0"
                                            "\x03\0\0\0",
                                            18) +
                                "more";
    Dir.Write("script.dat", damaged);
    TScriptWorkspace& workspace = Open();
    // X is complete and at level 1, so it goes under Measure, the last top-level folder read.
    // Reading ends at the record after it.
    EXPECT_EQ(TreeShape(), "Process(Default(Load*,Meas*),Mine(Sub(Deep*)),Empty),Measure(X)");
    const std::string kept = "script.dat.damaged-2024-03-05_10-00-00";
    // The first dialog reports the read error, the second names the file that was kept.
    ASSERT_EQ(Dialogs.size(), 2u);
    EXPECT_EQ(Dialogs[0], ScriptDataErrorMessage);
    EXPECT_NE(Dialogs[1].find(Dir / kept), std::string::npos) << Dialogs[1];
    EXPECT_EQ(ReadWholeFile(Dir / kept), damaged);
    // The defaults of the part that was read still count.
    EXPECT_EQ(workspace.Database().DefaultLoad(), Node("Load")->Script.get());

    Edit("Load", "Load", "LOAD[b]");
    // This save rewrites script.dat with the part that was read, so from here on the unread rest
    // exists only in the kept file.
    ASSERT_TRUE(workspace.Save().Done);
    EXPECT_EQ(ReadWholeFile(Dir / kept), damaged);
    EXPECT_EQ(StoredShape(), InitialShape + "(X)");

    // A second damaged start in the same second keeps that file too.
    Dir.Write("script.dat", damaged);
    // The damaged file is already in place, so the test relies on destroying the workspace without
    // Close not to rewrite it.
    Workspace.reset();
    Open();
    // The clock has not moved, so both copies would get the same name. The second must get a
    // longer one with the same beginning, hence the count by prefix.
    EXPECT_EQ(FilesStartingWith(Dir.Path(), kept).size(), 2u);
}

TEST_F(ScriptWorkspaceTest, ADatabaseDamagedByAnotherProgramIsKeptAsideBeforeTheSave) {
    TScriptWorkspace& workspace = Open();
    // A first record at level 2 has no parent, so nothing in this file can be read.
    const std::string damaged = std::string("\x02\0\0\0", 4) + "garbage";
    // Written after opening, so the workspace still holds the good tree in memory and meets the
    // damage only when it saves.
    Dir.Write("script.dat", damaged);
    Edit("Load", "Load", "LOAD[b]");
    ASSERT_TRUE(workspace.Save().Done);
    const std::string kept = "script.dat.damaged-2024-03-05_10-00-00";
    EXPECT_EQ(ReadWholeFile(Dir / kept), damaged);
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_NE(Dialogs[0].find(Dir / kept), std::string::npos) << Dialogs[0];
    // The tree in memory is written whole, and nothing of the damaged file gets into it.
    EXPECT_EQ(StoredShape(), InitialShape);
    EXPECT_EQ(Node("Load")->Script->Lines(), TLines{"LOAD[b]"});
    TScriptDatabase stored;
    ASSERT_TRUE(stored.LoadFromFile(DatabaseFile));
    EXPECT_EQ(stored.FindScriptNode("Load")->Script->Text(), "LOAD[b]\r\n");
}

TEST_F(ScriptWorkspaceTest, ADatabaseThatCannotBeReadIsKeptAsideAndThePlaceholderServes) {
    std::filesystem::remove(DatabaseFile);
    // A directory under the database's name makes reading fail for any user, which taking away
    // file permissions would not do.
    std::filesystem::create_directory(DatabaseFile);
    Dir.Write("script.dat/inside", "user data");
    TScriptWorkspace& workspace = Open();
    EXPECT_EQ(TreeShape(), "Process(Default),Measure(Default)");
    ASSERT_EQ(Dialogs.size(), 2u);
    EXPECT_NE(Dialogs[0].find(DatabaseFile), std::string::npos) << Dialogs[0];
    const std::string kept = Dir / "script.dat.damaged-2024-03-05_10-00-00";
    // The directory was set aside with its contents, so the file inside is found under the new
    // name.
    EXPECT_EQ(ReadWholeFile(kept + "/inside"), "user data");
    workspace.Close();
    // Setting the directory aside freed the name, so closing can write an ordinary database file
    // there.
    EXPECT_EQ(StoredShape(), "Process(Default),Measure(Default)");
}

} // namespace

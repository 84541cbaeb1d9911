/*
 * Holds the state behind a script editor: the tree of scripts, the selected node, the editor text
 * with its modified mark, and the chosen load and custom scripts. An editing operation takes a
 * State() snapshot, asks or refuses, alters the tree or the editor, and returns what Changes()
 * finds different, so the caller redraws just that. Editor text reaches the database file through
 * StoreEditorInto and SaveScriptData, which may merge in another program's changes and then repair
 * the selection. Open has to run first to replace the placeholder tree, and Close saves the
 * scripts and the settings last.
 */
#include "script/UScriptWorkspace.h"

#include "backend/UIniFile.h"
#include "backend/ULogbook.h"
#include "core/UDateTime.h"
#include "core/UError.h"
#include "core/UFileUtils.h"
#include "core/ULoggedDialog.h"
#include "core/UText.h"
#include "script/UScript.h"
#include "script/UTextFile.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace ScriptWorkspaceText {
const char* const DiscardChanges = "Script changed. Discard changes?";
const char* const SaveChanges = "Script changed. Save changes?";
const char* const NothingToSave = "Nothing or nowhere to save.";
const char* const NameExists = "Name exists but not a script or access denied.";
const char* const Overwrite = "Script exists. Overwrite?";
const char* const NotAScript = "Not a script.";
const char* const NothingSelected = "Nothing selected or selected node has children.";
const char* const ConfirmScript = "Confirm script deletion";
const char* const ConfirmFolder = "Confirm folder deletion, all scripts within will be deleted!";
const char* const StoreBeforeExport =
    "Script modified. Do you to store and save it?\r\n(What you see if what will be saved.)";
const char* const NothingToRun = "Nothing to run.";
const char* const LoadButtonHint = "Set load script";
const char* const CustomButtonHint = "Set current script as custom";
const char* const MainLoadButtonHint = "Load file";
const char* const MainCustomHint = "Start custom script";
const char* const ImportTitle = "Open script file";
const char* const ExportTitle = "Save script as file";
// Pairs of shown text and file pattern, separated by bars.
const char* const FileFilter = "Script files (*.scr)|*.scr|Text files (*.txt)|*.txt";
const char* const DefaultExtension = "scr";
const char* const SettingsSection = "WScript";
} // namespace ScriptWorkspaceText

namespace Text = ScriptWorkspaceText;

namespace {

// Times count in days, so an hour is 1/24, about 0.0417.
constexpr TDateTime OneHour = 1.0 / 24.0;

// Anything under that name, a dangling link included.
bool NameTaken(const std::string& Name) {
    // symlink_status looks at the link itself and not at its target, which is why a dangling link
    // counts as taken. The error_code overload keeps a failed lookup from throwing.
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(Name, ignored));
}

// Every line end separates two lines, so that the editor shows exactly the saved lines.
std::vector<std::string> SplitEditorText(const std::string& Text) {
    // "a\r\nb\n" gives "a", "b" and "": a line end at the very end leaves an empty last line.
    // Empty text gives no lines at all, not one empty line.
    std::vector<std::string> lines;
    if (Text.empty()) return lines;
    size_t start = 0;
    for (;;) {
        const size_t end = Text.find_first_of("\r\n", start);
        // Without a further line end, npos as the length takes the rest of the text, and the next
        // line leaves the loop.
        lines.push_back(Text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) return lines;
        // CR LF is skipped as one line end. Stepping by one there would find the LF again and add
        // an empty line after each real one.
        start = end + (Text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
}

// Puts "\n" between lines and none after the last, so that SplitEditorText gives the same lines
// back. No lines and one empty line both become empty text.
std::string JoinEditorLines(const std::vector<std::string>& Lines) {
    std::string text;
    for (size_t i = 0; i < Lines.size(); ++i) text += (i ? "\n" : "") + Lines[i];
    return text;
}

// Post-order: a node's children come before its own block.
void AppendScriptBlocks(const TScriptNode& Node, const std::string& ParentPath, std::string& Text) {
    // The root is called with an empty parent path, so paths start with a backslash: script C in
    // folder B under root A is written as "\A\B\C".
    const std::string path = ParentPath + "\\" + Node.Caption;
    for (const auto& child : Node.Children) AppendScriptBlocks(*child, path, Text);
    // A folder adds no block of its own; it shows up only in the paths of the scripts below it.
    if (!Node.IsScript()) return;
    Text += "\r\n***\r\n" + path + "\r\n***\r\n";
    Text += Node.Script->Text();
}

} // namespace

// A snapshot for finding out what an operation changed. The tree is represented by its revision
// number instead of a copy. Selected serves for comparing addresses only and must not be followed,
// because the node may have been deleted since the snapshot.
struct TScriptWorkspace::TState {
    unsigned Revision;
    const TScriptNode* Selected;
    std::string EditorText;
    bool EditorModified;
    std::string NameText;
    std::string Hints;
};

// FFile is built from FSetup.DatabaseFile and not from the parameter, which has been moved from by
// then; this needs FSetup to be declared before FFile. Dialogs and clock that the setup leaves
// empty get the program's own, so the rest of the class calls them without a check.
TScriptWorkspace::TScriptWorkspace(TScriptWorkspaceSetup Setup)
    : FSetup(std::move(Setup)), FFile(FSetup.DatabaseFile) {
    if (!FSetup.Ask)
        FSetup.Ask = [](const std::string& Msg, TMsgDlgType Type, TMsgDlgButtons Buttons,
                        int Default) {
            return LoggedMessageDlg(Msg, Type, Buttons, false, Default);
        };
    if (!FSetup.AskPlain) FSetup.AskPlain = ShowDialog;
    if (!FSetup.Clock) FSetup.Clock = [] { return Now(); };
    FDatabase.SetPlaceholderTree();
}

TScriptWorkspace::~TScriptWorkspace() = default;

TScriptWorkspace::TState TScriptWorkspace::State() const {
    // The hints and the image number are joined into one string, so that a single comparison
    // notices a change in any of them.
    return {FDatabase.Revision(),
            FSelected,
            FEditorText,
            FEditorModified,
            FNameText,
            LoadButtonHint() + '\n' + CustomButtonHint() + '\n' + MainLoadButtonHint() + '\n' +
                std::to_string(MainLoadButtonImage()) + '\n' + MainCustomButtonHint()};
}

// Compares the present state with Before and fills in the four change marks. Done, Reveal and
// Refusal are left for the caller to set.
TWorkspaceChange TScriptWorkspace::Changes(const TState& Before) const {
    const TState after = State();
    TWorkspaceChange change;
    change.Tree = after.Revision != Before.Revision;
    change.Selection = after.Selected != Before.Selected;
    change.Editor = after.EditorText != Before.EditorText ||
                    after.EditorModified != Before.EditorModified ||
                    after.NameText != Before.NameText;
    change.Hints = after.Hints != Before.Hints;
    return change;
}

int TScriptWorkspace::Ask(const std::string& Msg, TMsgDlgType Type, TMsgDlgButtons Buttons,
                          int Default) {
    return FSetup.Ask(Msg, Type, Buttons, Default);
}

// Shows the message and returns it as the refusal, with Done left unset. Changes made before the
// refusal are still reported, so the caller can redraw them.
TWorkspaceChange TScriptWorkspace::Refuse(const TState& Before, const std::string& Message) {
    Ask(Message, TMsgDlgType::Error, mbOK, mrOk);
    TWorkspaceChange change = Changes(Before);
    change.Refusal = Message;
    return change;
}

// False for a folder and for no selection: only a script can be read-only here.
bool TScriptWorkspace::TreeReadOnly() const {
    return FSelected && FSelected->IsScript() && FSelected->Script->ReadOnly();
}

std::vector<std::string> TScriptWorkspace::EditorLines() const {
    return SplitEditorText(FEditorText);
}

void TScriptWorkspace::SetEditorText(const std::string& Text) {
    FEditorText = Text;
    // Set on each call, even when the new text equals the old one.
    FEditorModified = true;
}

// ---- creation and end ----

TWorkspaceChange TScriptWorkspace::Open() {
    const TState before = State();
    // The selection and the load choice belong to the tree that is about to be replaced.
    FSelected = nullptr;
    FLoadChosen = false;
    TWorkspaceChange change;
    // When the database cannot be opened, the defaults and the settings are skipped, since their
    // names would be looked up in the placeholder tree.
    if (ReadDatabase()) {
        FDatabase.FindDefaults();
        if (!FSetup.SettingsFile.empty()) ReadSettings(TMemIniFile(FSetup.SettingsFile));
    }
    change = Changes(before);
    // Done is set after a failed read too: the workspace is then open with the placeholder tree.
    change.Done = true;
    change.Reveal = FSelected;
    return change;
}

// False when the file could not be opened: the placeholder tree stays.
bool TScriptWorkspace::ReadDatabase() {
    const std::string& file = FSetup.DatabaseFile;
    // Asked before loading, so that a failure with no file under that name does not lead to an
    // attempt to set one aside.
    const bool exists = NameTaken(file);
    bool whole = false;
    try {
        whole = FFile.Load(FDatabase);
    } catch (const EVesquinError& error) {
        // Drops whatever the failed load may have put into the tree.
        FDatabase.SetPlaceholderTree();
        Ask(error.Message(), TMsgDlgType::Error, mbOK, mrOk);
        // The result is not needed here: it stays in FDamagedKept, which SaveScriptData checks
        // before it writes.
        if (exists) KeepDamagedDatabase();
        return false;
    }
    // The file was opened but only part of it could be read. The scripts that were read stay in
    // the tree, so this still counts as success.
    if (!whole) {
        Ask(ScriptDataErrorMessage, TMsgDlgType::Error, mbOK, mrOk);
        // Set aside, the file is no state to merge with: the tree read from it is written
        // whole.
        if (KeepDamagedDatabase()) FFile.ForgetFile();
    }
    return true;
}

std::string TScriptWorkspace::DamagedFileName() const {
    std::string stamp = FormatDateAndTime(FSetup.Clock());
    // Spaces and colons are replaced to make the time stamp usable in a file name; Windows does
    // not allow a colon there.
    std::replace(stamp.begin(), stamp.end(), ' ', '_');
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    const std::string base = FSetup.DatabaseFile + ".damaged-" + stamp;
    std::string name = base;
    // Numbers a name that is already taken: after "x.damaged-S" come "x.damaged-S-2" and
    // "x.damaged-S-3". An earlier kept file is therefore not chosen as the target.
    for (int n = 2; NameTaken(name); ++n) name = base + "-" + std::to_string(n);
    return name;
}

// Renames the damaged database, which frees its name for a new file, and tells the user the
// outcome. Saving only selects the wording: the new file gets this program's scripts, or those
// read from the damaged file. Returns whether the file was set aside.
bool TScriptWorkspace::KeepDamagedDatabase(bool Saving) {
    const std::string& file = FSetup.DatabaseFile;
    const std::string kept = DamagedFileName();
    std::error_code error;
    std::filesystem::rename(file, kept, error);
    // While this is false, SaveScriptData tries the rename again before each save and throws if it
    // fails again.
    FDamagedKept = !error;
    if (FDamagedKept)
        Ask("The script database " + file + " could not be read as a whole. It is kept as " + kept +
                (Saving ? "; this program's scripts are saved into a new "
                        : "; the scripts read from it are saved into a new ") +
                ExtractFileName(file) + ".",
            TMsgDlgType::Warning, mbOK, mrOk);
    else
        Ask("The script database " + file + " could not be read as a whole and could not be " +
                "kept as " + kept + ": " + error.message() +
                ". It is not overwritten; changes to the scripts cannot be saved.",
            TMsgDlgType::Error, mbOK, mrOk);
    return FDamagedKept;
}

void TScriptWorkspace::Close() {
    // A failed save must not cost the user the settings, so the exception is held back until they
    // are written and is then passed on.
    std::exception_ptr failure;
    try {
        SaveScriptData(true);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!FSetup.SettingsFile.empty()) {
        // Loads the present settings first, so that the sections WriteSettings does not touch
        // survive the rewrite.
        TMemIniFile settings(FSetup.SettingsFile);
        WriteSettings(settings);
        settings.UpdateFile();
    }
    if (failure) std::rethrow_exception(failure);
}

// Saves the tree, brings the selection in line with a merge, reports what the merge did, and logs
// the file at most once an hour unless ForceLog is set.
void TScriptWorkspace::SaveScriptData(bool ForceLog) {
    const std::string& file = FSetup.DatabaseFile;
    // A damaged file that could not be set aside is tried once more here. If that fails too, the
    // save stops before anything is written over it.
    if (!FDamagedKept && !KeepDamagedDatabase())
        throw EVesquinError("The damaged script database " + file + " is not overwritten.");
    // The selected node and its parents up to the root are noted before the save, because a merge
    // can remove some of them. AfterMerge can then find a survivor without following a removed
    // node.
    std::vector<const TScriptNode*> selectedChain;
    for (const TScriptNode* node = FSelected; node; node = node->Parent)
        selectedChain.push_back(node);
    const TScriptDatabaseFile::TSaveResult saved = SaveMerged();
    if (saved.Merged) AfterMerge(selectedChain, saved.Merge);
    if (!saved.Merge.Messages.empty()) {
        std::string text = "The script database " + file + " was changed by another program.";
        for (const std::string& message : saved.Merge.Messages) text += "\r\n" + message;
        Ask(text, TMsgDlgType::Information, mbOK, mrOk);
    }
    const TDateTime now = FSetup.Clock();
    // The limit counts from the last logging: after one at 10:00, a save at 10:40 (0.028 days)
    // returns here, while one at 11:01 is logged.
    if (!ForceLog && now - FLastLog <= OneHour) return;
    FLastLog = now;
    if (GLogbook && FileExists(file)) GLogbook->LogFile(file);
}

// Saves once, and a second time if the file turns out to be damaged. In between, the file is set
// aside and forgotten, so that the second save writes the whole tree instead of merging. If it
// cannot be set aside, the first exception goes on to the caller.
TScriptDatabaseFile::TSaveResult TScriptWorkspace::SaveMerged() {
    try {
        return FFile.Save(FDatabase);
    } catch (const EScriptDatabaseDamaged&) {
        if (!KeepDamagedDatabase(true)) throw;
        FFile.ForgetFile();
        return FFile.Save(FDatabase);
    }
}

// Makes the selection, the editor and the default scripts fit the merged tree. SelectedChain runs
// from the node selected before the save up to the root.
void TScriptWorkspace::AfterMerge(const std::vector<const TScriptNode*>& SelectedChain,
                                  const TScriptMergeResult& Merge) {
    auto removed = [&](const TScriptNode* Node) {
        return std::find(Merge.Removed.begin(), Merge.Removed.end(), Node) != Merge.Removed.end();
    };
    // If the selected node was removed, its nearest surviving parent takes over. With script S in
    // folder F under root R, and both S and F removed, R becomes selected; if none survives,
    // nothing is.
    if (!SelectedChain.empty() && removed(SelectedChain.front())) {
        FSelected = nullptr;
        for (const TScriptNode* node : SelectedChain)
            if (!removed(node)) {
                FSelected = const_cast<TScriptNode*>(node);
                break;
            }
    }
    // The merge may have changed the selected script's lines. The editor takes them over only when
    // it holds no unsaved changes, which would otherwise be lost.
    if (FSelected && FSelected->IsScript() && !FEditorModified)
        FEditorText = JoinEditorLines(FSelected->Script->Lines());
    // FindDefaults looks for the defaults anew, so the user's own choice is fetched before it and
    // put back after it. Without a default load left, the choice ends and the hints return to
    // their plain texts.
    TScript* chosenLoad = FLoadChosen ? FDatabase.DefaultLoad() : nullptr;
    FDatabase.FindDefaults();
    if (chosenLoad)
        FDatabase.SetDefaultLoad(chosenLoad);
    else
        FLoadChosen = false;
}

void TScriptWorkspace::ReadSettings(const TMemIniFile& Settings) {
    const char* section = Text::SettingsSection;
    // A missing key leaves the selection alone. ChangeSelection is used instead of Select, so no
    // question about unsaved changes comes up while opening.
    if (Settings.ValueExists(section, "SelScript"))
        ChangeSelection(FDatabase.FindScriptNode(Settings.ReadString(section, "SelScript", "")));
    if (Settings.ValueExists(section, "CustomScript")) {
        TScriptNode* node =
            FDatabase.FindScriptNode(Settings.ReadString(section, "CustomScript", ""));
        // The stored name may by now belong to a folder or to nothing; the custom script then
        // stays as FindDefaults left it.
        if (node && node->IsScript()) FDatabase.SetCustomScript(node->Script.get());
    }
}

void TScriptWorkspace::WriteSettings(TMemIniFile& Settings) const {
    const char* section = Text::SettingsSection;
    // Clears the old entries first, so that a selection or custom script that no longer exists is
    // not found again at the next start. The chosen load script is not stored and lasts only until
    // the workspace is opened again.
    Settings.EraseSection(section);
    if (FSelected) Settings.WriteString(section, "SelScript", FSelected->Caption);
    if (const TScript* custom = FDatabase.CustomScript())
        Settings.WriteString(section, "CustomScript", custom->Name());
}

// ---- selection ----

void TScriptWorkspace::ChangeSelection(TScriptNode* Node) {
    // Selects without asking. A folder or null leaves the editor and the name text as they are, so
    // that text being edited can still be saved into a folder selected afterwards. A script
    // replaces both and counts as unmodified.
    FSelected = Node;
    if (!Node || !Node->IsScript()) return;
    FNameText = Node->Caption;
    FEditorText = JoinEditorLines(Node->Script->Lines());
    FEditorModified = false;
}

TWorkspaceChange TScriptWorkspace::Select(TScriptNode* Node) {
    const TState before = State();
    // Selecting the same node again must not reload the editor, which would drop unsaved changes.
    if (Node == FSelected) return {.Done = true};
    // Only a script replaces the editor text, so moving to a folder needs no question.
    if (Node && Node->IsScript() && FEditorModified &&
        Ask(Text::DiscardChanges, TMsgDlgType::Confirmation, mbYes | mbNo, mrNo) != mrYes)
        return Changes(before);
    ChangeSelection(Node);
    TWorkspaceChange change = Changes(before);
    change.Done = true;
    return change;
}

// ---- edits ----

void TScriptWorkspace::StoreEditorInto(TScriptNode& Node) {
    Node.Script->SetLines(EditorLines());
    // Cleared before the save, so that AfterMerge may reload the editor if the merge changed this
    // script.
    FEditorModified = false;
    SaveScriptData(false);
}

// The name text decides where the editor goes. The selected node's own name stores into that
// script, another existing name overwrites that script after a question, and a new name creates a
// script.
TWorkspaceChange TScriptWorkspace::Save() {
    const TState before = State();
    TScriptNode* selected = FSelected;
    if (FEditorText.empty() || !selected) return Refuse(before, Text::NothingToSave);
    if (SameText(FNameText, selected->Caption)) {
        if (!selected->IsScript()) return Refuse(before, Text::NotAScript);
        StoreEditorInto(*selected);
        TWorkspaceChange change = Changes(before);
        change.Done = true;
        return change;
    }
    TScriptNode* target = FDatabase.FindScriptNode(FNameText);
    if (target) {
        // Shows the script in question before the user is asked about overwriting it.
        if (FSetup.ShowNode) FSetup.ShowNode(*target);
        if (!target->IsScript() || target->Script->ReadOnly())
            return Refuse(before, Text::NameExists);
        if (Ask(Text::Overwrite, TMsgDlgType::Confirmation, mbYes | mbNo, mrNo) != mrYes) {
            TWorkspaceChange change = Changes(before);
            // A declined overwrite still points the caller to the script that holds the name.
            change.Reveal = target;
            return change;
        }
    } else {
        // A new script goes into the selected folder, or beside the selected script. A script
        // without a parent has no such place, so the save is refused.
        TScriptNode* parent = selected->IsScript() ? selected->Parent : selected;
        if (!parent) return Refuse(before, Text::NothingToSave);
        target = FDatabase.AddScript(parent, FNameText, "");
    }
    StoreEditorInto(*target);
    // Comes after the store: ChangeSelection reloads the editor from the script, which has to hold
    // the new text by then.
    ChangeSelection(target);
    TWorkspaceChange change = Changes(before);
    change.Done = true;
    change.Reveal = target;
    return change;
}

// Deletes the selected node with all below it. The editor text is not touched, so a deleted
// script's text stays there until another script is selected or the text is replaced.
TWorkspaceChange TScriptWorkspace::Delete() {
    const TState before = State();
    if (TreeReadOnly()) return Refuse(before, AccessDeniedMessage);
    TScriptNode* node = FSelected;
    if (!node) return Refuse(before, Text::NothingSelected);
    // Freeing a running script would pull the text from under its run.
    if (node->HoldsRunningScript()) return Refuse(before, AccessDeniedMessage);
    // The two questions are independent: a script that has children brings up both.
    if (node->IsScript() &&
        Ask(Text::ConfirmScript, TMsgDlgType::Confirmation, mbOK | mbNo, mrNo) != mrOk)
        return Changes(before);
    if (!node->Children.empty() &&
        Ask(Text::ConfirmFolder, TMsgDlgType::Confirmation, mbOK | mbNo, mrNo) != mrOk)
        return Changes(before);
    TScriptNode* parent = node->Parent;
    // The selection moves to the parent folder before the node is deleted, so that FSelected does
    // not point to a freed node.
    FSelected = parent && !parent->IsScript() ? parent : nullptr;
    FDatabase.DeleteNode(node);
    TWorkspaceChange change = Changes(before);
    change.Done = true;
    return change;
}

TWorkspaceChange TScriptWorkspace::AddFolder() {
    const TState before = State();
    if (!FSelected) return Refuse(before, AccessDeniedMessage);
    // Folders are not created below scripts; this returns without a message and with Done unset.
    if (FSelected->IsScript()) return {};
    TWorkspaceChange change;
    const TScriptNode* folder = FDatabase.AddFolder(FSelected, FNameText);
    change = Changes(before);
    change.Done = true;
    change.Reveal = folder;
    return change;
}

// Moves the selected node into the folder named by the name text. The selection stays on the moved
// node.
TWorkspaceChange TScriptWorkspace::Move() {
    const TState before = State();
    TScriptNode* target = FDatabase.FindScriptNode(FNameText);
    TScriptNode* node = FSelected;
    // A folder cannot go into itself or below itself: it would leave the tree.
    if (!target || !node || target->IsScript() || target->IsWithin(*node))
        return Refuse(before, MoveRefusedMessage);
    if (node->HoldsRunningScript()) return Refuse(before, AccessDeniedMessage);
    FDatabase.MoveNode(node, target);
    TWorkspaceChange change = Changes(before);
    change.Done = true;
    change.Reveal = node;
    return change;
}

TWorkspaceChange TScriptWorkspace::Import(const std::string& FileName) {
    const TState before = State();
    // The import replaces the editor: unsaved changes are not dropped without asking.
    if (FEditorModified &&
        Ask(Text::DiscardChanges, TMsgDlgType::Confirmation, mbYes | mbNo, mrNo) != mrYes)
        return Changes(before);
    std::vector<std::string> lines;
    try {
        // Read before the editor is touched, so that an unreadable file leaves the text and the
        // name as they were.
        lines = ReadTextFileLines(FileName);
    } catch (const EVesquinError& error) {
        return Refuse(before, error.Message());
    }
    // The file name, extension included, becomes the script name under which Save stores the text.
    FNameText = ExtractFileName(FileName);
    FEditorText = JoinEditorLines(lines);
    // If the save below is refused or declined, the imported text stays in the editor as an
    // unsaved change.
    FEditorModified = true;
    TWorkspaceChange change = Save();
    // Save compares with a snapshot taken after the editor was replaced and so misses that change.
    // The four marks are therefore taken from this method's own snapshot, while Done, Reveal and
    // Refusal remain those of Save.
    const TWorkspaceChange all = Changes(before);
    change.Tree = all.Tree;
    change.Selection = all.Selection;
    change.Editor = all.Editor;
    change.Hints = all.Hints;
    return change;
}

// Settles unsaved changes before ExportEditor is called. Answering No lets the export go on, and
// the file then gets the unsaved text, because ExportEditor writes the editor and not the stored
// script.
TWorkspaceChange TScriptWorkspace::PrepareExport() {
    const TState before = State();
    if (FEditorModified) {
        const int answer = Ask(Text::StoreBeforeExport, TMsgDlgType::Confirmation,
                               mbYes | mbNo | mbCancel, mrCancel);
        if (answer == mrCancel) return Changes(before);
        // A save that was asked for and did not happen stops the export.
        if (answer == mrYes && !Save().Done) return Changes(before);
    }
    TWorkspaceChange change = Changes(before);
    change.Done = true;
    return change;
}

void TScriptWorkspace::ExportEditor(const std::string& FileName) const {
    // Split into lines and joined again, so that the line ends in the file are those of
    // TScript::JoinLines and not the editor's own.
    WriteFileAtomically(FileName, TScript::JoinLines(EditorLines()));
}

std::string TScriptWorkspace::TreeExportText() const {
    std::string text;
    // Only the first root is exported; an empty tree gives an empty text.
    if (!FDatabase.Roots().empty()) AppendScriptBlocks(*FDatabase.Roots().front(), "", text);
    return text;
}

void TScriptWorkspace::ExportTree(const std::string& FileName) const {
    WriteFileAtomically(FileName, TreeExportText());
}

TWorkspaceChange TScriptWorkspace::SetLoadScript() {
    const TState before = State();
    if (!FSelected || !FSelected->IsScript()) return {};
    FDatabase.SetDefaultLoad(FSelected->Script.get());
    // Tells a load script chosen by the user from one that FindDefaults found. The load hints and
    // the image change only for a chosen one.
    FLoadChosen = true;
    TWorkspaceChange change = Changes(before);
    change.Done = true;
    return change;
}

TWorkspaceChange TScriptWorkspace::SetCustomScript() {
    const TState before = State();
    if (!FSelected || !FSelected->IsScript()) return {};
    FDatabase.SetCustomScript(FSelected->Script.get());
    TWorkspaceChange change = Changes(before);
    change.Done = true;
    return change;
}

// Settles unsaved changes and hands out the script to run. Without a Script in the request there
// is nothing to start: the run was refused or cancelled.
TScriptWorkspace::TRunRequest TScriptWorkspace::PrepareRun() {
    const TState before = State();
    TRunRequest request;
    if (!FSelected || !FSelected->IsScript()) {
        FSetup.AskPlain(Text::NothingToRun, TMsgDlgType::Error, mbOK, mrOk);
        request.Change = Changes(before);
        request.Change.Refusal = Text::NothingToRun;
        return request;
    }
    if (FEditorModified) {
        const int answer =
            Ask(Text::SaveChanges, TMsgDlgType::Confirmation, mbYes | mbNo | mbCancel, mrCancel);
        // A save that was asked for and did not happen stops the run.
        if (answer == mrCancel || (answer == mrYes && !Save().Done)) {
            request.Change = Changes(before);
            return request;
        }
    }
    request.Change = Changes(before);
    request.Change.Done = true;
    request.Change.Reveal = FSelected;
    // Read after the save: saving under another name moves the selection, and the script just
    // saved is then the one to run. The tree keeps ownership of it, and Delete refuses to remove a
    // running script.
    request.Script = FSelected->Script.get();
    return request;
}

bool TScriptWorkspace::ExitQuery() {
    // Asks only when there are unsaved changes. The modified mark stays set even after a Yes.
    return !FEditorModified ||
           Ask(Text::DiscardChanges, TMsgDlgType::Confirmation, mbYes | mbNo, mrNo) == mrYes;
}

// ---- hints ----

std::string TScriptWorkspace::LoadButtonHint() const {
    const TScript* load = FDatabase.DefaultLoad();
    // A default load script that was merely found keeps the plain hint; its name appears only once
    // the user has chosen it.
    return FLoadChosen && load ? "Set new load script instead of " + load->Name()
                               : std::string(Text::LoadButtonHint);
}

std::string TScriptWorkspace::MainLoadButtonHint() const {
    const TScript* load = FDatabase.DefaultLoad();
    return FLoadChosen && load ? "Load using script " + load->Name()
                               : std::string(Text::MainLoadButtonHint);
}

int TScriptWorkspace::MainLoadButtonImage() const {
    const TScript* load = FDatabase.DefaultLoad();
    // A chosen script named LOAD, in upper or lower case, keeps the ordinary image; a chosen
    // script with another name gets the other one.
    return !FLoadChosen || !load || UpperCase(load->Name()) == "LOAD" ? Text::MainLoadImage
                                                                      : Text::MainLoadOtherImage;
}

std::string TScriptWorkspace::CustomButtonHint() const {
    const TScript* custom = FDatabase.CustomScript();
    return custom ? "Set current script as custom instead of " + custom->Name()
                  : std::string(Text::CustomButtonHint);
}

std::string TScriptWorkspace::MainCustomButtonHint() const {
    const TScript* custom = FDatabase.CustomScript();
    // Unlike the load hints, this needs no choice by the user: a custom script that was found or
    // read from the settings is named too.
    return custom ? "Start custom script (" + custom->Name() + ")"
                  : std::string(Text::MainCustomHint);
}

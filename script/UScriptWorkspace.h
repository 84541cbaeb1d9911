#pragma once
// The script workspace without its window: the script tree, the selected node, the editor's
// text with its modified flag, the name field, and every edit the workspace offers with its
// rules, questions and refusals. The window shows this model and forwards each user action to
// one of its operations; each operation returns what it changed, so the window knows what to
// redraw. Questions and refusals go through the dialog function given at construction (the
// program passes the logged message dialog; tests answer themselves).
//
// Writing the database file can fail (EVesquinError, naming the file): the edit then stays in
// memory and the view redraws everything.
//
// Editor text and lines: the text holds the lines separated by "\n" (CR LF and CR are read as
// line ends too); every line end separates two lines, so the text shows exactly the lines that
// are saved ("a\n" is the two lines "a" and "").

#include "core/UServices.h"
#include "core/UTypes.h"
#include "script/UScriptDatabase.h"
#include "script/UScriptDatabaseFile.h"

#include <functional>
#include <string>
#include <vector>

class TMemIniFile;
class TScript;

// The texts of the workspace: questions, refusals, hints and file dialogs.
namespace ScriptWorkspaceText {
extern const char* const DiscardChanges;     // "Script changed. Discard changes?"
extern const char* const SaveChanges;        // "Script changed. Save changes?"
extern const char* const NothingToSave;      // "Nothing or nowhere to save."
extern const char* const NameExists;         // "Name exists but not a script or access denied."
extern const char* const Overwrite;          // "Script exists. Overwrite?"
extern const char* const NotAScript;         // "Not a script."
extern const char* const NothingSelected;    // "Nothing selected or selected node has children."
extern const char* const ConfirmScript;      // "Confirm script deletion"
extern const char* const ConfirmFolder;      // "Confirm folder deletion, all scripts within ..."
extern const char* const StoreBeforeExport;  // "Script modified. Do you to store and save it?..."
extern const char* const NothingToRun;       // "Nothing to run."
extern const char* const LoadButtonHint;     // "Set load script"
extern const char* const CustomButtonHint;   // "Set current script as custom"
extern const char* const MainLoadButtonHint; // "Load file"
extern const char* const MainCustomHint;     // "Start custom script"
constexpr int MainLoadImage = 16;            // the main window's load button, script LOAD
constexpr int MainLoadOtherImage = 32;       // the same for a load script of another name
extern const char* const ImportTitle;        // "Open script file"
extern const char* const ExportTitle;        // "Save script as file"
extern const char* const FileFilter;         // "Script files (*.scr)|*.scr|Text files ..."
extern const char* const DefaultExtension;   // "scr"
extern const char* const SettingsSection;    // "WScript"
} // namespace ScriptWorkspaceText

// What an operation did. Done is false when it was refused (Refusal holds the message that was
// shown) or when the user answered a question with No or Cancel.
struct TWorkspaceChange {
    bool Done = false;
    std::string Refusal;
    bool Tree = false;      // nodes were added, removed or moved: rebuild the tree
    bool Selection = false; // another node (or none) is selected
    bool Editor = false;    // editor text, its modified flag or the name field changed
    bool Hints = false;     // a hint of this window's or the main window's buttons changed
    const TScriptNode* Reveal = nullptr; // scroll this node into view
};

struct TScriptWorkspaceSetup {
    std::string DatabaseFile = ScriptDatabaseFileName();
    // The settings file holding section "WScript"; "" keeps no settings.
    std::string SettingsFile;
    // Questions and refusals (the program passes LoggedMessageDlg, not silent); empty: that.
    TDialogPresenter Ask;
    // The one plain dialog, "Nothing to run."; empty: ShowDialog.
    TDialogPresenter AskPlain;
    // The current date-time; empty: the wall clock.
    std::function<TDateTime()> Clock;
    // Scrolls a node into view and repaints, while a question about it is pending.
    std::function<void(const TScriptNode&)> ShowNode;
};

class TScriptWorkspace {
public:
    explicit TScriptWorkspace(TScriptWorkspaceSetup Setup = {});
    ~TScriptWorkspace();
    TScriptWorkspace(const TScriptWorkspace&) = delete;
    TScriptWorkspace& operator=(const TScriptWorkspace&) = delete;

    // At creation: reads the database, finds the default scripts by name, then selects the
    // node named by "SelScript" and makes "CustomScript" the custom script. A database that
    // cannot be opened leaves the placeholder tree (and skips the rest); one that exists but
    // cannot be read, or reads damaged, is first set aside as "script.dat.damaged-<time>".
    TWorkspaceChange Open();
    // At the end: writes the database if this program changed it (the file is always attached
    // to the logbook) and section "WScript".
    void Close();

    TScriptDatabase& Database() { return FDatabase; }
    const TScriptDatabase& Database() const { return FDatabase; }
    TScriptNode* Selected() const { return FSelected; }
    // True while the selected node is a read-only (running) script.
    bool TreeReadOnly() const;

    const std::string& EditorText() const { return FEditorText; }
    std::vector<std::string> EditorLines() const;
    bool EditorModified() const { return FEditorModified; }
    // The user typed: the editor now holds Text and is modified.
    void SetEditorText(const std::string& Text);
    const std::string& NameText() const { return FNameText; }
    void SetNameText(const std::string& Text) { FNameText = Text; }

    // The line the running script executes, as the script engine reports it.
    const std::string& CurrentLine() const { return FCurrentLine; }
    void SetCurrentLine(const std::string& Line) { FCurrentLine = Line; }

    // A click on Node (nullptr: none). Refused, with Done false, when Node is a script, the
    // editor is modified and the user does not want to discard the changes.
    TWorkspaceChange Select(TScriptNode* Node);
    // The save button: the editor into the selected script, an existing script of the name in
    // the name field, or a new script of that name.
    TWorkspaceChange Save();
    // The selected node with everything below it, after asking.
    TWorkspaceChange Delete();
    // A folder named by the name field below the selected folder.
    TWorkspaceChange AddFolder();
    // The selected node into the folder named by the name field, as its first child.
    TWorkspaceChange Move();
    // FileName (the import dialog's choice) into the editor, named after the file, then saved.
    TWorkspaceChange Import(const std::string& FileName);
    // Before either export dialog: asks to save a modified editor. Done false: do not export.
    TWorkspaceChange PrepareExport();
    // The editor's lines as a text file (CR LF line ends, UTF-8).
    void ExportEditor(const std::string& FileName) const;
    // The scripts below the first top-level node, each after an empty line and its path
    // between two "***" lines, children before their parent; TreeExportText is the text.
    std::string TreeExportText() const;
    void ExportTree(const std::string& FileName) const;
    // The selected script becomes the load script, or the custom script.
    TWorkspaceChange SetLoadScript();
    TWorkspaceChange SetCustomScript();

    // The run button: asks to save a modified editor, then names the script to run (the one
    // selected at that moment). Script is nullptr when nothing is to run ("Nothing to run."
    // was shown, or the user cancelled).
    struct TRunRequest {
        TWorkspaceChange Change;
        TScript* Script = nullptr;
    };
    TRunRequest PrepareRun();
    // The main window's close request: true when the editor is unmodified or the user agrees
    // to discard its changes.
    bool ExitQuery();

    // Hints of this window's load and custom buttons and of the main window's load and custom
    // buttons, and the main window's load button image.
    std::string LoadButtonHint() const;
    std::string CustomButtonHint() const;
    std::string MainLoadButtonHint() const;
    int MainLoadButtonImage() const;
    std::string MainCustomButtonHint() const;

    // Writes the database file when the tree differs from what was read or last written,
    // merged with what another program wrote into it meanwhile (UScriptDatabaseFile.h): the
    // tree then shows the other program's changes too, and a script changed on both sides is
    // kept twice, which the user is told. Attaches the file to the open logbook when ForceLog
    // is set or more than an hour passed since the last attachment.
    void SaveScriptData(bool ForceLog);
    TDateTime LastLog() const { return FLastLog; }

    void ReadSettings(const TMemIniFile& Settings);
    void WriteSettings(TMemIniFile& Settings) const;

private:
    struct TState;
    TState State() const;
    TWorkspaceChange Changes(const TState& Before) const;
    TWorkspaceChange Refuse(const TState& Before, const std::string& Message);
    int Ask(const std::string& Msg, TMsgDlgType Type, TMsgDlgButtons Buttons, int Default);
    // Selects Node after the question (if any) was answered.
    void ChangeSelection(TScriptNode* Node);
    // Saves the editor into Node's script and the database.
    void StoreEditorInto(TScriptNode& Node);
    bool ReadDatabase();
    // Renames the unreadable database aside; false (and nothing may rewrite it) on failure.
    // Saving says whose scripts the new file gets: those read from the damaged one, or (when
    // another program damaged it later) this program's.
    bool KeepDamagedDatabase(bool Saving = false);
    std::string DamagedFileName() const;
    // Writes through FFile; a file another program left unreadable is set aside first.
    TScriptDatabaseFile::TSaveResult SaveMerged();
    // After a merge: the selection moves up from a removed node, the editor shows a text taken
    // over from the other program unless it holds unsaved typing, the defaults are looked up
    // by name again.
    void AfterMerge(const std::vector<const TScriptNode*>& SelectedChain,
                    const TScriptMergeResult& Merge);

    TScriptWorkspaceSetup FSetup;
    TScriptDatabase FDatabase;
    TScriptDatabaseFile FFile;
    TScriptNode* FSelected = nullptr;
    std::string FEditorText;
    bool FEditorModified = false;
    std::string FNameText;
    std::string FCurrentLine;
    bool FLoadChosen = false; // the load script was chosen by the user, not found by name
    bool FDamagedKept = true; // false while a damaged database still waits to be set aside
    TDateTime FLastLog = 0;
};

#pragma once
// The script workspace: the tree of the script database, the editor, and the buttons that save,
// delete, move, import, export and run scripts and choose the load and custom scripts. A view
// over TScriptWorkspace, which holds every rule and message.

#include "script/UScriptWorkspace.h"
#include "ui/common/WToolWindow.h"
#include "ui/main/UScriptOutput.h"

#include <functional>
#include <map>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TScript;
class TScriptHighlighter;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class TForm14 : public TToolWindow {
    Q_OBJECT
public:
    // SettingsFile holds section "WScript"; DatabaseFile is script.dat.
    TForm14(QWidget* MainWindow, const std::string& SettingsFile, const std::string& DatabaseFile);
    ~TForm14() override;

    TScriptWorkspace& Model() { return FModel; }
    const TScriptWorkspace& Model() const { return FModel; }
    // Reads the database and the settings; once, after the main window exists.
    void Open();
    // Writes the database (attached to the logbook) and section "WScript"; once, at the end.
    void Close();

    // The line the running script executes (the script engine writes it).
    void SetCurrentLine(const std::string& Line);
    // Marks, in the editor, the line the running script executes, or while it is paused the
    // one it runs next: the line the status bar names.
    void MarkRunningLine();
    // A line the running script appended to its output table: shown in the output pane, which
    // holds the lines of the current run (of the last one once it has ended).
    void AddOutputLine(const std::string& Line);
    const TScriptOutput& Output() const { return FOutput; }
    void CopyOutput();
    void SaveOutput();
    // Called when the hints of the main window's load and custom buttons may have changed.
    void SetHintsChanged(std::function<void()> Changed) { FHintsChanged = std::move(Changed); }

    // The user's actions, as the buttons trigger them (tests call them too).
    void SelectNode(const TScriptNode* Node);
    void SaveEditor();
    void DeleteSelected();
    void AddFolder();
    void MoveSelected();
    void ImportFile();
    void ExportEditor();
    void ExportTree();
    void SetLoadScript();
    void SetCustomScript();
    void RunSelected();
    void ToggleExpand();

    QTreeWidget* Tree() const { return FTree; }
    QPlainTextEdit* Editor() const { return FEditor; }
    QLineEdit* NameField() const { return FName; }
    QPlainTextEdit* OutputPane() const { return FOutputPane; }
    QString ScriptGroupCaption() const;
    QTreeWidgetItem* ItemOf(const TScriptNode* Node) const;

private:
    void BuildControls();
    QWidget* BuildOutputPane(QWidget* Parent);
    void FollowRun();
    void ShowOutputButtons();
    void ShowWordHint();
    QToolButton* AddButton(const QString& Hint, int StandardIcon, void (TForm14::*Action)());
    void Apply(const TWorkspaceChange& Change);
    void RebuildTree();
    void AddItems(QTreeWidgetItem* Parent, const TScriptNode& Node);
    void ShowSelection();
    void ShowEditor();
    void ShowHints();
    void ShowCaretLine();
    void Reveal(const TScriptNode& Node);
    void Export(void (TScriptWorkspace::*Write)(const std::string&) const);

    TScriptWorkspace FModel;
    std::function<void()> FHintsChanged;
    std::map<const TScriptNode*, QTreeWidgetItem*> FItems;
    bool FExpanded = true;
    bool FShowing = false; // the program writes into the controls: not the user's edits

    QTreeWidget* FTree = nullptr;
    QLineEdit* FName = nullptr;
    QPlainTextEdit* FEditor = nullptr;
    QLineEdit* FCurrentLine = nullptr;
    QGroupBox* FScriptGroup = nullptr;
    QToolButton* FLoadButton = nullptr;
    QToolButton* FCustomButton = nullptr;
    TScriptHighlighter* FHighlighter = nullptr;
    QLabel* FWordHint = nullptr;

    TScriptOutput FOutput;
    bool FOutputOpen = false;
    const TScript* FOutputScript = nullptr;
    TDateTime FOutputStart = 0;
    QLabel* FOutputCaption = nullptr;
    QPushButton* FCopyOutput = nullptr;
    QPushButton* FSaveOutput = nullptr;
    QPlainTextEdit* FOutputPane = nullptr;
};

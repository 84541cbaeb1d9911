#pragma once
// The main window: the operator message list, the input data file with load and step, the
// buttons of the tool windows and of the running script, the lab book, and the 50 ms timer that
// drives the status bar, delayed loads, the lab book's delayed logging and the day's logbook.
// Its closing ends the program.

#include "ui/main/UMainModel.h"
#include "ui/main/URecentFiles.h"

#include <QList>
#include <QPoint>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <map>
#include <string>

class QGroupBox;
class QMenuBar;
class TWindowPlacer;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QTimer;
class QToolButton;
class TFollowMode;
class TForm14;
class TForm19;
class TProgramContext;
class TScript;

// The tool windows the main window has buttons for.
enum class TToolWindowButton {
    EnergyConversion,
    CoincidenceSetup,
    Image1,
    TOF,
    Image2,
    LoadedParameters,
    Scripts,
    LogBrowser,
};

// What the main window asks of the notification centre.
struct TNotificationLink {
    std::function<bool()> Messaging;            // messaging switched on
    std::function<bool()> CountdownToTerminate; // the grace period runs
    std::function<void()> OperatorMessage;      // a blinking message was listed
};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    TForm1(TProgramContext& Context, std::vector<std::string> CommandLine);
    ~TForm1() override;

    // The windows it works with, given once they exist.
    void SetWorkspace(TForm14* Workspace) { FWorkspace = Workspace; }
    void SetStatusBar(TForm19* StatusBar) { FStatusBar = StatusBar; }
    void SetToolWindow(TToolWindowButton Button, QWidget* Window);
    void SetNotification(TNotificationLink Link) { FNotification = std::move(Link); }
    // Every window whose placement the main window saves and restores, in the order in which
    // they get their default places beside the main window (the first get the best ones).
    void SetPlacedWindows(std::vector<QWidget*> Windows);
    // The windows of the "Windows" menu, in its order, each under its caption; an entry whose
    // Openable says no is greyed (the alarm banner has nothing to show without an alarm).
    struct TMenuWindow {
        QWidget* Window;
        std::function<bool()> Openable = nullptr;
    };
    void SetMenuWindows(const std::vector<TMenuWindow>& Windows);
    // The "File" menu, before "Windows": "Open data file…" (Ctrl+O) and the recent data files,
    // then "Save results…" and "Open results…" of result files.
    void SetFileMenu(std::function<void()> SaveResults, std::function<void()> OpenResults);
    // The "Script" menu, after "File": the workspace's script saved (Ctrl+S) and run (F5), the
    // running script stopped after its line (Esc) or at once (Shift+Esc). The keys work in every
    // window of the program that does not use them itself.
    void SetScriptMenu();
    // Shows a tool window at its own place, or at its default one beside the main window, or
    // brings it to the front when it is shown.
    void ShowToolWindow(QWidget& Window);
    const TWindowPlacer& Placer() const { return *FPlacer; }

    // Adds an operator message; the message list logs it into the day's logbook.
    void MessageToGUI(const std::string& Msg, bool Blink);
    // One of the quotations, chosen at random (read when a script ends).
    std::string Quote() const;

    std::string InputFolder() const;
    std::string InputFile() const;
    void SetInputFolder(const std::string& Folder);
    void SetInputFile(const std::string& File);
    // The big warning text of the beamline parameters window; "" hides it.
    void SetBigText(const std::string& Text);
    // Hints and image of the load and custom buttons, as the workspace sets them.
    void UpdateScriptButtons();

    // Loads the input file through the default load script (the file dialog first when no
    // file is named).
    void LoadInputFile();
    // Ctrl+O: the file dialog, then the chosen file loaded.
    void OpenDataFile();
    // The data files loaded last, most recent first; choosing one loads it again.
    const TRecentFiles& RecentFiles() const { return FRecent; }
    void LoadRecentFile(const std::string& Path);
    void StepInputFile(int Direction);
    // A dropped path: local files only, one at a time.
    void DropFiles(const QList<QUrl>& Urls);

    // The Follow mode: the load script refreshing the view of a file while it is written.
    TFollowMode& Follow() const { return *FFollow; }

    const TMainModel& Model() const { return FModel; }
    // One tick of the 50 ms timer (tests call it to step time).
    void TimerTick();
    // True once the close handler let the window close.
    bool Closed() const { return FClosed; }

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void BuildControls();
    QGroupBox* BuildMessageGroup();
    QGroupBox* BuildToolGroup();
    QGroupBox* BuildAnalysisGroup();
    QGroupBox* BuildScriptGroup();
    QGroupBox* BuildLabBookGroup();
    QToolButton* ToolButton(QWidget* Parent, const QString& Hint, int StandardIcon);
    void OpenToolWindow(TToolWindowButton Button);
    void FirstShow();
    void UpdateStatus();
    void ChangeDayIfDue();
    void RunScript(TScript* Script);
    // The default load script on the input file, which then heads the recent files.
    void RunDefaultLoad();
    void ListRecentFiles();
    QToolButton* BuildFollowButton(QWidget* Parent);
    void RepaintMessages();
    // False when the user cancelled.
    bool ChooseInputFile();
    void SaveWindowSection();
    void LogLabBook();
    void AttachFileToLabBook();
    void InsertTimeStamp();

    TProgramContext& FContext;
    std::vector<std::string> FCommandLine;
    TMainModel FModel;
    TRecentFiles FRecent;
    QMenu* FRecentMenu = nullptr;
    TForm14* FWorkspace = nullptr;
    TForm19* FStatusBar = nullptr;
    TNotificationLink FNotification;
    std::map<TToolWindowButton, QWidget*> FToolWindows;
    TWindowPlacer* FPlacer = nullptr;
    std::vector<std::string> FQuotes;
    bool FShown = false;
    bool FClosed = false;
    QPoint FDragOffset;

    QTimer* FTimer = nullptr;
    QMenuBar* FMenuBar = nullptr;
    QListWidget* FMessages = nullptr;
    QLineEdit* FInputFolder = nullptr;
    QLineEdit* FInputFile = nullptr;
    QToolButton* FLoadButton = nullptr;
    QToolButton* FFollowButton = nullptr;
    TFollowMode* FFollow = nullptr;
    QToolButton* FCustomButton = nullptr;
    QPlainTextEdit* FLabBook = nullptr;
    QLabel* FDateLabel = nullptr;
    QLabel* FBigText = nullptr;
};

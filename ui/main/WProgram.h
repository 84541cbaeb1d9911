#pragma once
// The desktop program as a whole: the composition root with the desktop host, and every window
// in the order of creation. Built before the event loop runs and taken down after it returned,
// so nothing is freed under a script that still runs inside a window's handler.

#include <QString>
#include <memory>
#include <string>
#include <vector>

class QWidget;
class TDesktopHost;
class TForm1;
class TForm11;
class TForm14;
class TForm15;
class TForm19;
class TForm7;
class TForm9;
class TForm20;
class TForm3;
class TForm4;
class TForm5;
class TForm8;
class TForm17;
class TForm18;
class TForm13;
class TForm6;
class TForm12;
class TForm10;
class TForm21;
class TProgramContext;

class TDesktopProgram {
public:
    // Home is the program folder ("" keeps the one in effect); CommandLine what the user gave
    // besides --home. Without WindowDialogs the dialogs go to whatever presenter is installed
    // (tests answer them).
    TDesktopProgram(const std::string& Home, std::vector<std::string> CommandLine,
                    bool WindowDialogs = true);
    ~TDesktopProgram();
    TDesktopProgram(const TDesktopProgram&) = delete;
    TDesktopProgram& operator=(const TDesktopProgram&) = delete;

    // Shows the main window; its first showing restores the others and starts the timer.
    void Start();

    TForm1& MainWindow() const { return *FMain; }
    TForm14& Workspace() const { return *FWorkspace; }
    TForm19& StatusBar() const { return *FStatusBar; }
    TForm15& PauseWindow() const { return *FPause; }
    TForm11& BusyWindow() const { return *FBusy; }
    TForm7& ImageWindow(int Window) const { return Window == 1 ? *FImage1 : *FImage2; }
    TForm9& CoincidenceWindow() const { return *FCoincidence; }
    TForm20& LogBrowser() const { return *FLogBrowser; }
    TForm3& SettingsDialog() const { return *FSettingsDialog; }
    TForm8& TOFWindow() const { return *FTOF; }
    TForm17& LoadedParamsWindow() const { return *FLoadedParams; }
    TForm18& ScanWindow() const { return *FScan; }
    TForm13& NotifyWindow() const { return *FNotify; }
    TForm6& BLParamsWindow() const { return *FBLParams; }
    TForm12& AlarmWindow() const { return *FAlarm; }
    TForm10& VoltagesWindow() const { return *FVoltages; }
    TForm21& AccountDialog() const { return *FAccount; }
    TDesktopHost& Host() const { return *FHost; }
    // The File menu: the last load's data, or the result file opened since, into a result file
    // the user names; a result file shown as a load shows its data.
    void SaveResults();
    void OpenResults();
    TProgramContext& Context() const { return *FContext; }
    // Every window of the program with its file name for screenshots.
    std::vector<std::pair<QWidget*, QString>> Windows() const;
    // For the pictures of the windows: today's logbook gains an attached file and an hour of
    // photon energies, and the log browser shows it with the energy's history.
    void ShowLogBrowserDemo();

private:
    std::unique_ptr<TDesktopHost> FHost;
    std::unique_ptr<TProgramContext> FContext;
    TForm1* FMain = nullptr; // owns the other windows
    TForm19* FStatusBar = nullptr;
    TForm14* FWorkspace = nullptr;
    TForm15* FPause = nullptr;
    TForm11* FBusy = nullptr;
    TForm7* FImage1 = nullptr;
    TForm7* FImage2 = nullptr;
    TForm9* FCoincidence = nullptr;
    TForm20* FLogBrowser = nullptr;
    TForm3* FSettingsDialog = nullptr;
    TForm17* FLoadedParams = nullptr;
    TForm18* FScan = nullptr;
    TForm4* FCalibration = nullptr;
    TForm5* FConvert = nullptr;
    TForm8* FTOF = nullptr;
    TForm13* FNotify = nullptr;
    TForm6* FBLParams = nullptr;
    TForm12* FAlarm = nullptr;
    TForm10* FVoltages = nullptr;
    TForm21* FAccount = nullptr;
};

// The single instance: a lock file in the user's runtime folder. A lock left by a process that
// no longer runs is taken over.
class TInstanceLock {
public:
    TInstanceLock();
    ~TInstanceLock();
    bool Acquired() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

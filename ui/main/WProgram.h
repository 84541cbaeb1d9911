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
class TForm13;
class TForm6;
class TForm12;
class TForm10;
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
    TForm13& NotifyWindow() const { return *FNotify; }
    TForm6& BLParamsWindow() const { return *FBLParams; }
    TForm12& AlarmWindow() const { return *FAlarm; }
    TForm10& VoltagesWindow() const { return *FVoltages; }
    TDesktopHost& Host() const { return *FHost; }
    TProgramContext& Context() const { return *FContext; }
    // Every window of the program with its file name for screenshots.
    std::vector<std::pair<QWidget*, QString>> Windows() const;

private:
    std::unique_ptr<TDesktopHost> FHost;
    std::unique_ptr<TProgramContext> FContext;
    TForm1* FMain = nullptr; // owns the other windows
    TForm19* FStatusBar = nullptr;
    TForm14* FWorkspace = nullptr;
    TForm15* FPause = nullptr;
    TForm11* FBusy = nullptr;
    TForm13* FNotify = nullptr;
    TForm6* FBLParams = nullptr;
    TForm12* FAlarm = nullptr;
    TForm10* FVoltages = nullptr;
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

#include "ui/main/WProgram.h"

#include "backend/USettings.h"
#include "core/UError.h"
#include "script/UProgramContext.h"
#include "script/UScriptDatabase.h"
#include "ui/analysis/WCalibration.h"
#include "ui/analysis/WConvert.h"
#include "ui/analysis/WLoadedParams.h"
#include "ui/analysis/WScan.h"
#include "ui/analysis/WTOF.h"
#include "ui/common/UQtDialogs.h"
#include "ui/main/UDesktopIntegration.h"
#include "ui/main/WBusy.h"
#include "ui/main/WDesktopHost.h"
#include "ui/main/WMain.h"
#include "ui/main/WPause.h"
#include "ui/main/WScript.h"
#include "ui/main/WStatusBar.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <iostream>

namespace {

constexpr int TickInterval = 50; // ms, the main window's timer

// One window message, waited for: at most a tick, as the main window's timer would bring one.
// A double-click on a data file opens it in Vesquin: the desktop entry and the file type are
// written when they changed, and the desktop's databases refreshed in the background.
void RegisterDataFiles() {
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const std::string exe = QCoreApplication::applicationFilePath().toStdString();
    if (dataHome.isEmpty() || exe.empty()) return;
    if (!WriteDesktopIntegration(DesktopIntegration(dataHome.toStdString(), exe))) return;
    const struct {
        const char* Program;
        QStringList Arguments;
    } refreshes[] = {
        {"update-mime-database", {dataHome + QStringLiteral("/mime")}},
        {"update-desktop-database", {dataHome + QStringLiteral("/applications")}},
        {"xdg-mime", {"default", "vesquin.desktop", VqdMimeType}},
    };
    for (const auto& refresh : refreshes) {
        const QString program = QStandardPaths::findExecutable(refresh.Program);
        if (!program.isEmpty()) QProcess::startDetached(program, refresh.Arguments);
    }
}

void WaitForOneMessage() {
    QEventLoop loop;
    QTimer::singleShot(TickInterval, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

TDesktopProgram::TDesktopProgram(const std::string& Home, std::vector<std::string> CommandLine,
                                 bool WindowDialogs)
    : FHost(std::make_unique<TDesktopHost>()) {
    TProgramServices services;
    if (WindowDialogs)
        services.Dialogs = [this](const std::string& Msg, TMsgDlgType Type, TMsgDlgButtons Buttons,
                                  int Default) {
            return ShowMessageBox(FMain, Msg, Type, Buttons, Default);
        };
    services.Messages = [this](const std::string& Text, bool Blink) {
        if (FMain)
            FMain->MessageToGUI(Text, Blink);
        else
            std::cerr << Text << std::endl;
    };
    services.Pump = [] { QCoreApplication::processEvents(); };
    services.Wait = [] { WaitForOneMessage(); };
    services.Errors = [this](const std::string& Message) {
        if (FMain) FMain->MessageToGUI(Message, true);
        ShowDialog(Message, TMsgDlgType::Error, mbOK, mrOk);
    };
    // The logbook is opened by the main window's first status update.
    FContext = std::make_unique<TProgramContext>(Home, *FHost, std::move(services),
                                                 TProgramParts{.Channels = true, .Logbook = false});

    FMain = new TForm1(*FContext, std::move(CommandLine));
    FStatusBar = new TForm19(FMain);
    FLoadedParams = new TForm17(FMain, FContext->Channels());
    FScan = new TForm18(FMain);
    FWorkspace = new TForm14(FMain, FContext->Settings().IniFileName(), ScriptDatabaseFileName());
    FPause = new TForm15(FMain);
    FCalibration = new TForm4(FMain);
    FConvert = new TForm5(FMain);
    FTOF = new TForm8(FMain, FHost->Chart(), FContext->Settings().IniFileName());
    FBusy = new TForm11(FMain);

    FHost->Attach({FMain, FWorkspace, FPause, FBusy, FTOF, FLoadedParams, FScan});
    FMain->SetWorkspace(FWorkspace);
    FMain->SetStatusBar(FStatusBar);
    FMain->SetToolWindow(TToolWindowButton::Scripts, FWorkspace);
    FMain->SetToolWindow(TToolWindowButton::TOF, FTOF);
    FMain->SetToolWindow(TToolWindowButton::LoadedParameters, FLoadedParams);
    FMain->SetToolWindow(TToolWindowButton::EnergyConversion, FConvert);
    FMain->SetPlacedWindows(
        {FWorkspace, FPause, FLoadedParams, FScan, FCalibration, FConvert, FTOF});
    FWorkspace->SetHintsChanged([this] { FMain->UpdateScriptButtons(); });
    Guarded([] { RegisterDataFiles(); });
    FWorkspace->Open();
}

TDesktopProgram::~TDesktopProgram() {
    // The database goes into the logbook before the logbook closes.
    Guarded([this] { FWorkspace->Close(); });
    FHost->Detach();
    delete FMain;
    FContext.reset();
}

void TDesktopProgram::Start() {
    FMain->show();
}

std::vector<std::pair<QWidget*, QString>> TDesktopProgram::Windows() const {
    return {{FMain, "main"},
            {FStatusBar, "status-bar"},
            {FWorkspace, "workspace"},
            {FPause, "pause"},
            {FBusy, "busy"},
            {FTOF, "tof"},
            {FLoadedParams, "loaded-parameters"},
            {FScan, "scan"},
            {FCalibration, "calibration"},
            {FConvert, "energy-conversion"}};
}

struct TInstanceLock::TImpl {
    QLockFile Lock;
    explicit TImpl(const QString& File) : Lock(File) {}
};

TInstanceLock::TInstanceLock() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    FImpl = std::make_unique<TImpl>(folder + QStringLiteral("/vesquin.lock"));
    // A lock whose process is gone is stale at once; a live one is never taken over.
    FImpl->Lock.setStaleLockTime(0);
    FImpl->Lock.tryLock(0);
}

TInstanceLock::~TInstanceLock() = default;

bool TInstanceLock::Acquired() const {
    return FImpl->Lock.isLocked();
}

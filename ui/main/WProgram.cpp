#include "ui/main/WProgram.h"

#include "backend/USettings.h"
#include "core/UError.h"
#include "script/UProgramContext.h"
#include "script/UScriptDatabase.h"
#include "ui/common/UQtDialogs.h"
#include "ui/main/UDesktopIntegration.h"
#include "ui/main/WBusy.h"
#include "ui/main/WDesktopHost.h"
#include "ui/main/WMain.h"
#include "ui/main/WPause.h"
#include "ui/main/WScript.h"
#include "ui/main/WStatusBar.h"
#include "ui/monitor/WAlarm.h"
#include "ui/monitor/WBLParams.h"
#include "ui/monitor/WNotify.h"
#include "ui/monitor/WVoltage.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <iostream>
#include <utility>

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
        if (FNotify) {
            FNotify->HandleException(Message);
            return;
        }
        if (FMain) FMain->MessageToGUI(Message, true);
        ShowDialog(Message, TMsgDlgType::Error, mbOK, mrOk);
    };
    // The logbook is opened by the main window's first status update.
    FContext = std::make_unique<TProgramContext>(Home, *FHost, std::move(services),
                                                 TProgramParts{.Channels = true, .Logbook = false});

    FMain = new TForm1(*FContext, std::move(CommandLine));
    FStatusBar = new TForm19(FMain);
    FWorkspace = new TForm14(FMain, FContext->Settings().IniFileName(), ScriptDatabaseFileName());
    FPause = new TForm15(FMain);
    FBusy = new TForm11(FMain);
    const std::string iniFile = FContext->Settings().IniFileName();
    FBLParams = new TForm6(FMain, iniFile);
    FAlarm = new TForm12(FMain);
    FVoltages = new TForm10(FMain, FContext->Settings());
    FNotify = new TForm13(FMain, iniFile);
    FBLParams->SetBigTextShown([this](const std::string& Text) { FMain->SetBigText(Text); });
    FNotify->RegisterShortStatus(1, [this] { return FBLParams->ShortStatusString(); });
    FNotify->RegisterLongStatus(1, [this] { return FBLParams->LongStatusString(); });
    FNotify->RegisterShortStatus(2, [this] { return FVoltages->ShortStatusString(); });
    FNotify->RegisterLongStatus(2, [this] { return FVoltages->LongStatusString(); });
    FAlarm->RegisterAlarmStateQuery([this] { return FBLParams->AlarmQuery(); });
    FAlarm->RegisterAlarmStateQuery([this] { return FVoltages->AlarmQuery(); });
    FVoltages->SetAlarmReport([this](int Source, int State) {
        if (FNotify) FNotify->AlarmState(Source, State);
    });
    FMain->SetNotification({[this] { return FNotify && FNotify->Messaging(); },
                            [this] { return FNotify && FNotify->CountdownToTerminate(); },
                            [this] {
                                if (FNotify) FNotify->EventMessage(nkMessage, "");
                            }});

    FHost->Attach({FMain, FWorkspace, FPause, FBusy, FNotify, FBLParams});
    FMain->SetWorkspace(FWorkspace);
    FMain->SetStatusBar(FStatusBar);
    FMain->SetToolWindow(TToolWindowButton::Scripts, FWorkspace);
    FMain->SetPlacedWindows({FWorkspace, FPause, FNotify, FBLParams, FAlarm, FVoltages});
    FWorkspace->SetHintsChanged([this] { FMain->UpdateScriptButtons(); });
    Guarded([] { RegisterDataFiles(); });
    FWorkspace->Open();
}

TDesktopProgram::~TDesktopProgram() {
    // The database goes into the logbook before the logbook closes.
    Guarded([this] { FWorkspace->Close(); });
    FHost->Detach();
    // Mail under way goes out, and a failure is listed, while the main window still exists.
    TForm13* notify = std::exchange(FNotify, nullptr);
    delete notify;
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
            {FNotify, "notify"},
            {FBLParams, "beamline-parameters"},
            {FAlarm, "alarm"},
            {FVoltages, "voltages"}};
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

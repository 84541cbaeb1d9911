#include "ui/main/WProgram.h"

#include "backend/ULogbook.h"
#include "backend/UResultFile.h"
#include "backend/USettings.h"
#include "core/UByteCodec.h"
#include "core/UDateTime.h"
#include "core/UError.h"
#include "core/UFileUtils.h"
#include "core/ULoggedDialog.h"
#include "script/UProgramContext.h"
#include "script/UScriptDatabase.h"
#include "ui/account/WEAccount.h"
#include "ui/analysis/WCalibration.h"
#include "ui/analysis/WCoincidence.h"
#include "ui/analysis/WConvert.h"
#include "ui/analysis/WImage.h"
#include "ui/analysis/WLoadedParams.h"
#include "ui/analysis/WScan.h"
#include "ui/analysis/WTOF.h"
#include "ui/common/UQtDialogs.h"
#include "ui/common/UQtText.h"
#include "ui/main/UDesktopIntegration.h"
#include "ui/main/UResultFileView.h"
#include "ui/main/WBusy.h"
#include "ui/main/WDesktopHost.h"
#include "ui/main/WFollow.h"
#include "ui/main/WLogBrowser.h"
#include "ui/main/WMain.h"
#include "ui/main/WPause.h"
#include "ui/main/WScript.h"
#include "ui/main/WSettings.h"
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

// A clock that shows the time the demo logbook entries are to carry.
class TDemoClock : public TClock {
public:
    TDateTime Time = 0;
    TDateTime Now() const override { return Time; }
    std::chrono::steady_clock::time_point Monotonic() const override {
        return std::chrono::steady_clock::now();
    }
};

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
    // CURRENT1 and CURRENT2 copy the region the image window holds at the moment they are read.
    services.WindowROIs = [this](int Window) -> const TImageROI* {
        const TForm7* window = Window == 1 ? FImage1 : Window == 2 ? FImage2 : nullptr;
        return window ? &window->ImageROI() : nullptr;
    };
    services.LoadProgress = [this](int64_t Done, int64_t Total) {
        if (FStatusBar) FStatusBar->ShowLoadProgress(Done, Total);
    };
    // The logbook is opened by the main window's first status update.
    FContext = std::make_unique<TProgramContext>(Home, *FHost, std::move(services),
                                                 TProgramParts{.Channels = true, .Logbook = false});

    FMain = new TForm1(*FContext, std::move(CommandLine));
    const std::string& iniFile = FContext->Settings().IniFileName();
    FNotify = new TForm13(FMain, iniFile);
    FStatusBar = new TForm19(FMain);
    FLogBrowser = new TForm20(FMain, FContext->Channels());
    FLoadedParams = new TForm17(FMain, FContext->Channels(), &FHost->LoadedParams());
    FScan = new TForm18(FMain, &FHost->Scan());
    FImage1 = new TForm7(FMain, 1, iniFile, &FHost->ImageView(1));
    FImage2 = new TForm7(FMain, 2, iniFile, &FHost->ImageView(2));
    FAlarm = new TForm12(FMain);
    FWorkspace = new TForm14(FMain, iniFile, ScriptDatabaseFileName());
    FPause = new TForm15(FMain);
    // Ok after a changed detector channel ends the program once its click is handled.
    FSettingsDialog = new TForm3(FMain, FContext->Settings(), [this] {
        QMetaObject::invokeMethod(
            FMain, [this] { FMain->close(); }, Qt::QueuedConnection);
    });
    FCalibration = new TForm4(FMain);
    FConvert = new TForm5(FMain);
    FBLParams = new TForm6(FMain, iniFile);
    FTOF = new TForm8(FMain, FHost->Chart(), iniFile);
    FCoincidence = new TForm9(FMain, FContext->Settings(), iniFile);
    FVoltages = new TForm10(FMain, FContext->Settings());
    FBusy = new TForm11(FMain);
    FAccount = new TForm21(FMain, iniFile);
    FLogBrowser->SetBusyWindow(FBusy);
    // A projection is drawn as two new series of the TOF chart; the user wants to see them.
    for (TForm7* image : {FImage1, FImage2})
        image->SetProjected([this] { FMain->ShowToolWindow(*FTOF); });

    FBLParams->SetBigTextShown([this](const std::string& Text) { FMain->SetBigText(Text); });
    FNotify->RegisterShortStatus(1, [this] { return FBLParams->ShortStatusString(); });
    FNotify->RegisterLongStatus(1, [this] { return FBLParams->LongStatusString(); });
    FNotify->RegisterShortStatus(2, [this] { return FVoltages->ShortStatusString(); });
    FNotify->RegisterLongStatus(2, [this] { return FVoltages->LongStatusString(); });
    FAlarm->RegisterAlarmStateQuery([this] { return FBLParams->AlarmQuery(); });
    FAlarm->RegisterAlarmStateQuery([this] { return FVoltages->AlarmQuery(); });
    // Following a file being written: the load script continues its loads, and the rate alarm
    // is an alarm like the others.
    FHost->SetFollowedLoads([this] { return FMain->Follow().LoadsOfRefresh(); });
    FAlarm->RegisterAlarmStateQuery([this] { return FMain->Follow().AlarmText(); });
    FMain->Follow().SetAlarmHandler([this](const std::string& Text) {
        FMain->MessageToGUI("Alarm: " + Text, true);
        if (FNotify) FNotify->EventMessage(nkAlarm, Text);
        FAlarm->Refresh();
    });
    FVoltages->SetAlarmReport([this](int Source, int State) {
        if (FNotify) FNotify->AlarmState(Source, State);
    });
    FMain->SetNotification({[this] { return FNotify && FNotify->Messaging(); },
                            [this] { return FNotify && FNotify->CountdownToTerminate(); },
                            [this] {
                                if (FNotify) FNotify->EventMessage(nkMessage, "");
                            }});

    FHost->Attach({FMain, FWorkspace, FPause, FBusy, FCoincidence, FTOF, FNotify, FBLParams});
    FMain->SetWorkspace(FWorkspace);
    FMain->SetStatusBar(FStatusBar);
    FMain->SetToolWindow(TToolWindowButton::Scripts, FWorkspace);
    FMain->SetToolWindow(TToolWindowButton::Image1, FImage1);
    FMain->SetToolWindow(TToolWindowButton::Image2, FImage2);
    FMain->SetToolWindow(TToolWindowButton::CoincidenceSetup, FCoincidence);
    FMain->SetToolWindow(TToolWindowButton::LogBrowser, FLogBrowser);
    FMain->SetToolWindow(TToolWindowButton::TOF, FTOF);
    FMain->SetToolWindow(TToolWindowButton::LoadedParameters, FLoadedParams);
    FMain->SetToolWindow(TToolWindowButton::EnergyConversion, FConvert);
    // The windows a scientist works with first get the places nearest the main window.
    FMain->SetPlacedWindows({FTOF, FImage1, FImage2, FCoincidence, FWorkspace, FLogBrowser,
                             FLoadedParams, FConvert, FNotify, FVoltages, FBLParams, FCalibration,
                             FScan, FSettingsDialog, FAlarm, FPause});
    FMain->SetFileMenu([this] { SaveResults(); }, [this] { OpenResults(); });
    FMain->SetScriptMenu();
    FMain->SetMenuWindows({{FConvert},
                           {FCoincidence},
                           {FImage1},
                           {FTOF},
                           {FImage2},
                           {FLoadedParams},
                           {FWorkspace},
                           {FLogBrowser},
                           {FNotify},
                           {FBLParams},
                           {FAlarm, [this] { return FAlarm->InAlarm(); }},
                           {FVoltages},
                           {FCalibration},
                           {FScan},
                           {FSettingsDialog},
                           {FAccount}});
    FWorkspace->SetHintsChanged([this] { FMain->UpdateScriptButtons(); });
    Guarded([] { RegisterDataFiles(); });
    FWorkspace->Open();
}

void TDesktopProgram::SaveResults() {
    if (FHost->LastResults().Entries.empty()) {
        LoggedMessageDlg("No results to save: load a data file or open a result file first.",
                         TMsgDlgType::Information, mbOK, false, mrOk);
        return;
    }
    const QString chosen =
        AskFileName(FMain, {TFileDialogRequest::Save, QStringLiteral("Save results"),
                            QStringLiteral("NeXus result files (*.nxs)"), QStringLiteral("nxs"),
                            ToQ(ProposedResultFileName(FMain->InputFolder(), FMain->InputFile()))});
    if (chosen.isEmpty()) return;
    WriteResultFile(FromQ(chosen), FHost->LastResults());
    FMain->MessageToGUI("Results saved in " + FromQ(chosen), false);
}

void TDesktopProgram::OpenResults() {
    const QString chosen =
        AskFileName(FMain, {TFileDialogRequest::Open, QStringLiteral("Open results"),
                            QStringLiteral("NeXus result files (*.nxs);;All files (*)"),
                            QStringLiteral("nxs"), ToQ(FMain->InputFolder())});
    if (chosen.isEmpty()) return;
    const std::string name = FromQ(chosen);
    TResultFile file = ReadResultFile(name);
    ShowResultFile(name, file, *FHost);
    FHost->SetLastResults(std::move(file));
    FMain->ShowToolWindow(*FTOF);
}

TDesktopProgram::~TDesktopProgram() {
    // The database goes into the logbook before the logbook closes.
    Guarded([this] { FWorkspace->Close(); });
    FHost->Detach();
    // Mail under way goes out, and a failure is listed, while the main window still exists.
    TForm13* notify = std::exchange(FNotify, nullptr);
    delete notify;
    // The windows save their sections as they go, the main window's message list among the
    // first: whatever cannot be saved now is told on standard error and in the logbook, which
    // stays open until the end. No dialog waits for an answer any more.
    const auto lastWords = [](const std::string& Text) {
        std::cerr << Text << std::endl;
        try {
            if (GLogbook) GLogbook->LogText(Text, ltMessageToOperator);
        } catch (const std::exception& failure) {
            std::cerr << failure.what() << std::endl;
        }
    };
    InstallMessageSink([lastWords](const std::string& Text, bool) { lastWords(Text); });
    InstallErrorHandler(lastWords);
    InstallDialogPresenter(
        [lastWords](const std::string& Msg, TMsgDlgType, TMsgDlgButtons, int Default) {
            lastWords(Msg);
            return Default;
        });
    delete FMain;
    // The region lookup asks for these until the context is gone.
    FImage1 = FImage2 = nullptr;
    FCoincidence = nullptr;
    FStatusBar = nullptr; // and the load progress for this bar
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
            {FImage1, "image-1"},
            {FImage2, "image-2"},
            {FCoincidence, "coincidence"},
            {FLogBrowser, "log-browser"},
            {FSettingsDialog, "settings"},
            {FTOF, "tof"},
            {FLoadedParams, "loaded-parameters"},
            {FScan, "scan"},
            {FCalibration, "calibration"},
            {FConvert, "energy-conversion"},
            {FNotify, "notify"},
            {FBLParams, "beamline-parameters"},
            {FAlarm, "alarm"},
            {FVoltages, "voltages"},
            {FAccount, "account"}};
}

void TDesktopProgram::ShowLogBrowserDemo() {
    if (!GLogbook) return;
    GLogbook->LogText("Argon 3p photoionisation: photon energy scan 15.5 to 17.5 eV",
                      ltLabbookEntry);
    const std::string channelList = JoinFolderAndName(ProgramFolder(), "channels.dat");
    if (FileExists(channelList)) GLogbook->LogFile(channelList);
    // An hour of the beamline's photon energy (channel 0) and ring current (channel 8), stamped
    // over the hour before now.
    TDemoClock clock;
    clock.Time = Now() - 1.0 / 24;
    const struct TRestore {
        TClock* Previous;
        ~TRestore() { InstallClock(Previous); }
    } restore{InstallClock(&clock)};
    for (int step = 0; step <= 120; ++step, clock.Time += 30.0 / 86400) {
        char records[32] = {};
        StoreLE<int32_t>(records, 0);
        StoreLE<double>(records + 8, 15.5 + 0.1 * std::min(step / 6, 20));
        StoreLE<int32_t>(records + 16, 8);
        StoreLE<double>(records + 24, 300 - 0.15 * step);
        GLogbook->Log(records, ltEPICSChannelLog, sizeof records);
    }
    FLogBrowser->LoadLog(GLogbook->FileName());
    FLogBrowser->ShowChannelHistory(0);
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

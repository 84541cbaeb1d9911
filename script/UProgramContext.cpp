#include "script/UProgramContext.h"

#include "backend/UEPICS.h"
#include "backend/ULogbook.h"
#include "backend/USettings.h"
#include "core/UDateTime.h"
#include "core/UError.h"
#include "core/UFileUtils.h"
#include "script/UScript.h"
#include "script/UScriptHost.h"

struct TProgramContext::TSaved {
    TProgramServices Services;
    TImageSizeStore* ImageSize = nullptr;
    TScriptHost* Host = nullptr;
    std::string ProgramFolder;
};

TProgramContext::TProgramContext(const std::string& Folder, TScriptHost& Host,
                                 TProgramServices Services, TProgramParts Parts)
    : FSaved(std::make_unique<TSaved>()) {
    FSaved->ProgramFolder = ProgramFolder();
    if (!Folder.empty()) SetProgramFolder(Folder);
    FSaved->Services.Dialogs = InstallDialogPresenter(std::move(Services.Dialogs));
    FSaved->Services.Messages = InstallMessageSink(std::move(Services.Messages));
    FSaved->Services.Pump = InstallMessagePump(std::move(Services.Pump));
    FSaved->Services.Wait = InstallMessageWait(std::move(Services.Wait));
    FSaved->Services.Errors = InstallErrorHandler(std::move(Services.Errors));
    FSaved->Services.WindowROIs = InstallWindowROILookup(std::move(Services.WindowROIs));
    FSaved->Host = SetScriptHost(&Host);
    try {
        TScript::Initialize();
        // A settings file that cannot be read fails here, before anything else is built.
        FSettings = std::make_unique<TSettings>();
    } catch (...) {
        RestoreServices();
        throw;
    }
    FSaved->ImageSize = InstallImageSizeStore(FSettings.get());
    GSettings = FSettings.get();
    FSettings->SetCurrentDay(Now());

    if (Parts.Channels) {
        try {
            InstallChannelList(ProgramFolder());
            FChannels = std::make_unique<TEPICS>(SupplyChannelToID(FSettings->GetDetChannel(1)),
                                                 SupplyChannelToID(FSettings->GetDetChannel(2)));
            GEPICS = FChannels.get();
        } catch (const EVesquinError& error) {
            FChannelError = error.Message();
        }
    }
    if (Parts.Logbook) OpenLogbook(Now());
}

TProgramContext::~TProgramContext() {
    CloseLogbook();
    GEPICS = nullptr;
    FChannels.reset();
    GSettings = nullptr;
    InstallImageSizeStore(FSaved->ImageSize);
    FSettings.reset();
    RestoreServices();
}

void TProgramContext::RestoreServices() noexcept {
    SetScriptHost(FSaved->Host);
    TScript::Deinitialize();
    InstallWindowROILookup(std::move(FSaved->Services.WindowROIs));
    InstallErrorHandler(std::move(FSaved->Services.Errors));
    InstallMessageWait(std::move(FSaved->Services.Wait));
    InstallMessagePump(std::move(FSaved->Services.Pump));
    InstallMessageSink(std::move(FSaved->Services.Messages));
    InstallDialogPresenter(std::move(FSaved->Services.Dialogs));
    SetProgramFolder(FSaved->ProgramFolder);
}

bool TProgramContext::OpenLogbook(TDateTime Day) {
    CloseLogbook();
    FSettings->SetCurrentDay(Day);
    try {
        FLogbook = std::make_unique<TLogbook>(LogbookFileName(ProgramFolder(), FSettings->Date()));
    } catch (const EVesquinError& error) {
        FLogbookError = error.Message();
        return false;
    }
    FLogbookError.clear();
    GLogbook = FLogbook.get();
    return true;
}

void TProgramContext::CloseLogbook() {
    GLogbook = nullptr;
    FLogbook.reset();
}

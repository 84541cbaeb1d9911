/*
 * Swaps a program's services and global objects in for the lifetime of one TProgramContext and
 * swaps the earlier ones back at its end. The constructor records what it displaces in FSaved; the
 * destructor and a failed start of the constructor both use RestoreServices to put it back.
 * GSettings, GEPICS and GLogbook only borrow objects owned here, so each is set once its object
 * exists and cleared before that object goes. The settings store comes before the channels and the
 * logbook, because both are opened with values read from it.
 */
#include "script/UProgramContext.h"

#include "backend/UEPICS.h"
#include "backend/ULogbook.h"
#include "backend/USettings.h"
#include "core/UDateTime.h"
#include "core/UError.h"
#include "core/UFileUtils.h"
#include "script/UScript.h"
#include "script/UScriptHost.h"

namespace {

// A service installed by the context, and the one it replaced.
template <typename T> struct TReplaced {
    // Tells a service that was never replaced from one whose predecessor was itself empty; only
    // the former is left alone by Restore.
    bool Installed = false;
    T Previous;
};

template <typename T, typename TInstall>
void Replace(TReplaced<T>& Saved, T Service, TInstall Install) {
    if (!Service) return;
    Saved.Previous = Install(std::move(Service));
    Saved.Installed = true;
}

template <typename T, typename TInstall> void Restore(TReplaced<T>& Saved, TInstall Install) {
    if (Saved.Installed) Install(std::move(Saved.Previous));
    Saved.Installed = false;
}

} // namespace

struct TProgramContext::TSaved {
    struct {
        TReplaced<TDialogPresenter> Dialogs;
        TReplaced<TMessageSink> Messages;
        TReplaced<TMessagePump> Pump;
        TReplaced<TMessagePump> Wait;
        TReplaced<TErrorHandler> Errors;
        TReplaced<TWindowROILookup> WindowROIs;
        TReplaced<TLoadProgress> LoadProgress;
    } Services;
    TImageSizeStore* ImageSize = nullptr;
    TScriptHost* Host = nullptr;
    std::string ProgramFolder;
};

TProgramContext::TProgramContext(const std::string& Folder, TScriptHost& Host,
                                 TProgramServices Services, TProgramParts Parts)
    : FSaved(std::make_unique<TSaved>()) {
    // Read before SetProgramFolder changes it, so that RestoreServices can put the old folder
    // back.
    FSaved->ProgramFolder = ProgramFolder();
    if (!Folder.empty()) SetProgramFolder(Folder);
    // A service the program leaves empty keeps whatever is installed (a test's fake, say).
    Replace(FSaved->Services.Dialogs, std::move(Services.Dialogs), InstallDialogPresenter);
    Replace(FSaved->Services.Messages, std::move(Services.Messages), InstallMessageSink);
    Replace(FSaved->Services.Pump, std::move(Services.Pump), InstallMessagePump);
    Replace(FSaved->Services.Wait, std::move(Services.Wait), InstallMessageWait);
    Replace(FSaved->Services.Errors, std::move(Services.Errors), InstallErrorHandler);
    Replace(FSaved->Services.WindowROIs, std::move(Services.WindowROIs), InstallWindowROILookup);
    Replace(FSaved->Services.LoadProgress, std::move(Services.LoadProgress), InstallLoadProgress);
    FSaved->Host = SetScriptHost(&Host);
    try {
        TScript::Initialize();
        // A settings file that cannot be read fails here, before anything else is built.
        FSettings = std::make_unique<TSettings>();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the services,
        // host, command table and folder have to be put back here.
        RestoreServices();
        throw;
    }
    // Comes after the try block because RestoreServices does not put the image size store back;
    // the destructor does that itself.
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
            // FChannels is still empty and GEPICS has not been assigned at this point, so the
            // program goes on without channels.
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
    // The installed store is FSettings itself, so the earlier one must be back in place before
    // FSettings is destroyed.
    InstallImageSizeStore(FSaved->ImageSize);
    FSettings.reset();
    RestoreServices();
}

void TProgramContext::RestoreServices() noexcept {
    SetScriptHost(FSaved->Host);
    TScript::Deinitialize();
    Restore(FSaved->Services.LoadProgress, InstallLoadProgress);
    Restore(FSaved->Services.WindowROIs, InstallWindowROILookup);
    Restore(FSaved->Services.Errors, InstallErrorHandler);
    Restore(FSaved->Services.Wait, InstallMessageWait);
    Restore(FSaved->Services.Pump, InstallMessagePump);
    Restore(FSaved->Services.Messages, InstallMessageSink);
    Restore(FSaved->Services.Dialogs, InstallDialogPresenter);
    SetProgramFolder(FSaved->ProgramFolder);
}

bool TProgramContext::OpenLogbook(TDateTime Day) {
    CloseLogbook();
    // The file name below is built from FSettings->Date(), so the day has to be set first. It
    // stays set even when opening fails.
    FSettings->SetCurrentDay(Day);
    try {
        FLogbook = std::make_unique<TLogbook>(LogbookFileName(ProgramFolder(), FSettings->Date()));
    } catch (const EVesquinError& error) {
        // CloseLogbook has already emptied FLogbook and GLogbook, so a failure leaves no logbook,
        // not the previous day's.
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

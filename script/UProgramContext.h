#pragma once
// The composition root: builds the program-wide objects, installs them where the layers below
// look for them, and takes them down again in reverse order. Vesquin, vesquin-run and the tests
// all start this way; nothing else installs the services or assigns the global references.
//
// Order of building: the services of the lower layers, the command table, the script host, the
// settings store (also the image size store), the beamline channel table, the day's logbook.

#include "core/UServices.h"
#include "core/UTypes.h"

#include <memory>
#include <string>

class TEPICS;
class TLogbook;
class TScriptHost;
class TSettings;

// What the program around the engine provides; an empty function keeps what is installed (the
// neutral default, or a test's fake).
struct TProgramServices {
    TDialogPresenter Dialogs;
    TMessageSink Messages;
    TMessagePump Pump;
    TMessagePump Wait;
    TErrorHandler Errors;
    TWindowROILookup WindowROIs;
    TLoadProgress LoadProgress;
};

// Which objects to build beyond the settings store.
struct TProgramParts {
    bool Channels = true;
    bool Logbook = true;
};

class TProgramContext {
public:
    // Folder is the program folder ("" keeps the one in effect). A channel list or a logbook
    // that cannot be opened leaves the program without it; ChannelError and LogbookError say why.
    TProgramContext(const std::string& Folder, TScriptHost& Host, TProgramServices Services,
                    TProgramParts Parts = {});
    ~TProgramContext();
    TProgramContext(const TProgramContext&) = delete;
    TProgramContext& operator=(const TProgramContext&) = delete;

    TSettings& Settings() const { return *FSettings; }
    TEPICS* Channels() const { return FChannels.get(); }
    TLogbook* Logbook() const { return FLogbook.get(); }
    const std::string& ChannelError() const { return FChannelError; }
    const std::string& LogbookError() const { return FLogbookError; }

    // Makes Day the current day of the settings store and opens its logbook in place of the
    // current one (closed first: a logbook has one writer). False, without logbook and with
    // the reason in LogbookError, when it cannot be opened.
    bool OpenLogbook(TDateTime Day);
    void CloseLogbook();

private:
    void RestoreServices() noexcept;

    struct TSaved;
    std::unique_ptr<TSaved> FSaved; // what was installed before, restored at the end
    std::unique_ptr<TSettings> FSettings;
    std::unique_ptr<TEPICS> FChannels;
    std::unique_ptr<TLogbook> FLogbook;
    std::string FChannelError;
    std::string FLogbookError;
};

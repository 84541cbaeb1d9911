#pragma once
// Services that the lower layers need from the program around them: showing a dialog, the main
// window's message list, the message pump, the error handler, the clock, the current image size,
// the image windows' ROIs. The program's composition root installs the real ones at start
// (windows in Vesquin, standard error in the headless runner); tests install scoped fakes.
// Without an installation a neutral default serves.
//
// With the environment variable VESQUIN_DIALOGS=auto every dialog answers its default and is
// written to standard error instead of being shown, so that a program can run under a test.

#include "core/UTypes.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

class TImageROI;

enum class TMsgDlgType { Warning, Error, Information, Confirmation, Custom };

// Button set of a message dialog, one bit per button.
enum TMsgDlgBtn : uint32_t {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
    mbHelp = 1u << 10,
    mbClose = 1u << 11,
};
using TMsgDlgButtons = uint32_t;

// Codes of the button that closed a dialog.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
    mrHelp = 9,
    mrAll = 12,
    mrNoToAll = 13,
    mrYesToAll = 14,
};

// Shows a modal dialog and returns the code of the button pressed.
using TDialogPresenter = std::function<int(const std::string& Msg, TMsgDlgType DlgType,
                                           TMsgDlgButtons Buttons, int DefaultResult)>;
// The main window's message list; Blink draws attention to a message nobody was asked about.
using TMessageSink = std::function<void(const std::string& Text, bool Blink)>;
// Processes pending window messages once, without waiting; or, as a message wait, waits for one
// message and processes it. A wait is bounded (the desktop program's 50 ms timer always brings
// a message), so that waiting loops see their end and an immediate stop within a tick.
using TMessagePump = std::function<void()>;
// Failures that escape a user action (a click, a timer, a dropped file) end here, so that no
// exception crosses the window toolkit's event dispatch.
using TErrorHandler = std::function<void(const std::string& Message)>;
// How far a long load has come: Done of Total bytes of the file read. Called from the loading
// thread once before each block of events and once at the end of the events.
using TLoadProgress = std::function<void(int64_t Done, int64_t Total)>;
// The ROI an image window (1 or 2) currently holds, or nullptr.
using TWindowROILookup = std::function<const TImageROI*(int Window)>;

// The current image side length and the way to change it. Changing it to another value saves
// it and fails with "Image size changed.\r\nPlease restart the Vesquin program.".
class TImageSizeStore {
public:
    virtual ~TImageSizeStore() = default;
    virtual int AxisLength() const = 0;
    virtual void SetAxisLength(int Value) = 0;
};

// The image side lengths the program accepts: any detector's, yet small enough that images and
// ROI masks of that size fit in memory. CheckAxisLength fails with
// "Image size <Value> is outside 1 to 4096." for any other value.
constexpr int MinAxisLength = 1;
constexpr int MaxAxisLength = 4096;
void CheckAxisLength(int Value);

// The time of day and a monotonic clock for delays and rate limits; tests set their own.
class TClock {
public:
    virtual ~TClock() = default;
    virtual TDateTime Now() const = 0; // local wall-clock time
    virtual std::chrono::steady_clock::time_point Monotonic() const = 0;
};

// Each returns what was installed before. An empty function (or nullptr) restores the default.
TDialogPresenter
InstallDialogPresenter(TDialogPresenter Presenter);       // default: answers DefaultResult
TMessageSink InstallMessageSink(TMessageSink Sink);       // default: standard error
TMessagePump InstallMessagePump(TMessagePump Pump);       // default: nothing to do
TMessagePump InstallMessageWait(TMessagePump Wait);       // default: sleeps 50 ms
TErrorHandler InstallErrorHandler(TErrorHandler Handler); // default: message list and a dialog
TWindowROILookup InstallWindowROILookup(TWindowROILookup Lookup); // default: no ROI anywhere
TImageSizeStore* InstallImageSizeStore(TImageSizeStore* Store);   // default: 400, in memory
TClock* InstallClock(TClock* Clock);                              // default: the system's
TLoadProgress InstallLoadProgress(TLoadProgress Progress);        // default: not shown

int ShowDialog(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
               int DefaultResult);
void MessageToGUI(const std::string& Text, bool Blink);
void ProcessMessages();
void WaitForMessage();
void HandleError(const std::string& Message);
void ReportLoadProgress(int64_t Done, int64_t Total);
const TImageROI* WindowROI(int Window);
TImageSizeStore& ImageSizeStore();
inline int CurrentAxisLength() {
    return ImageSizeStore().AxisLength();
}
const TClock& Clock();
// True when VESQUIN_DIALOGS=auto asks for dialogs answered by their defaults.
bool AutoDialogs();

// Runs Action; whatever it throws goes to the error handler instead of further up. False after
// a failure.
template <typename TAction> bool Guarded(TAction&& Action) noexcept {
    std::string message;
    try {
        Action();
        return true;
    } catch (const std::exception& failure) {
        message = failure.what();
    } catch (...) {
        message = "Unknown failure";
    }
    try {
        HandleError(message);
    } catch (...) {
        // The handler itself failed: nothing is left to tell.
    }
    return false;
}

extern const char* const ImageSizeChangedMessage;

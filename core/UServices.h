#pragma once
// Services that the lower layers need from the program around them: showing a dialog, the main
// window's message list, the message pump, the current image size, the image windows' ROIs.
// The program installs the real ones at start (windows in Vesquin, standard error in the
// headless runner); tests install fakes. Without an installation a neutral default serves.

#include <cstdint>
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
using TDialogPresenter =
    std::function<int(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                      int DefaultResult)>;
// The main window's message list; Blink draws attention to a message nobody was asked about.
using TMessageSink = std::function<void(const std::string& Text, bool Blink)>;
// Processes pending window messages once, without waiting.
using TMessagePump = std::function<void()>;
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

// An empty function (or nullptr) restores the default.
void InstallDialogPresenter(TDialogPresenter Presenter);   // default: answers DefaultResult
void InstallMessageSink(TMessageSink Sink);                 // default: standard error
void InstallMessagePump(TMessagePump Pump);                 // default: nothing to do
void InstallWindowROILookup(TWindowROILookup Lookup);       // default: no window holds a ROI
void InstallImageSizeStore(TImageSizeStore* Store);         // default: 400, kept in memory

int ShowDialog(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
               int DefaultResult);
void MessageToGUI(const std::string& Text, bool Blink);
void ProcessMessages();
const TImageROI* WindowROI(int Window);
TImageSizeStore& ImageSizeStore();
inline int CurrentAxisLength() { return ImageSizeStore().AxisLength(); }

extern const char* const ImageSizeChangedMessage;

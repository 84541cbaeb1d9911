/*
 * Gives the core one process-wide place to reach dialogs, messages, clock, image size and window
 * regions without knowing who provides them. Install functions swap a provider into a shared
 * TServices object and hand back the previous one, so a caller can put it back later. The
 * remaining functions look up the provider at each call and use a fallback, or do nothing, when
 * the slot is empty. No lock guards the slots, so an install must not overlap a use on another
 * thread.
 */
#include "core/UServices.h"

#include "core/UDateTime.h"
#include "core/UError.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

const char* const ImageSizeChangedMessage =
    "Image size changed.\r\nPlease restart the Vesquin program.";

// Both limits are themselves allowed. TImageROI relies on the exception to stop before it
// allocates a mask.
void CheckAxisLength(int Value) {
    if (Value < MinAxisLength || Value > MaxAxisLength)
        throw EVesquinError("Image size " + std::to_string(Value) + " is outside " +
                            std::to_string(MinAxisLength) + " to " + std::to_string(MaxAxisLength) +
                            ".");
}

namespace {

class TMemoryImageSizeStore : public TImageSizeStore {
public:
    int AxisLength() const override { return FAxisLength; }
    void SetAxisLength(int Value) override {
        // Setting the present value again is silent. A different one is stored first and then
        // reported by exception: after SetAxisLength(500) on 400 throws, AxisLength() returns 500.
        if (Value == FAxisLength) return;
        FAxisLength = Value;
        throw EVesquinError(ImageSizeChangedMessage);
    }

private:
    int FAxisLength = 400;
};

class TSystemClock : public TClock {
public:
    TDateTime Now() const override { return SystemNow(); }
    // The steady clock never runs backwards, so differences between its readings stay valid when
    // the wall clock is adjusted.
    std::chrono::steady_clock::time_point Monotonic() const override {
        return std::chrono::steady_clock::now();
    }
};

// The two raw pointers are borrowed: whoever installs a store or clock must keep it alive until it
// is replaced. The defaults are held by value, so they exist whenever a fallback is needed.
struct TServices {
    TDialogPresenter Presenter;
    TMessageSink Sink;
    TMessagePump Pump;
    TMessagePump Wait;
    TErrorHandler ErrorHandler;
    TWindowROILookup ROILookup;
    TLoadProgress Progress;
    TImageSizeStore* SizeStore = nullptr;
    TMemoryImageSizeStore DefaultSizeStore;
    TClock* InstalledClock = nullptr;
    TSystemClock SystemClock;
};

// What a window timer tick is to the desktop program: the longest a wait goes unchecked.
constexpr std::chrono::milliseconds DefaultWait{50};

// Value is the function's own copy, so after the swap it holds the slot's former content, which
// may be empty.
template <typename T> T Exchange(T& Slot, T Value) {
    std::swap(Slot, Value);
    return Value;
}

TServices& Services() {
    // Built on the first call, so it is ready even for code that runs during static
    // initialisation.
    static TServices services;
    return services;
}

} // namespace

TDialogPresenter InstallDialogPresenter(TDialogPresenter Presenter) {
    return Exchange(Services().Presenter, std::move(Presenter));
}
TMessageSink InstallMessageSink(TMessageSink Sink) {
    return Exchange(Services().Sink, std::move(Sink));
}
TMessagePump InstallMessagePump(TMessagePump Pump) {
    return Exchange(Services().Pump, std::move(Pump));
}
TMessagePump InstallMessageWait(TMessagePump Wait) {
    return Exchange(Services().Wait, std::move(Wait));
}
TErrorHandler InstallErrorHandler(TErrorHandler Handler) {
    return Exchange(Services().ErrorHandler, std::move(Handler));
}
TWindowROILookup InstallWindowROILookup(TWindowROILookup Lookup) {
    return Exchange(Services().ROILookup, std::move(Lookup));
}
TLoadProgress InstallLoadProgress(TLoadProgress Progress) {
    return Exchange(Services().Progress, std::move(Progress));
}
TImageSizeStore* InstallImageSizeStore(TImageSizeStore* Store) {
    return Exchange(Services().SizeStore, Store);
}
TClock* InstallClock(TClock* Clock) {
    return Exchange(Services().InstalledClock, Clock);
}

bool AutoDialogs() {
    // Read again at each call, and only the exact lower-case word counts. An unset variable gives
    // a null pointer, which must not reach strcmp.
    const char* value = std::getenv("VESQUIN_DIALOGS");
    return value && std::strcmp(value, "auto") == 0;
}

int ShowDialog(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
               int DefaultResult) {
    // Tested before the presenter, so automatic mode answers with DefaultResult even when a
    // presenter is installed.
    if (AutoDialogs()) {
        std::cerr << "Dialog: " << Msg << " -> " << DefaultResult << std::endl;
        return DefaultResult;
    }
    auto& presenter = Services().Presenter;
    return presenter ? presenter(Msg, DlgType, Buttons, DefaultResult) : DefaultResult;
}

// The fallback writes the text to standard error and drops Blink.
void MessageToGUI(const std::string& Text, bool Blink) {
    auto& sink = Services().Sink;
    if (sink)
        sink(Text, Blink);
    else
        std::cerr << Text << '\n';
}

void ProcessMessages() {
    auto& pump = Services().Pump;
    if (pump) pump();
}

void ReportLoadProgress(int64_t Done, int64_t Total) {
    auto& progress = Services().Progress;
    if (progress) progress(Done, Total);
}

// The fallback sleeps for DefaultWait, so a loop that polls through this function does not spin.
void WaitForMessage() {
    auto& wait = Services().Wait;
    if (wait)
        wait();
    else
        std::this_thread::sleep_for(DefaultWait);
}

void HandleError(const std::string& Message) {
    auto& handler = Services().ErrorHandler;
    // An installed handler replaces the default reaction entirely; otherwise the message is posted
    // first and then shown as a dialog.
    if (handler) {
        handler(Message);
        return;
    }
    MessageToGUI(Message, true);
    ShowDialog(Message, TMsgDlgType::Error, mbOK, mrOk);
}

const TClock& Clock() {
    auto& services = Services();
    return services.InstalledClock ? *services.InstalledClock : services.SystemClock;
}

// The region remains the window's property, so callers that keep it must copy it. Without a lookup
// the answer is the same as for a window with no region.
const TImageROI* WindowROI(int Window) {
    auto& lookup = Services().ROILookup;
    return lookup ? lookup(Window) : nullptr;
}

TImageSizeStore& ImageSizeStore() {
    auto& services = Services();
    return services.SizeStore ? *services.SizeStore : services.DefaultSizeStore;
}

#include "core/UServices.h"

#include "core/UError.h"

#include <iostream>

const char* const ImageSizeChangedMessage =
    "Image size changed.\r\nPlease restart the Vesquin program.";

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
        if (Value == FAxisLength) return;
        FAxisLength = Value;
        throw EVesquinError(ImageSizeChangedMessage);
    }

private:
    int FAxisLength = 400;
};

struct TServices {
    TDialogPresenter Presenter;
    TMessageSink Sink;
    TMessagePump Pump;
    TWindowROILookup ROILookup;
    TImageSizeStore* SizeStore = nullptr;
    TMemoryImageSizeStore DefaultSizeStore;
};

TServices& Services() {
    static TServices services;
    return services;
}

} // namespace

void InstallDialogPresenter(TDialogPresenter Presenter) { Services().Presenter = std::move(Presenter); }
void InstallMessageSink(TMessageSink Sink) { Services().Sink = std::move(Sink); }
void InstallMessagePump(TMessagePump Pump) { Services().Pump = std::move(Pump); }
void InstallWindowROILookup(TWindowROILookup Lookup) { Services().ROILookup = std::move(Lookup); }
void InstallImageSizeStore(TImageSizeStore* Store) { Services().SizeStore = Store; }

int ShowDialog(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
               int DefaultResult) {
    auto& presenter = Services().Presenter;
    return presenter ? presenter(Msg, DlgType, Buttons, DefaultResult) : DefaultResult;
}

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

const TImageROI* WindowROI(int Window) {
    auto& lookup = Services().ROILookup;
    return lookup ? lookup(Window) : nullptr;
}

TImageSizeStore& ImageSizeStore() {
    auto& services = Services();
    return services.SizeStore ? *services.SizeStore : services.DefaultSizeStore;
}

#pragma once
// Scoped fakes of the core services, one for each: installed for the life of the object, the
// service installed before comes back afterwards. They record what the code under test asked.

#include "core/UDateTime.h"
#include "core/UError.h"
#include "core/UServices.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Dialogs: every message shown, answered with Answer (or the dialog's default while Answer < 0).
class TScopedDialogs {
public:
    TScopedDialogs()
        : FPrevious(InstallDialogPresenter(
              [this](const std::string& Msg, TMsgDlgType, TMsgDlgButtons, int Default) {
                  Shown.push_back(Msg);
                  return Answer >= 0 ? Answer : Default;
              })) {}
    ~TScopedDialogs() { InstallDialogPresenter(std::move(FPrevious)); }
    TScopedDialogs(const TScopedDialogs&) = delete;
    TScopedDialogs& operator=(const TScopedDialogs&) = delete;

    std::vector<std::string> Shown;
    int Answer = -1;

private:
    TDialogPresenter FPrevious;
};

// The main window's message list.
class TScopedMessageList {
public:
    TScopedMessageList()
        : FPrevious(InstallMessageSink([this](const std::string& Text, bool Blink) {
              Messages.emplace_back(Text, Blink);
          })) {}
    ~TScopedMessageList() { InstallMessageSink(std::move(FPrevious)); }
    TScopedMessageList(const TScopedMessageList&) = delete;
    TScopedMessageList& operator=(const TScopedMessageList&) = delete;

    std::vector<std::pair<std::string, bool>> Messages; // text, blink

private:
    TMessageSink FPrevious;
};

// The message pump and the wait for a message: counted, each with an optional hook that lets a
// test act while the code under test keeps the windows alive (as a user would).
class TScopedMessagePump {
public:
    TScopedMessagePump()
        : FPreviousPump(InstallMessagePump([this] {
              ++Pumped;
              if (OnPump) OnPump();
          })),
          FPreviousWait(InstallMessageWait([this] {
              ++Waited;
              if (OnWait) OnWait();
          })) {}
    ~TScopedMessagePump() {
        InstallMessageWait(std::move(FPreviousWait));
        InstallMessagePump(std::move(FPreviousPump));
    }
    TScopedMessagePump(const TScopedMessagePump&) = delete;
    TScopedMessagePump& operator=(const TScopedMessagePump&) = delete;

    int Pumped = 0;
    int Waited = 0;
    std::function<void()> OnPump;
    std::function<void()> OnWait;

private:
    TMessagePump FPreviousPump;
    TMessagePump FPreviousWait;
};

// The error handler: the messages of the failures handed to it.
class TScopedErrorHandler {
public:
    TScopedErrorHandler()
        : FPrevious(InstallErrorHandler(
              [this](const std::string& Message) { Errors.push_back(Message); })) {}
    ~TScopedErrorHandler() { InstallErrorHandler(std::move(FPrevious)); }
    TScopedErrorHandler(const TScopedErrorHandler&) = delete;
    TScopedErrorHandler& operator=(const TScopedErrorHandler&) = delete;

    std::vector<std::string> Errors;

private:
    TErrorHandler FPrevious;
};

// A clock that stands still until the test moves it.
class TScopedClock : public TClock {
public:
    explicit TScopedClock(TDateTime Start) : FNow(Start) { FPrevious = InstallClock(this); }
    ~TScopedClock() override { InstallClock(FPrevious); }
    TScopedClock(const TScopedClock&) = delete;
    TScopedClock& operator=(const TScopedClock&) = delete;

    TDateTime Now() const override { return FNow; }
    std::chrono::steady_clock::time_point Monotonic() const override { return FMonotonic; }
    // Moves both clocks on.
    void Advance(std::chrono::milliseconds Span) {
        FMonotonic += Span;
        FNow += Span.count() / 86400000.0;
    }
    // Sets the time of day only, as a user changing the computer's clock would.
    void SetNow(TDateTime Value) { FNow = Value; }

private:
    TDateTime FNow;
    std::chrono::steady_clock::time_point FMonotonic{};
    TClock* FPrevious = nullptr;
};

// The image windows' ROIs.
class TScopedWindowROIs {
public:
    TScopedWindowROIs()
        : FPrevious(InstallWindowROILookup([this](int Window) -> const TImageROI* {
              auto found = ROIs.find(Window);
              return found == ROIs.end() ? nullptr : found->second;
          })) {}
    ~TScopedWindowROIs() { InstallWindowROILookup(std::move(FPrevious)); }
    TScopedWindowROIs(const TScopedWindowROIs&) = delete;
    TScopedWindowROIs& operator=(const TScopedWindowROIs&) = delete;

    std::map<int, const TImageROI*> ROIs;

private:
    TWindowROILookup FPrevious;
};

// An image size store that remembers what it was told.
class TFakeImageSizeStore : public TImageSizeStore {
public:
    explicit TFakeImageSizeStore(int AxisLength) : FAxisLength(AxisLength) {
        FPrevious = InstallImageSizeStore(this);
    }
    ~TFakeImageSizeStore() override { InstallImageSizeStore(FPrevious); }
    TFakeImageSizeStore(const TFakeImageSizeStore&) = delete;
    TFakeImageSizeStore& operator=(const TFakeImageSizeStore&) = delete;

    int AxisLength() const override { return FAxisLength; }
    void SetAxisLength(int Value) override {
        Stored.push_back(Value);
        if (Value == FAxisLength) return;
        FAxisLength = Value;
        throw EVesquinError(ImageSizeChangedMessage);
    }
    // Another size without the store's failure, as after a restart of the program.
    void Change(int Value) { FAxisLength = Value; }
    std::vector<int> Stored;

private:
    int FAxisLength;
    TImageSizeStore* FPrevious = nullptr;
};

#pragma once
// A TScriptHost for tests: window fields kept in memory, every call recorded, and hooks that
// let a test act while the script runs (as a user would between two lines). It brings scoped
// fakes of the dialogs and the message pump with it.

#include "core/UError.h"
#include "core/tests/ServiceFakes.h"
#include "script/UScript.h"
#include "script/UScriptHost.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class TFakeScriptHost : public TScriptHost {
    // First, so that the fields referring to them below are made after them.
    TScriptHost* FPrevious;
    TScopedDialogs FDialogs;
    TScopedMessagePump FPump;

public:
    TFakeScriptHost() : FPrevious(SetScriptHost(this)) {
        FPump.OnPump = [this] {
            ++ProcessCount;
            if (OnProcessMessages) OnProcessMessages();
        };
        FPump.OnWait = [this] {
            ++HandleCount;
            if (OnHandleMessage) OnHandleMessage();
        };
    }
    ~TFakeScriptHost() override { SetScriptHost(FPrevious); }

    // What the host was asked to do, one text per call, in order (only calls with an effect).
    std::vector<std::string> Calls;
    std::vector<std::string>& Dialogs = FDialogs.Shown;
    std::vector<std::string> OutputLines;
    std::vector<std::string> CurrentLines;
    std::vector<std::pair<const TScript*, std::string>> Finished;

    std::string Folder, File, Sample, OutFile, IntTime, SetE;
    std::map<TScanField, std::string> Scan;
    // The chart's series: the fixed "TOF" and "Fit" first, then those made by scripts.
    using TPoints = std::vector<std::pair<double, double>>;
    std::vector<TPoints> Series = std::vector<TPoints>(2);
    // The standard errors of the points added with one, by series.
    std::map<int, std::vector<double>> SeriesErrors;
    std::map<int, TImageData> Images;
    std::map<int, std::shared_ptr<const TImageData>> Shared; // what the windows would keep
    std::map<int, bool> Subtraction;
    TCoincidenceCriteria Coincidence;
    bool Default = false;
    bool PauseVisible = false;
    TMassScale Scale;
    int& DialogAnswer = FDialogs.Answer; // -1: the dialog's default
    int ProcessCount = 0;
    int HandleCount = 0;

    std::function<void()> OnProcessMessages;
    std::function<void()> OnHandleMessage;

    std::string InputFolder() override { return Folder; }
    std::string InputFile() override { return File; }
    void SetInputFolder(const std::string& Value) override { Folder = Value; }
    void SetInputFile(const std::string& Value) override { File = Value; }
    std::string SampleName() override { return Sample; }
    std::string OutputFileName() override { return OutFile; }
    std::string IntegrationTime() override { return IntTime; }
    std::string PhotonEnergy() override { return SetE; }

    void SetCurrentLine(const std::string& Line) override { CurrentLines.push_back(Line); }
    bool DefaultScript(const TScript&) override { return Default; }

    void SetTOFMode(bool TOFMode) override {
        Calls.push_back(TOFMode ? "TOFMode on" : "TOFMode off");
        if (TOFMode) Series.resize(2);
    }
    void PlotISeries(const TTOF& TOF, double, double) override {
        Calls.push_back("PlotISeries " + std::to_string(TOF.size()));
    }
    int GetNewSeries(const std::string& Title) override {
        Calls.push_back("GetNewSeries " + Title);
        Series.emplace_back();
        return static_cast<int>(Series.size()) - 1;
    }
    int SeriesCount() override { return static_cast<int>(Series.size()); }
    void SetSeriesShown(int Index, bool Shown) override {
        Calls.push_back("Series " + std::to_string(Index) + (Shown ? " shown" : " hidden"));
    }
    void AddSeriesPoint(int Index, double X, double Y) override {
        Series.at(Index).emplace_back(X, Y);
    }
    void AddSeriesPointWithError(int Index, double X, double Y, double SigmaY) override {
        Series.at(Index).emplace_back(X, Y);
        SeriesErrors[Index].push_back(SigmaY);
    }
    TMassScale MassScale() override { return Scale; }

    void AssignImage(int Window, std::shared_ptr<const TImageData> Image) override {
        Images[Window] = *Image;
        Shared[Window] = std::move(Image);
    }
    bool SubtractionRequested(int Window) override { return Subtraction[Window]; }
    TCoincidenceCriteria CurrentCoincidence() override { return Coincidence; }
    void FillParams(const TResultsList&) override { Calls.push_back("FillParams"); }
    std::string ScanField(TScanField Field) override { return Scan[Field]; }
    void SetBigText(const std::string& Text) override { Calls.push_back("BigText " + Text); }
    void SwitchCountLabels(int A, int B) override {
        Calls.push_back("SwitchCountLabels " + std::to_string(A) + " " + std::to_string(B));
    }

    void MustNotify() override { Calls.push_back("MustNotify"); }
    void ScriptFinished(const TScript& Script, const std::string& GoodBye) override {
        Finished.emplace_back(&Script, GoodBye);
    }
    void EventMessage(int Kind, const std::string& Text) override {
        Calls.push_back("EventMessage " + std::to_string(Kind) + " " + Text);
    }
    void SetAlarmMessaging(bool On) override { Calls.push_back(On ? "Alarm on" : "Alarm off"); }

    void ShowPauseWindow() override {
        Calls.push_back("ShowPause");
        PauseVisible = true;
    }
    void HidePauseWindow() override {
        Calls.push_back("HidePause");
        PauseVisible = false;
    }
    bool PauseWindowVisible() override { return PauseVisible; }
    void ShowBusy() override { Calls.push_back("ShowBusy"); }
    void CloseBusy() override { Calls.push_back("CloseBusy"); }

    void OutputLineAdded(const std::string& Line) override { OutputLines.push_back(Line); }
};

// Runs Text as a script and returns the farewell text; an error passed on by RunScript is
// caught (its farewell text says what it was).
inline std::string RunText(TScript& Script, const std::string& Text) {
    Script.SetText(Text);
    try {
        Script.RunScript();
    } catch (const std::exception&) {
    }
    return Script.GoodBye();
}

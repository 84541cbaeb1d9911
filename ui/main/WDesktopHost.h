#pragma once
// The script host of the desktop program: every call of the script engine goes to the plain
// model that holds what the call is about (the TOF chart, the image views, the scan fields,
// the loaded parameters), which the windows listen to, or to the window that answers it. It
// does no work of its own.

#include "backend/UResultFile.h"
#include "script/UScriptHost.h"
#include "ui/analysis/UImageView.h"
#include "ui/analysis/UParamsListing.h"
#include "ui/analysis/UScanParameters.h"
#include "ui/analysis/UTOFChart.h"

#include <array>
#include <functional>
#include <memory>

class TForm1;
class TForm11;
class TForm14;
class TForm15;
class TForm9;
class TForm8;
class TForm13;
class TForm6;

class TDesktopHost : public TScriptHost {
public:
    TDesktopHost();
    ~TDesktopHost() override;

    // The windows that answer calls themselves, once they exist (all nullptr again before they
    // are freed); the others show models of this host.
    struct TWindows {
        TForm1* Main = nullptr;
        TForm14* Workspace = nullptr;
        TForm15* Pause = nullptr;
        TForm11* Busy = nullptr;
        TForm9* Coincidence = nullptr;
        TForm8* TOF = nullptr;
        TForm13* Notify = nullptr;
        TForm6* BLParams = nullptr;
    };
    void Attach(const TWindows& Windows) { FWindows = Windows; }
    void Detach() { FWindows = {}; }

    // The models the windows show; they outlive the windows.
    TTOFChart& Chart() { return FChart; }
    TScanParameters& Scan() { return FScan; }
    TLoadedParams& LoadedParams() { return FLoadedParams; }
    // Image window 1 or 2's model, made at its first use for the image size of that time.
    TImageViewModel& ImageView(int Window);
    const std::shared_ptr<const TImageData>& Image(int Window) {
        return ImageView(Window).SharedImage();
    }

    std::string InputFolder() override;
    std::string InputFile() override;
    void SetInputFolder(const std::string& Folder) override;
    void SetInputFile(const std::string& File) override;
    // The instrument panel these stand for is not part of this program.
    std::string SampleName() override { return {}; }
    std::string OutputFileName() override { return {}; }
    std::string IntegrationTime() override { return {}; }
    std::string PhotonEnergy() override { return {}; }

    void SetCurrentLine(const std::string& Line) override;
    bool DefaultScript(const TScript& Script) override;

    // The TOF window shows this host's chart and listens to it.
    void SetTOFMode(bool TOFMode) override;
    void PlotISeries(const TTOF& TOF, double TOFMin_us, double TOFConversion_us) override;
    int GetNewSeries(const std::string& Title) override;
    int SeriesCount() override { return FChart.SeriesCount(); }
    void AddSeriesPoint(int Series, double X, double Y) override;
    void AddSeriesPointWithError(int Series, double X, double Y, double SigmaY) override;
    void SetSeriesShown(int Series, bool Shown) override { FChart.SetChecked(Series, Shown); }
    TMassScale MassScale() override { return FChart.ScaleInUse(); }

    void AssignImage(int Window, std::shared_ptr<const TImageData> Image) override;
    void SavePicture(const std::string& FileName, int Source, int Width, int Height) override;
    bool SubtractionRequested(int Window) override;
    TCoincidenceCriteria CurrentCoincidence() override;
    void FillParams(const TResultsList& Results) override;
    std::string ScanField(TScanField Field) override;

    void SetBigText(const std::string& Text) override;
    void SwitchCountLabels(int Label1, int Label2) override;

    void MustNotify() override;
    void ScriptFinished(const TScript& Script, const std::string& GoodBye) override;
    void EventMessage(int Kind, const std::string& Text) override;
    void SetAlarmMessaging(bool On) override;

    void ShowPauseWindow() override;
    void HidePauseWindow() override;
    bool PauseWindowVisible() override;
    void ShowBusy() override;
    void CloseBusy() override;

    void OutputLineAdded(const std::string& Line) override;
    // While the main window follows a file being written, the loads its load script continues.
    void SetFollowedLoads(std::function<TFollowedLoads*()> Loads) { FFollowed = std::move(Loads); }
    TFollowedLoads* FollowedLoads() override { return FFollowed ? FFollowed() : nullptr; }
    // The data of the last run that loaded any, or of the result file opened since: what
    // "Save results…" writes.
    void RunEnding(const TScript& Script) override;
    const TResultFile& LastResults() const { return FLastResults; }
    void SetLastResults(TResultFile Results) { FLastResults = std::move(Results); }

private:
    TWindows FWindows;
    std::function<TFollowedLoads*()> FFollowed;
    TResultFile FLastResults;
    TTOFChart FChart;
    TScanParameters FScan;
    TLoadedParams FLoadedParams;
    std::array<std::unique_ptr<TImageViewModel>, 2> FImageViews;
};

#pragma once
// The script host of the desktop program: every call of the script engine goes to the window
// that answers it, or to the plain model that stands for a window not shown yet. It does no
// work of its own.

#include "backend/UResultFile.h"
#include "script/UScriptHost.h"
#include "ui/analysis/UScanParameters.h"
#include "ui/analysis/UTOFChart.h"

#include <functional>
#include <map>
#include <memory>

class TForm1;
class TForm11;
class TForm14;
class TForm15;
class TForm7;
class TForm9;
class TForm17;
class TForm18;
class TForm8;
class TForm13;
class TForm6;

class TDesktopHost : public TScriptHost {
public:
    TDesktopHost();
    ~TDesktopHost() override;

    // The windows, once they exist (all nullptr again before they are freed).
    struct TWindows {
        TForm1* Main = nullptr;
        TForm14* Workspace = nullptr;
        TForm15* Pause = nullptr;
        TForm11* Busy = nullptr;
        TForm7* Image1 = nullptr;
        TForm7* Image2 = nullptr;
        TForm9* Coincidence = nullptr;
        TForm8* TOF = nullptr;
        TForm17* LoadedParams = nullptr;
        TForm18* Scan = nullptr;
        TForm13* Notify = nullptr;
        TForm6* BLParams = nullptr;
    };
    void Attach(const TWindows& Windows) { FWindows = Windows; }
    void Detach() { FWindows = {}; }

    TTOFChart& Chart() { return FChart; }
    const std::shared_ptr<const TImageData>& Image(int Window) { return FImages[Window]; }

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

    // The TOF window draws this host's chart; without the window the chart alone is changed.
    void SetTOFMode(bool TOFMode) override;
    void PlotISeries(const TTOF& TOF, double TOFMin_us, double TOFConversion_us) override;
    int GetNewSeries(const std::string& Title) override;
    int SeriesCount() override { return FChart.SeriesCount(); }
    void AddSeriesPoint(int Series, double X, double Y) override;
    void AddSeriesPointWithError(int Series, double X, double Y, double SigmaY) override;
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
    TForm7* ImageWindow(int Window) const;

    TWindows FWindows;
    std::function<TFollowedLoads*()> FFollowed;
    TResultFile FLastResults;
    TTOFChart FChart;
    TScanParameters FScan;
    std::map<int, std::shared_ptr<const TImageData>> FImages;
};

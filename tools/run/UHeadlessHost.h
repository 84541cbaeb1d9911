#pragma once
// The script host of vesquin-run: the window fields live in memory, output lines go to standard
// output as they are appended, dialogs and messages to standard error (answered with their
// default), and SIGINT/SIGTERM ask the running script for an immediate stop.

#include "script/UProgramContext.h"
#include "script/UScriptHost.h"
#include "ui/analysis/UScanParameters.h"
#include "ui/analysis/UTOFChart.h"

#include <iosfwd>
#include <map>
#include <memory>
#include <string>

class QGuiApplication;

class TScriptDatabase;

class TMemIniFile;

class THeadlessHost : public TScriptHost {
public:
    THeadlessHost(std::ostream& Out, std::ostream& Err);
    ~THeadlessHost() override;

    // The database whose default scripts DefaultScript knows (none for a script file).
    void SetDatabase(const TScriptDatabase* Database) { FDatabase = Database; }
    // The TOF window's section of the settings file: its mass scale (a fitted calibration or
    // the one-point scale), which scripts convert with as they would in the desktop program.
    void ReadTOFSettings(const TMemIniFile& Ini) { FChart.ReadFields(Ini); }
    // SIGINT and SIGTERM request an immediate stop of the running script; further ones are
    // noted on standard error and change nothing, so that the output is still saved.
    static void CatchStopSignals();
    // A stop signal has come.
    static bool StopRequested();
    // Waits up to Seconds, less when a stop signal comes.
    static void WaitUnlessStopped(double Seconds);
    // Shows the progress of loads of more than one block on Err, when standard error is a
    // terminal: one line rewritten in place and erased when the events are read.
    static void ShowLoadProgress(std::ostream& Err);

    std::string InputFolder() override { return FInputFolder; }
    std::string InputFile() override { return FInputFile; }
    void SetInputFolder(const std::string& Folder) override { FInputFolder = Folder; }
    void SetInputFile(const std::string& File) override { FInputFile = File; }
    std::string SampleName() override { return {}; }
    std::string OutputFileName() override { return {}; }
    std::string IntegrationTime() override { return {}; }
    std::string PhotonEnergy() override { return {}; }

    void SetCurrentLine(const std::string&) override {}
    bool DefaultScript(const TScript& Script) override;

    void SetTOFMode(bool TOFMode) override;
    void PlotISeries(const TTOF& TOF, double TOFMin_us, double TOFConversion_us) override;
    int GetNewSeries(const std::string& Title) override;
    int SeriesCount() override { return FChart.SeriesCount(); }
    void AddSeriesPoint(int Series, double X, double Y) override;
    void AddSeriesPointWithError(int Series, double X, double Y, double SigmaY) override;
    void SetSeriesShown(int Series, bool Shown) override { FChart.SetChecked(Series, Shown); }
    TMassScale MassScale() override { return FChart.ScaleInUse(); }

    void AssignImage(int Window, std::shared_ptr<const TImageData> Image) override {
        FImages[Window] = std::move(Image);
    }
    bool SubtractionRequested(int) override { return false; }
    TCoincidenceCriteria CurrentCoincidence() override { return {}; }
    void FillParams(const TResultsList&) override {} // nobody would look at it
    std::string ScanField(TScanField Field) override { return FScan.Field(Field); }

    void SetBigText(const std::string& Text) override { FBigText = Text; }
    void SwitchCountLabels(int, int) override {}

    void MustNotify() override {}
    void ScriptFinished(const TScript&, const std::string&) override {}
    void EventMessage(int Kind, const std::string& Text) override;
    void SetAlarmMessaging(bool On) override { FAlarmMessaging = On; }

    void ShowPauseWindow() override {}
    void HidePauseWindow() override {}
    bool PauseWindowVisible() override { return false; }
    void ShowBusy() override {}
    void CloseBusy() override {}

    void OutputLineAdded(const std::string& Line) override;

    // The chart with the axes following its series, or an image without a region, drawn with
    // the windows' picture writer; the first picture starts Qt's GUI on the offscreen platform,
    // so that no display is needed.
    void SavePicture(const std::string& FileName, int Source, int Width, int Height) override;

    // At the end of every run the data slots go to this result file (none when empty); false
    // after a run whose results could not be saved, which has then been said on Err.
    void SetResultsFile(const std::string& FileName) { FResultsFile = FileName; }
    bool ResultsSaved() const { return FResultsSaved; }
    void RunEnding(const TScript& Script) override;

    // While vesquin-run follows a file, the loads that its runs continue.
    void SetFollowedLoads(TFollowedLoads* Loads) { FFollowed = Loads; }
    TFollowedLoads* FollowedLoads() override { return FFollowed; }

    // The services of the lower layers as a program without windows renders them: dialogs and
    // messages nobody was asked about on standard error (dialogs answered with their default),
    // the message pump and wait watching for stop signals.
    TProgramServices Services();

private:
    TFollowedLoads* FFollowed = nullptr;
    std::string FResultsFile;
    bool FResultsSaved = true;
    std::ostream& FOut;
    std::ostream& FErr;
    const TScriptDatabase* FDatabase = nullptr;
    std::string FInputFolder;
    std::string FInputFile;
    TScanParameters FScan;
    std::string FBigText;
    bool FAlarmMessaging = false;
    TTOFChart FChart;
    std::map<int, std::shared_ptr<const TImageData>> FImages;
    std::unique_ptr<QGuiApplication> FGui; // only once a picture is drawn
};

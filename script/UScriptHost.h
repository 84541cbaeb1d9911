#pragma once
// Everything the script engine needs from the program around it: the windows, the notification
// centre, the message pump and the dialogs. The interpreter and its command families call out
// through this one class only, so they build and run without windows: the desktop program
// installs a host backed by its windows, vesquin-run a headless one, the tests a recording fake.
//
// Dialogs (LoggedMessageDlg), the message pump (ProcessMessages, WaitForMessage) and the image
// windows' current ROIs (WindowROI, used by TImageROI::Recreate) are core services, the image
// size the ImageSizeStore, the settings and the logbook the program-wide GSettings and GLogbook:
// the composition root (UProgramContext) installs them all.

#include "core/UROI.h"
#include "core/UServices.h"
#include "core/UTypes.h"
#include "script/UMassCalibration.h"

#include <memory>
#include <string>

class TFollowedLoads;
class TScript;

// The fields of the scan window that scripts read.
enum class TScanField { Out, Start, Step, Stop, IntTime };

// Kinds of notification messages (the notification centre's EventMessage).
constexpr int ScriptMessageKind = 4;

class TScriptHost {
public:
    virtual ~TScriptHost() = default;

    // Main window: the input folder and file fields (the folder absolute, or empty), and the
    // fields of the instrument panel.
    virtual std::string InputFolder() = 0;
    virtual std::string InputFile() = 0;
    virtual void SetInputFolder(const std::string& Folder) = 0;
    virtual void SetInputFile(const std::string& File) = 0;
    virtual std::string SampleName() = 0;
    virtual std::string OutputFileName() = 0;
    virtual std::string IntegrationTime() = 0;
    virtual std::string PhotonEnergy() = 0;

    // Script workspace: the current-line field (repainted at once) and the default scripts.
    virtual void SetCurrentLine(const std::string& Line) = 0;
    virtual bool DefaultScript(const TScript& Script) = 0;

    // TOF window. Switching to TOF mode removes the series made by scripts; GetNewSeries
    // switches to 2D-plot mode and returns the index of the new series in the chart.
    virtual void SetTOFMode(bool TOFMode) = 0;
    virtual void PlotISeries(const TTOF& TOF, double TOFMin_us, double TOFConversion_us) = 0;
    virtual int GetNewSeries(const std::string& Title) = 0;
    virtual int SeriesCount() = 0;
    virtual void AddSeriesPoint(int Series, double X, double Y) = 0;
    // A point with the standard error of its y, which a chart draws as an error bar; a host
    // without error bars keeps the point alone.
    virtual void AddSeriesPointWithError(int Series, double X, double Y, double SigmaY) {
        (void)SigmaY;
        AddSeriesPoint(Series, X, Y);
    }
    // Ticks or unticks a series in the series list (a host without one ignores it).
    virtual void SetSeriesShown(int Series, bool Shown) {
        (void)Series;
        (void)Shown;
    }
    // The mass scale the TOF window converts with (a calibration fitted there, or its one-point
    // scale), for the scripts' conversions between times of flight and masses.
    virtual TMassScale MassScale() = 0;

    // Image windows 1 and 2. A window keeps the image it is given for as long as it shows it:
    // a snapshot of the data slot's image taken when it was plotted, so that a later LOAD into
    // the slot or in-place arithmetic on it never changes a picture under its scale and sums.
    virtual void AssignImage(int Window, std::shared_ptr<const TImageData> Image) = 0;
    // True when the window shows its subtraction request box and the box is ticked.
    virtual bool SubtractionRequested(int Window) = 0;

    // Coincidence setup window: the definition being edited.
    virtual TCoincidenceCriteria CurrentCoincidence() = 0;

    // Loaded parameters window.
    virtual void FillParams(const TResultsList& Results) = 0;

    // Scan window.
    virtual std::string ScanField(TScanField Field) = 0;

    // Beamline parameters window: the big text and the swap of two count-rate labels.
    virtual void SetBigText(const std::string& Text) = 0;
    virtual void SwitchCountLabels(int Label1, int Label2) = 0;

    // Notification centre.
    virtual void MustNotify() = 0;
    virtual void ScriptFinished(const TScript& Script, const std::string& GoodBye) = 0;
    virtual void EventMessage(int Kind, const std::string& Text) = 0;
    virtual void SetAlarmMessaging(bool On) = 0;

    // Pause window (placed beside the main window when shown) and busy window.
    virtual void ShowPauseWindow() = 0;
    virtual void HidePauseWindow() = 0;
    virtual bool PauseWindowVisible() = 0;
    virtual void ShowBusy() = 0;
    virtual void CloseBusy() = 0;

    // A line was appended to the running script's output table.
    virtual void OutputLineAdded(const std::string& Line) = 0;

    // Pictures: the TOF chart (Source 0) or image window 1 or 2 as a PNG, SVG or PDF file (by
    // FileName's extension) of Width x Height, drawn as the window shows it. Fails with an
    // EVesquinError where no picture can be drawn, as this default does.
    virtual void SavePicture(const std::string& FileName, int Source, int Width, int Height);

    // A run is ending, its data slots still there (TScript::RunResults); also after an error.
    // Must not throw.
    virtual void RunEnding(const TScript& Script) {}

    // While the host follows files as they are written (the desktop program's Follow mode,
    // vesquin-run --follow), the loads it keeps from one run to the next: LOAD then reads its
    // file as far as it is written, continuing where the last run stopped. nullptr otherwise.
    virtual TFollowedLoads* FollowedLoads() { return nullptr; }
};

// The projections of the image inside the region onto the two axes (ProjectROI, of the image
// size in use) shown as the TOF window's series "X project" and "Y project" in 2D-plot mode,
// in place of the series shown before; nothing without a region.
void ShowROIProjection(TScriptHost& Host, const TImageData& Image, const TImageROI* ROI);

// The host of every script of this program. The composition root installs it at start (nullptr
// uninstalls) and gets back the one installed before; ScriptHost() fails with an EVesquinError
// while none is installed.
TScriptHost* SetScriptHost(TScriptHost* Host);
TScriptHost& ScriptHost();

#include "ui/main/WDesktopHost.h"

#include "script/UScript.h"
#include "ui/analysis/WCoincidence.h"
#include "ui/analysis/WImage.h"
#include "ui/analysis/WLoadedParams.h"
#include "ui/analysis/WScan.h"
#include "ui/analysis/WTOF.h"
#include "ui/main/WBusy.h"
#include "ui/main/WMain.h"
#include "ui/main/WPause.h"
#include "ui/main/WScript.h"
#include "ui/monitor/WBLParams.h"
#include "ui/monitor/WNotify.h"
#include "ui/picture/UPictureWriter.h"

TDesktopHost::TDesktopHost() = default;
TDesktopHost::~TDesktopHost() = default;

std::string TDesktopHost::InputFolder() {
    return FWindows.Main ? FWindows.Main->InputFolder() : std::string();
}

std::string TDesktopHost::InputFile() {
    return FWindows.Main ? FWindows.Main->InputFile() : std::string();
}

void TDesktopHost::SetInputFolder(const std::string& Folder) {
    if (FWindows.Main) FWindows.Main->SetInputFolder(Folder);
}

void TDesktopHost::SetInputFile(const std::string& File) {
    if (FWindows.Main) FWindows.Main->SetInputFile(File);
}

void TDesktopHost::SetCurrentLine(const std::string& Line) {
    if (FWindows.Workspace) FWindows.Workspace->SetCurrentLine(Line);
}

bool TDesktopHost::DefaultScript(const TScript& Script) {
    return FWindows.Workspace && FWindows.Workspace->Model().Database().DefaultScript(&Script);
}

void TDesktopHost::SetTOFMode(bool TOFMode) {
    if (FWindows.TOF)
        FWindows.TOF->SetTOFMode(TOFMode);
    else
        FChart.SetTOFMode(TOFMode);
}

void TDesktopHost::PlotISeries(const TTOF& TOF, double TOFMin_us, double TOFConversion_us) {
    if (FWindows.TOF)
        FWindows.TOF->PlotISeries(TOF, TOFMin_us, TOFConversion_us);
    else
        FChart.PlotISeries(TOF, TOFMin_us, TOFConversion_us);
}

int TDesktopHost::GetNewSeries(const std::string& Title) {
    return FWindows.TOF ? FWindows.TOF->GetNewSeries(Title) : FChart.GetNewSeries(Title);
}

void TDesktopHost::AddSeriesPoint(int Series, double X, double Y) {
    if (FWindows.TOF)
        FWindows.TOF->AddXY(Series, X, Y);
    else
        FChart.AddXY(Series, X, Y);
}

void TDesktopHost::OutputLineAdded(const std::string& Line) {
    if (FWindows.Workspace) FWindows.Workspace->AddOutputLine(Line);
}

void TDesktopHost::AddSeriesPointWithError(int Series, double X, double Y, double SigmaY) {
    if (FWindows.TOF)
        FWindows.TOF->AddXYWithError(Series, X, Y, SigmaY);
    else
        FChart.AddXYWithError(Series, X, Y, SigmaY);
}

void TDesktopHost::RunEnding(const TScript& Script) {
    TResultFile results = Script.RunResults();
    if (!results.Entries.empty()) FLastResults = std::move(results);
}

void TDesktopHost::FillParams(const TResultsList& Results) {
    if (FWindows.LoadedParams) FWindows.LoadedParams->FillParams(Results);
}

std::string TDesktopHost::ScanField(TScanField Field) {
    return FWindows.Scan ? FWindows.Scan->ScanField(Field) : FScan.Field(Field);
}

TForm7* TDesktopHost::ImageWindow(int Window) const {
    return Window == 1 ? FWindows.Image1 : Window == 2 ? FWindows.Image2 : nullptr;
}

// The window refuses an image of another size; the one kept here is what the window shows.
void TDesktopHost::AssignImage(int Window, std::shared_ptr<const TImageData> Image) {
    if (TForm7* window = ImageWindow(Window)) window->AssignImage(Image);
    FImages[Window] = std::move(Image);
}

// As the windows show them; without a window, as vesquin-run draws them.
void TDesktopHost::SavePicture(const std::string& FileName, int Source, int Width, int Height) {
    if (Source == 0) {
        if (FWindows.TOF)
            FWindows.TOF->SavePicture(FileName, Width, Height);
        else
            SaveTOFChartPicture(FileName, FChart, FollowedChartRanges(FChart), FChart.LogY(), Width,
                                Height);
        return;
    }
    if (const TForm7* window = ImageWindow(Source)) {
        window->SavePicture(FileName, Width, Height);
        return;
    }
    TScriptHost::SavePicture(FileName, Source, Width, Height);
}

bool TDesktopHost::SubtractionRequested(int Window) {
    const TForm7* window = ImageWindow(Window);
    return window && window->SubtractionRequested();
}

TCoincidenceCriteria TDesktopHost::CurrentCoincidence() {
    return FWindows.Coincidence ? FWindows.Coincidence->GetCurrent() : TCoincidenceCriteria();
}

// The parameters window's large display passes the text on to the main window's label.
void TDesktopHost::SetBigText(const std::string& Text) {
    if (FWindows.BLParams)
        FWindows.BLParams->SetBigText(Text);
    else if (FWindows.Main)
        FWindows.Main->SetBigText(Text);
}

void TDesktopHost::SwitchCountLabels(int Label1, int Label2) {
    if (FWindows.BLParams) FWindows.BLParams->SwitchCountLabels(Label1, Label2);
}

void TDesktopHost::MustNotify() {
    if (FWindows.Notify) FWindows.Notify->MustNotify();
}

void TDesktopHost::SetAlarmMessaging(bool On) {
    if (FWindows.Notify) FWindows.Notify->SetAlarmMessaging(On);
}

// What a run ended with is listed; an error also reaches the error handler through the button
// or timer that started the run.
void TDesktopHost::ScriptFinished(const TScript& Script, const std::string& GoodBye) {
    if (FWindows.TOF) FWindows.TOF->ScriptRunChanged();
    // The refreshes of a followed file are one analysis: only a run that went wrong is listed.
    const bool refresh = FollowedLoads() && GoodBye == "Normal termination.";
    if (FWindows.Main && !refresh)
        FWindows.Main->MessageToGUI(Script.Name() + ": " + GoodBye, false);
    if (FWindows.Notify)
        FWindows.Notify->ScriptFinished(DefaultScript(Script), Script.StartTime(), GoodBye, [this] {
            return FWindows.Main ? FWindows.Main->Quote() : std::string();
        });
}

void TDesktopHost::EventMessage(int Kind, const std::string& Text) {
    if (FWindows.Main && !Text.empty()) FWindows.Main->MessageToGUI(Text, true);
    if (FWindows.Notify) FWindows.Notify->EventMessage(Kind, Text);
}

void TDesktopHost::ShowPauseWindow() {
    if (FWindows.Workspace) FWindows.Workspace->MarkRunningLine();
    if (FWindows.Pause && FWindows.Main) FWindows.Pause->ShowBeside(*FWindows.Main);
}

void TDesktopHost::HidePauseWindow() {
    if (FWindows.Pause) FWindows.Pause->hide();
}

bool TDesktopHost::PauseWindowVisible() {
    return FWindows.Pause && FWindows.Pause->isVisible();
}

void TDesktopHost::ShowBusy() {
    if (FWindows.Busy) FWindows.Busy->ShowCentred();
}

void TDesktopHost::CloseBusy() {
    if (FWindows.Busy) FWindows.Busy->hide();
}

#include "ui/main/WDesktopHost.h"

#include "core/UError.h"
#include "core/UNumberText.h"
#include "core/UServices.h"
#include "script/UScript.h"
#include "ui/analysis/WCoincidence.h"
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

// False without a workspace window, since the script database is reached through it;
// ScriptFinished relies on this answer too.
bool TDesktopHost::DefaultScript(const TScript& Script) {
    return FWindows.Workspace && FWindows.Workspace->Model().Database().DefaultScript(&Script);
}

// The TOF window listens to the chart: the chart alone is changed.
void TDesktopHost::SetTOFMode(bool TOFMode) {
    FChart.SetTOFMode(TOFMode);
    // Every script run starts here, also one that finds the chart in TOF mode already.
    if (FWindows.TOF) FWindows.TOF->ScriptRunChanged();
}

void TDesktopHost::PlotISeries(const TTOF& TOF, double TOFMin_us, double TOFConversion_us) {
    FChart.PlotISeries(TOF, TOFMin_us, TOFConversion_us);
}

int TDesktopHost::GetNewSeries(const std::string& Title) {
    return FChart.GetNewSeries(Title);
}

void TDesktopHost::AddSeriesPoint(int Series, double X, double Y) {
    FChart.AddXY(Series, X, Y);
}

void TDesktopHost::OutputLineAdded(const std::string& Line) {
    if (FWindows.Workspace) FWindows.Workspace->AddOutputLine(Line);
}

void TDesktopHost::AddSeriesPointWithError(int Series, double X, double Y, double SigmaY) {
    FChart.AddXYWithError(Series, X, Y, SigmaY);
}

void TDesktopHost::RunEnding(const TScript& Script) {
    TResultFile results = Script.RunResults();
    if (!results.Entries.empty()) FLastResults = std::move(results);
}

void TDesktopHost::FillParams(const TResultsList& Results) {
    FLoadedParams.FillParams(Results);
}

std::string TDesktopHost::ScanField(TScanField Field) {
    return FScan.Field(Field);
}

TImageViewModel& TDesktopHost::ImageView(int Window) {
    if (Window != 1 && Window != 2)
        throw EVesquinError("There is no image window " + IntToStr(Window));
    std::unique_ptr<TImageViewModel>& view = FImageViews[static_cast<size_t>(Window - 1)];
    if (!view) view = std::make_unique<TImageViewModel>(CurrentAxisLength());
    return *view;
}

// The view refuses an image of another size and keeps the one it shows.
void TDesktopHost::AssignImage(int Window, std::shared_ptr<const TImageData> Image) {
    ImageView(Window).AssignImage(std::move(Image));
}

// As the windows show them. The axes of the chart are the window's (the user may have zoomed);
// without the window they follow the series, as vesquin-run draws them. An image view holds all
// its picture shows.
void TDesktopHost::SavePicture(const std::string& FileName, int Source, int Width, int Height) {
    if (Source == 0) {
        if (FWindows.TOF)
            FWindows.TOF->SavePicture(FileName, Width, Height);
        else
            SaveTOFChartPicture(FileName, FChart, FollowedChartRanges(FChart), FChart.LogY(), Width,
                                Height);
        return;
    }
    if (Source == 1 || Source == 2) {
        SaveImagePicture(FileName, ImageView(Source), "Image window " + IntToStr(Source), Width,
                         Height);
        return;
    }
    TScriptHost::SavePicture(FileName, Source, Width, Height);
}

bool TDesktopHost::SubtractionRequested(int Window) {
    return (Window == 1 || Window == 2) && ImageView(Window).SubtractionRequested();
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
    // An empty text is kept off the message list, but the notifier still gets the event with its
    // Kind.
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

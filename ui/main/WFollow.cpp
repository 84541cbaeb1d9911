#include "ui/main/WFollow.h"

#include "backend/UIniFile.h"
#include "core/UError.h"
#include "core/UFileUtils.h"
#include "core/UServices.h"
#include "ui/common/UQtGuard.h"

#include <QTimer>
#include <chrono>
#include <cmath>

namespace {

// Left to the event loop between two refreshes however long one takes: the windows draw then.
constexpr int LeastGapMilliseconds = 50;

} // namespace

TFollowMode::TFollowMode(QObject* Parent, std::string IniFileName, TLinks Links)
    : QObject(Parent), FIniFileName(std::move(IniFileName)), FLinks(std::move(Links)),
      FTimer(new QTimer(this)) {
    FTimer->setSingleShot(true);
    connect(FTimer, &QTimer::timeout, this, Guard([this] { Refresh(); }));
}

TFollowMode::~TFollowMode() = default;

void TFollowMode::Start(TSource Source) {
    FSettings = TFollowSettings::Read(TMemIniFile(FIniFileName));
    FLoads.Clear();
    FLoads.SetCompleteAfter(FSettings.CompleteAfterSeconds);
    FWatch = TFollowWatch(FSettings);
    FSource = Source;
    FFollowed.clear();
    FFolder = FLinks.InputFolder();
    if (Source == TSource::InputFile) {
        if (FLinks.InputFile().empty()) throw EVesquinError("No input file to follow.");
        FFollowed = JoinFolderAndName(FFolder, FLinks.InputFile());
    } else if (!DirectoryExists(FFolder)) {
        throw EVesquinError("The input folder " + FFolder + " does not exist.");
    }
    FRefreshes = 0;
    FActive = true;
    emit ActiveChanged(true);
    FTimer->start(0);
}

void TFollowMode::Stop() {
    FTimer->stop();
    if (FLinks.ShowStatus) FLinks.ShowStatus("");
    if (!FActive) return;
    FActive = false;
    FLoads.Clear();
    FWatch.Clear();
    emit ActiveChanged(false);
}

void TFollowMode::ChooseNewest() {
    const std::string newest = NewestEventFile(FFolder);
    if (newest.empty() || newest == FFollowed) return;
    if (!FFollowed.empty() && !FLoads.AllComplete()) return;
    FFollowed = newest;
    FLoads.Clear();
    FWatch.Clear();
    FLinks.SetInput(ExtractFilePath(newest), ExtractFileName(newest));
}

void TFollowMode::Refresh() {
    if (!FActive || FRefreshing) return;
    // Another script has the engine: this refresh waits for the next turn.
    if (FLinks.ScriptRunning && FLinks.ScriptRunning()) {
        ScheduleNext(0);
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    if (FSource == TSource::NewestInFolder) ChooseNewest();
    if (FFollowed.empty()) {
        FLinks.ShowStatus("Following " + FFolder + ": no event data file yet");
        FTimer->start(static_cast<int>(FSettings.RefreshSeconds * 1000));
        return;
    }
    const bool wasComplete = FLoads.AllComplete();
    if (!wasComplete) {
        FRefreshing = true;
        try {
            FLinks.RunLoadScript();
        } catch (...) {
            FRefreshing = false;
            Stop();
            throw;
        }
        FRefreshing = false;
        // A stop button pressed during the run has ended following.
        if (!FActive) return;
        ++FRefreshes;
        if (FLoads.Empty()) {
            Stop();
            throw EVesquinError("The load script loads no data file to follow.");
        }
    }
    for (const std::string& alarm : FWatch.Observe(FLoads.States(), Clock().Monotonic()))
        if (FLinks.Alarm) FLinks.Alarm(alarm);
    const bool complete = FLoads.AllComplete();
    FLinks.ShowStatus(FWatch.StatusText() + (complete ? "  complete" : ""));
    if (complete && FSource == TSource::InputFile) {
        // Nothing more will come; the view stays as the load of the file shows it.
        FTimer->stop();
        FActive = false;
        FLoads.Clear();
        emit ActiveChanged(false);
        return;
    }
    ScheduleNext(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

void TFollowMode::ScheduleNext(double SpentSeconds) {
    // In step with the interval, but never at once after a refresh that took longer: the
    // windows draw in between, and refreshes never queue up.
    FTimer->start(
        std::max(LeastGapMilliseconds,
                 static_cast<int>(std::lround((FSettings.RefreshSeconds - SpentSeconds) * 1000))));
}

#pragma once
// The main window's Follow mode: the default load script runs once per refresh interval while
// the acquisition writes its file, its LOAD sorting only the events appended since (the loads
// stay here between runs), so that the TOF window and the image windows show the measurement
// as it grows. It follows the newest event data file of the input folder, taking up a newer one
// once the old one is complete, or the file of the input fields until it is complete. The
// status bar shows the rates per channel and the file's growth; the rate alarm goes to the
// notification centre and the alarm window.
//
// The program stays responsive: the load sorts in slices and serves the event loop between
// them, and the next refresh is timed from the end of the last one, so that refreshes never
// queue up behind a slow chart.

#include "script/UFollowWatch.h"
#include "script/UFollowedLoads.h"

#include <QObject>
#include <functional>
#include <string>

class QTimer;

class TFollowMode : public QObject {
    Q_OBJECT
public:
    struct TLinks {
        std::function<std::string()> InputFolder;
        std::function<std::string()> InputFile;
        std::function<void(const std::string& Folder, const std::string& File)> SetInput;
        std::function<void()> RunLoadScript;                     // fails as the run does
        std::function<void(const std::string& Text)> ShowStatus; // "" when following ends
        std::function<void(const std::string& Text)> Alarm;
        std::function<bool()> ScriptRunning;
    };
    enum class TSource { NewestInFolder, InputFile };

    TFollowMode(QObject* Parent, std::string IniFileName, TLinks Links);
    ~TFollowMode() override;

    // Starts following (the settings read anew) with a refresh at once; fails when there is
    // nothing to follow.
    void Start(TSource Source);
    void Stop();
    bool Active() const { return FActive; }
    TSource Source() const { return FSource; }
    // The loads the host lends the load script during a refresh; nullptr otherwise (a script
    // the user runs meanwhile loads as always).
    TFollowedLoads* LoadsOfRefresh() { return FRefreshing ? &FLoads : nullptr; }
    // Where the alarms go (the notification centre and the alarm window).
    void SetAlarmHandler(std::function<void(const std::string& Text)> Alarm) {
        FLinks.Alarm = std::move(Alarm);
    }
    const TFollowWatch& Watch() const { return FWatch; }
    const TFollowSettings& Settings() const { return FSettings; }
    // The file followed, "" before one was found.
    const std::string& Followed() const { return FFollowed; }
    // The alarm window's query: "Count rate " while a rate alarm lasts.
    std::string AlarmText() const { return FActive ? FWatch.AlarmText() : std::string(); }
    // One refresh, as the timer runs it; tests call it to step.
    void Refresh();
    int Refreshes() const { return FRefreshes; }

signals:
    void ActiveChanged(bool Active);

private:
    void ScheduleNext(double SpentSeconds);
    // The newest file of the folder, taken up when none is followed or the old one is done.
    void ChooseNewest();

    std::string FIniFileName;
    TLinks FLinks;
    TFollowSettings FSettings;
    TFollowedLoads FLoads;
    TFollowWatch FWatch;
    QTimer* FTimer = nullptr;
    TSource FSource = TSource::NewestInFolder;
    std::string FFolder;
    std::string FFollowed;
    bool FActive = false;
    bool FRefreshing = false;
    int FRefreshes = 0;
};

#pragma once
// Loads that follow event data files while the acquisition writes them. Each followed file
// keeps its reader and sorting state here between calls, so that a call reads and sorts only
// what was appended since the last one, however many script runs lie between: FOLLOW within
// one run keeps them in its script, the desktop program's Follow mode and vesquin-run --follow
// keep them in their host from one run of the load script to the next, and LOAD follows there.
//
// A followed file is complete once its end marker has been read and it has not grown for the
// settable time (CompleteAfterSeconds; a file seen first long after its last change counts from
// then): its trailer is then read as a load reads it, and its results are a load's, bin for bin.
// A file without end marker never completes; the alarm of whoever follows it tells when it has
// stopped growing.

#include "core/UEventSorter.h"
#include "core/UTypes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class TCoincidences;
class TMemIniFile;

// What a call of TFollowedLoads::Follow found.
enum class TFollowOutcome {
    Growing,     // the file is not complete yet
    Completed,   // it became complete in this call
    WasComplete, // it was complete before
};

// The settings of following, in the section "Follow" of the settings file.
struct TFollowSettings {
    double RefreshSeconds = 1;        // the windows and printed lines are refreshed this often
    double CompleteAfterSeconds = 10; // after the end marker, without growth: complete
    // The rate alarm: the channel code watched (30: imaging detector 1, the electrons; -1: none),
    // the share of its running mean below which its rate is low, and for how long it must stay
    // low; and how long a file without end marker may stay without growth.
    int AlarmChannel = 30;
    double AlarmFraction = 0.2;
    double AlarmSeconds = 10;
    double StalledSeconds = 30;
    bool operator==(const TFollowSettings&) const = default;

    // Values out of range read as their defaults.
    static TFollowSettings Read(const TMemIniFile& Ini);
    void Write(TMemIniFile& Ini) const;
};

// What one followed file has shown so far.
struct TFollowedFileState {
    std::string Path;
    int Slot = 0;
    int64_t Size = 0;      // bytes as last seen
    int64_t BytesRead = 0; // of them
    bool EventsEnded = false;
    bool Complete = false;
    double SecondsUnchanged = 0;                       // since the file last grew
    std::array<uint64_t, EventCodeCount> CodeCounts{}; // event records read per channel code
    uint64_t Events = 0;
    int64_t LatestTicks = 0; // the largest event time sorted, ticks of 25 ps
};

class TFollowedLoads {
public:
    explicit TFollowedLoads(double CompleteAfterSeconds = TFollowSettings().CompleteAfterSeconds);
    ~TFollowedLoads();
    TFollowedLoads(const TFollowedLoads&) = delete;
    TFollowedLoads& operator=(const TFollowedLoads&) = delete;

    void SetCompleteAfter(double Seconds) { FCompleteAfter = Seconds; }
    double CompleteAfter() const { return FCompleteAfter; }

    // Reads what the file at Path holds beyond what was read for this data slot into Results
    // (replaced by the histograms so far and the header and trailer fields read so far), sorting
    // by Engine's definitions with this TOF range; says whether the file is complete. Another
    // file, other definitions, another TOF range or image size in the slot, or a file written
    // anew, start again from the beginning. Between slices of records BetweenSlices runs (the
    // program's message pump); what it throws ends the call, the state stays sound. Failures
    // are a load's, and forget the slot's file.
    TFollowOutcome Follow(int Slot, const std::string& Path, const TCoincidences& Engine,
                          double TOFMin_us, double TOFMax_us, double TOFBundle_us,
                          TResultsList& Results, const std::function<void()>& BetweenSlices = {});
    // The SHA-256 of a complete file of a slot, "" before.
    std::string Sha256(int Slot) const;

    std::vector<TFollowedFileState> States() const;
    bool Empty() const { return FLoads.empty(); }
    // Every file followed is complete (false when none is).
    bool AllComplete() const;
    void Clear();

    // True the first time a script of this name and text runs with these loads: its repeated
    // runs are one analysis and are logged once.
    bool FirstRun(const std::string& ScriptText);

    // Records sorted between two calls of BetweenSlices.
    static constexpr int64_t SliceRecords = 1 << 18;

private:
    struct TLoad;
    std::map<int, std::unique_ptr<TLoad>> FLoads;
    std::set<std::string> FScriptsRun;
    double FCompleteAfter;
};

#pragma once
// What following a measurement shows besides the histograms: the count rate of each channel and
// the growth of the file, and the rate alarm. Rates are counted on the measurement's own clock
// (events read per channel over the span of event times read), so that a file taken up late,
// or read in bursts, shows the rates the detectors saw, not those of the reading.
//
// The alarm has two causes, each raised once per episode:
// - the chosen channel's rate stays below a share of its running mean for a while (beam lost,
//   detector tripped); the mean is taken over the time the rate was not low, so that the loss
//   itself does not pull it down, and the episode ends when the rate is back;
// - the file stops growing while no end marker came (the acquisition hangs or died); the
//   episode ends when it grows again.

#include "script/UFollowedLoads.h"

#include <array>
#include <chrono>
#include <map>
#include <string>
#include <vector>

// The rates of one followed file, per channel code, in Hz; and its growth in bytes per second.
struct TFollowRates {
    std::string Path;
    bool Known = false; // a span of event times has been seen
    std::array<double, EventCodeCount> Hz{};
    int64_t Size = 0;
    double BytesPerSecond = 0;
};

class TFollowWatch {
public:
    using TTime = std::chrono::steady_clock::time_point;
    explicit TFollowWatch(TFollowSettings Settings = {}) : FSettings(Settings) {}
    void SetSettings(const TFollowSettings& Settings) { FSettings = Settings; }

    // The followed files as they stand now. Returns the alarms that begin with it: one text
    // each, naming the file and the rate or the time without growth.
    std::vector<std::string> Observe(const std::vector<TFollowedFileState>& States, TTime Now);

    // The rates of the file observed last (the newest of several).
    const TFollowRates& Rates() const { return FRates; }
    // The status bar's line: the rates of the electrons, the ions and the timing channels that
    // count, and the file's size and growth.
    std::string StatusText() const;
    // For the alarm window: "Count rate " while an episode lasts, "" otherwise.
    std::string AlarmText() const;
    bool InAlarm() const { return !AlarmText().empty(); }
    void Clear();

    // Rates are taken over at least this much measurement time.
    static constexpr double MinSpanSeconds = 0.2;

private:
    struct TFileWatch {
        bool Started = false;
        std::array<uint64_t, EventCodeCount> Counts{};
        int64_t Ticks = 0;
        int64_t Size = 0;
        TTime SizeTime{};
        double BytesPerSecond = 0;
        std::array<double, EventCodeCount> Hz{};
        bool Known = false;
        // The running mean of the watched channel over the time it was not low.
        double NormalCounts = 0;
        double NormalSeconds = 0;
        double LowSeconds = 0;
        bool RateAlarm = false;
        bool StallAlarm = false;
    };
    std::vector<std::string> ObserveFile(TFileWatch& Watch, const TFollowedFileState& State,
                                         TTime Now);

    TFollowSettings FSettings;
    std::map<std::string, TFileWatch> FFiles;
    TFollowRates FRates;
};

// "electrons", "ions", "starts", "ch 1" ... "ch 16", "code N".
std::string ChannelName(int Code);

// The newest event data file (.vqd) of Folder by its modification time, the later name of two
// of the same time; "" when there is none.
std::string NewestEventFile(const std::string& Folder);

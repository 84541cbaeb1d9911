/*
 * Turns successive snapshots of followed files into count rates, file growth and alarms. Observe
 * keeps a baseline for each path, and ObserveFile works on the difference from it, with event time
 * for the rates and the caller's clock for the growth; a baseline moves on only when enough time
 * has passed. The figures of the last file are copied to FRates for StatusText, while AlarmText
 * reads the alarm flags of the watched files. NewestEventFile stands apart and picks a file from a
 * folder.
 */
#include "script/UFollowWatch.h"

#include "core/UEventFormat.h"
#include "core/UFileUtils.h"
#include "core/UNumberText.h"

#include <algorithm>
#include <filesystem>

namespace {

constexpr double TicksPerSecond = 4e10; // ticks of 25 ps

// "750 kHz", "12.5 Hz": three significant digits at most.
std::string RateText(double Hz) {
    const char* unit = "Hz";
    if (Hz >= 1e6) {
        Hz /= 1e6;
        unit = "MHz";
    } else if (Hz >= 1e3) {
        Hz /= 1e3;
        unit = "kHz";
    }
    // Chosen from the scaled value: 45200 Hz has become 45.2 and gets one decimal, 750000 Hz has
    // become 750 and gets none.
    const int decimals = Hz >= 100 ? 0 : Hz >= 10 ? 1 : 2;
    return FloatToStrFixed(Hz, 15, decimals) + " " + unit;
}

std::string BytesText(double Bytes) {
    if (Bytes >= 1e9) return FloatToStrFixed(Bytes / 1e9, 15, 2) + " GB";
    if (Bytes >= 1e6) return FloatToStrFixed(Bytes / 1e6, 15, 1) + " MB";
    if (Bytes >= 1e3) return FloatToStrFixed(Bytes / 1e3, 15, 1) + " kB";
    return IntToStr(static_cast<int64_t>(Bytes)) + " B";
}

} // namespace

std::string ChannelName(int Code) {
    if (Code == int(ImagingDetector1Code)) return "electrons";
    if (Code == int(ImagingDetector2Code)) return "ions";
    if (Code == int(MeasurementStartCode)) return "starts";
    if (Code >= 0 && Code < TimingChannelCount) return "ch " + IntToStr(Code + 1);
    return "code " + IntToStr(Code);
}

std::vector<std::string> TFollowWatch::Observe(const std::vector<TFollowedFileState>& States,
                                               TTime Now) {
    std::vector<std::string> alarms;
    for (const TFollowedFileState& state : States) {
        // A path not seen before gets a fresh watch here. FRates is overwritten in each pass, so
        // the last state of the list is the one that remains.
        TFileWatch& watch = FFiles[state.Path];
        for (std::string& alarm : ObserveFile(watch, state, Now)) alarms.push_back(alarm);
        FRates.Path = state.Path;
        FRates.Known = watch.Known;
        FRates.Hz = watch.Hz;
        FRates.Size = state.Size;
        FRates.BytesPerSecond = watch.BytesPerSecond;
    }
    return alarms;
}

std::vector<std::string> TFollowWatch::ObserveFile(TFileWatch& Watch,
                                                   const TFollowedFileState& State, TTime Now) {
    std::vector<std::string> alarms;
    // Events counted before the first observation enter no rate: both spans below come out as
    // zero.
    if (!Watch.Started) {
        Watch.Started = true;
        Watch.Counts = State.CodeCounts;
        Watch.Ticks = State.LatestTicks;
        Watch.Size = State.Size;
        Watch.SizeTime = Now;
    }
    const double wall = std::chrono::duration<double>(Now - Watch.SizeTime).count();
    // A shorter span leaves the baseline in place, so that frequent calls add up to a usable span
    // instead of dividing by almost nothing.
    if (wall >= MinSpanSeconds) {
        Watch.BytesPerSecond = static_cast<double>(State.Size - Watch.Size) / wall;
        Watch.Size = State.Size;
        Watch.SizeTime = Now;
    }

    const double span = static_cast<double>(State.LatestTicks - Watch.Ticks) / TicksPerSecond;
    // The limit of 0.2 s is 8e9 ticks. 500 events of one code over 2e10 ticks give 500 / 0.5 s =
    // 1000 Hz. Without new events the span stays too short and the last rates stand.
    if (span >= MinSpanSeconds) {
        for (int code = 0; code < EventCodeCount; ++code)
            Watch.Hz[code] =
                static_cast<double>(State.CodeCounts[code] - Watch.Counts[code]) / span;
        Watch.Known = true;
        if (FSettings.AlarmChannel >= 0) {
            const double counts = static_cast<double>(State.CodeCounts[FSettings.AlarmChannel] -
                                                      Watch.Counts[FSettings.AlarmChannel]);
            const double mean =
                Watch.NormalSeconds > 0 ? Watch.NormalCounts / Watch.NormalSeconds : 0;
            // A mean needs some time with beam, and a channel that never counted has none.
            const bool low = Watch.NormalSeconds >= 1 && mean > 0 &&
                             counts / span < FSettings.AlarmFraction * mean;
            // With a mean of 1000 Hz and an AlarmFraction of 0.5, 400 Hz is low and 500 Hz is not.
            // LowSeconds adds up consecutive low spans in event time, and RateAlarm keeps the text
            // from being repeated within an episode.
            if (low) {
                Watch.LowSeconds += span;
                if (!Watch.RateAlarm && Watch.LowSeconds >= FSettings.AlarmSeconds) {
                    Watch.RateAlarm = true;
                    alarms.push_back("Rate of " + ChannelName(FSettings.AlarmChannel) + " " +
                                     RateText(counts / span) + ", below " +
                                     FloatToStrGeneral(FSettings.AlarmFraction * 100) +
                                     " % of its mean " + RateText(mean) + " for " +
                                     FloatToStrFixed(Watch.LowSeconds, 15, 1) + " s in " +
                                     State.Path);
                }
            } else {
                // A single span that is not low ends the episode. Counts and seconds are summed
                // separately, which weights the mean by time: 1000 counts in 1 s and 200 in 0.5 s
                // give 800 Hz.
                Watch.LowSeconds = 0;
                Watch.RateAlarm = false;
                Watch.NormalCounts += counts;
                Watch.NormalSeconds += span;
            }
        }
        Watch.Counts = State.CodeCounts;
        Watch.Ticks = State.LatestTicks;
    }

    const bool stalled = !State.EventsEnded && State.SecondsUnchanged >= FSettings.StalledSeconds;
    if (stalled && !Watch.StallAlarm)
        alarms.push_back(State.Path + " has not grown for " +
                         FloatToStrFixed(State.SecondsUnchanged, 15, 0) +
                         " s and has no end marker");
    // Assigned on each call, so the flag drops once the file grows or its end marker is read, and
    // a later stall is reported again.
    Watch.StallAlarm = stalled;
    return alarms;
}

std::string TFollowWatch::StatusText() const {
    std::string text;
    if (FRates.Known) {
        std::vector<int> codes = {int(ImagingDetector1Code), int(ImagingDetector2Code)};
        for (int code = 0; code < TimingChannelCount; ++code)
            if (FRates.Hz[code] > 0) codes.push_back(code);
        for (int code : codes) text += ChannelName(code) + " " + RateText(FRates.Hz[code]) + "  ";
    }
    if (!FRates.Path.empty())
        text += ExtractFileName(FRates.Path) + " " + BytesText(static_cast<double>(FRates.Size)) +
                ", +" + BytesText(std::max(0.0, FRates.BytesPerSecond)) + "/s";
    return text;
}

std::string TFollowWatch::AlarmText() const {
    for (const auto& [path, watch] : FFiles)
        if (watch.RateAlarm || watch.StallAlarm) return "Count rate ";
    return {};
}

void TFollowWatch::Clear() {
    FFiles.clear();
    FRates = {};
}

std::string NewestEventFile(const std::string& Folder) {
    namespace fs = std::filesystem;
    // A folder that cannot be listed gives an empty text. An error on one entry skips just that
    // entry, since increment sets the code anew before the loop tests it.
    std::error_code error;
    fs::path newest;
    fs::file_time_type newestTime{};
    for (fs::directory_iterator entry(Folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::string extension = entry->path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension != ".vqd" || !entry->is_regular_file(error)) continue;
        const fs::file_time_type time = entry->last_write_time(error);
        if (error) continue;
        // The name decides between equal times, so the choice does not depend on the order of the
        // listing: run_0002.vqd wins over run_0001.vqd.
        if (newest.empty() || time > newestTime ||
            (time == newestTime && entry->path().filename() > newest.filename())) {
            newest = entry->path();
            newestTime = time;
        }
    }
    return newest.string();
}

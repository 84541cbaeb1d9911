// The rates and the alarm of a followed file, from the file's states as a follower reports them.

#include "core/UEventFormat.h"
#include "script/UFollowWatch.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

constexpr int64_t TicksPerSecond = 40000000000;

// A measurement read once a second: the electrons at the rate given for each second of the
// measurement, ions at a quarter of 100 kHz, channel 1 at 100 Hz.
struct TMeasurement {
    TFollowedFileState State;
    TFollowWatch::TTime Now{};

    TMeasurement() {
        State.Path = "/data/run_0007.vqd";
        State.Size = 1000;
    }
    std::vector<std::string> Second(TFollowWatch& Watch, double ElectronHz, bool Grows = true) {
        State.CodeCounts[ImagingDetector1Code] += uint64_t(ElectronHz);
        State.CodeCounts[ImagingDetector2Code] += 25000;
        State.CodeCounts[0] += 100;
        State.LatestTicks += TicksPerSecond;
        if (Grows) {
            State.Size += 12 * (uint64_t(ElectronHz) + 25100);
            State.SecondsUnchanged = 0;
        } else {
            State.SecondsUnchanged += 1;
        }
        Now += 1s;
        return Watch.Observe({State}, Now);
    }
};

} // namespace

TEST(FollowWatch, RatesPerChannelOnTheMeasurementClockAndTheGrowthOfTheFile) {
    TFollowWatch watch;
    TMeasurement m;
    EXPECT_TRUE(m.Second(watch, 750000).empty());
    EXPECT_FALSE(watch.Rates().Known); // the first look only starts the count
    m.Second(watch, 750000);
    ASSERT_TRUE(watch.Rates().Known);
    EXPECT_EQ(watch.Rates().Hz[ImagingDetector1Code], 750000);
    EXPECT_EQ(watch.Rates().Hz[ImagingDetector2Code], 25000);
    EXPECT_EQ(watch.Rates().Hz[0], 100);
    EXPECT_EQ(watch.Rates().BytesPerSecond, 12 * 775100);
    EXPECT_EQ(watch.StatusText(), "electrons 750 kHz  ions 25.0 kHz  ch 1 100 Hz  run_0007.vqd "
                                  "18.6 MB, +9.3 MB/s");
    // A file read in a burst after a while: the measurement's clock, not the reading's.
    m.State.CodeCounts[ImagingDetector1Code] += 3 * 750000;
    m.State.LatestTicks += 3 * TicksPerSecond;
    m.Now += 10ms;
    m.Second(watch, 750000);
    EXPECT_EQ(watch.Rates().Hz[ImagingDetector1Code], 750000);
}

TEST(FollowWatch, ARateBelowItsShareOfTheMeanForLongEnoughAlarmsOncePerEpisode) {
    struct TCase {
        const char* What;
        double LowHz;
        int LowSeconds;
        int Alarms;
    };
    const TCase cases[] = {
        {"beam lost for 15 s", 0, 15, 2}, // two episodes of the same loss below
        {"a tenth of the rate for 15 s", 75000, 15, 2},
        {"beam lost for 5 s only", 0, 5, 0},
        {"half the rate", 375000, 30, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TFollowSettings settings; // 20 % of the mean for 10 s, electrons
        TFollowWatch watch(settings);
        TMeasurement m;
        std::vector<std::string> alarms;
        const auto second = [&](double Hz) {
            for (const std::string& alarm : m.Second(watch, Hz)) alarms.push_back(alarm);
        };
        for (int episode = 0; episode < 2; ++episode) {
            for (int s = 0; s < 20; ++s) second(750000);
            for (int s = 0; s < c.LowSeconds; ++s) {
                second(c.LowHz);
                // The alarm window shows it while it lasts.
                EXPECT_EQ(watch.InAlarm(), c.Alarms > 0 && s + 1 >= 10);
            }
        }
        second(750000);
        EXPECT_FALSE(watch.InAlarm());
        ASSERT_EQ(int(alarms.size()), c.Alarms);
        if (c.Alarms > 0) {
            EXPECT_EQ(alarms[0], "Rate of electrons " +
                                     std::string(c.LowHz ? "75.0 kHz" : "0.00 Hz") +
                                     ", below 20 % of its mean 750 kHz for 10.0 s in "
                                     "/data/run_0007.vqd");
        }
    }
}

TEST(FollowWatch, AFileThatStopsGrowingWithoutEndMarkerAlarmsOncePerEpisode) {
    TFollowSettings settings;
    settings.StalledSeconds = 5;
    TFollowWatch watch(settings);
    TMeasurement m;
    std::vector<std::string> alarms;
    for (int round = 0; round < 2; ++round) {
        for (int s = 0; s < 3; ++s) m.Second(watch, 750000);
        for (int s = 0; s < 8; ++s)
            for (const std::string& alarm : m.Second(watch, 0, false)) alarms.push_back(alarm);
    }
    ASSERT_EQ(alarms.size(), 2u);
    EXPECT_EQ(alarms[0], "/data/run_0007.vqd has not grown for 5 s and has no end marker");
    // After the end marker a file that stops growing is done, not stalled.
    m.Second(watch, 750000);
    m.State.EventsEnded = true;
    for (int s = 0; s < 8; ++s) EXPECT_TRUE(m.Second(watch, 0, false).empty());
    EXPECT_FALSE(watch.InAlarm());
}

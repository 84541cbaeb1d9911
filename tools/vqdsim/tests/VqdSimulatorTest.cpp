/*
 * Checks simulated measurement files from the outside: a test sets up a configuration, has the
 * file written to memory, parses the bytes back and compares what a reader finds with the truth
 * the simulator reports beside them. Nearly all start from one small configuration with a fixed
 * seed, so that statistical checks come out the same on a repeat run. Random counts are mostly
 * allowed five standard deviations around a mean worked out by hand. Two pace objects look at the
 * output stream while it is being written, to see what has been flushed by then.
 */
#include "backend/UEPICS.h"
#include "core/UError.h"
#include "core/UNumberText.h"
#include "core/tests/TestSupport.h"
#include "tools/vqdsim/UVqdSimRealtime.h"
#include "tools/vqdsim/UVqdSimStatus.h"
#include "tools/vqdsim/UVqdSimulator.h"
#include "tools/vqdsim/tests/VqdTestReader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

namespace {

// The event count ends a run only where DurationSeconds is left alone; tests that set a duration
// get as many events as the rates produce in that time.
TVqdSimConfig SmallConfig() {
    TVqdSimConfig config;
    config.Events = 40000;
    config.Seed = 7;
    return config;
}

// Returns the bytes and, unless Truth is null, stores the simulator's own tally there. Each call
// builds a new simulator, so two calls with equal configurations are separate runs that share no
// generator state through it.
std::string Simulate(const TVqdSimConfig& Config, TVqdSimTruth* Truth = nullptr) {
    std::ostringstream out;
    TVqdSimTruth truth = TVqdSimulator(Config).Write(out, "memory");
    if (Truth) *Truth = truth;
    return out.str();
}

double DoubleAt(const std::string& Bytes, size_t Offset) {
    return LittleEndianAt<double>(Bytes, Offset);
}

// Splits the payload into entries of 16 bytes: the ID as an int32 at 0, four padding bytes at 4
// and the value as a double at 8. A payload of 320 bytes gives 20 entries; a tail shorter than 16
// bytes is not read.
TCAToLogArray StatusOf(const TParsedRecord& Record) {
    TCAToLogArray status;
    for (size_t at = 0; at + 16 <= Record.Payload.size(); at += 16) {
        // EXPECT and not ASSERT, because GoogleTest's fatal checks compile only in functions that
        // return void.
        EXPECT_EQ(LittleEndianAt<int32_t>(Record.Payload, at + 4), 0) << "padding";
        status.push_back(
            {LittleEndianAt<int32_t>(Record.Payload, at), DoubleAt(Record.Payload, at + 8)});
    }
    return status;
}

// Normalised distance of a pixel from the image centre.
double RadiusOf(uint32_t Pixel, int AxisLength) {
    // Pixels are numbered row by row from 0, and dividing by AxisLength - 1 puts the outermost
    // ones at exactly -0.5 and 0.5. Pixel 80200 on an axis of 400 is column 200 of row 200: x = y
    // = 200/399 - 0.5, about 0.00125, hence nearly the centre.
    const double x = static_cast<double>(Pixel % AxisLength) / (AxisLength - 1) - 0.5;
    const double y = static_cast<double>(Pixel / AxisLength) / (AxisLength - 1) - 0.5;
    return std::hypot(x, y);
}

} // namespace

TEST(VqdWriter, WritesTheDocumentedRecordBytes) {
    std::ostringstream out;
    {
        // The inner scope ends the writer before the comparison, so that anything written on its
        // destruction would show up as well.
        TVqdWriter writer(out, "memory");
        writer.Event(1000, ImagingDetector1Code, 80200);
        writer.MeasStart(0);
        writer.EndMarker();
        writer.Flush();
    }
    // Numbers are little-endian. The event is its time in 8 bytes (1000 = 0x3E8), then 4 bytes
    // with the position in the low 24 bits and the code in the top 8 (80200 = 0x013948, 30 =
    // 0x1E). The other two records have a negative tag (-7 and -2) in place of the time, then a
    // 4-byte payload length and the payload. The explicit string lengths are needed because a
    // plain C string would end at the first zero byte.
    const std::string expected =
        std::string("\xE8\x03\x00\x00\x00\x00\x00\x00\x48\x39\x01\x1E", 12) +
        std::string("\xF9\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x08\x00\x00\x00", 12) + std::string(8, '\0') +
        std::string("\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00\x00\x00\x00", 12);
    EXPECT_EQ(out.str(), expected);
}

TEST(VqdSimulator, SameSeedGivesTheSameBytesAndAnotherSeedOthers) {
    TVqdSimConfig config = SmallConfig();
    // With restarts on, the comparison also covers where the clock jumps are placed.
    config.Restarts = 2;
    const std::string first = Simulate(config);
    EXPECT_EQ(Simulate(config), first);
    config.Seed = 8;
    const std::string other = Simulate(config);
    EXPECT_EQ(other.size(), first.size()); // the same number of events ...
    EXPECT_NE(other, first);               // ... at other times and places
}

TEST(VqdSimulator, WritesEveryHeaderAndTrailerRecord) {
    TVqdSimConfig config = SmallConfig();
    config.AxisLength = 256;
    // Needs more than 32 bits, so an identifier cut short on the way to the file would be noticed.
    config.Identifier = 123456789012345;
    TVqdSimTruth truth;
    const TParsedVqd file = ParseVqd(Simulate(config, &truth));

    EXPECT_EQ(file.Version, 20160919);
    // Compared as whole lists, so a missing, doubled or misplaced record fails. Tag -3 is in both:
    // the beamline status is written once before the events and once after them.
    std::vector<int64_t> headerTags, trailerTags;
    for (const TParsedRecord& record : file.Header) headerTags.push_back(record.Tag);
    for (const TParsedRecord& record : file.Trailer) trailerTags.push_back(record.Tag);
    EXPECT_EQ(headerTags, (std::vector<int64_t>{-9, -8, -7, -5, -3}));
    EXPECT_TRUE(file.EndMarker);
    EXPECT_EQ(trailerTags, (std::vector<int64_t>{-6, -4, -3}));

    const std::string& size = file.HeaderRecord(rtImageSize)->Payload;
    ASSERT_EQ(size.size(), 4u);
    EXPECT_EQ(LittleEndianAt<int32_t>(size, 0), 256);

    const std::string& calibration = file.HeaderRecord(rtCalibration)->Payload;
    // Three doubles: the offset at 0, K at 8 and d at 16. Sizes are checked with ASSERT, which
    // ends the test, because the reads after it need those bytes.
    ASSERT_EQ(calibration.size(), 24u);
    EXPECT_EQ(DoubleAt(calibration, 0), truth.Calibration.Offset);
    // K converts the square root of the mass into a time of flight: 14 us at mass 40.
    EXPECT_DOUBLE_EQ(DoubleAt(calibration, 8) * std::sqrt(40.0), 14.0);
    EXPECT_EQ(DoubleAt(calibration, 16), truth.Calibration.d);

    ASSERT_EQ(file.HeaderRecord(rtMeasStart)->Payload.size(), 8u);
    EXPECT_EQ(DoubleAt(file.HeaderRecord(rtMeasStart)->Payload, 0), config.MeasStart);
    ASSERT_EQ(file.HeaderRecord(rtIdentifier)->Payload.size(), 8u);
    EXPECT_EQ(LittleEndianAt<int64_t>(file.HeaderRecord(rtIdentifier)->Payload, 0),
              123456789012345);

    const TCAToLogArray start = StatusOf(*file.HeaderRecord(rtBeamlineStatus));
    const TCAToLogArray end = StatusOf(*file.TrailerRecord(rtBeamlineStatus));
    EXPECT_EQ(start, truth.StartStatus);
    EXPECT_EQ(end, truth.EndStatus);
    ASSERT_GE(start.size(), 20u);
    ASSERT_EQ(end.size(), start.size());
    for (size_t i = 0; i < start.size(); ++i) {
        // Start and end must list the same channels in the same order, so that a reader can
        // compare them entry by entry; only the values may differ.
        EXPECT_EQ(end[i].ID, start[i].ID);
        EXPECT_TRUE(std::isfinite(start[i].Value));
    }
    EXPECT_NE(start, end); // analogue channels read anew at the end

    ASSERT_EQ(file.TrailerRecord(rtMeasTime)->Payload.size(), 8u);
    // One unit of 100 ns is 4000 ticks, which makes a tick 25 ps. A last event at tick 40000000 (1
    // ms) should give a MeasTime of 10000; one unit is allowed for rounding.
    EXPECT_EQ(LittleEndianAt<int64_t>(file.TrailerRecord(rtMeasTime)->Payload, 0), truth.MeasTime);
    // The measurement lasts until the last event, in units of 100 ns.
    EXPECT_NEAR(static_cast<double>(truth.MeasTime), file.Events.back().Time / 4000.0, 1.0);
}

TEST(VqdSimulator, IdentifierDependsOnTheSeedWhenNotGiven) {
    TVqdSimConfig config = SmallConfig();
    config.Events = 10;
    TVqdSimTruth first, second;
    Simulate(config, &first);
    config.Seed = 99;
    Simulate(config, &second);
    EXPECT_GT(first.Identifier, 0);
    EXPECT_NE(first.Identifier, second.Identifier);
}

TEST(VqdSimulator, ChannelCountsMatchTheEventsWritten) {
    TVqdSimConfig config = SmallConfig();
    // Channels are numbered from 1 but codes from 0, so channels 3 and 16 must turn up as codes 2
    // and 15.
    config.TimingChannels = {3, 16};
    config.TimingRateHz = 2000;
    config.MeasStartPeriodSeconds = 0.01;
    TVqdSimTruth truth;
    const TParsedVqd file = ParseVqd(Simulate(config, &truth));

    // One counter for each 5-bit code, recounted from the parsed events and not taken from the
    // simulator.
    std::array<int64_t, 32> counted{};
    for (const TParsedEvent& event : file.Events) ++counted[event.Code];
    EXPECT_EQ(counted, truth.ChannelCounts);
    EXPECT_EQ(static_cast<int64_t>(file.Events.size()), config.Events);
    EXPECT_EQ(truth.Events, config.Events);

    const std::string& record = file.TrailerRecord(rtChannelCounts)->Payload;
    ASSERT_EQ(record.size(), 128u);
    for (int code = 0; code < 32; ++code)
        EXPECT_EQ(LittleEndianAt<uint32_t>(record, 4 * code), counted[code]) << "code " << code;

    for (int code = 0; code < 32; ++code) {
        // The two timing channels, the measurement starts (29), electrons (30) and ions (31). The
        // check goes both ways: these must occur, and no other code may.
        const bool expected = code == 2 || code == 15 || code >= 29;
        EXPECT_EQ(counted[code] > 0, expected) << "code " << code;
    }
    EXPECT_EQ(counted[30], truth.Electrons);
    EXPECT_EQ(counted[31], truth.Ions);
    // The first event is the measurement start at time 0.
    EXPECT_EQ(file.Events.front().Code, 29);
    EXPECT_EQ(file.Events.front().Time, 0);
}

TEST(VqdSimulator, EventsAreInTimeOrderUnlessTheClockRestarts) {
    // 200 us back at 200 kHz skips some 40 events per restart; going back to 0 halfway skips
    // the second half of the file.
    struct TCase {
        int Restarts;
        double Back_us;
        // Bounds, both included, for the events a reader drops because their time lies below one
        // already seen.
        int64_t MinSkipped, MaxSkipped;
    };
    // The first case has a jump length but no restart and must stay in order. Three restarts at 40
    // events each should skip about 120. The jump of 1e9 us is far longer than the measurement, so
    // the clock has to stop at 0 instead of turning negative; half of 40000 events is 20000.
    for (const TCase& c :
         {TCase{0, 1000, 0, 0}, TCase{3, 200, 60, 180}, TCase{1, 1e9, 18000, 22000}}) {
        TVqdSimConfig config = SmallConfig();
        config.Restarts = c.Restarts;
        config.RestartBack_us = c.Back_us;
        TVqdSimTruth truth;
        const TParsedVqd file = ParseVqd(Simulate(config, &truth));
        // A jump back counts once in steps, while below counts each event until the clock has
        // caught up with its old maximum. Times 10, 20, 30, 15, 25, 35 give one step but two
        // events below, 15 and 25.
        int64_t largest = 0, below = 0, steps = 0;
        for (size_t i = 0; i < file.Events.size(); ++i) {
            const int64_t time = file.Events[i].Time;
            ASSERT_GE(time, 0);
            if (i > 0 && time < file.Events[i - 1].Time) ++steps;
            if (time < largest) ++below;
            largest = std::max(largest, time);
        }
        SCOPED_TRACE(c.Restarts);
        EXPECT_EQ(truth.ClockRestarts, c.Restarts);
        EXPECT_EQ(steps, c.Restarts);
        EXPECT_EQ(below, truth.SkippedEvents);
        EXPECT_GE(below, c.MinSkipped);
        EXPECT_LE(below, c.MaxSkipped);
        if (c.Restarts > 0) {
            // Pairs that were written but that a reader no longer finds, because at least one
            // partner is among the skipped events. With a restart there must be some, or
            // TrueCoincidences would not take the skipping into account.
            int64_t lost = 0;
            for (const TSimMassTruth& mass : truth.Masses)
                lost += mass.TrueWritten - mass.TrueCoincidences;
            EXPECT_GT(lost, 0);
        }
    }
}

TEST(VqdSimulator, TrueIonsFollowTheirElectronByTheTimeOfFlightOfTheirMass) {
    // Electrons far apart compared with the flight times: each ion's partner is the electron
    // just before it.
    TVqdSimConfig config = SmallConfig();
    config.Events = 6000;
    config.ElectronRateHz = 1;
    config.IonRateHz = 0.5;
    config.MeasStartPeriodSeconds = 0;
    config.TrueFraction = 1;
    // Jitter would spread a mass over many tick values; without it each mass gives one exact
    // difference, and the map below ends up with three keys.
    config.TOFJitter_us = 0;
    config.TimingChannels = {};
    config.Masses = {{16, 1}, {40, 3}, {100, 1}};
    // The flight time grows with the square root of the mass. With 10 us at mass 25, mass 16 takes
    // 8 us, mass 40 about 12.65 us and mass 100 takes 20 us, all tiny against the mean second
    // between electrons.
    config.ReferenceMass = 25;
    config.ReferenceTOF_us = 10;
    TVqdSimTruth truth;
    const TParsedVqd file = ParseVqd(Simulate(config, &truth));

    std::map<int64_t, int64_t> ionsByFlightTicks;
    // No electron seen yet. An ion ahead of the first electron would be filed under its time plus
    // one and fail the check for three keys.
    int64_t lastElectron = -1;
    for (const TParsedEvent& event : file.Events) {
        if (event.Code == ImagingDetector1Code) lastElectron = event.Time;
        if (event.Code == ImagingDetector2Code) ++ionsByFlightTicks[event.Time - lastElectron];
    }
    ASSERT_EQ(ionsByFlightTicks.size(), 3u);
    for (size_t i = 0; i < config.Masses.size(); ++i) {
        const int64_t ticks = MicrosecondsToTicks(10 * std::sqrt(config.Masses[i].Mass / 25));
        EXPECT_EQ(ionsByFlightTicks[ticks], truth.Masses[i].TrueCoincidences)
            << "mass " << config.Masses[i].Mass;
        EXPECT_EQ(truth.Masses[i].TrueWritten, truth.Masses[i].TrueCoincidences);
    }
    EXPECT_EQ(truth.TrueCoincidences, truth.Ions);
    // Shares follow the weights 1:3:1 (five standard deviations).
    const double n = static_cast<double>(truth.Ions);
    // The spread of a share p among n ions is sqrt(n p (1 - p)). Some 2000 of the 6000 events are
    // ions, so mass 40 is expected about 1200 times, give or take 110.
    EXPECT_NEAR(truth.Masses[1].TrueCoincidences, 0.6 * n, 5 * std::sqrt(n * 0.6 * 0.4));
    EXPECT_NEAR(truth.Masses[0].TrueCoincidences, 0.2 * n, 5 * std::sqrt(n * 0.2 * 0.8));
}

// A pulser beside electrons and ions at rates where most pairs are random, with clock restarts.
TVqdSimConfig PulserConfig() {
    TVqdSimConfig config = SmallConfig();
    // Kept short because the pair count that uses this compares each ion with all earlier
    // electrons and pulses. On average there are 5000 electrons, 2500 ions and 4000 pulses.
    config.DurationSeconds = 0.05;
    config.ElectronRateHz = 100e3;
    config.IonRateHz = 50e3;
    config.TrueFraction = 0.3;
    config.PulserRateHz = 80e3;
    config.PulserChannel = 4;
    config.Restarts = 2;
    config.RestartBack_us = 40;
    return config;
}

TEST(VqdSimulator, RandomPairsInATruthWindowAreAllItsPairsButTheTrueOnes) {
    // Without jitter every true pair lies at its mass's time of flight, inside the window.
    TVqdSimConfig config = PulserConfig();
    // A jittered true pair could fall outside its window; it would then be missing from the pairs
    // counted here, and the sum of true and false ones would no longer match.
    config.TOFJitter_us = 0;
    TVqdSimTruth truth;
    const TParsedVqd file = ParseVqd(Simulate(config, &truth));
    EXPECT_GT(truth.SkippedEvents, 0);
    EXPECT_EQ(truth.ChannelCounts[config.PulserChannel - 1], truth.PulserEvents);

    // Every pair of events that a reader keeps, by the differences of their time stamps.
    std::vector<int64_t> electrons, pulses;
    std::vector<int64_t> electronPairs(config.Masses.size()), pulserPairs(config.Masses.size());
    int64_t largest = 0;
    for (const TParsedEvent& event : file.Events) {
        // Drops what a reader would drop after a clock restart: events earlier than the largest
        // time so far. Equal times stay. The differences taken below are therefore never negative.
        if (event.Time < largest) continue;
        largest = event.Time;
        if (event.Code == ImagingDetector1Code) electrons.push_back(event.Time);
        if (event.Code == config.PulserChannel - 1) pulses.push_back(event.Time);
        if (event.Code != ImagingDetector2Code) continue;
        for (size_t m = 0; m < config.Masses.size(); ++m) {
            // The window is in ticks of flight time and half open: First belongs to it, Last does
            // not. Counting Last too would add pairs on the edge that the truth leaves out.
            const TTickWindow window = TruthWindow(config, config.Masses[m].Mass);
            for (int64_t start : electrons)
                electronPairs[m] +=
                    event.Time - start >= window.First && event.Time - start < window.Last;
            for (int64_t start : pulses)
                pulserPairs[m] +=
                    event.Time - start >= window.First && event.Time - start < window.Last;
        }
    }
    for (size_t m = 0; m < config.Masses.size(); ++m) {
        const TSimMassTruth& mass = truth.Masses[m];
        SCOPED_TRACE(mass.Mass);
        // Guards against agreement on empty counts. The means are about 25 false and 20 pulser
        // pairs for each mass, for example 100e3 * 50e3 * 0.1e-6 * 0.05 = 25.
        EXPECT_GT(mass.FalseCoincidences, 10);
        EXPECT_GT(mass.PulserCoincidences, 10);
        EXPECT_EQ(electronPairs[m], mass.TrueCoincidences + mass.FalseCoincidences);
        EXPECT_EQ(pulserPairs[m], mass.PulserCoincidences);
    }
}

TEST(VqdSimulator, ExpectedCountsAreTheMeansOfTheRealisedOnes) {
    TVqdSimConfig config = PulserConfig();
    // Restarts would make a reader skip events and push the realised counts below means that are
    // computed for the full time.
    config.Restarts = 0;
    // About 40000 electrons, 20000 ions and 32000 pulses fit in here, well past the 40000 events
    // of SmallConfig, so it must be the duration that ends the run.
    config.DurationSeconds = 0.4;
    TVqdSimTruth truth;
    Simulate(config, &truth);
    // Windows of 0.1 us; shares 1:4:1:2 of the true ions.
    const double seconds = 0.4, width = 0.1e-6;
    // Written out by hand, not taken from the configuration, so that the test does not repeat the
    // simulator's own normalisation. Of 6000 true ions the masses get 750, 3000, 750 and 1500.
    const double shares[] = {1.0 / 8, 4.0 / 8, 1.0 / 8, 2.0 / 8};
    ASSERT_EQ(truth.Masses.size(), 4u);
    for (size_t m = 0; m < truth.Masses.size(); ++m) {
        const TSimMassTruth& mass = truth.Masses[m];
        SCOPED_TRACE(mass.Mass);
        EXPECT_DOUBLE_EQ(mass.ExpectedTrue, 50e3 * 0.3 * seconds * shares[m]);
        // Random pairs: rate times rate times window width times duration, the same for each mass.
        // That is 200 for electrons and 160 for the pulser, so 200 may come out between about 130
        // and 270.
        EXPECT_NEAR(mass.ExpectedFalse, 100e3 * 50e3 * width * seconds, 1e-6);
        EXPECT_NEAR(mass.ExpectedPulser, 80e3 * 50e3 * width * seconds, 1e-6);
        // Poisson counts within five standard deviations of their means.
        for (auto [count, mean] : {std::pair{mass.TrueCoincidences, mass.ExpectedTrue},
                                   {mass.FalseCoincidences, mass.ExpectedFalse},
                                   {mass.PulserCoincidences, mass.ExpectedPulser}})
            EXPECT_NEAR(static_cast<double>(count), mean, 5 * std::sqrt(mean));
    }
    EXPECT_NEAR(static_cast<double>(truth.PulserEvents), 80e3 * seconds,
                5 * std::sqrt(80e3 * seconds));
}

TEST(VqdSimulator, NoPulserAddsNoEvents) {
    TVqdSimConfig config = SmallConfig();
    TVqdSimTruth truth;
    const std::string bytes = Simulate(config, &truth);
    EXPECT_EQ(truth.PulserEvents, 0);
    // Also shows that the default timing channels do not share the pulser's channel, as their
    // events would be counted here too.
    EXPECT_EQ(truth.ChannelCounts[config.PulserChannel - 1], 0);
    for (const TSimMassTruth& mass : truth.Masses) EXPECT_EQ(mass.PulserCoincidences, 0);
    // The pulser's channel is free, and a pulser on it changes the file.
    config.PulserRateHz = 1000;
    EXPECT_NE(Simulate(config), bytes);
}

TEST(VqdSimulator, DurationSetsTheMeasurementTimeAndRatesTheCounts) {
    TVqdSimConfig config = SmallConfig();
    config.DurationSeconds = 0.5;
    config.ElectronRateHz = 40000;
    config.IonRateHz = 30000;
    config.TrueFraction = 0.5;
    config.MeasStartPeriodSeconds = 0.1;
    TVqdSimTruth truth;
    const TParsedVqd file = ParseVqd(Simulate(config, &truth));

    EXPECT_EQ(truth.MeasTime, 5000000); // 0.5 s in units of 100 ns
    EXPECT_LE(file.Events.back().Time, MicrosecondsToTicks(0.5e6));
    EXPECT_EQ(truth.ChannelCounts[29], 5); // at 0, 0.1, 0.2, 0.3 and 0.4 s
    // The standard deviation of a Poisson count is the root of its mean: 20000 may be off by about
    // 707, but 50 by about 35.
    const auto expectNear = [](int64_t Count, double Expected) {
        EXPECT_NEAR(static_cast<double>(Count), Expected, 5 * std::sqrt(Expected));
    };
    expectNear(truth.Electrons, 20000);
    expectNear(truth.Ions, 15000);
    // The half of the 15000 ions that TrueFraction leaves without a partner electron.
    expectNear(truth.BackgroundIons, 7500);
    expectNear(truth.ChannelCounts[0], 50);
}

TEST(VqdSimulator, NoElectronsAndNoIonsWhileTheBeamIsLost) {
    struct TCase {
        double At, Length;
    };
    // A length of 0 means that the beam stays away until the end of the measurement, here from 0.3
    // s to 0.5 s.
    for (const TCase c : {TCase{0.2, 0.1}, TCase{0.3, 0}}) {
        TVqdSimConfig config = SmallConfig();
        config.DurationSeconds = 0.5;
        config.ElectronRateHz = 40000;
        config.IonRateHz = 30000;
        config.TimingRateHz = 2000;
        config.BeamLossSeconds = c.At;
        config.BeamLossLength = c.Length;
        TVqdSimTruth truth;
        const TParsedVqd file = ParseVqd(Simulate(config, &truth));
        const double end = c.Length > 0 ? c.At + c.Length : 0.5;
        // Ions of electrons from before the loss land within their time of flight.
        const int64_t first = MicrosecondsToTicks(c.At * 1e6 + 100),
                      last = MicrosecondsToTicks(end * 1e6);
        int64_t during = 0, timingDuring = 0, after = 0;
        for (const TParsedEvent& event : file.Events) {
            const bool light =
                event.Code == ImagingDetector1Code || event.Code == ImagingDetector2Code;
            // The conditional picks which counter to raise. Events that do not come from the beam
            // must go on during the loss, so they are counted apart.
            if (event.Time >= first && event.Time < last) (light ? during : timingDuring) += 1;
            if (event.Time >= last && light) ++after;
        }
        EXPECT_EQ(during, 0);
        // A loose lower limit: 2000 Hz over the shorter loss of 0.1 s is about 200 events.
        EXPECT_GT(timingDuring, 50);
        // Light has to come back after a loss of limited length, and must not after one that lasts
        // to the end.
        EXPECT_EQ(after > 0, c.Length > 0);
        // The expectations count the time with beam only.
        const double beamSeconds = 0.5 - (end - c.At);
        EXPECT_NEAR(static_cast<double>(truth.Electrons), 40000 * beamSeconds,
                    5 * std::sqrt(40000 * beamSeconds));
        double expectedTrue = 0;
        for (const TSimMassTruth& mass : truth.Masses) expectedTrue += mass.ExpectedTrue;
        EXPECT_NEAR(expectedTrue, 30000 * config.TrueFraction * beamSeconds, 1e-6);
    }
}

// A pace that records what it hears, and flushes where the real one would.
class TRecordingPace : public TVqdSimPace {
public:
    // Out must be the stream the simulator writes to, and must outlive the pace, which keeps only
    // a reference.
    explicit TRecordingPace(std::ostringstream& Out) : FOut(Out) {}
    void HeaderWritten(TVqdWriter& Writer) override {
        // Without the flush, bytes still held by the writer would be missing from the size read
        // next.
        Writer.Flush();
        HeaderBytes = FOut.str().size();
    }
    void EventAt(TVqdWriter& Writer, double Seconds) override {
        // Seconds may repeat but not go back. LastSeconds starts at 0, so a first event at time 0
        // passes.
        EXPECT_GE(Seconds, LastSeconds);
        LastSeconds = Seconds;
        ++Events;
        // Flushing at every thousandth call only, so the recorded sizes show how much had been
        // written at known event numbers.
        if (Events % 1000 == 0) {
            Writer.Flush();
            Sizes.push_back(FOut.str().size());
        }
    }
    void EventsEnded(TVqdWriter&) override { Ended = true; }
    size_t HeaderBytes = 0;
    double LastSeconds = 0;
    int64_t Events = 0;
    bool Ended = false;
    std::vector<size_t> Sizes;

private:
    std::ostringstream& FOut;
};

TEST(VqdSimulator, APacedFileHasTheBytesOfAnUnpacedOne) {
    TVqdSimConfig config = SmallConfig();
    std::ostringstream out;
    TRecordingPace pace(out);
    const TVqdSimTruth truth = TVqdSimulator(config).Write(out, "memory", &pace);
    EXPECT_EQ(out.str(), Simulate(config));
    const TParsedVqd file = ParseVqd(out.str());
    // The file starts with 8 bytes ahead of the first record; each header record then takes 12
    // bytes for tag and length plus its payload.
    size_t headerBytes = 8;
    for (const TParsedRecord& record : file.Header) headerBytes += 12 + record.Payload.size();
    EXPECT_EQ(pace.HeaderBytes, headerBytes);
    EXPECT_EQ(pace.Events, truth.Events);
    EXPECT_TRUE(pace.Ended);
    // 40000 events give 40 sizes. The first is the header plus 999 event records, because event
    // 1000 is announced before it is written.
    ASSERT_EQ(pace.Sizes.size(), size_t(truth.Events / 1000));
    // Told of each event before it is written: what is out then is every event before it.
    for (size_t i = 0; i < pace.Sizes.size(); ++i)
        EXPECT_EQ(pace.Sizes[i], headerBytes + ((i + 1) * 1000 - 1) * EventRecordSize);
}

TEST(VqdSimulator, InRealTimeEachBlockIsOutWhenTheMeasurementHasReachedItsEndPausesLater) {
    TVqdSimConfig config = SmallConfig();
    config.DurationSeconds = 1;
    config.ElectronRateHz = 20000;
    config.IonRateHz = 6000;
    std::ostringstream out;
    struct TWait {
        double Due;
        // Read from the stream inside the wait, so it shows what someone following the file could
        // see at that moment.
        size_t Bytes; // out before the block waiting is written
    };
    std::vector<TWait> waits;
    // The callback stands in for sleeping, so the test takes no real time. The pauses are given
    // out of order on purpose of the check: the one at 0.3 s must still count first. Block ends
    // 0.25, 0.5, 0.75 and 1 s become 0.25, 0.5 + 2, 0.75 + 2 and 1 + 2 + 1.
    TRealtimePace pace({0.25, {{0.9, 1}, {0.3, 2}}}, [&](std::chrono::duration<double> Due) {
        waits.push_back({Due.count(), out.str().size()});
    });
    TVqdSimulator(config).Write(out, "memory", &pace);
    const std::string bytes = out.str();
    const TParsedVqd file = ParseVqd(bytes);
    size_t headerBytes = 8;
    for (const TParsedRecord& record : file.Header) headerBytes += 12 + record.Payload.size();
    // Blocks of 0.25 s; the one holding 0.3 s waits 2 s more, the one holding 0.9 s 1 s more.
    const double dues[] = {0.25, 2.5, 2.75, 4};
    ASSERT_EQ(waits.size(), std::size(dues));
    for (size_t b = 0; b < waits.size(); ++b) {
        EXPECT_NEAR(waits[b].Due, dues[b], 1e-12);
        // Out before the wait: the header and every event of the blocks before.
        const int64_t blockStart = MicrosecondsToTicks(b * 0.25e6);
        const size_t before = size_t(
            std::count_if(file.Events.begin(), file.Events.end(),
                          [&](const TParsedEvent& Event) { return Event.Time < blockStart; }));
        EXPECT_EQ(waits[b].Bytes, headerBytes + before * EventRecordSize) << "block " << b;
    }
    // Waiting and flushing may change when bytes appear, but not which.
    EXPECT_EQ(bytes, Simulate(config));
}

TEST(VqdSimulator, ElectronsFormRingsAndIonsASpotOnTheirImages) {
    TVqdSimConfig config = SmallConfig();
    config.RingRadii = {0.2, 0.4};
    config.RingWidth = 0.004;
    config.ElectronBackground = 0;
    config.IonSpotSigma = 0.02;
    const TParsedVqd file = ParseVqd(Simulate(config));
    int electronsOnRing[2] = {0, 0};
    int electrons = 0, ionsInSpot = 0, ions = 0;
    for (const TParsedEvent& event : file.Events) {
        // Codes below 30 are not from the imaging detectors and have no place on an image, so
        // their position field must be zero.
        if (event.Code < 30) {
            EXPECT_EQ(event.Position, 0u);
            continue;
        }
        ASSERT_LT(event.Position, 400u * 400u);
        const double radius = RadiusOf(event.Position, 400);
        if (event.Code == ImagingDetector1Code) {
            ++electrons;
            // The band of 0.025 is over six ring widths and ten pixels wide, while the rings are
            // 0.2 apart, so no electron can count for both.
            for (int ring = 0; ring < 2; ++ring)
                if (std::abs(radius - config.RingRadii[ring]) < 0.025) ++electronsOnRing[ring];
        } else {
            ++ions;
            // Five times the spot's sigma of 0.02.
            if (radius < 0.1) ++ionsInSpot;
        }
    }
    EXPECT_EQ(electronsOnRing[0] + electronsOnRing[1], electrons);
    // Each electron picks one of two rings with equal chance, which gives a spread of sqrt(n / 4):
    // for 20000 electrons 10000 on a ring, within about 354.
    EXPECT_NEAR(electronsOnRing[0], electrons / 2, 5 * std::sqrt(electrons / 4.0));
    EXPECT_EQ(ionsInSpot, ions);
}

TEST(VqdSimulator, WriteFileWritesWhatWriteWrites) {
    TTempDir dir;
    const TVqdSimConfig config = SmallConfig();
    const TVqdSimTruth truth = TVqdSimulator(config).WriteFile(dir / "run.vqd");
    // The other run writes under the name "memory", so this also shows that the name of the output
    // does not get into the bytes.
    EXPECT_EQ(ReadWholeFile(dir / "run.vqd"), Simulate(config));
    EXPECT_EQ(truth.FileBytes, ReadWholeFile(dir / "run.vqd").size());
    // Missing parent folders are reported as an error, not created.
    EXPECT_THROW(TVqdSimulator(config).WriteFile(dir / "missing/folder/run.vqd"), EVesquinError);
}

TEST(VqdSimulator, RejectsConfigurationsItCannotSimulate) {
    // Each entry spoils one setting, or one combination of them. NaN has its own case because it
    // compares false with everything and slips through a plain test for negative rates. An axis of
    // 5000 would need 25000000 pixel indices, but 24 bits hold 16777216, a side of 4096. Timing
    // channels 0 and 17 lie just outside 1 to 16.
    const std::vector<std::function<void(TVqdSimConfig&)>> faults = {
        [](TVqdSimConfig& c) { c.Events = -1; },
        [](TVqdSimConfig& c) { c.ElectronRateHz = -5; },
        [](TVqdSimConfig& c) { c.IonRateHz = std::nan(""); },
        [](TVqdSimConfig& c) { c.TrueFraction = 1.5; },
        [](TVqdSimConfig& c) {
            c.TrueFraction = 1, c.IonRateHz = 200e3;
        }, // more true ions than electrons
        [](TVqdSimConfig& c) { c.Masses = {}; },
        [](TVqdSimConfig& c) {
            c.Masses = {{-4, 1}};
        },
        [](TVqdSimConfig& c) {
            c.Masses = {{4, 0}};
        },
        [](TVqdSimConfig& c) { c.ReferenceTOF_us = 0; },
        [](TVqdSimConfig& c) { c.RingRadii = {0.7}; },
        [](TVqdSimConfig& c) { c.AxisLength = 5000; }, // pixel indices have 24 bits
        [](TVqdSimConfig& c) { c.AxisLength = 1; },
        [](TVqdSimConfig& c) { c.TimingChannels = {0}; },
        [](TVqdSimConfig& c) { c.TimingChannels = {17}; },
        [](TVqdSimConfig& c) { c.Restarts = -1; },
        [](TVqdSimConfig& c) { c.PulserRateHz = -1; },
        [](TVqdSimConfig& c) { c.PulserChannel = 0; },
        [](TVqdSimConfig& c) { c.TruthWindow_us = -0.1; },
    };
    for (size_t i = 0; i < faults.size(); ++i) {
        // A new configuration for each case, so that faults do not add up and hide one that is
        // accepted.
        TVqdSimConfig config = SmallConfig();
        faults[i](config);
        // Construction alone must throw, before any output is opened.
        EXPECT_THROW(TVqdSimulator{config}, EVesquinError) << "case " << i;
    }
}

TEST(VqdSimulator, BeamlineStatusHoldsEveryMonitoredChannelOfTheChannelList) {
    TTempDir dir;
    // The table is read from a file, so the default list is first written to the temporary folder.
    const TEPICS table(0, 0, dir.Write("channels.dat", DefaultChannelList()));
    std::set<int32_t> monitored;
    for (const TEPICSChannel& channel : table.Channels())
        if (channel.Monitor) monitored.insert(channel.Serial);
    for (const TCAToLogArray& status : {SimBeamlineStatusAtStart(1), SimBeamlineStatusAtEnd(1)}) {
        std::set<int32_t> ids;
        for (const TCAToLog& entry : status) ids.insert(entry.ID);
        // A set drops duplicates, so a repeated ID would leave it smaller than the list.
        EXPECT_EQ(ids.size(), status.size()) << "an ID twice";
        EXPECT_EQ(ids, monitored);
    }
}

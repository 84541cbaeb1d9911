// The sorting engine on small hand-made files whose outcome can be worked out on paper.

#include "core/UCoincidence.h"
#include "core/UCoincidenceSorter.h"
#include "core/UEventFile.h"
#include "core/UROI.h"
#include "core/tests/EngineTestSupport.h"
#include "core/tests/EventFileWriter.h"
#include "core/tests/ReferenceSorter.h"

#include <gtest/gtest.h>
#include <numeric>
#include <thread>

namespace {

double Sum(const std::vector<double>& Values) {
    return std::accumulate(Values.begin(), Values.end(), 0.0);
}

class CoincidenceSorting : public ::testing::Test {
protected:
    TFakeImageSizeStore Store{400};
    TCoincidences Engine;
};

// Electron on image 1 (TOF start), ion on image 2 within 0 to 2000 ticks (TOF stop); histogram
// 0 to 0.05 us in bins of 0.001 us.
TEST_F(CoincidenceSorting, WorkedExample) {
    Engine.AddCoincidence({Criterion(ImagingDetector1Code, 0, 0, true, false, true, false),
                           Criterion(ImagingDetector2Code, 0, 2000, false, true, false, true)});
    const uint32_t A = 80200, B = 1234, C = 4321;
    TEventFileWriter w;
    w.Version(VersionCurrent)
        .Event(1000, ImagingDetector1Code, A)
        .Event(1800, ImagingDetector2Code, B)
        .Event(2500, ImagingDetector2Code, C)
        .Event(3200, ImagingDetector2Code, 7);
    w.EndMarker();
    TResultsList r = LoadBytes(Engine, w.Bytes(), 0, 0.05, 0.001);
    ASSERT_EQ(r.List.size(), 1u);
    const TResults& res = r.List[0];
    ASSERT_EQ(res.TOF.size(), 50u);
    EXPECT_EQ(res.TOF[37], 1); // the fork at 2500
    EXPECT_EQ(res.TOF[20], 1); // the dead entry, histogrammed when it expires at 3200
    EXPECT_EQ(Sum(res.TOF), 2);
    EXPECT_EQ(res.Images[0][A], 2);
    EXPECT_EQ(Sum(res.Images[0]), 2);
    EXPECT_EQ(res.Images[1][B], 1);
    EXPECT_EQ(res.Images[1][C], 1);
    EXPECT_EQ(Sum(res.Images[1]), 2);
    EXPECT_DOUBLE_EQ(res.TOFConversion_us, 0.001);
    EXPECT_DOUBLE_EQ(res.TOFMin_us, 0);
    EXPECT_DOUBLE_EQ(res.TOFMax_us, 0.05);
}

TEST_F(CoincidenceSorting, WithoutDefinitionsFileLevelFieldsAndRestartsAreStillRead) {
    TEventFileWriter w;
    w.Version(VersionCurrent).Record(rtIdentifier, PayloadOf<int64_t>(77));
    w.Event(100, 1).Event(50, 1).Event(100, 1).Event(99, 2).Event(101, 3).EndMarker();
    w.Record(rtMeasTime, PayloadOf<int64_t>(123456));
    TResultsList r = LoadBytes(Engine, w.Bytes(), 0, 1, 0.001);
    EXPECT_TRUE(r.List.empty());
    EXPECT_EQ(r.Restarts, 2); // 50 and 99; equal stamps are no restart
    EXPECT_EQ(r.Identifier, 77);
    EXPECT_EQ(r.MeasTime, 123456);
}

// Each event of a one-criterion definition counts once when its entry expires; the events
// within the horizon of the end of the data never reach the image.
TEST_F(CoincidenceSorting, OneCriterionCountsOnExpiryButNotAtTheEnd) {
    Engine.AddCoincidence({Criterion(ImagingDetector1Code, 0, 0, false, false, true)});
    TEventFileWriter w;
    w.Version(VersionCurrent);
    for (int i = 0; i < 10; ++i) w.Event(1000 * i, ImagingDetector1Code, 5);
    w.EndMarker();
    // Horizon = TOF maximum = 2000 ticks: entries older than that expire.
    TResultsList r = LoadBytes(Engine, w.Bytes(), 0, 0.05, 0.001);
    // Event at 9000 expires entries with Start < 7000: those at 0 ... 6000.
    EXPECT_EQ(r.List[0].Images[0][5], 7);
    EXPECT_TRUE(r.List[0].TOF.empty());
}

TEST_F(CoincidenceSorting, FirstEventOpensMeasurementStartDefinitions) {
    // Definition 0 waits for the measurement start, definition 1 for code 5.
    Engine.AddCoincidence(
        {Criterion(MeasurementStartCode, 0, 0, true), Criterion(6, 0, 100, false, true)});
    Engine.AddCoincidence({Criterion(5, 0, 0, true), Criterion(6, 0, 100, false, true)});
    TEventFileWriter w;
    w.Version(VersionCurrent).Event(10, 5).Event(40, 6).Event(5000, 7).EndMarker();
    TResultsList r = LoadBytes(Engine, w.Bytes(), 0, 0.01, 0.00025); // 400 ticks, 10-tick bins
    EXPECT_EQ(r.List[0].TOF[3], 1);
    EXPECT_EQ(r.List[1].TOF[3], 1);
    // The first event opens the measurement-start definition whatever its code; a later
    // code-5 event does not.
    TEventFileWriter later;
    later.Version(VersionCurrent).Event(1, 4).Event(61, 6).Event(1000, 5).Event(1030, 6);
    later.Event(5000, 7).EndMarker();
    r = LoadBytes(Engine, later.Bytes(), 0, 0.01, 0.00025);
    TTOF expected(40);
    expected[6] = 1; // 60 ticks after the first event
    EXPECT_EQ(r.List[0].TOF, expected);
    EXPECT_EQ(r.List[1].TOF[3], 1);
    EXPECT_EQ(Sum(r.List[1].TOF), 1);
}

// TOF from start to stop; a criterion measured back from the stop accepts events 100 to 300
// ticks after it, and after a fork on a second stop it must be fulfilled again.
TEST_F(CoincidenceSorting, NegativeWindowFollowsTheLatestStop) {
    Engine.AddCoincidence({Criterion(0, 0, 0, true), Criterion(1, 0, 5000, false, true),
                           Criterion(2, -300, -100, false, false, true)});
    TEventFileWriter w;
    w.Version(VersionCurrent);
    w.Event(0, 0);    // opens
    w.Event(50, 2);   // no stop yet: passed over
    w.Event(1000, 1); // stop
    w.Event(1200, 2); // 200 after the stop: complete, but still open for forks
    w.Event(2000, 1); // second stop: copy F with stop 2000 and criterion 2 reset
    w.Event(2150, 2); // too late for R's stop, 150 after F's: completes F
    w.Event(9000, 3); // expires R and F
    w.EndMarker();
    TResultsList r = LoadBytes(Engine, w.Bytes(), 0, 0.125, 0.025); // 1000-tick bins
    const TTOF& tof = r.List[0].TOF;
    ASSERT_EQ(tof.size(), 5u);
    // R counts its TOF of 1000 and F its TOF of 2000; both count the pixel of criterion 2.
    EXPECT_EQ(tof[1], 1);
    EXPECT_EQ(tof[2], 1);
    EXPECT_EQ(Sum(tof), 2);
    EXPECT_EQ(r.List[0].Images[0][0], 2);
}

TEST_F(CoincidenceSorting, StopOnTheOpeningCriterionNeverRecordsAStopTime) {
    Engine.AddCoincidence({Criterion(0, 0, 0, false, true), Criterion(1, 0, 100, true)});
    TEventFileWriter w;
    w.Version(VersionCurrent).Event(10, 0).Event(20, 1).Event(5000, 0).EndMarker();
    TResultsList r = LoadBytes(Engine, w.Bytes(), -0.01, 0.01, 0.001);
    EXPECT_EQ(Sum(r.List[0].TOF), 0);
}

TEST_F(CoincidenceSorting, HistogramEdgesExcludeTheUpperLimit) {
    // Range 0 to 1000 ticks in 300-tick bins: 3 bins covering 0 ... 899.
    Engine.AddCoincidence({Criterion(0, 0, 0, true), Criterion(1, 0, 2000, false, true)});
    TEventFileWriter w;
    w.Version(VersionCurrent);
    int64_t t = 0;
    for (int64_t d : {0, 299, 300, 899, 900, 1000, 1001}) {
        t += 10000;
        w.Event(t, 0).Event(t + d, 1);
    }
    w.Event(t + 100000, 9).EndMarker();
    TResultsList r = LoadBytes(Engine, w.Bytes(), 0, 0.025, 0.0075);
    EXPECT_EQ(r.List[0].TOF, (TTOF{2, 1, 1}));
}

TEST_F(CoincidenceSorting, RegionsTestImageEventsOnly) {
    TFakeImageSizeStore small(10);
    // Criterion 1 on image 2 inside a circle of radius 0.2 around the centre; criterion 2 on a
    // timing channel with a region that must be ignored.
    Engine.AddCoincidence(
        {Criterion(ImagingDetector1Code, 0, 0, true, false, true),
         Criterion(ImagingDetector2Code, 0, 100, false, true, false, true, "CIRCLE, 0, 0, 0.2, 1"),
         Criterion(3, 0, 100, false, false, false, false, "BASE")});
    const uint32_t inside = 4 * 10 + 4, outside = 0;
    TEventFileWriter w;
    w.Version(VersionCurrent);
    w.Event(0, ImagingDetector1Code, 1)
        .Event(10, ImagingDetector2Code, outside)
        .Event(20, 3)
        .Event(30, ImagingDetector2Code, inside)
        .Event(5000, 9);
    w.EndMarker();
    TResultsList r = LoadBytes(Engine, w.Bytes(), 0, 0.0025, 0.00025);
    ASSERT_EQ(r.List[0].Images[1].size(), 100u);
    EXPECT_EQ(r.List[0].Images[1][inside], 1);
    EXPECT_EQ(Sum(r.List[0].Images[1]), 1);
    EXPECT_EQ(r.List[0].TOF[3], 1);
}

TEST_F(CoincidenceSorting, TOFRangeThatGivesNoHistogramFailsBeforeReading) {
    Engine.AddCoincidence({Criterion(0, 0, 0, true), Criterion(1, 0, 100, false, true)});
    TEventFileWriter w;
    w.Version(VersionCurrent).Event(1, 0).EndMarker();
    TMemoryStream s(w.Bytes());
    TResultsList r;
    EXPECT_EQ(ErrorOf([&] { Engine.Load(s, 0, 1, 0.00001, r, nullptr); }),
              "The TOF bin width of 1E-5 us is below one tick of 25 ps; cannot load.");
    s.SetPosition(0);
    EXPECT_EQ(ErrorOf([&] { Engine.Load(s, 2, 1, 0.001, r, nullptr); }),
              "The TOF range from 2 us to 1 us in bins of 0.001 us gives a negative number of "
              "bins; cannot load.");
    s.SetPosition(0);
    EXPECT_NE(ErrorOf([&] { Engine.Load(s, 0, 1e300, 0.001, r, nullptr); }), "");
    // Without a TOF histogram the same range is harmless.
    TCoincidences imagesOnly;
    imagesOnly.AddCoincidence({Criterion(ImagingDetector1Code, 0, 0, false, false, true)});
    s.SetPosition(0);
    EXPECT_EQ(ErrorOf([&] { imagesOnly.Load(s, 0, 1, 0, r, nullptr); }), "");
}

// A stream that hands out at most a few bytes per read, so records straddle the reads.
class TTrickleStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    int64_t Read(void* Buffer, int64_t Count) override {
        return TMemoryStream::Read(Buffer, std::min<int64_t>(Count, 7));
    }
};

TEST_F(CoincidenceSorting, RecordsSplitAcrossReadsAndBlocksSortAlike) {
    Engine.AddCoincidence({Criterion(0, 0, 0, true), Criterion(1, 0, 300, false, true)});
    TEventFileWriter w;
    w.Version(VersionCurrent);
    for (int i = 0; i < 500; ++i) w.Event(100 * i, uint32_t(i % 3));
    w.EndMarker().Record(rtMeasTime, PayloadOf<int64_t>(5));
    TResultsList whole = LoadBytes(Engine, w.Bytes(), 0, 0.01, 0.001);
    TTrickleStream trickle(w.Bytes());
    TResultsList pieces;
    Engine.Load(trickle, 0, 0.01, 0.001, pieces, nullptr);
    EXPECT_GT(Sum(whole.List[0].TOF), 0);
    EXPECT_TRUE(pieces == whole);
}

TEST_F(CoincidenceSorting, MessagesArePumpedAndProgressReportedOnceBeforeEachBlock) {
    TScopedMessagePump pump;
    std::vector<std::pair<int64_t, int64_t>> progress;
    InstallLoadProgress([&](int64_t Done, int64_t Total) { progress.push_back({Done, Total}); });
    Engine.AddCoincidence({Criterion(0, 0, 0, true), Criterion(1, 0, 1000, false, true)});
    TEventFileWriter w;
    w.Version(VersionCurrent);
    const int64_t start = int64_t(w.Bytes().size());
    const int events = 1000001; // one record more than a block holds
    for (int i = 0; i < events; ++i) w.Event(i, i == events - 1 ? 1 : 0);
    w.Event(events + 5000, 7); // expires the entries that took the stop
    TResultsList r = LoadBytes(Engine, w.Bytes(), 0, 0.05, 0.001);
    InstallLoadProgress(nullptr);
    EXPECT_EQ(pump.Pumped, 3); // two blocks and the read that finds the end
    const int64_t size = int64_t(w.Bytes().size());
    const std::vector<std::pair<int64_t, int64_t>> expected{
        {start, size}, {start + EventBlockSize, size}, {size, size}, {size, size}};
    EXPECT_EQ(progress, expected);
    // The stop in the second block pairs with the openings within 1000 ticks before it.
    EXPECT_EQ(Sum(r.List[0].TOF), 1000);
}

// Split into two ranges on two threads, which read their records themselves: the program's
// thread still pumps messages once per block of bytes sorted (one pass would pump once more, for
// the read that finds the end) and reports the progress up to the file's size.
TEST_F(CoincidenceSorting, SplitLoadPumpsAndReportsProgressOnTheProgramsThread) {
    TScopedMessagePump pump;
    std::vector<std::thread::id> pumpedOn;
    pump.OnPump = [&] { pumpedOn.push_back(std::this_thread::get_id()); };
    std::vector<std::pair<int64_t, int64_t>> progress;
    InstallLoadProgress([&](int64_t Done, int64_t Total) { progress.push_back({Done, Total}); });
    // The window ends where the histogram does: the file may be split.
    Engine.AddCoincidence({Criterion(0, 0, 0, true), Criterion(1, 0, 2000, false, true)});
    TEventFileWriter w;
    w.Version(VersionCurrent);
    const int64_t start = int64_t(w.Bytes().size());
    for (int i = 0; i < 2500001; ++i) w.Event(i, i % 1000 == 999 ? 1 : 0);
    w.EndMarker();
    Engine.SetSortingThreads({2, 0});
    const TResultsList split = LoadBytes(Engine, w.Bytes(), 0, 0.05, 0.001);
    InstallLoadProgress(nullptr);
    const int pumped = pump.Pumped;
    // One pump at the start and one per block sorted, or fewer where the sorting threads
    // finished several blocks before this thread woke up (a loaded machine).
    EXPECT_GE(pumped, 1);
    EXPECT_LE(pumped, 3);
    for (const std::thread::id id : pumpedOn) EXPECT_EQ(id, std::this_thread::get_id());
    Engine.SetSortingThreads({1, 0});
    const TResultsList single = LoadBytes(Engine, w.Bytes(), 0, 0.05, 0.001);

    const int64_t size = int64_t(w.Bytes().size());
    ASSERT_EQ(progress.size(), static_cast<size_t>(pumped) + 1);
    EXPECT_EQ(progress.front(), std::make_pair(start, size));
    for (size_t i = 1; i + 1 < progress.size(); ++i) {
        EXPECT_GE(progress[i].first, start + int64_t(i) * EventBlockSize);
        EXPECT_GT(progress[i].first, progress[i - 1].first);
        EXPECT_LE(progress[i].first, size);
    }
    EXPECT_EQ(progress.back(), std::make_pair(size, size));
    EXPECT_GT(Sum(split.List[0].TOF), 2000000);
    EXPECT_TRUE(split == single);
}

// The ring's limits, scaled down: it starts at 4 entries and fails when full above 16.
TEST_F(CoincidenceSorting, FullRingFailsWithTheMessageOfWhatWasAppended) {
    Engine.AddCoincidence({Criterion(0, 0, 0, true), Criterion(1, 0, 100000, false, true)});
    auto run = [&](const TEventFileWriter& W) {
        TSortingParameters p;
        p.TOFMaxT = 100000;
        p.BundleT = 100;
        p.Horizon = 100000;
        p.InitialCapacity = 4;
        p.CapacityLimit = 10; // 4, 8, 16: a full ring of 16 fails
        std::vector<TResults> results(1);
        results[0].TOF.assign(1000, 0);
        TCoincidenceSorter sorter(Engine.Tables(), p, TargetsOf(results));
        size_t used = 0;
        return ErrorOf([&] { sorter.SortRecords(W.Bytes().data(), W.Size() / 12, used); });
    };
    TEventFileWriter openings;
    for (int i = 0; i < 16; ++i) openings.Event(i, 0);
    EXPECT_EQ(run(openings), "");
    openings.Event(16, 0);
    EXPECT_EQ(run(openings), "Too many parallel events, cannot load.");

    // A full ring cannot take a fork even when the copy would be finished at once.
    TEventFileWriter forks;
    for (int i = 0; i < 16; ++i) forks.Event(i, 0);
    forks.Event(20, 1); // every entry takes the stop itself
    EXPECT_EQ(run(forks), "");
    forks.Event(21, 1);
    EXPECT_EQ(run(forks), "Too many parallel events to fork, cannot load.");
}

} // namespace

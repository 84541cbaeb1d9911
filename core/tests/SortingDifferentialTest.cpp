// The engine against the plain reference sorter on seeded random event files: every histogram
// bin, every pixel, the restart count and the file-level fields must be identical.

#include "core/UCoincidence.h"
#include "core/UCoincidenceSorter.h"
#include "core/UEventFile.h"
#include "core/UNumberText.h"
#include "core/UPairSorter.h"
#include "core/UROI.h"
#include "core/USortingSplit.h"
#include "core/tests/EngineTestSupport.h"
#include "core/tests/EventFileWriter.h"
#include "core/tests/ReferenceSorter.h"
#include "core/tests/TestRandom.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>

namespace {

constexpr int TestAxisLength = 24;

const std::vector<std::string> Regions = {"CIRCLE, 0, 0, 0.3, 1",
                                          "RING, 0.1, -0.05, 0.1, 0.4, 1.3",
                                          "ALL",
                                          "NOROI",
                                          "CROSS, 0.1, 0, 0.12",
                                          "BASE"};

// How a family of random files is drawn.
struct TShape {
    std::vector<int> Codes;      // codes of criteria
    std::vector<int> EventCodes; // codes of events (some no criterion uses)
    int MinEvents = 100, MaxEvents = 1200;
    int MaxDefinitions = 4, MaxCriteria = 5;
    int64_t MaxGap = 60;      // ticks between events
    int64_t MaxWindow = 400;  // ticks, of a window's width
    int64_t MaxOffset = 400;  // ticks, of a window's distance from the start or stop
    int64_t MaxHorizon = 600; // ticks of the TOF maximum
    int64_t MinHorizon = -1;  // when set, the TOF maximum lies between it and MaxHorizon
    double RestartChance = 0.004;
    // Two criteria each, the second mostly with a window after the opening: the definitions
    // the pair sorter takes.
    bool Pairs = false;
    // Mostly the kinds of definitions the benchmark loads (see RepeatedDefinition), a few
    // others beside them.
    bool WorkloadKinds = false;
    // Pairs whose second windows all end at the horizon (drawn from MinHorizon ... MaxHorizon),
    // the TOF maximum no later: the definitions whose files the threads may split.
    bool WindowsEndAtHorizon = false;
    // Every window of every definition after the opening and ending at the horizon: files the
    // threads split for the general sorter too.
    bool AllWindowsEndAtHorizon = false;
};

struct TScenario {
    TCoincidences Engine;
    TReferenceInput Input;
    std::vector<uint8_t> File;
    TResultsList Expected; // file-level fields only
};

// The widest window that expects about four events of Code: wider ones let the number of
// forks (every combination inside the windows) explode.
int64_t MaxWidth(const TShape& S, int Code) {
    const double share = double(std::count(S.EventCodes.begin(), S.EventCodes.end(), Code)) /
                         double(S.EventCodes.size());
    const double meanGap = 0.8 * (S.MaxGap + 1) / 2.0;
    const double width = share > 0 ? 4.0 * meanGap / share : double(S.MaxWindow);
    return std::clamp<int64_t>(int64_t(width), 1, S.MaxWindow);
}

TCoincidenceCriterium RandomCriterion(TRandom& R, const TShape& S, bool First) {
    TCoincidenceCriterium c;
    c.Event = First && R.Chance(0.15) ? int32_t(MeasurementStartCode) : R.Pick(S.Codes);
    const int64_t width = MaxWidth(S, c.Event);
    if (R.Chance(S.Pairs ? 0.03 : 0.3)) { // measured back from the TOF stop
        c.TOFMin = -R.Between(1, S.MaxOffset);
        c.TOFMax = c.TOFMin + R.Between(-5, width);
    } else {
        c.TOFMin = R.Between(0, S.MaxOffset);
        c.TOFMax = c.TOFMin + R.Between(-10, width);
    }
    if (R.Chance(0.35)) {
        const std::string& signature = R.Pick(Regions);
        if (R.Chance(0.5))
            c.sROI = signature;
        else
            c.ROI = TImageROI::Recreate(signature);
    }
    return c;
}

// TOF start, stops and images on random criteria.
void AssignRoles(TRandom& R, TCoincidenceCriteria& Criteria) {
    const int64_t last = int64_t(Criteria.size()) - 1;
    if (R.Chance(0.85)) Criteria[R.Between(0, last)].IsTOF[0] = true;
    for (int stops = int(R.Between(0, 2)); stops > 0; --stops)
        Criteria[R.Between(0, last)].IsTOF[1] = true;
    for (int k = 0; k < 2; ++k)
        if (R.Chance(0.6)) Criteria[R.Between(0, last)].IsImage[k] = true;
}

TCoincidenceCriteria RandomDefinition(TRandom& R, const TShape& S) {
    TCoincidenceCriteria criteria(S.Pairs ? 2 : R.Between(1, S.MaxCriteria));
    for (size_t i = 0; i < criteria.size(); ++i) criteria[i] = RandomCriterion(R, S, i == 0);
    AssignRoles(R, criteria);
    return criteria;
}

// An opening followed by one to three criteria of one code that share one window after it and
// one region: an electron and an ion, with regions or without, or an electron and two or three
// ions. A second ion always takes the first of the equal criteria, so these definitions fork on
// every further ion and keep their forks in the ring behind younger openings.
TCoincidenceCriteria RepeatedDefinition(TRandom& R, const TShape& S) {
    TCoincidenceCriteria criteria(1 + R.Between(1, 3));
    criteria[0] = RandomCriterion(R, S, true);
    const int code = R.Pick(S.Codes);
    const int64_t min = R.Between(0, S.MaxOffset / 4);
    const int64_t max = min + R.Between(-2, MaxWidth(S, code));
    const std::string region = R.Chance(0.4) ? R.Pick(Regions) : "";
    for (size_t j = 1; j < criteria.size(); ++j) {
        criteria[j].Event = code;
        criteria[j].TOFMin = min;
        criteria[j].TOFMax = max;
        criteria[j].sROI = region;
    }
    AssignRoles(R, criteria);
    return criteria;
}

int64_t RandomPixel(TRandom& R) {
    if (R.Chance(0.01)) return 0xFFFFFF;
    return R.Between(0, TestAxisLength * TestAxisLength + 20);
}

void WriteHeader(TRandom& R, TEventFileWriter& W, TResultsList& Expected) {
    if (R.Chance(0.5)) {
        Expected.MeasStart = 45000.25 + R.Between(0, 1000);
        W.Record(rtMeasStart, PayloadOf(Expected.MeasStart));
    }
    if (R.Chance(0.5)) {
        Expected.Identifier = R.Between(1, INT64_MAX);
        W.Record(rtIdentifier, PayloadOf(Expected.Identifier));
    }
    if (R.Chance(0.3)) W.Record(rtImageSize, PayloadOf<int32_t>(TestAxisLength));
    if (R.Chance(0.3)) {
        Expected.Calibration = {0.5, double(R.Between(1, 9)), -3.25};
        W.Record(rtCalibration,
                 PayloadOf(std::vector<double>{Expected.Calibration.Offset, Expected.Calibration.K,
                                               Expected.Calibration.d}));
    }
    if (R.Chance(0.3)) W.Record(-1000, std::vector<uint8_t>(R.Between(0, 30), 0xAB));
    if (R.Chance(0.4)) {
        Expected.BLStatus[0] = {{7, 1.5}, {int32_t(R.Between(0, 99)), -2.0}};
        W.Record(rtBeamlineStatus, StatusPayload({{7, 1.5}, {Expected.BLStatus[0][1].ID, -2.0}}));
    }
}

void WriteTrailer(TRandom& R, TEventFileWriter& W, TResultsList& Expected) {
    if (R.Chance(0.6)) {
        Expected.MeasTime = R.Between(0, 1 << 30);
        W.Record(rtMeasTime, PayloadOf(Expected.MeasTime));
    }
    if (R.Chance(0.6)) {
        for (auto& count : Expected.ChannelCounts) count = uint32_t(R.Between(0, UINT32_MAX));
        W.Record(rtChannelCounts, PayloadOf(std::vector<uint32_t>(Expected.ChannelCounts.begin(),
                                                                  Expected.ChannelCounts.end())));
    }
    if (R.Chance(0.3)) W.Record(12345, std::vector<uint8_t>(R.Between(0, 20), 1));
    if (R.Chance(0.4)) {
        Expected.BLStatus[1] = {{3, 0.125}};
        W.Record(rtBeamlineStatus, StatusPayload({{3, 0.125}}));
    }
}

std::unique_ptr<TScenario> RandomScenario(uint32_t Seed, const TShape& S) {
    TRandom R(Seed);
    auto s = std::make_unique<TScenario>();
    const bool endAtHorizon = S.WindowsEndAtHorizon || S.AllWindowsEndAtHorizon;
    const int64_t horizon =
        endAtHorizon ? R.Between(std::max<int64_t>(0, S.MinHorizon), S.MaxHorizon) : 0;
    for (int d = int(R.Between(0, S.MaxDefinitions)); d > 0; --d) {
        TCoincidenceCriteria criteria =
            S.WorkloadKinds && R.Chance(0.8) ? RepeatedDefinition(R, S) : RandomDefinition(R, S);
        for (size_t j = 1; j < criteria.size(); ++j)
            if (j == 1 ? endAtHorizon : S.AllWindowsEndAtHorizon) {
                criteria[j].TOFMin = std::clamp<int64_t>(criteria[j].TOFMin, 0, horizon + 5);
                criteria[j].TOFMax = horizon;
            }
        try {
            s->Engine.AddCoincidence(criteria);
        } catch (const EVesquinError&) {
            // Two TOF starts or images drawn twice: the engine refuses; draw no replacement.
        }
    }
    TReferenceInput& in = s->Input;
    in.AxisLength = TestAxisLength;
    const int64_t bundle = R.Between(1, 40);
    const int64_t tofMin = R.Between(-50, 100);
    int64_t tofMax = R.Chance(0.2) ? R.Between(-100, S.MaxHorizon)
                                   : tofMin + R.Between(0, 60) * bundle + R.Between(0, bundle);
    if (S.MinHorizon >= 0 && !endAtHorizon) tofMax = R.Between(S.MinHorizon, S.MaxHorizon);
    if (endAtHorizon) tofMax = std::min(tofMax, horizon - R.Between(0, 1));
    in.TOFMin_us = tofMin * TickMicroseconds;
    in.TOFMax_us = std::max(tofMax, tofMin) * TickMicroseconds;
    in.TOFBundle_us = bundle * TickMicroseconds;

    TEventFileWriter w;
    const int version = int(R.Between(0, 3));
    if (version > 0)
        w.Version(
            std::vector<int64_t>{VersionFirst, VersionWithoutShift, VersionCurrent}[version - 1]);
    in.TimeShift = version < 2 ? OldTimeShift : 0;
    WriteHeader(R, w, s->Expected);
    const int64_t gap = in.TimeShift ? std::max<int64_t>(1, S.MaxGap / 32) : S.MaxGap;
    int64_t time = R.Between(0, 50);
    for (int n = int(R.Between(S.MinEvents, S.MaxEvents)); n > 0; --n) {
        if (R.Chance(S.RestartChance))
            time -= R.Between(1, 40 * gap);
        else if (!R.Chance(0.2))
            time += R.Between(1, gap);
        // Before the first event a negative stamp would read as a header tag.
        if (in.Events.empty() && time < 0) time = 0;
        const int64_t stored = time == -2 ? -3 : time;
        const uint32_t code = uint32_t(R.Pick(S.EventCodes));
        const uint32_t pixel = uint32_t(RandomPixel(R));
        w.Event(stored, code, pixel);
        in.Events.push_back({stored, (code << 24) | pixel});
    }
    if (R.Chance(0.8)) {
        w.EndMarker();
        WriteTrailer(R, w, s->Expected);
    }
    s->File = w.Bytes();
    return s;
}

std::string FirstDifference(const std::vector<TResults>& Engine,
                            const std::vector<TResults>& Reference) {
    std::ostringstream out;
    if (Engine.size() != Reference.size()) return "different number of results";
    for (size_t d = 0; d < Engine.size(); ++d) {
        const TResults& a = Engine[d];
        const TResults& b = Reference[d];
        if (a.TOF.size() != b.TOF.size()) out << "definition " << d << ": TOF sizes differ; ";
        for (size_t i = 0; i < std::min(a.TOF.size(), b.TOF.size()); ++i)
            if (a.TOF[i] != b.TOF[i]) {
                out << "definition " << d << " TOF bin " << i << ": " << a.TOF[i] << " vs "
                    << b.TOF[i] << "; ";
                break;
            }
        for (int k = 0; k < 2; ++k) {
            if (a.Images[k].size() != b.Images[k].size())
                out << "definition " << d << ": image " << k + 1 << " sizes differ; ";
            for (size_t i = 0; i < std::min(a.Images[k].size(), b.Images[k].size()); ++i)
                if (a.Images[k][i] != b.Images[k][i]) {
                    out << "definition " << d << " image " << k + 1 << " pixel " << i << ": "
                        << a.Images[k][i] << " vs " << b.Images[k][i] << "; ";
                    break;
                }
        }
        if (a.TOFConversion_us != b.TOFConversion_us || a.TOFMin_us != b.TOFMin_us ||
            a.TOFMax_us != b.TOFMax_us)
            out << "definition " << d << ": TOF scale differs; ";
    }
    return out.str();
}

// The fixed quantities a load of the scenario gives its sorter.
TSortingParameters ParametersOf(const TCoincidences& Engine, const TReferenceInput& In) {
    TSortingParameters p;
    p.TOFMinT = MicrosecondsToTicks(In.TOFMin_us);
    p.TOFMaxT = MicrosecondsToTicks(In.TOFMax_us);
    p.BundleT = MicrosecondsToTicks(In.TOFBundle_us);
    p.Horizon = p.TOFMaxT;
    for (const auto& criteria : Engine.Criteria())
        for (size_t i = 1; i < criteria.size(); ++i)
            p.Horizon = std::max(p.Horizon, criteria[i].TOFMax);
    p.AxisLength = In.AxisLength;
    p.TimeShift = In.TimeShift;
    p.InitialCapacity = In.InitialCapacity;
    p.CapacityLimit = In.CapacityLimit;
    return p;
}

// One sorter handed the records in pieces; the split on three threads; the split on eight
// threads whose copies may take only what two further ranges need.
enum class TPath { General, Pair, Split, Limited };

const char* NameOf(TPath Path) {
    return Path == TPath::General   ? "general sorter"
           : Path == TPath::Pair    ? "pair sorter"
           : Path == TPath::Limited ? "split with little memory"
                                    : "split";
}

// What the split went through on the scenarios of a family.
struct TSplitStats {
    int64_t Split = 0;    // scenarios sorted in more than one range, on three threads
    int64_t Ranges = 0;   // ranges used, over those
    int64_t Resorted = 0; // ranges sorted again with the right clock or first-event state
    int64_t Limited = 0;  // split with copies for two further ranges only
    int64_t General = 0;  // split for the general sorter, which does not compact in ranges
    // Entries left dead at the end of the general sorter's ranges, which one pass had compacted,
    // and those it had not.
    int64_t LeftDeadKept = 0, LeftDeadTakenBack = 0;
};

// Sorts the scenario's events with one sorter, handed over in pieces of up to Piece records
// as the file reader hands over its chunks; or, split, in ranges of about a sixteenth of the
// events on three threads (or eight, with memory for two copies of the counts), which the split
// sorts in one pass where its rules do not hold.
// Returns the error, "" when there was none.
std::string SortWith(TPath Path, const TCoincidences& Engine, const TReferenceInput& In,
                     size_t Piece, std::vector<TResults>& Results, int32_t& Restarts,
                     TSplitStats& Split) {
    Results =
        TReferenceSorter(
            Engine,
            TReferenceInput{{}, 0, In.TOFMin_us, In.TOFMax_us, In.TOFBundle_us, In.AxisLength})
            .Run()
            .List;
    TEventFileWriter records;
    for (const TReferenceEvent& e : In.Events) records.Int64(e.Time).Int32(int32_t(e.Word));
    return ErrorOf([&] {
        const TSortingParameters p = ParametersOf(Engine, In);
        if (Path == TPath::Split || Path == TPath::Limited) {
            TMemoryStream stream(records.Bytes());
            TSortingThreads threads{3, int64_t(1 + In.Events.size() / 16)};
            if (Path == TPath::Limited) {
                size_t cells = 0;
                for (const TResults& results : Results)
                    cells +=
                        results.TOF.size() + results.Images[0].size() + results.Images[1].size();
                threads = {8, int64_t(1 + In.Events.size() / 16),
                           uint64_t(2 * (cells * sizeof(double) + EventChunkSize) + 1)};
            }
            const TSortedEvents sorted = SortEvents(stream, Engine.Tables(), p, Results, threads);
            EXPECT_FALSE(sorted.EndMarker);
            EXPECT_EQ(stream.Position(), stream.Size());
            Restarts = sorted.Restarts;
            // The first range counts into the results, two more into copies.
            if (Path == TPath::Limited) {
                EXPECT_LE(sorted.Ranges, 3);
                EXPECT_LE(sorted.Threads, 3u);
            }
            if (sorted.Ranges > 1) {
                if (Path == TPath::Limited) {
                    ++Split.Limited;
                } else {
                    ++Split.Split;
                    Split.Ranges += sorted.Ranges;
                }
                Split.Resorted += sorted.Resorted;
                Split.General += sorted.General;
                Split.LeftDeadKept += sorted.LeftDeadKept;
                Split.LeftDeadTakenBack += sorted.LeftDeadTakenBack;
            }
            return;
        }
        std::unique_ptr<TEventSorter> sorter;
        if (Path == TPath::Pair)
            sorter = std::make_unique<TPairSorter>(Engine.Tables(), p, TargetsOf(Results));
        else
            sorter = std::make_unique<TCoincidenceSorter>(Engine.Tables(), p, TargetsOf(Results));
        const uint8_t* data = records.Bytes().data();
        for (size_t done = 0; done < In.Events.size();) {
            const size_t count = std::min(Piece, In.Events.size() - done);
            size_t used = 0;
            EXPECT_FALSE(sorter->SortRecords(data + done * EventRecordSize, count, used));
            EXPECT_EQ(used, count);
            done += count;
        }
        sorter->Finish();
        Restarts = sorter->Restarts();
    });
}

// The sorters that can take the scenario's definitions, and the split, which takes any.
std::vector<TPath> PathsFor(const TCoincidences& Engine, const TReferenceInput& In) {
    std::vector<TPath> paths{TPath::General, TPath::Split, TPath::Limited};
    if (TPairSorter::Accepts(Engine.Tables(), ParametersOf(Engine, In)))
        paths.push_back(TPath::Pair);
    return paths;
}

// Loads the scenario with the engine and compares with the reference; returns what the
// reference went through, so that families can show which paths they exercise.
TReferenceStats CompareWithReference(TScenario& S, int64_t& PairRuns, TSplitStats& Split) {
    TResultsList engine =
        LoadBytes(S.Engine, S.File, S.Input.TOFMin_us, S.Input.TOFMax_us, S.Input.TOFBundle_us);
    TReferenceOutput reference = TReferenceSorter(S.Engine, S.Input).Run();
    EXPECT_EQ(FirstDifference(engine.List, reference.List), "");
    EXPECT_EQ(engine.Restarts, reference.Restarts);
    // Each sorter on its own, in pieces that end anywhere, whichever the load picked.
    for (TPath path : PathsFor(S.Engine, S.Input)) {
        SCOPED_TRACE(NameOf(path));
        PairRuns += path == TPath::Pair;
        std::vector<TResults> results;
        int32_t restarts = -1;
        EXPECT_EQ(SortWith(path, S.Engine, S.Input, 1 + S.Input.Events.size() / 3, results,
                           restarts, Split),
                  "");
        EXPECT_EQ(FirstDifference(results, reference.List), "");
        EXPECT_EQ(restarts, reference.Restarts);
    }
    TResultsList fileLevel = engine;
    fileLevel.List.clear();
    fileLevel.Restarts = 0;
    EXPECT_TRUE(fileLevel == S.Expected);
    // A load in small ranges on three threads: the header, the end marker and the trailer around
    // the ranges, where the file is split.
    {
        SCOPED_TRACE("load split");
        S.Engine.SetSortingThreads({3, int64_t(1 + S.Input.Events.size() / 8)});
        const TResultsList split =
            LoadBytes(S.Engine, S.File, S.Input.TOFMin_us, S.Input.TOFMax_us, S.Input.TOFBundle_us);
        S.Engine.SetSortingThreads({});
        EXPECT_TRUE(split == engine);
    }
    return reference.Stats;
}

void Add(TReferenceStats& Sum, const TReferenceStats& S) {
    Sum.Forks += S.Forks;
    Sum.DeadMarkings += S.DeadMarkings;
    Sum.Compactions += S.Compactions;
    Sum.Growths += S.Growths;
    Sum.Expiries += S.Expiries;
    Sum.MeasurementStartOpenings += S.MeasurementStartOpenings;
    Sum.NegativeWindowFulfilments += S.NegativeWindowFulfilments;
    Sum.StopResets += S.StopResets;
    Sum.RegionMisses += S.RegionMisses;
    Sum.Histogrammed += S.Histogrammed;
    Sum.NegativeHorizons += S.NegativeHorizons;
    Sum.LargestCount = std::max(Sum.LargestCount, S.LargestCount);
}

class SortingDifferential : public ::testing::Test {
protected:
    TFakeImageSizeStore Store{TestAxisLength};
    int64_t PairRuns = 0; // scenarios of the last family the pair sorter also sorted
    TSplitStats Split;    // what the split did on the last family

    // Runs Count seeds of one family and returns what they went through together.
    TReferenceStats RunFamily(const TShape& Shape, uint32_t FirstSeed, int Count) {
        TReferenceStats sum;
        PairRuns = 0;
        Split = TSplitStats();
        for (int i = 0; i < Count; ++i) {
            const uint32_t seed = FirstSeed + uint32_t(i);
            SCOPED_TRACE("seed " + std::to_string(seed));
            auto scenario = RandomScenario(seed, Shape);
            Add(sum, CompareWithReference(*scenario, PairRuns, Split));
            if (HasFailure()) break;
        }
        std::cout << "forks " << sum.Forks << ", dead " << sum.DeadMarkings << ", compactions "
                  << sum.Compactions << ", growths " << sum.Growths << ", expiries " << sum.Expiries
                  << ", start openings " << sum.MeasurementStartOpenings << ", negative windows "
                  << sum.NegativeWindowFulfilments << ", stop resets " << sum.StopResets
                  << ", region misses " << sum.RegionMisses << ", histogrammed " << sum.Histogrammed
                  << ", negative horizons " << sum.NegativeHorizons << ", largest ring "
                  << sum.LargestCount << ", pair sorter runs " << PairRuns << ", split "
                  << Split.Split << " times in " << Split.Ranges << " ranges, " << Split.Limited
                  << " times with little memory, " << Split.General
                  << " times for the general sorter (left dead at the end: " << Split.LeftDeadKept
                  << " compacted, " << Split.LeftDeadTakenBack << " not), " << Split.Resorted
                  << " sorted again\n";
        return sum;
    }

    // The paths every family of pair definitions must take somewhere.
    static void ExpectPairPaths(const TReferenceStats& S) {
        EXPECT_GT(S.Forks, 0);
        EXPECT_GT(S.DeadMarkings, 0);
        EXPECT_GT(S.RegionMisses, 0);
        EXPECT_GT(S.Expiries, 0);
    }

    // The paths every general family must take somewhere.
    static void ExpectCommonPaths(const TReferenceStats& S) {
        EXPECT_GT(S.Forks, 0);
        EXPECT_GT(S.DeadMarkings, 0);
        EXPECT_GT(S.Expiries, 0);
        EXPECT_GT(S.MeasurementStartOpenings, 0);
        EXPECT_GT(S.NegativeWindowFulfilments, 0);
        EXPECT_GT(S.StopResets, 0);
        EXPECT_GT(S.RegionMisses, 0);
        EXPECT_GT(S.Histogrammed, 0);
    }
};

TEST_F(SortingDifferential, MixedDefinitionsOnTimingAndImageCodes) {
    TShape shape;
    shape.Codes = {0, 1, 2, ImagingDetector1Code, ImagingDetector2Code};
    shape.EventCodes = {
        0, 1, 2, 5, MeasurementStartCode, ImagingDetector1Code, ImagingDetector2Code, 200};
    const TReferenceStats stats = RunFamily(shape, 1000, 2500);
    ExpectCommonPaths(stats);
    EXPECT_GT(stats.NegativeHorizons, 0);
}

TEST_F(SortingDifferential, DenseImageEventsWithRegionsAndForks) {
    TShape shape;
    shape.Codes = {ImagingDetector1Code, ImagingDetector2Code, ImagingDetector2Code, 3};
    shape.EventCodes = {ImagingDetector1Code,
                        ImagingDetector2Code,
                        ImagingDetector2Code,
                        ImagingDetector2Code,
                        3,
                        17};
    shape.MaxGap = 15;
    shape.MaxEvents = 800;
    ExpectCommonPaths(RunFamily(shape, 5000, 2000));
}

TEST_F(SortingDifferential, WideWindowsManyLiveEntriesAndRestarts) {
    TShape shape;
    shape.Codes = {0, 1, ImagingDetector2Code};
    shape.EventCodes = {0, 0, 0, 0, 0, 0, 0, 0, 1, ImagingDetector2Code, 9};
    shape.MaxGap = 6;
    shape.MaxWindow = 2000;
    shape.MaxOffset = 100;
    shape.MaxHorizon = 3000;
    shape.MaxEvents = 600;
    shape.RestartChance = 0.02;
    ExpectCommonPaths(RunFamily(shape, 9000, 500));
}

// A ring that starts at 8 entries and fails when full above 40 (so at 64 entries): every sorter
// must fail exactly where the reference fails, with the same message, and agree otherwise.
TEST_F(SortingDifferential, SmallRingFailsWhereTheReferenceFails) {
    enum TKind { AnyDefinitions, PairDefinitions, SplitPairs, WorkloadKinds, SplitGeneral };
    for (const TKind kind :
         {AnyDefinitions, PairDefinitions, SplitPairs, WorkloadKinds, SplitGeneral}) {
        const char* const names[] = {"any definitions", "pair definitions", "split pairs",
                                     "the benchmark's kinds", "split for the general sorter"};
        SCOPED_TRACE(names[kind]);
        TShape shape;
        shape.Codes = {0, 1, ImagingDetector2Code};
        shape.EventCodes = {0, 0, 0, 0, 1, ImagingDetector2Code, 9};
        shape.MaxGap = 8;
        shape.MaxEvents = 400;
        shape.Pairs = kind == PairDefinitions || kind == SplitPairs;
        shape.WorkloadKinds = kind == WorkloadKinds || kind == SplitGeneral;
        if (kind == SplitGeneral) {
            // Ranges that do not compact hold more entries than one pass: a range that fails
            // sends the file through one pass, which fails where it fails.
            shape.AllWindowsEndAtHorizon = true;
            shape.Codes = {0, 0, 0, 1, ImagingDetector2Code};
            shape.MinHorizon = 100;
            shape.MaxHorizon = 250;
            shape.MinEvents = 800;
            shape.MaxEvents = 1500;
        }
        // Forks never fill a pair ring: openings must.
        if (kind == PairDefinitions) shape.MinHorizon = 300;
        if (kind == SplitPairs) {
            // Ranges of a sixteenth of the file must be longer than the horizon.
            shape.WindowsEndAtHorizon = true;
            shape.MinHorizon = 100;
            shape.MaxHorizon = 250;
            shape.MinEvents = 800;
            shape.MaxEvents = 1500;
        }
        int failures = 0, pairRuns = 0;
        Split = TSplitStats();
        for (uint32_t seed = 30000; seed < 30400; ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            auto s = RandomScenario(seed, shape);
            TReferenceInput& in = s->Input;
            in.InitialCapacity = 8;
            in.CapacityLimit = 40;
            TReferenceOutput reference;
            const std::string referenceError =
                ErrorOf([&] { reference = TReferenceSorter(s->Engine, in).Run(); });
            for (TPath path : PathsFor(s->Engine, in)) {
                SCOPED_TRACE(NameOf(path));
                pairRuns += path == TPath::Pair;
                std::vector<TResults> results;
                int32_t restarts = 0;
                EXPECT_EQ(SortWith(path, s->Engine, in, in.Events.size(), results, restarts, Split),
                          referenceError);
                if (referenceError.empty()) {
                    EXPECT_EQ(FirstDifference(results, reference.List), "");
                }
            }
            failures += !referenceError.empty();
            if (HasFailure()) break;
        }
        std::cout << "failures " << failures << ", split " << Split.Split << " times\n";
        EXPECT_GT(failures, 0);
        EXPECT_LT(failures, 400);
        if (kind == PairDefinitions || kind == SplitPairs) {
            EXPECT_GT(pairRuns, 200);
        }
        if (kind == SplitPairs) {
            EXPECT_GT(Split.Split, 100);
        }
        if (kind == SplitGeneral) {
            EXPECT_GT(Split.General, 10);
        }
    }
}

// Thousands of openings inside the horizon grow the ring past its first 10,000 entries, and
// late events mark more than 1,000 entries dead, which compacts the ring.
TEST_F(SortingDifferential, RingGrowthAndCompaction) {
    TShape shape;
    shape.Codes = {0, 1, 2, ImagingDetector2Code};
    // Mostly openings; the rare codes may then have wide windows without too many forks.
    shape.EventCodes.assign(400, 0);
    shape.EventCodes.insert(shape.EventCodes.end(), {1, 1, 2, ImagingDetector2Code});
    shape.MaxWindow = 30000;
    shape.MaxGap = 3;
    shape.MinEvents = 14000;
    shape.MaxEvents = 16000;
    shape.MaxDefinitions = 2;
    shape.MaxCriteria = 3;
    shape.MaxOffset = 60;
    shape.MinHorizon = 600000; // also with 800 ps stamps, 32 ticks apart
    shape.MaxHorizon = 700000;
    shape.RestartChance = 0.0002;
    const TReferenceStats stats = RunFamily(shape, 20000, 24);
    EXPECT_GT(stats.Growths, 0);
    EXPECT_GT(stats.Compactions, 0);
    EXPECT_GT(stats.Forks, 0);
}

// The definitions the pair sorter takes, on timing and image codes: regions, openings on the
// measurement start, both criteria of one code, windows that are empty or lie after a gap, TOF
// and images on either criterion; now and then a window reaching back, which the pair sorter
// must refuse.
TEST_F(SortingDifferential, PairDefinitionsOnTimingAndImageCodes) {
    TShape shape;
    shape.Pairs = true;
    shape.Codes = {0, 1, ImagingDetector1Code, ImagingDetector2Code};
    shape.EventCodes = {0,  1, 5, MeasurementStartCode, ImagingDetector1Code, ImagingDetector2Code,
                        200};
    shape.MaxDefinitions = 3;
    const TReferenceStats stats = RunFamily(shape, 40000, 2500);
    EXPECT_GT(PairRuns, 1500);
    ExpectPairPaths(stats);
    EXPECT_GT(stats.MeasurementStartOpenings, 0);
}

// The kinds of definitions the benchmark loads, several at once and mostly opening on the same
// electrons: their entries share one ring, so each kind is matched among the forks, dead entries
// and younger openings of the others.
TEST_F(SortingDifferential, BenchmarkKindsShareOneRing) {
    TShape shape;
    shape.WorkloadKinds = true;
    shape.Codes = {ImagingDetector1Code, ImagingDetector2Code, 0};
    // Three electrons to one ion, as in the benchmark's file.
    shape.EventCodes.assign(3, ImagingDetector1Code);
    shape.EventCodes.insert(shape.EventCodes.end(),
                            {ImagingDetector2Code, 0, MeasurementStartCode, 7});
    shape.MaxGap = 20;
    shape.MaxDefinitions = 4;
    const TReferenceStats stats = RunFamily(shape, 60000, 1500);
    EXPECT_GT(PairRuns, 100);
    ExpectPairPaths(stats);
    EXPECT_GT(stats.Histogrammed, 0);
}

// One definition, as most loads have it: dense electrons and ions, many forks, more than 1,000
// dead markings between compactions; and, where the second criterion waits for a code that never
// comes, a ring that grows.
TEST_F(SortingDifferential, OnePairDefinitionDenseWithCompactionAndGrowth) {
    TShape shape;
    shape.Pairs = true;
    shape.Codes = {ImagingDetector1Code, ImagingDetector2Code, 1};
    shape.EventCodes.assign(40, ImagingDetector1Code);
    shape.EventCodes.push_back(ImagingDetector2Code);
    shape.MaxDefinitions = 1;
    shape.MaxWindow = 30000;
    shape.MaxGap = 3;
    shape.MinEvents = 14000;
    shape.MaxEvents = 16000;
    shape.MaxOffset = 60;
    shape.MinHorizon = 600000;
    shape.MaxHorizon = 700000;
    shape.RestartChance = 0.0002;
    const TReferenceStats stats = RunFamily(shape, 50000, 100);
    EXPECT_GT(PairRuns, 40);
    EXPECT_GT(stats.Growths, 0);
    EXPECT_GT(stats.Compactions, 0);
    EXPECT_GT(stats.Forks, 0);
}

// Files the threads split into ranges of a sixteenth (and, loading, an eighth) of their events:
// pairs whose windows end at the horizon, on timing and image codes, with regions, openings on
// the measurement start, restarts of the clock that reach across boundaries (a range is then
// sorted again with the right clock, or with the range before), empty windows; and long dense
// files of one definition with thousands of dead markings, whose compactions fall elsewhere in
// a range than in one pass.
TEST_F(SortingDifferential, SplitIntoRangesOnThreads) {
    TShape mixed;
    mixed.Pairs = true;
    mixed.WindowsEndAtHorizon = true;
    mixed.Codes = {0, 1, ImagingDetector1Code, ImagingDetector2Code};
    mixed.EventCodes = {0,
                        1,
                        5,
                        MeasurementStartCode,
                        ImagingDetector1Code,
                        ImagingDetector1Code,
                        ImagingDetector2Code,
                        200};
    mixed.MaxDefinitions = 3;
    mixed.MinEvents = 600;
    mixed.MaxEvents = 3000;
    mixed.MaxGap = 20;
    mixed.MinHorizon = 100;
    mixed.MaxHorizon = 500;
    mixed.RestartChance = 0.003;
    const TReferenceStats stats = RunFamily(mixed, 60000, 1500);
    EXPECT_GT(Split.Split, 1000);
    EXPECT_GT(Split.Ranges, 10 * Split.Split);
    EXPECT_GT(Split.Resorted, 0);
    EXPECT_GT(stats.Forks, 0);
    EXPECT_GT(stats.DeadMarkings, 0);
    EXPECT_GT(stats.MeasurementStartOpenings, 0);
    EXPECT_GT(stats.RegionMisses, 0);

    TShape dense;
    dense.Pairs = true;
    dense.WindowsEndAtHorizon = true;
    dense.Codes = {ImagingDetector1Code, ImagingDetector2Code};
    dense.EventCodes = {ImagingDetector1Code, ImagingDetector2Code};
    dense.MaxDefinitions = 1;
    dense.MinEvents = 12000;
    dense.MaxEvents = 14000;
    dense.MaxGap = 3;
    dense.MaxWindow = 60;
    dense.MinHorizon = 100;
    dense.MaxHorizon = 300;
    dense.RestartChance = 0.0002;
    const TReferenceStats denseStats = RunFamily(dense, 61000, 24);
    EXPECT_GT(Split.Split, 8);
    EXPECT_GT(denseStats.Compactions, 8);
}

// The kinds of the benchmark with every window ending at the horizon, so that the threads split
// the files for the general sorter: its ranges do not compact, count dead entries when they die
// and leave those still in the ring at the end to the sum, which tells from the ranges' clocks
// whether one pass had compacted them. Openings mostly on one code, forks that stay in the ring
// behind younger openings, thousands of dead markings, restarts across boundaries.
TEST_F(SortingDifferential, WindowsEndingAtTheHorizonSplitForTheGeneralSorter) {
    TShape shape;
    shape.WorkloadKinds = true;
    shape.AllWindowsEndAtHorizon = true;
    shape.Codes = {ImagingDetector1Code, ImagingDetector1Code, ImagingDetector1Code,
                   ImagingDetector2Code};
    shape.EventCodes.assign(3, ImagingDetector1Code);
    shape.EventCodes.insert(shape.EventCodes.end(),
                            {ImagingDetector2Code, ImagingDetector2Code, 0, 7});
    shape.MaxDefinitions = 4;
    shape.MinEvents = 600;
    shape.MaxEvents = 2500;
    shape.MaxGap = 20;
    shape.MinHorizon = 60;
    shape.MaxHorizon = 300;
    shape.RestartChance = 0.002;
    const TReferenceStats stats = RunFamily(shape, 70000, 1500);
    EXPECT_GT(Split.General, 1000);
    EXPECT_GT(Split.Limited, 100);
    EXPECT_GT(Split.LeftDeadKept, 100);
    EXPECT_GT(Split.LeftDeadTakenBack, 100);
    EXPECT_GT(Split.Resorted, 0);
    EXPECT_GT(stats.Forks, 0);
    EXPECT_GT(stats.DeadMarkings, 0);
    EXPECT_GT(stats.Compactions, 0);
    EXPECT_GT(stats.Histogrammed, 0);
}

} // namespace

// Followed loads: when a followed file counts as complete, what makes a slot start again, the
// SHA-256 of a complete file, and the settings of following.

#include "backend/UIniFile.h"
#include "backend/USha256.h"
#include "core/UCoincidence.h"
#include "core/tests/CriterionBuilder.h"
#include "core/tests/EventFileWriter.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"
#include "script/UFollowedLoads.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Builds event files piece by piece and follows them in one slot, checking after each step whether
// the file counts as growing or complete and what has been sorted from it. The helpers return raw
// bytes that a test joins and appends, so a file can grow between two looks as a running
// measurement would. Time for the rest period comes from a fake clock that a test advances by
// hand. The sum over the TOF spectrum tells how many pairs were counted, which shows whether a
// slot went on or started again.
class FollowedLoads : public ::testing::Test {
protected:
    FollowedLoads() {
        Engine.AddCoincidence({Criterion(ImagingDetector1Code, 0, 0, true, false, true),
                               Criterion(ImagingDetector2Code, 0, 400, false, true, false, true)});
        // A window the ions miss.
        Other.AddCoincidence({Criterion(ImagingDetector1Code, 0, 0, true, false, true),
                              Criterion(ImagingDetector2Code, 0, 50, false, true, false, true)});
    }

    // Pairs of an electron and an ion 100 ticks later, 1000 ticks apart.
    static std::string Events(int From, int To) {
        // To is excluded, and times depend on the index alone, so Events(10, 20) continues
        // Events(0, 10) without a gap. The piece has no header; a recognizable file needs Start()
        // in front.
        TEventFileWriter w;
        for (int i = From; i < To; ++i)
            w.Event(1000 * i, ImagingDetector1Code, 5)
                .Event(1000 * i + 100, ImagingDetector2Code, 7);
        return w.Text();
    }
    static std::string Start() {
        TEventFileWriter w;
        w.Version(VersionCurrent).Record(rtMeasStart, PayloadOf(45000.5));
        return w.Text();
    }
    static std::string End() {
        TEventFileWriter w;
        w.EndMarker().Record(rtMeasTime, PayloadOf<int64_t>(99));
        return w.Text();
    }
    void Append(const std::string& Name, const std::string& Bytes) {
        // The first call creates the file. The stream is a temporary, closed at the end of the
        // statement, so the bytes are in the file before the next look.
        std::ofstream(Name, std::ios::binary | std::ios::app) << Bytes;
    }
    TFollowOutcome Follow(TFollowedLoads& Loads, const std::string& Name, const TCoincidences& With,
                          TResultsList& Results) {
        // Slot 0 every time, so a test that follows a second file or uses other definitions meets
        // what the slot already holds.
        return Loads.Follow(0, Name, With, 0, 0.02, 0.0025, Results);
    }
    static double TOFSum(const TResultsList& Results) {
        double sum = 0;
        // Each pair inside the window adds 1, so ten pairs give 10. at() throws if the results
        // hold no entry.
        for (double v : Results.List.at(0).TOF) sum += v;
        return sum;
    }

    TFakeImageSizeStore Store{8};
    // Stands still unless a test advances it, so rest times are exact and nothing has to sleep.
    TScopedClock Clock{45000.5};
    TTempDir Folder;
    TCoincidences Engine, Other;
};

TEST_F(FollowedLoads, CompleteOnceTheEndIsReadAndTheFileHasRestedLongEnough) {
    const std::string name = Folder / "run.vqd";
    Append(name, Start() + Events(0, 10));
    TFollowedLoads loads(10);
    TResultsList results;
    EXPECT_EQ(Follow(loads, name, Engine, results), TFollowOutcome::Growing);
    EXPECT_EQ(TOFSum(results), 10);
    // The end marker arrives together with new events. It is seen at once, but the growth starts
    // the rest period, so the file still counts as growing.
    Append(name, Events(10, 20) + End());
    EXPECT_EQ(Follow(loads, name, Engine, results), TFollowOutcome::Growing);
    EXPECT_TRUE(loads.States().at(0).EventsEnded);
    Clock.Advance(9s);
    EXPECT_EQ(Follow(loads, name, Engine, results), TFollowOutcome::Growing);
    EXPECT_EQ(loads.Sha256(0), "");
    // 9 s were too short; the tenth second completes the file, so the limit itself is enough.
    Clock.Advance(1s);
    EXPECT_EQ(Follow(loads, name, Engine, results), TFollowOutcome::Completed);
    // Completion is reported once; later looks at the unchanged file give the other outcome.
    EXPECT_EQ(Follow(loads, name, Engine, results), TFollowOutcome::WasComplete);
    EXPECT_TRUE(loads.AllComplete());

    TFileStream stream(name, TFileMode::OpenRead);
    TResultsList loaded;
    // The same file loaded in one go must give equal results, so reading it in two parts has
    // neither lost nor doubled a pair.
    Engine.Load(stream, 0, 0.02, 0.0025, loaded, nullptr);
    EXPECT_EQ(results, loaded);
    EXPECT_EQ(results.MeasTime, 99);
    EXPECT_EQ(loads.Sha256(0), FileSha256(name));
    const TFollowedFileState state = loads.States().at(0);
    EXPECT_EQ(state.CodeCounts[ImagingDetector1Code], 20u);
    EXPECT_EQ(state.BytesRead, state.Size);
    // The last pair has index 19: its electron is at 19000 and its ion at 19100.
    EXPECT_EQ(state.LatestTicks, 19100);
}

TEST_F(FollowedLoads, GrowthAfterTheEndMarkerPutsCompletionOff) {
    const std::string name = Folder / "run.vqd";
    Append(name, Start() + Events(0, 3) + End());
    TFollowedLoads loads(5);
    TResultsList results;
    Follow(loads, name, Engine, results);
    Clock.Advance(4s);
    TEventFileWriter more; // a further trailer record
    more.Record(rtChannelCounts, PayloadOf(std::vector<uint32_t>(32, 6)));
    // Written after 4 of the 5 s, this restarts the rest period. The next 4 s are not enough,
    // although 8 s have passed since the end marker; one more completes it.
    Append(name, more.Text());
    EXPECT_EQ(Follow(loads, name, Engine, results), TFollowOutcome::Growing);
    Clock.Advance(4s);
    EXPECT_EQ(Follow(loads, name, Engine, results), TFollowOutcome::Growing);
    Clock.Advance(1s);
    EXPECT_EQ(Follow(loads, name, Engine, results), TFollowOutcome::Completed);
    // Records behind the end marker are still read and reach the results.
    EXPECT_EQ(results.ChannelCounts[3], 6u);
}

TEST_F(FollowedLoads, AFileLastWrittenLongAgoIsCompleteAtOnce) {
    const std::string name = Folder / "old.vqd";
    Append(name, Start() + Events(0, 3) + End());
    // The fake clock is not advanced in this test, so the rest can only come from the file's own
    // write time, 60 s ago against the 10 s needed.
    std::filesystem::last_write_time(name, std::filesystem::file_time_type::clock::now() - 60s);
    TFollowedLoads loads(10);
    TResultsList results;
    EXPECT_EQ(Follow(loads, name, Engine, results), TFollowOutcome::Completed);
}

TEST_F(FollowedLoads, AnotherFileOtherDefinitionsOrAFileWrittenAnewStartAgain) {
    const std::string first = Folder / "a.vqd";
    const std::string second = Folder / "b.vqd";
    Append(first, Start() + Events(0, 10));
    Append(second, Start() + Events(0, 4));
    TFollowedLoads loads(10);
    TResultsList results;
    Follow(loads, first, Engine, results);
    EXPECT_EQ(TOFSum(results), 10);
    Follow(loads, second, Engine, results);
    // 4 and not 14: the counts of the first file must not remain in the results.
    EXPECT_EQ(TOFSum(results), 4);
    EXPECT_EQ(loads.States().size(), 1u);
    EXPECT_EQ(loads.States()[0].Path, second);
    Follow(loads, second, Other, results); // another window: sorted afresh
    // The ions come 100 ticks after their electrons and this window ends at 50, so all four pairs
    // drop out. Had the slot kept its earlier sorting, the sum would still be 4.
    EXPECT_EQ(TOFSum(results), 0);
    Follow(loads, second, Engine, results);
    EXPECT_EQ(TOFSum(results), 4);
    // Written anew under the same name, shorter than what was read: read from its start.
    std::ofstream(second, std::ios::binary | std::ios::trunc) << Start() + Events(0, 2);
    Follow(loads, second, Engine, results);
    EXPECT_EQ(TOFSum(results), 2);
    // Another file put in its place, as long as the old one: read from its start.
    const std::string replacement = Folder / "c.vqd";
    // Two pairs again, so neither the length nor the sum of 2 could tell the files apart. Only the
    // times differ.
    Append(replacement, Start() + Events(5, 7));
    // Renaming onto an existing name replaces that file in one step, so the path stays the same
    // while the file behind it is another.
    std::filesystem::rename(replacement, second);
    Follow(loads, second, Engine, results);
    // The last ion of Events(5, 7) is at 6 * 1000 + 100; the replaced file ended at 1100.
    EXPECT_EQ(loads.States()[0].LatestTicks, 6100);
}

TEST_F(FollowedLoads, AFailureForgetsTheSlot) {
    const std::string name = Folder / "run.dat";
    // Events alone, without the version record that Start() writes, under a name ending in .dat.
    Append(name, Events(1, 3));
    TFollowedLoads loads(10);
    TResultsList results;
    EXPECT_EQ(ErrorOf([&] { Follow(loads, name, Engine, results); }),
              "Input file (run.dat) not recognized");
    // The failed file must not stay in the slot, where it would still be listed as followed.
    EXPECT_TRUE(loads.Empty());
}

TEST(FollowSettings, ReadBackAsWrittenAndOutOfRangeValuesAsDefaults) {
    TTempDir folder;
    TMemIniFile ini(folder / "Vesquin.ini");
    TFollowSettings settings;
    settings.RefreshSeconds = 2.5;
    // Zero is a valid value here and must survive reading back, while a zero for RefreshSeconds
    // counts as out of range below.
    settings.CompleteAfterSeconds = 0;
    settings.AlarmChannel = 31;
    settings.AlarmFraction = 0.5;
    settings.AlarmSeconds = 3;
    settings.StalledSeconds = 60;
    settings.Write(ini);
    EXPECT_EQ(TFollowSettings::Read(ini), settings);
    const struct {
        const char* Key;
        const char* Value;
    } wrong[] = {{"RefreshSeconds", "0"}, {"CompleteAfterSeconds", "-1"},
                 {"AlarmChannel", "256"}, {"AlarmFraction", "1.5"},
                 {"AlarmSeconds", "x"},   {"StalledSeconds", "-3"}};
    // These replace the good values written above, so equality with the defaults shows that each
    // bad entry falls back by itself instead of leaving an earlier value in place.
    for (const auto& entry : wrong) ini.WriteString("Follow", entry.Key, entry.Value);
    EXPECT_EQ(TFollowSettings::Read(ini), TFollowSettings());
}

} // namespace

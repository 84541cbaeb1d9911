// Following a file while it is written: random event files, written in random pieces (cut
// anywhere, inside records too) with reads in between that find nothing new or half a record,
// must end with exactly the results of loading the finished file; on the way, up to the end of
// the events, the histograms only grow.

#include "core/UCoincidence.h"
#include "core/UEventFile.h"
#include "core/UEventFileFollower.h"
#include "core/UNumberText.h"
#include "core/UROI.h"
#include "core/tests/EngineTestSupport.h"
#include "core/tests/EventFileWriter.h"
#include "core/tests/TestRandom.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

namespace {

constexpr int TestAxisLength = 16;

const int Codes[] = {0, 1, 5, 29, 30, 31};
const char* const Regions[] = {"CIRCLE, 0, 0, 0.3, 1", "RING, 0.1, -0.05, 0.1, 0.4, 1.3"};

int RandomCode(TRandom& R) {
    return Codes[R.Between(0, std::size(Codes) - 1)];
}

// Pairs (the pair sorter's) or up to four criteria with windows from the opening or back from
// the TOF stop (the general sorter's), regions on image codes, TOF and image roles anywhere.
TCoincidenceCriteria RandomDefinition(TRandom& R, bool Pair) {
    TCoincidenceCriteria criteria(Pair ? 2 : R.Between(1, 4));
    for (size_t i = 0; i < criteria.size(); ++i) {
        TCoincidenceCriterium& c = criteria[i];
        c.Event = RandomCode(R);
        if (!Pair && i > 0 && R.Chance(0.25)) {
            c.TOFMin = -R.Between(1, 200);
            c.TOFMax = c.TOFMin + R.Between(0, 150);
        } else {
            c.TOFMin = R.Between(0, 150);
            c.TOFMax = c.TOFMin + R.Between(0, 250);
        }
        if (R.Chance(0.3)) c.sROI = Regions[R.Between(0, 1)];
    }
    const int64_t last = int64_t(criteria.size()) - 1;
    criteria[R.Between(0, last)].IsTOF[0] = true;
    criteria[R.Between(0, last)].IsTOF[1] = true;
    for (int k = 0; k < 2; ++k)
        if (R.Chance(0.6)) criteria[R.Between(0, last)].IsImage[k] = true;
    return criteria;
}

struct TFollowScenario {
    TCoincidences Engine;
    double TOFMin_us = 0, TOFMax_us = 0, TOFBundle_us = 0;
    std::vector<uint8_t> File;
};

std::unique_ptr<TFollowScenario> RandomScenario(uint32_t Seed) {
    TRandom R(Seed);
    auto s = std::make_unique<TFollowScenario>();
    const bool pairs = R.Chance(0.5);
    for (int d = int(R.Between(1, 3)); d > 0; --d) {
        try {
            s->Engine.AddCoincidence(RandomDefinition(R, pairs));
        } catch (const EVesquinError&) {
            // Images drawn twice: the engine refuses; no replacement drawn.
        }
    }
    const int64_t bundle = R.Between(1, 20);
    const int64_t tofMin = R.Between(-20, 50);
    s->TOFMin_us = double(tofMin) * TickMicroseconds;
    s->TOFMax_us = double(tofMin + R.Between(1, 40) * bundle) * TickMicroseconds;
    s->TOFBundle_us = double(bundle) * TickMicroseconds;

    TEventFileWriter w;
    const bool oldKind = R.Chance(0.2);
    if (!oldKind) w.Version(VersionCurrent);
    if (R.Chance(0.7)) w.Record(rtMeasStart, PayloadOf(45000.25 + double(R.Between(0, 99))));
    if (R.Chance(0.5)) w.Record(rtIdentifier, PayloadOf<int64_t>(R.Between(1, 1 << 30)));
    if (R.Chance(0.4)) w.Record(rtImageSize, PayloadOf<int32_t>(TestAxisLength));
    if (R.Chance(0.4)) w.Record(-1000, std::vector<uint8_t>(size_t(R.Between(0, 40)), 0xAB));
    if (R.Chance(0.5)) w.Record(rtBeamlineStatus, StatusPayload({{7, 1.5}, {3, -2.0}}));
    const int64_t gap = oldKind ? 2 : 40;
    int64_t time = R.Between(0, 50);
    for (int n = int(R.Between(200, 3000)); n > 0; --n) {
        if (R.Chance(0.003))
            time = std::max<int64_t>(0, time - R.Between(1, 30 * gap));
        else if (!R.Chance(0.2))
            time += R.Between(1, gap);
        w.Event(time == -2 ? -3 : time, uint32_t(RandomCode(R)),
                uint32_t(R.Between(0, TestAxisLength * TestAxisLength + 5)));
    }
    w.EndMarker();
    if (R.Chance(0.7)) w.Record(rtMeasTime, PayloadOf<int64_t>(R.Between(0, 1 << 30)));
    if (R.Chance(0.7))
        w.Record(rtChannelCounts, PayloadOf(std::vector<uint32_t>(32, uint32_t(R.Between(0, 9)))));
    if (R.Chance(0.4)) w.Record(rtBeamlineStatus, StatusPayload({{3, 0.125}}));
    if (R.Chance(0.2)) w.Raw("\x01\x02\x03", 3); // bytes after the last record are ignored
    s->File = w.Bytes();
    return s;
}

// Appends to a file as an acquisition does: a piece at a time, each on disk when written.
class TGrowingFile {
public:
    explicit TGrowingFile(const std::string& Name) : FOut(Name, std::ios::binary) {}
    void Append(const uint8_t* Data, size_t Size) {
        FOut.write(reinterpret_cast<const char*>(Data), std::streamsize(Size));
        FOut.flush();
    }

private:
    std::ofstream FOut;
};

// Every bin and pixel at least what it was.
bool NoneShrank(const TResultsList& Before, const TResultsList& After) {
    for (size_t d = 0; d < Before.List.size(); ++d) {
        const TResults& b = Before.List[d];
        const TResults& a = After.List[d];
        for (size_t i = 0; i < b.TOF.size(); ++i)
            if (a.TOF[i] < b.TOF[i]) return false;
        for (int k = 0; k < 2; ++k)
            for (size_t i = 0; i < b.Images[k].size(); ++i)
                if (a.Images[k][i] < b.Images[k][i]) return false;
    }
    return true;
}

double Sum(const TResultsList& Results) {
    double sum = 0;
    for (const TResults& r : Results.List) {
        for (double v : r.TOF) sum += v;
        for (const TImageData& image : r.Images)
            for (double v : image) sum += v;
    }
    return sum;
}

TResultsList LoadFile(TCoincidences& Engine, const std::string& Name, const TFollowScenario& S) {
    TFileStream stream(Name, TFileMode::OpenRead);
    TResultsList results;
    Engine.Load(stream, S.TOFMin_us, S.TOFMax_us, S.TOFBundle_us, results, nullptr);
    return results;
}

class EventFileFollower : public ::testing::Test {
protected:
    TFakeImageSizeStore Store{TestAxisLength};
    TTempDir Folder;
};

TEST_F(EventFileFollower, FollowedRandomFilesWrittenInPiecesEndAsTheirLoad) {
    int grew = 0, emptyReads = 0, halfRecords = 0, slicedReads = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const auto s = RandomScenario(seed);
        TRandom R(seed * 7919u);
        const std::string name = Folder / ("run" + std::to_string(seed) + ".vqd");
        TGrowingFile file(name);
        TFileStream stream(name, TFileMode::OpenRead);
        TEventFileFollower follower(s->Engine.Tables(), s->TOFMin_us, s->TOFMax_us, s->TOFBundle_us,
                                    stream);
        TResultsList before = follower.Results();
        size_t written = 0;
        while (written < s->File.size()) {
            // Pieces from one byte to a few hundred records, cut anywhere.
            const size_t piece =
                std::min<size_t>(s->File.size() - written,
                                 size_t(R.Chance(0.3) ? R.Between(1, 30) : R.Between(1, 4000)));
            file.Append(s->File.data() + written, piece);
            written += piece;
            // The reader comes by zero to three times: after a pause it finds nothing new.
            for (int reads = int(R.Between(0, 3)); reads > 0; --reads) {
                const int64_t budget = R.Chance(0.5) ? INT64_MAX : R.Between(1, 300);
                const int64_t position = follower.Position();
                const bool caughtUp = follower.Read(budget);
                if (!caughtUp) ++slicedReads;
                if (follower.Position() == position) ++emptyReads;
                if (follower.Part() == TEventFileFollower::TPart::Events &&
                    (written - size_t(follower.Position())) % EventRecordSize != 0)
                    ++halfRecords;
                // At the end of the events what is still running is discarded, as in a load.
                if (!follower.EventsEnded()) {
                    ASSERT_TRUE(NoneShrank(before, follower.Results()));
                }
                if (Sum(follower.Results()) > Sum(before)) ++grew;
                before = follower.Results();
            }
        }
        while (!follower.Read(R.Between(1, 5000))) {
        }
        ASSERT_TRUE(follower.EventsEnded());
        follower.Finish();
        EXPECT_EQ(follower.Position(), int64_t(s->File.size()));
        const TResultsList loaded = LoadFile(s->Engine, name, *s);
        ASSERT_EQ(follower.Results(), loaded);
    }
    // The pieces and reads took every path: growth seen on the way, reads that found nothing,
    // reads that met half a record, reads that left records for the next one.
    EXPECT_GT(grew, 300);
    EXPECT_GT(emptyReads, 300);
    EXPECT_GT(halfRecords, 300);
    EXPECT_GT(slicedReads, 300);
}

TEST_F(EventFileFollower, WaitsForAStartAHeaderAndEventsCutAnywhere) {
    // One definition: an image 1 event followed by an image 2 event within 100 ticks.
    TCoincidences engine;
    engine.AddCoincidence({Criterion(ImagingDetector1Code, 0, 0, true, false, true),
                           Criterion(ImagingDetector2Code, 0, 100, false, true, false, true)});
    TEventFileWriter w;
    w.Version(VersionCurrent).Record(rtMeasStart, PayloadOf(45001.5));
    const size_t header = w.Size();
    w.Event(1000, ImagingDetector1Code, 3).Event(1050, ImagingDetector2Code, 4);
    w.Event(5000, ImagingDetector1Code, 5).Event(5040, ImagingDetector2Code, 6);
    w.EndMarker().Record(rtMeasTime, PayloadOf<int64_t>(77));
    const std::vector<uint8_t> bytes = w.Bytes();

    const std::string name = Folder / "run.vqd";
    TGrowingFile file(name);
    TFileStream stream(name, TFileMode::OpenRead);
    TEventFileFollower follower(engine.Tables(), 0, 0.0025, 0.00025, stream);
    const struct {
        size_t WrittenTo;
        TEventFileFollower::TPart Part;
        int64_t Position;
        double Counted; // TOF counts so far
    } steps[] = {
        {5, TEventFileFollower::TPart::Start, 0, 0},       // half a version word
        {8 + 11, TEventFileFollower::TPart::Header, 8, 0}, // the record's Length is not all there
        {header + 4, TEventFileFollower::TPart::Header, int64_t(header), 0}, // header ended?
        {header + 12 + 8, TEventFileFollower::TPart::Events, int64_t(header + 12), 0},
        {header + 36, TEventFileFollower::TPart::Events, int64_t(header + 36), 1},
        // The second pair is counted as it is found ...
        {header + 48, TEventFileFollower::TPart::Events, int64_t(header + 48), 2},
        // ... and taken back at the end marker: it lies within the horizon of the end of the
        // events, where a load discards what is still running.
        {bytes.size() - 3, TEventFileFollower::TPart::Trailer, int64_t(bytes.size() - 20), 1},
        {bytes.size(), TEventFileFollower::TPart::Trailer, int64_t(bytes.size()), 1},
    };
    size_t written = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE("written to " + std::to_string(step.WrittenTo));
        file.Append(bytes.data() + written, step.WrittenTo - written);
        written = step.WrittenTo;
        EXPECT_TRUE(follower.Read());
        EXPECT_EQ(follower.Part(), step.Part);
        EXPECT_EQ(follower.Position(), step.Position);
        EXPECT_EQ(Sum(follower.Results()) / 3, step.Counted); // a TOF bin and two pixels each
    }
    EXPECT_EQ(follower.Results().MeasStart, 45001.5);
    EXPECT_EQ(follower.Results().MeasTime, 77);
    EXPECT_EQ(follower.CodeCounts()[ImagingDetector1Code], 2u);
    EXPECT_EQ(follower.CodeCounts()[ImagingDetector2Code], 2u);
    EXPECT_EQ(follower.LatestTime(), 5040);
    follower.Finish();
    EXPECT_TRUE(follower.Finished());
}

// What a load refuses, following refuses with the same words, as soon as the bytes that show
// it are there.
TEST_F(EventFileFollower, RefusesWhatALoadRefuses) {
    TCoincidences engine;
    engine.AddCoincidence({Criterion(ImagingDetector1Code, 0, 0, true),
                           Criterion(ImagingDetector2Code, 0, 100, false, true)});
    const auto damaged = [](const std::function<void(TEventFileWriter&)>& Build) {
        TEventFileWriter w;
        Build(w);
        return w.Bytes();
    };
    const struct {
        const char* Name;
        std::vector<uint8_t> Bytes;
    } cases[] = {
        {"run.dat", damaged([](TEventFileWriter& w) { w.Event(100, 30); })},
        {"run.vqd",
         damaged([](TEventFileWriter& w) { w.Version(VersionCurrent).Record(-7, -4, {}); })},
        {"run.vqd", damaged([](TEventFileWriter& w) {
             w.Version(VersionCurrent).Record(-5, 4, {1, 2, 3, 4});
         })},
        {"run.vqd", damaged([](TEventFileWriter& w) {
             w.Version(VersionCurrent).Record(rtImageSize, PayloadOf<int32_t>(5000));
         })},
        {"run.vqd", damaged([](TEventFileWriter& w) {
             w.Event(100, 30).EndMarker().Record(rtMeasTime, 4, {1, 2, 3, 4});
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string name = Folder.Write(c.Name, std::string(c.Bytes.begin(), c.Bytes.end()));
        TFileStream loadStream(name, TFileMode::OpenRead);
        TResultsList loaded;
        const std::string expected =
            ErrorOf([&] { engine.Load(loadStream, 0, 0.0025, 0.00025, loaded, nullptr); });
        ASSERT_FALSE(expected.empty());
        TFileStream stream(name, TFileMode::OpenRead);
        TEventFileFollower follower(engine.Tables(), 0, 0.0025, 0.00025, stream);
        EXPECT_EQ(ErrorOf([&] {
                      follower.Read();
                      follower.Finish();
                  }),
                  expected);
    }
    // A range a load cannot have is refused before anything is read.
    TMemoryStream empty;
    EXPECT_EQ(ErrorOf([&] { TEventFileFollower(engine.Tables(), 0, 1, 0, empty); }), ErrorOf([&] {
                  TMemoryStream none(std::vector<uint8_t>(8, 0));
                  TResultsList results;
                  engine.Load(none, 0, 1, 0, results, nullptr);
              }));
}

TEST_F(EventFileFollower, AFileWrittenAnewWhileFollowedIsRefused) {
    TCoincidences engine;
    engine.AddCoincidence({Criterion(ImagingDetector1Code)});
    TEventFileWriter w;
    w.Version(VersionCurrent).Event(100, 30).Event(200, 30);
    const std::string name = Folder.Write("run.vqd", w.Text());
    TFileStream stream(name, TFileMode::OpenRead);
    TEventFileFollower follower(engine.Tables(), 0, 0, 0.001, stream);
    follower.Read();
    Folder.Write("run.vqd", w.Text().substr(0, 8));
    EXPECT_EQ(ErrorOf([&] { follower.Read(); }),
              "Input file (run.vqd) became shorter while it was read: it was written anew.");
}

TEST(GrowthWatch, CountsFromTheLastChangeAndFromTheAgeOfAFileSeenFirst) {
    using namespace std::chrono_literals;
    TGrowthWatch watch;
    const TGrowthWatch::TTime start{};
    watch.Observe(100, start + 5s, 20s); // modified 20 s before it was first seen
    EXPECT_DOUBLE_EQ(watch.SecondsUnchanged(start + 6s), 21);
    watch.Observe(100, start + 8s);
    EXPECT_DOUBLE_EQ(watch.SecondsUnchanged(start + 9s), 24);
    watch.Observe(160, start + 9s);
    EXPECT_DOUBLE_EQ(watch.SecondsUnchanged(start + 12s), 3);
}

} // namespace

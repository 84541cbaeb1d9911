// The processors a process may use: its affinity mask and its control group's quota, never the
// machine's count of cores; and loads that take their threads from there.

#include "core/UCoincidence.h"
#include "core/UEventFile.h"
#include "core/UProcessors.h"
#include "core/USortingSplit.h"
#include "core/tests/EngineTestSupport.h"
#include "core/tests/EventFileWriter.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <vector>

namespace {

// Control group folders written into a temporary root, and the /proc/self/cgroup text.
struct TQuotaCase {
    const char* Name;
    const char* CgroupText;
    std::vector<std::pair<const char*, const char*>> Files; // path below the root, content
    unsigned Expected;
};

class CgroupQuota : public ::testing::TestWithParam<TQuotaCase> {};

TEST_P(CgroupQuota, GrantsWholeProcessors) {
    const TQuotaCase& c = GetParam();
    TTempDir root;
    for (const auto& [path, content] : c.Files) root.Write(path, content);
    EXPECT_EQ(CgroupProcessorQuota(c.CgroupText, root.Path()), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Hierarchies, CgroupQuota,
    ::testing::Values(
        TQuotaCase{
            "UnifiedQuotaRoundsUp", "0::/user/app\n", {{"user/app/cpu.max", "150000 100000\n"}}, 2},
        TQuotaCase{
            "UnifiedWithoutQuota", "0::/user/app\n", {{"user/app/cpu.max", "max 100000\n"}}, 0},
        TQuotaCase{"UnifiedParentIsTighter",
                   "0::/user/app\n",
                   {{"user/app/cpu.max", "800000 100000\n"}, {"user/cpu.max", "300000 100000\n"}},
                   3},
        TQuotaCase{"UnifiedBelowOneProcessor", "0::/a\n", {{"a/cpu.max", "20000 100000\n"}}, 1},
        TQuotaCase{"ControllerSharedWithAccounting",
                   "4:memory:/m\n3:cpu,cpuacct:/batch\n",
                   {{"cpu,cpuacct/batch/cpu.cfs_quota_us", "250000\n"},
                    {"cpu,cpuacct/batch/cpu.cfs_period_us", "100000\n"}},
                   3},
        TQuotaCase{"ControllerOfItsOwn",
                   "2:cpu:/\n",
                   {{"cpu/cpu.cfs_quota_us", "400000\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
                   4},
        TQuotaCase{"ControllerWithoutQuota",
                   "2:cpu:/\n",
                   {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
                   0},
        TQuotaCase{"NoFilesAtAll", "0::/gone\n1:cpu:/gone\n", {}, 0}),
    [](const ::testing::TestParamInfo<TQuotaCase>& Info) { return std::string(Info.param.Name); });

// Restricts the calling thread to the first Count processors of its mask while it lives.
class TScopedAffinity {
public:
    explicit TScopedAffinity(int Count) {
        sched_getaffinity(0, sizeof FSaved, &FSaved);
        cpu_set_t fewer;
        CPU_ZERO(&fewer);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < Count; ++cpu)
            if (CPU_ISSET(cpu, &FSaved)) {
                CPU_SET(cpu, &fewer);
                ++taken;
            }
        Available = CPU_COUNT(&FSaved);
        sched_setaffinity(0, sizeof fewer, &fewer);
    }
    ~TScopedAffinity() { sched_setaffinity(0, sizeof FSaved, &FSaved); }
    int Available = 0; // processors of the mask before

private:
    cpu_set_t FSaved;
};

TEST(UsableProcessors, FollowTheAffinityMask) {
    for (int count : {1, 2}) {
        TScopedAffinity affinity(count);
        if (affinity.Available < count) continue;
        EXPECT_EQ(UsableProcessors(), static_cast<unsigned>(count)) << count << " processors";
    }
}

// A file the threads may split: pairs whose window ends at the histogram's end.
std::vector<uint8_t> SplittableFile(int Records) {
    TEventFileWriter w;
    w.Version(VersionCurrent);
    for (int i = 0; i < Records; ++i)
        w.Event(10 * i, i % 5 == 4 ? ImagingDetector2Code : ImagingDetector1Code, i % 400);
    w.EndMarker();
    return w.Bytes();
}

class SortingThreads : public ::testing::Test {
protected:
    SortingThreads() {
        Engine.AddCoincidence({Criterion(ImagingDetector1Code, 0, 0, true, false, true, false),
                               Criterion(ImagingDetector2Code, 0, 2000, false, true, false, true)});
    }
    // Loads the file and returns the threads its progress reports said it sorted on.
    unsigned LoadOn(const std::vector<uint8_t>& File, TResultsList& Results) {
        unsigned threads = 0;
        InstallLoadProgress([&](int64_t, int64_t) { threads = std::max(threads, LoadThreads()); });
        Results = LoadBytes(Engine, File, 0, 0.05, 0.001);
        InstallLoadProgress(nullptr);
        return threads;
    }
    TFakeImageSizeStore Store{400};
    TCoincidences Engine;
};

// Two processors of the machine's many: the load sorts on two threads, not on one per core.
TEST_F(SortingThreads, ComeFromTheProcessorsTheProcessMayUse) {
    const std::vector<uint8_t> file = SplittableFile(400000);
    TResultsList single;
    Engine.SetSortingThreads({1});
    EXPECT_EQ(LoadOn(file, single), 1u);
    Engine.SetSortingThreads({});
    TScopedAffinity affinity(2);
    if (affinity.Available < 3) GTEST_SKIP() << "needs a machine with more than two processors";
    TResultsList split;
    EXPECT_EQ(LoadOn(file, split), 2u);
    EXPECT_TRUE(split == single);
}

// Images of 1024 x 1024: each further range needs its own 16 MB of counts. With memory for two
// such copies, eight threads become three ranges, whatever the processors.
TEST_F(SortingThreads, AreFewerWhereCopiesOfTheCountsWouldNotFit) {
    TFakeImageSizeStore large{1024};
    const std::vector<uint8_t> file = SplittableFile(400000);
    TResultsList single;
    Engine.SetSortingThreads({1});
    LoadOn(file, single);
    const uint64_t copy =
        (uint64_t(1024) * 1024 * 2 + single.List[0].TOF.size()) * 8 + uint64_t(EventChunkSize);
    Engine.SetSortingThreads({8, 0, 2 * copy + 1});
    TResultsList split;
    EXPECT_EQ(LoadOn(file, split), 3u);
    EXPECT_TRUE(split == single);
    Engine.SetSortingThreads({8, 0, copy - 1}); // not even one copy: one pass
    EXPECT_EQ(LoadOn(file, split), 1u);
    EXPECT_TRUE(split == single);
}

} // namespace

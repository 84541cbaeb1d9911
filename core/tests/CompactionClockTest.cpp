// The clock of dead markings a range of the general sorter keeps, against the count one pass
// keeps, for every count a range may start with.

#include "core/UEventSorter.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// One pass: the markings of each event added, and a count above the limit reset to 0.
int64_t CountAfter(int64_t Start, const std::vector<int64_t>& Markings) {
    int64_t count = Start;
    for (int64_t m : Markings) {
        count += m;
        if (count > DeadMarkingsBeforeCompaction) count = 0;
    }
    return count;
}

TEST(CompactionClock, GivesOnePassCountForEveryStart) {
    std::mt19937 random(20161014);
    // Few markings per event, many, single large jumps, none at all.
    const std::vector<std::pair<int64_t, int64_t>> shapes = {{0, 3}, {1, 40}, {0, 1200}, {0, 0}};
    for (const auto& [low, high] : shapes) {
        for (int run = 0; run < 20; ++run) {
            std::uniform_int_distribution<int64_t> markings(low, high);
            std::vector<int64_t> events(std::uniform_int_distribution<int>(0, 3000)(random));
            for (int64_t& m : events) m = markings(random);
            TCompactionClock clock;
            for (int64_t m : events) clock.Add(m);
            for (int64_t start = 0; start <= DeadMarkingsBeforeCompaction; ++start)
                ASSERT_EQ(clock.CountAfter(start), CountAfter(start, events))
                    << "markings " << low << " to " << high << ", run " << run << ", start "
                    << start;
        }
    }
}

// Ranges in a row: the count after each is where the next starts.
TEST(CompactionClock, RangesInARowGiveTheWholeFilesCount) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int64_t> markings(0, 7);
    std::vector<int64_t> all;
    int64_t count = 0;
    for (int range = 0; range < 12; ++range) {
        TCompactionClock clock;
        for (int e = 0; e < 500; ++e) {
            all.push_back(markings(random));
            clock.Add(all.back());
        }
        count = clock.CountAfter(count);
        EXPECT_EQ(count, CountAfter(0, all));
    }
}

} // namespace

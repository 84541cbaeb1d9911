// The free-space warning of measuring scripts.

#include "core/tests/TestSupport.h"
#include "script/UDiskSpace.h"

#include <filesystem>
#include <gtest/gtest.h>

TEST(DiskSpace, WarnsBelowFourGigabytesOrATenthFree) {
    // The first limit is absolute and the second relative, and falling below either is enough. 150
    // GB is far above four but under a tenth of 2000, so it warns. 3 of 30 is a full tenth but
    // under four. 10 of 100 stays silent because a share of exactly a tenth is not below it.
    struct TCase {
        int64_t Total, Free;
        const char* Warning;
    } cases[] = {
        {100, 50, ""},
        {100, 10, ""},
        {100, 9, "Only 9 GB of 100 GB is free on drive!"},
        {30, 4, ""},
        {30, 3, "Only 3 GB of 30 GB is free on drive!"},
        {2000, 150, "Only 150 GB of 2000 GB is free on drive!"},
        {0, 0, "Only 0 GB of 0 GB is free on drive!"}, // unreadable: better warned than silent
    };
    for (const TCase& c : cases) EXPECT_EQ(DiskSpaceWarning({c.Total, c.Free}), c.Warning);
}

TEST(DiskSpace, QueriesTheFileSystemOfAFolder) {
    TTempDir dir;
    const TDiskSpace space = QueryDiskSpace(dir.Path());
    // The same figures another way; free space may change a little in between.
    const std::filesystem::space_info expected = std::filesystem::space(dir.Path());
    constexpr uintmax_t GB = 1u << 30;
    EXPECT_EQ(space.TotalGB, static_cast<int64_t>(expected.capacity / GB));
    EXPECT_NEAR(static_cast<double>(space.FreeGB), static_cast<double>(expected.available / GB), 1);
    EXPECT_GE(space.TotalGB, space.FreeGB);
    // An unreadable folder gives zeros instead of an exception, which is the pair that the table
    // above expects a warning for.
    const TDiskSpace missing = QueryDiskSpace(dir / "missing");
    EXPECT_EQ(missing.TotalGB, 0);
    EXPECT_EQ(missing.FreeGB, 0);
}

// What values mean to the commands: truth and handles.

#include "core/tests/TestSupport.h"
#include "script/UScriptValue.h"

#include <gtest/gtest.h>

TEST(ScriptValue, OnlyNumbersOtherThanZeroAreTrue) {
    // Text that is no number counts as false rather than as an error, and so does a handle such as
    // "~3~1". Zero is judged by its value, so "0.0" and "-0" are false as well, while "1E3" shows
    // that exponents are read.
    const struct {
        const char* Value;
        bool True;
    } cases[] = {{"1", true},   {"-0.5", true}, {"1E3", true},  {"0", false},   {"0.0", false},
                 {"-0", false}, {"", false},    {"abc", false}, {"~3~1", false}};
    for (const auto& c : cases) EXPECT_EQ(IsTrue(c.Value), c.True) << c.Value;
    EXPECT_EQ(TruthText(true), "1");
    EXPECT_EQ(TruthText(false), "0");
}

TEST(ScriptValue, HandlesAreCutAtTildesWithoutEmptyPieces) {
    EXPECT_EQ(THandle("~2~0~100~0").Pieces(), (std::vector<std::string>{"2", "0", "100", "0"}));
    // Runs of tildes and tildes at either end add no piece, so "~~3~~1~" gives the same two pieces
    // as "~3~1".
    EXPECT_EQ(THandle("~~3~~1~").Pieces(), (std::vector<std::string>{"3", "1"}));
    EXPECT_TRUE(THandle("").Pieces().empty());
    EXPECT_EQ(THandle("abc").Pieces(), (std::vector<std::string>{"abc"}));
}

TEST(ScriptValue, KindIsTheExactFirstPiece) {
    EXPECT_TRUE(THandle("~3~1").Is(THandleKind::ROI));
    // The kind is compared as text, so "03" is not kind 3 although the number is equal.
    EXPECT_FALSE(THandle("~03~1").Is(THandleKind::ROI));
    EXPECT_FALSE(THandle("~2~1").Is(THandleKind::ROI));
    EXPECT_FALSE(THandle("").Is(THandleKind::ROI));
    // With no pieces there is no kind to leave out of the count, and the unsigned result has to
    // stop at 0 instead of wrapping.
    EXPECT_EQ(THandle("").NumberCount(), 0u);
}

TEST(ScriptValue, IndexBelowNeedsAWholeNumberInRange) {
    EXPECT_EQ(THandle("~5~2").IndexBelow(3), 2);
    // The limit itself is out of range: below 3 means 0 to 2. A negative index, a word and an
    // absent piece give the same -1, so callers need one check.
    EXPECT_EQ(THandle("~5~3").IndexBelow(3), -1);
    EXPECT_EQ(THandle("~5~-1").IndexBelow(3), -1);
    EXPECT_EQ(THandle("~5~x").IndexBelow(3), -1);
    EXPECT_EQ(THandle("~5").IndexBelow(3), -1);
}

TEST(ScriptValue, HandlesAreWrittenAsTheyAreRead) {
    EXPECT_EQ(MakeHandle(THandleKind::Series, 7), "~4~7");
    const std::string text = MakeResultHandle(4, "31", "2");
    EXPECT_EQ(text, "~2~4~31~2");
    TResultHandle handle;
    ASSERT_TRUE(TryReadResultHandle(text, handle));
    EXPECT_EQ(handle.Result, 4);
    EXPECT_EQ(handle.Channel, 31);
    EXPECT_EQ(handle.Slot, 2);
}

TEST(ScriptValue, APlainNumberNamesTheTOFOfThatResultInSlotZero) {
    // Plain numbers count from 1 and results from 0, so 3 becomes result 2.
    const TResultHandle handle = TOFResultHandle(3);
    EXPECT_EQ(handle.Result, 2);
    EXPECT_EQ(handle.Channel, TOFResultChannel);
    EXPECT_EQ(handle.Slot, 0);
    // Subtracting 1 from the smallest integer would overflow, so that input has to end as -1,
    // which is no result.
    EXPECT_EQ(TOFResultHandle(INT32_MIN).Result, -1);
}

TEST(ScriptValue, ResultHandleReadLeniently_MissingNumbersAreMinusOne) {
    const TResultHandle handle = ReadResultHandle(THandle("~2~5"));
    EXPECT_EQ(handle.Result, 5);
    EXPECT_EQ(handle.Channel, -1);
    EXPECT_EQ(handle.Slot, -1);
    // Leniency covers absent numbers alone: a piece that is there but is not a number still raises
    // an error.
    EXPECT_EQ(ErrorOf([] { ReadResultHandle(THandle("~2~0~x~0")); }),
              "'x' is not a valid integer value");
}

TEST(ScriptValue, ResultHandleReadStrictlyNeedsKindTwoAndThreeWholeNumbers) {
    TResultHandle handle;
    // One text for each reason to refuse: another kind, too few numbers, too many, a word in place
    // of a number, and a number with a letter behind it.
    for (const char* text : {"~3~0~100~0", "~2~0~100", "~2~0~100~0~1", "~2~0~x~0", "2~0~100~0x"})
        EXPECT_FALSE(TryReadResultHandle(text, handle)) << text;
}

TEST(ScriptValue, DistributionChannelsAreTheTOFAndTheTwoImages) {
    // The channels are not one range: 30 and 31 are the images and 100 the TOF, so the neighbours
    // 29, 32 and 99 are checked from the other side.
    for (int channel : {30, 31, 100}) EXPECT_TRUE(IsDistributionChannel(channel)) << channel;
    for (int channel : {29, 32, 99, 0, -1}) EXPECT_FALSE(IsDistributionChannel(channel)) << channel;
    EXPECT_TRUE(IsImageChannel(30));
    EXPECT_FALSE(IsImageChannel(100));
}

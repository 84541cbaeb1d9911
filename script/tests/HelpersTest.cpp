// The helpers that the command families share, seen from a command's side.

#include "core/UROI.h"
#include "core/tests/TestSupport.h"
#include "script/tests/FakeScriptHost.h"

#include <gtest/gtest.h>

namespace {

// Opens the protected helpers to the test, as a command family sees them.
class TScriptWithHelpers : public TScript {
public:
    using TScript::CheckParams;
    using TScript::GetImageAndROI;
    using TScript::GetROI;
    using TScript::Param;
    using TScript::RegisterROI;
    using TScript::SlotParam;

    // Appends a slot, so the first call makes slot 0 and the next one slot 1. Each result gets
    // only its first image, with ImagePixels counts of 1; its other images stay as they were made.
    void AddSlot(int Results, size_t ImagePixels) {
        TResultsList slot;
        slot.List.resize(Results);
        for (TResults& results : slot.List) results.Images[0].assign(ImagePixels, 1.0);
        FResultsBuf.push_back(slot);
    }
};

class HelpersTest : public ::testing::Test {
protected:
    TFakeScriptHost Host;
    TScriptWithHelpers Script;
};

} // namespace

TEST_F(HelpersTest, CheckParamsCountsExactlyThenEvaluatesEachParameter) {
    // The parameters are evaluated in place: the backslash is taken off CH1, and the braces are
    // computed to 2.
    TParams params{"\\CH1", "{1+1}"};
    Script.CheckParams(params, 2);
    EXPECT_EQ(params, (TParams{"CH1", "2"}));
    TParams three{"a", "b", "c"};
    EXPECT_EQ(ErrorOf([&] { Script.CheckParams(three, 2); }), "Wrong parameter count in line 1");
    EXPECT_EQ(three, (TParams{"a", "b", "c"}));
    // Indices start at zero, so 3 is one past the end of three parameters.
    EXPECT_EQ(ErrorOf([&] { Script.Param(three, 3); }), "List index out of bounds (3)");
    EXPECT_EQ(Script.Param(three, 2), "c");
}

TEST_F(HelpersTest, SlotParamNeedsAnExistingSlot) {
    TParams none;
    EXPECT_EQ(ErrorOf([&] { Script.SlotParam(none, 0); }), "Loaded data not found in line 1");
    Script.AddSlot(1, 4);
    Script.AddSlot(1, 4);
    // With the parameter missing, the first slot is meant, even though two are loaded.
    EXPECT_EQ(Script.SlotParam(none, 0), 0);
    TParams one{"x", "{2-1}"};
    EXPECT_EQ(Script.SlotParam(one, 1), 1);
    // Two slots have the numbers 0 and 1, so 2 is the first number out of range.
    TParams two{"2"};
    EXPECT_EQ(ErrorOf([&] { Script.SlotParam(two, 0); }), "Loaded data not found in line 1");
    TParams text{"abc"};
    // The conversion error carries no line number here. It is added during a run, which this
    // direct call bypasses.
    EXPECT_EQ(ErrorOf([&] { Script.SlotParam(text, 0); }), "'abc' is not a valid integer value");
}

TEST_F(HelpersTest, ROISignaturesAreRegisteredOnceAndMadeOnFirstUse) {
    EXPECT_EQ(Script.RegisterROI("ALL"), "~3~0");
    // The last part of the handle is the place in the list of signatures. ALL keeps place 0 when
    // it is registered again, so the third new signature below gets place 2.
    EXPECT_EQ(Script.RegisterROI("CIRCLE, 0.1, -0.2, 0.05, 1"), "~3~1");
    EXPECT_EQ(Script.RegisterROI("ALL"), "~3~0");
    TImageROI* all = Script.GetROI(0);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->Signature(), "ALL");
    EXPECT_EQ(Script.GetROI(0), all); // kept for the rest of the run
    EXPECT_EQ(ErrorOf([&] { Script.GetROI(2); }), "ROI does not exist in line 1");
    EXPECT_EQ(ErrorOf([&] { Script.GetROI(-1); }), "ROI does not exist in line 1");
    // Registering does not check the text. The nonsense takes place 2, and so the error for that
    // index changes from a missing entry to a signature that cannot be made into a region.
    Script.RegisterROI("NONSENSE");
    EXPECT_EQ(ErrorOf([&] { Script.GetROI(2); }), "ROI not found in line 1");
}

TEST_F(HelpersTest, GetImageAndROIChecksEveryPartOfBothHandles) {
    const int pixels = CurrentAxisLength() * CurrentAxisLength();
    // Two results make 0 and 1 the valid result numbers, and the slot itself is number 0.
    Script.AddSlot(2, pixels);
    const std::string roi = Script.RegisterROI("ALL");
    // After the kind 2 the handle names the result, the image channel and the slot: result 1,
    // channel 30, slot 0. Channel 30 is the first image, the one that AddSlot fills.
    auto found = Script.GetImageAndROI("~2~1~30~0", roi);
    ASSERT_NE(found.Image, nullptr);
    EXPECT_EQ(found.Image->size(), static_cast<size_t>(pixels));
    EXPECT_EQ(found.ROI->Signature(), "ALL");

    // Each row spoils one part of a pair that otherwise works, so its message can only come from
    // the check of that part. The image handle is also refused when its kind is wrong or its slot
    // is missing, and the region handle when its kind is not 3 or its index is unknown.
    struct TCase {
        const char* Image;
        std::string ROI;
        const char* Message;
    } cases[] = {
        {"~1~0", roi, "No measurement data found in line 1"},
        {"abc", roi, "No measurement data found in line 1"},
        {"~2~0~30~1", roi, "No image found in line 1"},  // no slot 1
        {"~2~2~30~0", roi, "No image found in line 1"},  // no result 2
        {"~2~0~100~0", roi, "No image found in line 1"}, // not an image channel
        {"~2~0~31~0", roi, "No image found in line 1"},  // image 2 is empty
        {"~2~0~30", roi, "No image found in line 1"},
        {"~2~0~30~0", "~2~0", "No ROI found in line 1"},
        {"~2~0~30~0", "~3~5", "ROI does not exist in line 1"},
        {"~2~x~30~0", roi, "'x' is not a valid integer value"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ErrorOf([&] { Script.GetImageAndROI(c.Image, c.ROI); }), c.Message) << c.Image;
}

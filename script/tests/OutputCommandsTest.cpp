// The output commands on loaded data: TOF and image text files, plots and series in the TOF
// and image windows. The data slots are filled directly, as LOAD would fill them.

#include "core/UFileUtils.h"
#include "core/UImageText.h"
#include "core/UROI.h"
#include "core/UServices.h"
#include "core/tests/EngineTestSupport.h"
#include "core/tests/TestSupport.h"
#include "script/UScriptDatabase.h"
#include "script/tests/FakeScriptHost.h"

#include <gtest/gtest.h>

namespace {

// A script whose data slots and ROI signatures a test may fill before the run.
class TLoadedScript : public TScript {
public:
    using TScript::FResultsBuf;
    using TScript::FROIs;
    using TScript::FsROIs;
};

// One slot with one result: a 5-bin TOF distribution from 10 us in 0.5 us bins and a 3 x 3
// first image; the second image is empty.
TResultsList SampleSlot() {
    TResults result;
    result.TOF = {1, 2, 3, 4, 5};
    result.TOFMin_us = 10;
    result.TOFConversion_us = 0.5;
    result.TOFMax_us = 12.5;
    result.Images[0] = {1.25, 2, 3, 4, 5.375, 6, 7, 8, 9};
    TResultsList slot;
    slot.List.push_back(result);
    return slot;
}

class OutputCommandsTest : public ::testing::Test {
protected:
    std::string Run(const std::string& Text) {
        Script.FResultsBuf.assign(1, SampleSlot());
        // ~3~0 is the whole image, ~3~1 a small circle around the centre, which holds only the
        // middle pixel of a 3 x 3 image.
        Script.FsROIs = {"ALL", "CIRCLE, 0, 0, 0.3, 1"};
        Script.FROIs.assign(2, nullptr);
        return RunText(Script, Text);
    }

    TFakeImageSizeStore ImageSize{3};
    TFakeScriptHost Host;
    TLoadedScript Script;
    TTempDir Dir;
};

std::string Lines(std::initializer_list<const char*> Lines) {
    std::string text;
    for (const char* line : Lines) text += std::string(line) + "\r\n";
    return text;
}

TEST_F(OutputCommandsTest, SaveTOFRoundsTheRangeToTheNearestBin) {
    const std::string run = Dir / "run.vqd";
    // 10.6 and 11.4 us are bins 1.2 and 2.8: bins 1 to 3 (TOFINT would take 1 and 2).
    EXPECT_EQ(Run("SAVETOF[1, 10.6, 11.4, " + run + ", all, 1]"), "Normal termination.");
    EXPECT_EQ(ReadWholeFile(Dir / "run.all.tof"),
              Lines({"10.5000\t2", "11.0000\t3", "11.5000\t4"}));
    // Halves go to the even bin: 1.5 -> 2 and 2.5 -> 2.
    EXPECT_EQ(Run("SAVETOF[~2~0~100~0, 10.75, 11.25, " + run + ", half, 0]"),
              "Normal termination.");
    EXPECT_EQ(ReadWholeFile(Dir / "run.half.tof"), Lines({"3"}));
}

TEST_F(OutputCommandsTest, SaveTOFClipsToTheDistributionAndWritesThePrecisionAsked) {
    const std::string run = Dir / "run.vqd";
    EXPECT_EQ(Run("SAVETOF[1, -100, 100000, " + run + ", all, 0, 2]"), "Normal termination.");
    EXPECT_EQ(ReadWholeFile(Dir / "run.all.tof"), Lines({"1.00", "2.00", "3.00", "4.00", "5.00"}));
    // To before from: a file without lines.
    EXPECT_EQ(Run("SAVETOF[1, 12, 11, " + run + ", none, 1]"), "Normal termination.");
    EXPECT_TRUE(FileExists(Dir / "run.none.tof"));
    EXPECT_EQ(ReadWholeFile(Dir / "run.none.tof"), "");
}

TEST_F(OutputCommandsTest, SaveTOFFailures) {
    const std::string run = Dir / "run.vqd";
    struct TCase {
        std::string Line;
        std::string GoodBye;
    } cases[] = {
        {"SAVETOF[1, 0, 1, " + run + ", x]", "Error: Wrong parameter count in line 1"},
        {"SAVETOF[1, 0, 1, " + run + ", x, 1, 2, 3]", "Error: Wrong parameter count in line 1"},
        {"SAVETOF[1, 0, 1, " + run + ", x, 1, 2.5]", "Error: Precision cannot be read in line 1"},
        {"SAVETOF[~3~0, 0, 1, " + run + ", x, 1]", "Error: No measurement data found in line 1"},
        {"SAVETOF[2, 0, 1, " + run + ", x, 1]", "Error: No such result index in line 1"},
        // The smallest Integer has no predecessor to count from.
        {"SAVETOF[-2147483648, 0, 1, " + run + ", x, 1]", "Error: No such result index in line 1"},
        {"SAVETOF[~2~0~100~1, 0, 1, " + run + ", x, 1]", "Error: No such result index in line 1"},
        {"SAVETOF[~2~0~30~0, 0, 1, " + run + ", x, 1]",
         "Error: No TOF distribution found in line 1"},
        {"SAVETOF[1, a, 1, " + run + ", x, 1]",
         "Error: 'a' is not a valid floating point value in line 1"},
    };
    for (const TCase& c : cases) EXPECT_EQ(Run(c.Line), c.GoodBye) << c.Line;
}

TEST_F(OutputCommandsTest, SaveImWritesPixelsOutsideTheROIAsZero) {
    const std::string file = Dir / "run.vqd";
    EXPECT_EQ(Run("SAVEIM[~2~0~30~0, ~3~1, 1, " + file + ", mid, 0]"), "Normal termination.");
    EXPECT_EQ(ReadWholeFile(Dir / "run.mid.img"),
              Lines({"Image", "0\t0\t0", "0\t5\t0", "0\t0\t0", "Image ROI", "0\t0\t0", "0\t1\t0",
                     "0\t0\t0"}));
    // Without saving the ROI: no titles, no mask, two decimals.
    EXPECT_EQ(Run("SAVEIM[~2~0~30~0, ~3~0, 0, " + file + ", all]"), "Normal termination.");
    EXPECT_EQ(ReadWholeFile(Dir / "run.all.img"),
              Lines({"1.25\t2.00\t3.00", "4.00\t5.38\t6.00", "7.00\t8.00\t9.00"}));
}

TEST_F(OutputCommandsTest, SaveImFailures) {
    const std::string file = Dir / "run.vqd";
    struct TCase {
        std::string Line;
        const char* GoodBye;
    } cases[] = {
        {"SAVEIM[~2~0~30~0, ~3~0, 0, " + file + "]", "Error: Wrong parameter count in line 1"},
        {"SAVEIM[~2~0~30~0, ~3~0, 0, " + file + ", x, two]",
         "Error: Precision cannot be read in line 1"},
        {"SAVEIM[~5~0, ~3~0, 0, " + file + ", x]", "Error: No measurement data found in line 1"},
        {"SAVEIM[~2~0~31~0, ~3~0, 0, " + file + ", x]", "Error: No image found in line 1"},
        {"SAVEIM[~2~0~30~0, ~2~0~30~0, 0, " + file + ", x]", "Error: No ROI found in line 1"},
        {"SAVEIM[~2~0~30~0, ~3~2, 0, " + file + ", x]", "Error: ROI does not exist in line 1"},
    };
    for (const TCase& c : cases) EXPECT_EQ(Run(c.Line), c.GoodBye) << c.Line;
}

// A file that cannot be written or read names itself, the system's reason and the script line.
TEST_F(OutputCommandsTest, FileErrorsNameTheFileAndTheLine) {
    const std::string missing = Dir / "missing";
    const std::string absent = ": No such file or directory in line 2";
    struct TCase {
        std::string Line;
        std::string GoodBye;
    } cases[] = {
        {"OUTPUT[" + missing + ", t.txt]",
         "Error: Cannot write file " + missing + "/t.txt" + absent},
        {"SAVETOF[1, 0, 1, " + missing + "/run.vqd, x, 1]",
         "Error: Cannot write file " + missing + "/run.x.tof" + absent},
        {"SAVEIM[~2~0~30~0, ~3~0, 0, " + missing + "/run.vqd, x]",
         "Error: Cannot write file " + missing + "/run.x.img" + absent},
        {"SAVEMYSELF[" + missing + "]",
         "Error: Cannot write file " + missing + "/kelvoscript.scr" + absent},
        {"WRITEARRAY[" + missing + "/a.txt, A, 0, 0]",
         "Error: Cannot write file " + missing + "/a.txt" + absent},
        {"READARRAY[" + missing + "/a.txt, B]",
         "Error: Cannot open file " + missing + "/a.txt" + absent},
    };
    for (const TCase& c : cases) EXPECT_EQ(Run("NIL\n" + c.Line), c.GoodBye) << c.Line;
}

TEST_F(OutputCommandsTest, SaveImageOfTheImageWindowWithoutROI) {
    SaveImageText(Dir / "w.img", {1, 2, 3, 4, 5, 6, 7, 8, 9}, nullptr, true, 1);
    // Without a ROI every pixel counts and there is no ROI section, but the title stays.
    EXPECT_EQ(ReadWholeFile(Dir / "w.img"),
              Lines({"Image", "1.0\t2.0\t3.0", "4.0\t5.0\t6.0", "7.0\t8.0\t9.0"}));
}

TEST_F(OutputCommandsTest, ROIProjectShowsColumnAndRowSumsInsideTheROI) {
    const TImageData image = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    TImageROIAll all;
    ShowROIProjection(Host, image, &all);
    EXPECT_EQ(Host.Calls,
              (std::vector<std::string>{"TOFMode on", "TOFMode off", "GetNewSeries X project",
                                        "GetNewSeries Y project"}));
    ASSERT_EQ(Host.Series.size(), 4u);
    using TPoints = TFakeScriptHost::TPoints;
    EXPECT_EQ(Host.Series[2], (TPoints{{0, 12}, {1, 15}, {2, 18}}));
    EXPECT_EQ(Host.Series[3], (TPoints{{0, 6}, {1, 15}, {2, 24}}));

    // Only the middle pixel is inside; a second projection replaces the first.
    TImageROICircle middle(0, 0, 0.3, 1);
    ShowROIProjection(Host, image, &middle);
    ASSERT_EQ(Host.Series.size(), 4u);
    EXPECT_EQ(Host.Series[2], (TPoints{{0, 0}, {1, 5}, {2, 0}}));

    // Pixels of a larger image beyond the last row have no row to go to.
    TImageData tall = image;
    tall.insert(tall.end(), {100, 100, 100});
    ShowROIProjection(Host, tall, &all);
    EXPECT_EQ(Host.Series[3], (TPoints{{0, 6}, {1, 15}, {2, 24}}));

    Host.Calls.clear();
    ShowROIProjection(Host, image, nullptr);
    EXPECT_TRUE(Host.Calls.empty());
}

TEST_F(OutputCommandsTest, PlotTOFPlotsOnlyExistingDistributions) {
    EXPECT_EQ(Run("PLOTTOF[abc]\nPLOTTOF[~3~0]\nPLOTTOF[~2~0~100~0]"), "Normal termination.");
    EXPECT_EQ(Host.Calls.back(), "PlotISeries 5");
    EXPECT_EQ(std::count(Host.Calls.begin(), Host.Calls.end(), "PlotISeries 5"), 1);

    struct TCase {
        const char* Line;
        const char* GoodBye;
    } cases[] = {
        {"PLOTTOF[~2~0~30~0]", "Error: TOF distribution not found in line 1"},
        {"PLOTTOF[~2~0]", "Error: TOF distribution not found in line 1"},
        {"PLOTTOF[~2~1~100~0]", "Error: TOF distribution inexistent in line 1"},
        {"PLOTTOF[~2~0~100~1]", "Error: TOF distribution inexistent in line 1"},
        {"PLOTTOF[~2~x~100~0]", "Error: 'x' is not a valid integer value in line 1"},
        {"PLOTTOF[]", "Error: Wrong parameter count in line 1"},
    };
    for (const TCase& c : cases) EXPECT_EQ(Run(c.Line), c.GoodBye) << c.Line;
}

TEST_F(OutputCommandsTest, PlotImageShowsAnImageInTheChosenWindow) {
    EXPECT_EQ(Run("PLOTIMAGE[~2~0~30~0, IM2]"), "Normal termination.");
    EXPECT_EQ(Host.Images.count(1), 0u);
    EXPECT_EQ(Host.Images[2], SampleSlot().List[0].Images[0]);
    // The window keeps what was plotted, whatever the run does to the slot afterwards.
    EXPECT_EQ(Run("PLOTIMAGE[~2~0~30~0, IM1]\nMULTIPLY[~2~0~30~0, 3]"), "Normal termination.");
    ASSERT_TRUE(Host.Shared[1]);
    EXPECT_EQ(*Host.Shared[1], SampleSlot().List[0].Images[0]);

    struct TCase {
        const char* Line;
        const char* GoodBye;
    } cases[] = {
        {"PLOTIMAGE[abc, IM1]", "Error: No image found in line 1"},
        {"PLOTIMAGE[~2~0~30~0, 1]", "Error: Image window must be IM1 or IM2 in line 1"},
        {"PLOTIMAGE[~2~0~31~0, IM1]", "Error: Image data inexistent in line 1"},
        {"PLOTIMAGE[~2~0~100~0, IM1]", "Error: Image data inexistent in line 1"},
        {"PLOTIMAGE[~2~0~30~2, IM1]", "Error: Image data inexistent in line 1"},
        {"PLOTIMAGE[~2~0~30~0]", "Error: Wrong parameter count in line 1"},
    };
    for (const TCase& c : cases) EXPECT_EQ(Run(c.Line), c.GoodBye) << c.Line;
}

TEST_F(OutputCommandsTest, SeriesFollowTheChartOfTheTOFWindow) {
    // The chart holds the TOF and fit series, so the first new series is number 2.
    EXPECT_EQ(Run("S:=NEWSERIES[scan]\nPRINTLN[S]\nPRINTLN[ADDXY[S, 1, 2.5]]\nADDXY[~4~0, 0, 1]"),
              "Normal termination.");
    EXPECT_EQ(Host.OutputLines, (std::vector<std::string>{"~4~2", "ADDXY"}));
    EXPECT_EQ(Host.Calls.back(), "TOFMode off");
    ASSERT_EQ(Host.Series.size(), 3u);
    EXPECT_EQ(Host.Series[2], (TFakeScriptHost::TPoints{{1, 2.5}}));

    // The next run starts in TOF mode, which removes the series of the last one.
    struct TCase {
        const char* Line;
        const char* GoodBye;
    } cases[] = {
        {"ADDXY[~4~2, 1, 2]", "Error: AddXY failed in line 1"},
        {"ADDXY[~4~-1, 1, 2]", "Error: AddXY failed in line 1"},
        {"ADDXY[~3~0, 1, 2]", "Error: AddXY failed in line 1"},
        {"ADDXY[abc, 1, 2]", "Error: AddXY failed in line 1"},
        {"ADDXY[NEWSERIES, x, 2]", "Error: 'x' is not a valid floating point value in line 1"},
        {"ADDXY[~4~0, 1]", "Error: Wrong parameter count in line 1"},
    };
    for (const TCase& c : cases) EXPECT_EQ(Run(c.Line), c.GoodBye) << c.Line;
}

TEST_F(OutputCommandsTest, SaveMyselfWritesTheScriptUnderAFreeName) {
    const std::string text =
        "! copy\nPRINTLN[SAVEMYSELF[" + Dir.Path() + "]]\nSAVEMYSELF[" + Dir.Path() + "]";
    EXPECT_EQ(RunText(Script, text), "Normal termination.");
    EXPECT_EQ(Host.OutputLines, std::vector<std::string>{"SAVEMYSELF"});
    // A script without a name is saved as kelvoscript; the second copy takes the next name.
    const std::string lines = Lines({"! copy", ("PRINTLN[SAVEMYSELF[" + Dir.Path() + "]]").c_str(),
                                     ("SAVEMYSELF[" + Dir.Path() + "]").c_str()});
    EXPECT_EQ(ReadWholeFile(Dir / "kelvoscript.scr"), lines);
    EXPECT_EQ(ReadWholeFile(Dir / "kelvoscript_000.scr"), lines);

    // A name's own extension is replaced; a separator in it cannot lead into another folder.
    for (const char* name : {"scan 1.5 eV", "runs/up"}) {
        TScriptNode node(name);
        node.Script = std::make_unique<TScript>(&node);
        EXPECT_EQ(RunText(*node.Script, "SAVEMYSELF[" + Dir.Path() + "]"), "Normal termination.");
    }
    EXPECT_EQ(ReadWholeFile(Dir / "scan 1.scr"),
              Lines({("SAVEMYSELF[" + Dir.Path() + "]").c_str()}));
    EXPECT_TRUE(FileExists(Dir / "runs_up.scr"));
}

} // namespace

// Data commands where the windows take part (the setup window's definition, the image windows'
// regions and subtraction boxes, the input fields) and what outlives or surrounds a run: event
// conditions, the file being loaded, the channel table. The commands' values and messages are
// covered by the script files in tests/scripts.

#include "backend/UEPICS.h"
#include "core/UROI.h"
#include "core/tests/EngineTestSupport.h"
#include "core/tests/EventFileWriter.h"
#include "core/tests/TestSupport.h"
#include "script/tests/FakeScriptHost.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

constexpr int64_t Microsecond = 40000; // ticks

// Pixel index of column x, row y of a 400-pixel image.
uint32_t Pixel(int Column, int Row) {
    return static_cast<uint32_t>(Row * 400 + Column);
}

class DataCommandsTest : public ::testing::Test {
protected:
    DataCommandsTest() {
        // Three electron-ion pairs 2 us apart: two ions at the image centre, one in a corner.
        TEventFileWriter file;
        file.Version(VersionCurrent);
        const uint32_t ionPixels[] = {Pixel(200, 200), Pixel(200, 200), Pixel(0, 0)};
        for (int i = 0; i < 3; ++i) {
            const int64_t t = (i + 1) * 100 * Microsecond;
            file.Event(t, ImagingDetector1Code, Pixel(10, 10))
                .Event(t + 2 * Microsecond, ImagingDetector2Code, ionPixels[i]);
        }
        file.Event(1000 * Microsecond, 5).EndMarker(); // expires the last candidates
        FFile = FDir.Write("pairs.vqd", file.Text());
    }

    // Output lines of a run that must end normally.
    std::vector<std::string> Run(const std::string& Text) {
        Host.OutputLines.clear();
        EXPECT_EQ(RunText(Script, Text), "Normal termination.") << Text;
        return Host.OutputLines;
    }
    std::string Load() const { return "LOAD[" + FDir.Path() + "/, pairs.vqd, 0, 10, 0.01]\n"; }

    TFakeImageSizeStore Size{400};
    TFakeScriptHost Host;
    TScript Script;
    TTempDir FDir;
    std::string FFile;
};

// An electron starting the TOF, an ion stopping it.
TCoincidenceCriteria ElectronIon() {
    return {Criterion(ImagingDetector1Code, 0, 0, true, false, true),
            Criterion(ImagingDetector2Code, 0, 10 * Microsecond, false, true, false, true)};
}

TEST_F(DataCommandsTest, EventConditionsKeepTheirRegionAfterTheRunThatMadeIt) {
    Run("CLEANCOINCCRIT\n"
        "ADDEVENT[IM1, 0, 0, NIL, TOFSTART, IM1]\n"
        "ADDEVENT[IM2, 0, 10, ROICIRCLE[(0;0), 0.1, 1], TOFSTOP, IM2]");
    // The next run has no ROI objects of its own; the condition still holds its circle.
    EXPECT_EQ(Run("ADDCOINCCRIT[~5~0, ~5~1]\n" + Load() + "PRINTLN[TOFINT[1, 0, 10, 0]]"),
              std::vector<std::string>{"2.0"});
}

TEST_F(DataCommandsTest, CapturedDefinitionsComeFromTheSetupWindow) {
    Host.Coincidence = ElectronIon();
    EXPECT_EQ(Run("PRINTLN[CURRCOINCCRIT, CURRCOINCCRIT]\nADDCOINCCRIT[~1~1]\n" + Load() +
                  "PRINTLN[TOFINT[1, 0, 10, 0], IMAGEINT[IM2RES[1], ROIAll]]"),
              (std::vector<std::string>{"~1~0\t~1~1", "3.0\t3.0"}));
}

TEST_F(DataCommandsTest, SwappedRegionReplacesTheOneOfTheNamedCriterion) {
    Host.Coincidence = ElectronIon();
    Host.Coincidence[1].ROI = std::make_shared<TImageROIAll>();
    EXPECT_EQ(Run("C:=CURRCOINCSWAPROI[2, ROICIRCLE[(0;0), 0.1, 1]]\nADDCOINCCRIT[C]\n" + Load() +
                  "PRINTLN[C, TOFINT[1, 0, 10, 0]]"),
              (std::vector<std::string>{"~1~0\t2.0"}));
    EXPECT_EQ(RunText(Script, "CURRCOINCSWAPROI[3, ROIAll]"),
              "Error: Coincidence criterion 3 not found in line 1");
    EXPECT_EQ(RunText(Script, "CURRCOINCSWAPROI[0, ROIAll]"),
              "Error: Coincidence criterion 0 not found in line 1");
    EXPECT_EQ(RunText(Script, "ROIAll\nCURRCOINCSWAPROI[1, ~3~1]"),
              "Error: ROI not found in line 2");
}

TEST_F(DataCommandsTest, WindowRegionsAreCopiedAtTheirFirstUse) {
    std::unique_ptr<TImageROI> window = std::make_unique<TImageROIRing>(0, 0, 0.1, 0.2, 1);
    TScopedWindowROIs windows;
    windows.ROIs[2] = window.get();
    Host.OnProcessMessages = [&] { // the user draws another region between two lines
        if (Host.OutputLines.size() == 1) {
            window = std::make_unique<TImageROIRing>(0, 0, 0.3, 0.4, 1);
            windows.ROIs[2] = window.get();
        }
    };
    EXPECT_EQ(Run("R:=CURRROI[IM2]\nPRINTLN[ROITOTEXT[R], CURRROI[2]]\n"
                  "PRINTLN[ROITOTEXT[R], ROITOTEXT[CURRRINGROIASCIRCLE[IM2]]]"),
              (std::vector<std::string>{"RING, 0, 0, 0.1, 0.2, 1\t~3~0",
                                        "RING, 0, 0, 0.1, 0.2, 1\tCIRCLE, 0, 0, 0.3, 1"}));
    window = std::make_unique<TImageROICircle>(0, 0, 0.3, 1);
    windows.ROIs[2] = window.get();
    EXPECT_EQ(RunText(Script, "ROITOTEXT[CURRRINGROIASCIRCLE[2]]"),
              "Error: Only ring ROI can be converted to circle in line 1");
    EXPECT_EQ(RunText(Script, "ROITOTEXT[CURRROI[1]]"), "Error: ROI not found in line 1");
}

TEST_F(DataCommandsTest, SubtractionRequestsAreReadFromImageWindowsOnly) {
    Host.Subtraction[2] = true;
    EXPECT_EQ(Run("PRINTLN[REQUESTSUBTRACT[IM1], REQUESTSUBTRACT[IM2], REQUESTSUBTRACT[2], "
                  "REQUESTSUBTRACT[x]]"),
              std::vector<std::string>{"0\t1\t0\t0"});
}

TEST_F(DataCommandsTest, InputFolderEndsWithASeparatorUnlessEmpty) {
    Host.Folder = "/data/run";
    Host.File = "a.vqd";
    EXPECT_EQ(Run("PRINTLN[CURRINFOLDER, CURRINFILE]"),
              std::vector<std::string>{"/data/run/\ta.vqd"});
    Host.Folder = "";
    EXPECT_EQ(Run("PRINTLN[CURRINFOLDER, x]"), std::vector<std::string>{"\tx"});
}

int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST_F(DataCommandsTest, TheFileBeingLoadedIsNamedWhileOpenAndClosedAfterwardsAlsoOnFailure) {
    std::vector<std::string> during;
    Host.OnProcessMessages = [&] { during.push_back(Script.FileName()); };
    FDir.Write("short.vqd", "abc");
    const int before = OpenDescriptors();
    Host.Coincidence = ElectronIon();
    EXPECT_EQ(RunText(Script, "ADDCOINCCRIT[CURRCOINCCRIT]\n" + Load() + "A:=1\n" + "LOAD[" +
                                  FDir.Path() + "/, short.vqd, 0, 10, 0.01]"),
              "Error: Cannot read input file in line 4");
    Host.OnProcessMessages = nullptr;
    // Messages are also processed between lines, where no file is being loaded.
    EXPECT_NE(std::find(during.begin(), during.end(), "pairs.vqd"), during.end());
    EXPECT_EQ(Script.FileName(), "");
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(Host.Folder, FDir.Path() + "/");
    EXPECT_EQ(Host.File, "short.vqd");
}

TEST_F(DataCommandsTest, BeamlineValuesNeedTheChannelTableToBeFormatted) {
    ASSERT_EQ(GEPICS, nullptr);
    Host.Coincidence = ElectronIon();
    EXPECT_EQ(RunText(Script, "ADDCOINCCRIT[CURRCOINCCRIT]\n" + Load() +
                                  "PRINTLN[LOADEDPARAMFLOAT[START, 0]]\nLOADEDPARAM[START, 0]"),
              "Error: No beamline channel table loaded in line 4");
    EXPECT_EQ(Host.OutputLines, std::vector<std::string>{""});
}

TEST_F(DataCommandsTest, ANewImageSizeIsStoredAndEndsTheRun) {
    EXPECT_EQ(Run("PRINTLN[SETAXISLENGTH[400]]"), std::vector<std::string>{"SETAXISLENGTH"});
    Host.OutputLines.clear();
    EXPECT_EQ(RunText(Script, "SETAXISLENGTH[200]\nPRINTLN[not reached]"),
              std::string("Error: ") + ImageSizeChangedMessage + " in line 1");
    EXPECT_EQ(Size.Stored, (std::vector<int>{400, 200}));
    EXPECT_TRUE(Host.OutputLines.empty());
}

} // namespace

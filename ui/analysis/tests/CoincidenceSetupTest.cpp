// The coincidence setup window without the window: the definition its choices make, the ROI
// list, the named definitions in the settings store, the persisted choices, and a definition
// set up here sorting a file exactly as the same definition written as script text.

#include "backend/UIniFile.h"
#include "backend/USettings.h"
#include "core/UNumberText.h"
#include "core/UROI.h"
#include "core/tests/EngineTestSupport.h"
#include "core/tests/EventFileWriter.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"
#include "script/tests/FakeScriptHost.h"
#include "ui/analysis/UCoincidenceSetup.h"
#include "ui/analysis/UImageView.h"

#include <gtest/gtest.h>
#include <numeric>
#include <random>
#include <sstream>

namespace {

// Drives a TCoincidenceSetupModel directly and compares what it makes with expected criteria,
// controls, ini values and script runs. The fixture supplies fakes for dialogs, window regions and
// image size, and a temporary folder whose ini file backs the settings store the model saves to.
// Tests usually install the two window regions first, then set up three events, and then read the
// definition back with GetCurrent or send it through the store. The later tests run it as a script
// over random events and expect the same output as the definition written out in script text.
// Event indices in model calls count from 0, while messages, ini keys and script text count from
// 1.
class CoincidenceSetupTest : public ::testing::Test {
protected:
    // Window 1 holds a circle, window 2 a ring.
    void InstallWindowRegions() { Regions.ROIs = {{1, &Circle}, {2, &Ring}}; }

    // Event 1: detector 1 in window 1's region, TOF start, image 1. Event 2: detector 2 in
    // window 2's region (a user entry), 0 to 8 us, TOF stop, image 2. Event 3: channel 3,
    // 0 to 5 us, no role.
    void SetUpThreeEvents(TCoincidenceSetupModel& Model) {
        // InstallWindowRegions has to run before this helper, because event 2 takes its region
        // from window 2. The event count comes first and the choices follow for indices 0 to 2.
        Model.SetEventCount(3);
        Model.ChooseImage(0);
        Model.SetDetector(0, 0);
        Model.SetROI(0, 1);
        Model.SetTOFType(0, 1);
        Model.SetImageIndex(0, 1);
        Model.ChooseImage(1);
        Model.SetDetector(1, 1);
        // ASSERT_TRUE leaves only this helper when it fails, not the calling test, so events 2 and
        // 3 would then stay partly set and the test would go on with them.
        ASSERT_TRUE(Model.AddCurrentImageROI(2, "ion ring"));
        // Entries 0 to 2 are the fixed ones (no region, current region 1, current region 2), so
        // the entry just added has index 3. It holds the ring's parameters as text, not a
        // reference to window 2.
        Model.SetROI(1, 3);
        Model.SetTOFMin(1, "0");
        Model.SetTOFMax(1, "8");
        Model.SetTOFType(1, 2);
        Model.SetImageIndex(1, 2);
        Model.ChooseSingleChannel(2);
        // The channel index counts from 0: index 2 is channel 3, which becomes event code 2 in the
        // criteria and is written CH3 in a script.
        Model.SetChannel(2, 2);
        Model.SetTOFMin(2, "0");
        Model.SetTOFMax(2, "5");
    }

    TScopedDialogs Dialogs;
    TScopedMessageList Messages;
    TScopedWindowROIs Regions;
    // The image size agrees with RandomEvents, which draws pixel numbers from 0 to 400 * 400 - 1.
    TFakeImageSizeStore Size{400};
    TTempDir Dir;
    // Members are built in declaration order, and this one needs Dir while Model needs this one,
    // so the three must keep their order.
    TSettings Settings{Dir / "Vesquin.ini"};
    TCoincidenceSetupModel Model{Settings};
    // Centre (0.1, 0) and radius 0.3. The script texts further down repeat these numbers and those
    // of the ring, so a change here has to be made there too, or the comparisons fail.
    TImageROICircle Circle{0.1, 0, 0.3, 1};
    TImageROIRing Ring{0, 0, 0.05, 0.4, 1};
};

TEST_F(CoincidenceSetupTest, ChoicesBecomeCriteria) {
    // The three fixed entries exist before any window holds a region; CURRENT1 and CURRENT2 are
    // names to be resolved later, not regions.
    EXPECT_EQ(Model.ROIEntries(), (std::vector<TROIEntry>{{"1. No image ROI", "NOROI"},
                                                          {"2. (1) Current ROI", "CURRENT1"},
                                                          {"3. (2) Current ROI", "CURRENT2"}}));
    InstallWindowRegions();
    SetUpThreeEvents(Model);
    Model.SetImageIndex(2, 1); // "As image" of a channel event counts into no image
    Model.SetROI(2, 2);        // nor does a channel event's region list matter once reset
    Model.ChooseSingleChannel(2);
    Model.SetTOFMin(1, "0.5");
    Model.SetTOFMax(1, "1.25");

    const TCoincidenceCriteria criteria = Model.GetCurrent();
    ASSERT_EQ(criteria.size(), 3u);
    // Times typed in microseconds become whole ticks of 25 ns, 40000 to the microsecond: "0.5"
    // gives 20000, "1.25" gives 50000 and "5" gives 200000. The pairs are {start, stop} and {image
    // 1, image 2}.
    const struct {
        int Event;
        int64_t TOFMin, TOFMax;
        std::array<bool, 2> IsTOF, IsImage;
        std::string sROI;
    } expected[] = {
        {30, 0, 0, {true, false}, {true, false}, "CURRENT1"},
        {31, 20000, 50000, {false, true}, {false, true}, "RING, 0, 0, 0.05, 0.4, 1"},
        {2, 0, 200000, {false, false}, {false, false}, "NOROI"},
    };
    for (size_t e = 0; e < 3; ++e) {
        EXPECT_EQ(criteria[e].Event, expected[e].Event) << e;
        EXPECT_EQ(criteria[e].TOFMin, expected[e].TOFMin) << e;
        EXPECT_EQ(criteria[e].TOFMax, expected[e].TOFMax) << e;
        EXPECT_EQ(criteria[e].IsTOF, expected[e].IsTOF) << e;
        EXPECT_EQ(criteria[e].IsImage, expected[e].IsImage) << e;
        EXPECT_EQ(criteria[e].sROI, expected[e].sROI) << e;
        // The model hands over the region as text in sROI only; the region object stays empty.
        EXPECT_FALSE(criteria[e].ROI) << e;
    }
    // Start and stop are given as event codes, 30 and 31 for the two detectors, not as event
    // indices; -1 means that no event in use has the role.
    EXPECT_EQ(Model.TOFStart(), 30);
    EXPECT_EQ(Model.TOFStop(), 31);

    Model.SetEventCount(1); // one criterion with a zero window; no stop
    ASSERT_EQ(Model.GetCurrent().size(), 1u);
    EXPECT_EQ(Model.GetCurrent()[0].TOFMax, 0);
    EXPECT_EQ(Model.TOFStop(), -1);

    // With two events in use again, the text of event 2 is converted again. A decimal comma is
    // refused with the conversion error rather than read as 1 or 125.
    Model.SetEventCount(2);
    Model.SetTOFMax(1, "1,25");
    EXPECT_EQ(ErrorOf([&] { Model.GetCurrent(); }), "'1,25' is not a valid floating point value");
}

TEST_F(CoincidenceSetupTest, SavedDefinitionShowsTheSameControlsAgain) {
    InstallWindowRegions();
    SetUpThreeEvents(Model);
    Model.SetTOFMin(2, "-0.75"); // windows keep their sign and come back in general form
    Model.SetName("pepico");
    Model.SetComment("electron, ion, channel 3");
    ASSERT_TRUE(Model.SaveSet());
    // Built after the save from the same store, so it can know the name only by reading the stored
    // list.
    const TCoincidenceSetupModel other(Settings); // lists what the store holds
    std::vector<TEventControls> before = {Model.Event(0), Model.Event(1), Model.Event(2)};

    // Everything changed here differs from the saved definition, so the comparisons below pass
    // only if LoadSet really puts back the event count, name, comment and controls.
    Model.SetEventCount(1);
    Model.ChooseSingleChannel(0);
    Model.SetName("other");
    Model.SetTOFMax(1, "99");
    ASSERT_TRUE(Model.LoadSet(0));
    EXPECT_EQ(Model.EventCount(), 3);
    EXPECT_EQ(Model.Name(), "pepico");
    EXPECT_EQ(Model.Comment(), "electron, ion, channel 3");
    for (int e = 0; e < 3; ++e) EXPECT_EQ(Model.Event(e), before[e]) << "event " << e + 1;
    EXPECT_EQ(Model.ROIEntries().size(), 4u); // the ring's entry was found, not added again
    EXPECT_EQ(other.SavedNames(), std::vector<std::string>{"pepico"});
    EXPECT_TRUE(Dialogs.Shown.empty());
}

TEST_F(CoincidenceSetupTest, SavingUnderANameInOtherCaseReplacesAndRelists) {
    Model.SetName("Pepico");
    ASSERT_TRUE(Model.SaveSet());
    Model.SetName("second");
    ASSERT_TRUE(Model.SaveSet());
    // Names are compared without regard to case. The third save therefore overwrites set 0, which
    // takes the new spelling and keeps its place before "second", and the count stays at 2.
    Model.SetName("PEPICO");
    Model.SetComment("replaced");
    ASSERT_TRUE(Model.SaveSet());
    EXPECT_EQ(Model.SavedNames(), (std::vector<std::string>{"PEPICO", "second"}));
    EXPECT_EQ(Settings.GetCoincidenceSet(0).Comment, "replaced");
    EXPECT_EQ(Settings.CoincidenceSetCount(), 2);

    Model.SetName("");
    EXPECT_FALSE(Model.SaveSet());
    EXPECT_EQ(Dialogs.Shown, std::vector<std::string>{"Missing coincidence definition name."});
    EXPECT_EQ(Settings.CoincidenceSetCount(), 2);

    EXPECT_TRUE(Model.DeleteSet(0));
    // Only one set is left after the first deletion, so index 1 is past the end and the call
    // returns false without touching the list.
    EXPECT_FALSE(Model.DeleteSet(1));
    EXPECT_EQ(Model.SavedNames(), std::vector<std::string>{"second"});
    // A second store opened on the same file sees the same names, which shows that saving and
    // deleting reach the disk at once and not only the memory of the first store.
    EXPECT_EQ(TSettings(Settings.IniFileName()).GetCoincidenceSetNames(), Model.SavedNames());
}

TEST_F(CoincidenceSetupTest, DefinitionsTheWindowCannotShowAreRefused) {
    // Codes 29 and 32 lie just outside the detector codes 30 and 31, and 12 lies above the highest
    // channel code the controls take, 8. The first case has only valid codes, so it is refused for
    // its four events alone.
    const struct {
        TCoincidenceCriteria Criteria;
        std::string Message;
    } cases[] = {
        {{Criterion(30), Criterion(31), Criterion(0), Criterion(1)},
         "More than 3-fold coincidences are not supported in GUI."},
        {{Criterion(30), Criterion(12)}, "Channel code 12 of event 2 is not supported in GUI."},
        {{Criterion(29)}, "Channel code 29 of event 1 is not supported in GUI."},
        {{Criterion(32)}, "Channel code 32 of event 1 is not supported in GUI."},
        {{}, "Coincidences without events are not supported in GUI."},
    };
    Model.SetName("mine");
    Model.SetEventCount(2);
    // Adding straight to the store keeps all five sets although they share a name, unlike SaveSet
    // on the model, which replaces. Each case can thus be loaded by its index.
    for (const auto& c : cases) Settings.AddCoincidenceSet({"bad", "", c.Criteria});
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        Dialogs.Shown.clear();
        EXPECT_FALSE(Model.LoadSet(i));
        EXPECT_EQ(Dialogs.Shown, std::vector<std::string>{cases[i].Message});
        // A refused load must leave the model as it was: the check comes before the name or the
        // event count is taken over.
        EXPECT_EQ(Model.Name(), "mine");
        EXPECT_EQ(Model.EventCount(), 2);
    }
}

TEST_F(CoincidenceSetupTest, UnknownRegionOfALoadedDefinitionBecomesANewEntry) {
    TCoincidenceCriteria criteria = {
        Criterion(30, 0, 0, true, false, false, true, "ROINONE"),
        Criterion(31, -40000, 400000, false, true, true, false, "CIRCLE, 0, 0, 0.1, 1"),
        Criterion(8, 0, 1)};
    Settings.AddCoincidenceSet({"loaded", "from a file", criteria});
    ASSERT_TRUE(Model.LoadSet(0));
    EXPECT_EQ(Model.ROIEntries().back(),
              (TROIEntry{"4. CIRCLE, 0, 0, 0.1, 1", "CIRCLE, 0, 0, 0.1, 1"}));
    // The fields are image or channel, detector, channel, window from and to, TOF role, image and
    // region entry. Ticks go back to microseconds: -40000 shows as "-1", 400000 as "10", and a
    // single tick as "2.5E-5". The unknown circle is chosen as entry 3, the one just added.
    const TEventControls expected[] = {
        {true, 0, 0, "0", "0", 1, 2, 0},
        {true, 1, 0, "-1", "10", 2, 1, 3},
        {false, 0, 8, "0", "2.5E-5", 0, 0, 0},
    };
    for (int e = 0; e < 3; ++e) EXPECT_EQ(Model.Event(e), expected[e]) << "event " << e + 1;
    // Shown again as it was stored, apart from the region text that means none.
    TCoincidenceCriteria again = Model.GetCurrent();
    // "ROINONE" is matched to the fixed first entry, so it comes back in that entry's spelling.
    EXPECT_EQ(again[0].sROI, "NOROI");
    EXPECT_EQ(again[1].sROI, criteria[1].sROI);
    EXPECT_EQ(again[1].TOFMin, -40000);
    EXPECT_EQ(again[2].Event, 8);
}

TEST_F(CoincidenceSetupTest, DeletingARegionEntryKeepsWhatOtherEventsChose) {
    InstallWindowRegions();
    ASSERT_TRUE(Model.AddCurrentImageROI(1, "peak"));
    ASSERT_TRUE(Model.AddCurrentImageROI(2, "ring"));
    EXPECT_EQ(Model.ROIEntries()[3], (TROIEntry{"4. (1) peak", "CIRCLE, 0.1, 0, 0.3, 1"}));
    EXPECT_EQ(Model.ROIEntries()[4].Text, "5. (2) ring");
    Model.SetEventCount(3);
    for (int e = 0; e < 3; ++e) Model.ChooseImage(e);
    Model.SetROI(0, 2);
    Model.SetROI(1, 3);
    Model.SetROI(2, 4);

    for (int fixed = 0; fixed < 3; ++fixed) EXPECT_FALSE(Model.DeleteImageROI(fixed));
    // The list has five entries, so index 5 is one past the end; entries 0 to 2 are refused
    // because they are fixed.
    EXPECT_FALSE(Model.DeleteImageROI(5));
    ASSERT_TRUE(Model.DeleteImageROI(3));
    // Removing entry 3 touches the choices in three ways: a lower index (2) stays, the deleted one
    // falls back to 0, and a higher one (4) moves down to 3 so that event 3 still means the ring.
    EXPECT_EQ(Model.Event(0).ROI, 2);
    EXPECT_EQ(Model.Event(1).ROI, 0); // "1. No image ROI"
    EXPECT_EQ(Model.GetCurrent()[2].sROI, "RING, 0, 0, 0.05, 0.4, 1");
    EXPECT_EQ(Model.ROIEntries().back().Text, "5. (2) ring"); // numbers are not changed

    Regions.ROIs.clear(); // no window holds a region
    EXPECT_FALSE(Model.AddCurrentImageROI(1, "none"));
    EXPECT_EQ(Model.ROIEntries().size(), 4u);
}

TEST_F(CoincidenceSetupTest, ChoicesPersistAndStoredIndicesAreBroughtIntoRange) {
    InstallWindowRegions();
    SetUpThreeEvents(Model);
    TMemIniFile ini(Dir / "Vesquin.ini");
    ini.WriteString("WCoincidence", "Stale", "x");
    Model.WriteSettings(ini);
    // WriteSettings clears the section before writing, so keys left from earlier choices, such as
    // regions since deleted, do not come back at the next read.
    EXPECT_FALSE(ini.ValueExists("WCoincidence", "Stale"));
    EXPECT_EQ(ini.ReadString("WCoincidence", "Ev2_TOFMax", ""), "8");
    EXPECT_EQ(ini.ReadString("WCoincidence", "ROI_N0", ""), "4. (2) ion ring");
    EXPECT_EQ(ini.ReadString("WCoincidence", "ROI_S0", ""), "RING, 0, 0, 0.05, 0.4, 1");
    // The ini holds the position of the choice, counted from 0: three events are stored as 2. The
    // event keys count from 1, so Ev2 is event index 1.
    EXPECT_EQ(ini.ReadInteger("WCoincidence", "EventCount", -1), 2);

    TCoincidenceSetupModel restored(Settings);
    restored.ReadSettings(ini);
    EXPECT_EQ(restored.EventCount(), 3);
    EXPECT_EQ(restored.ROIEntries(), Model.ROIEntries());
    for (int e = 0; e < 3; ++e) EXPECT_EQ(restored.Event(e), Model.Event(e)) << e;

    // Each value is out of range on purpose and is brought to the nearest valid one: 7 to three
    // events, channel 12 to 8, detector -3 to 0, region 9 to the last entry 3, TOF role 5 to 2,
    // and image -1 to 0.
    ini.WriteInteger("WCoincidence", "EventCount", 7);
    ini.WriteInteger("WCoincidence", "Ev1_Channel", 12);
    ini.WriteInteger("WCoincidence", "Ev1_Image", -3);
    ini.WriteInteger("WCoincidence", "Ev2_ROI", 9);
    ini.WriteInteger("WCoincidence", "Ev3_TOFType", 5);
    ini.WriteInteger("WCoincidence", "Ev3_ImIndex", -1);
    restored.ReadSettings(ini);
    EXPECT_EQ(restored.EventCount(), 3);
    EXPECT_EQ(restored.Event(0).Channel, 8);
    EXPECT_EQ(restored.Event(0).Detector, 0);
    EXPECT_EQ(restored.Event(1).ROI, 3);
    EXPECT_EQ(restored.Event(2).TOFType, 2);
    EXPECT_EQ(restored.Event(2).ImageIndex, 0);
    EXPECT_EQ(restored.GetCurrent().size(), 3u);

    TCoincidenceSetupModel fresh(Settings);
    // With no file behind the ini, every read falls back to its default: one event and untouched
    // controls.
    fresh.ReadSettings(TMemIniFile(Dir / "missing.ini"));
    EXPECT_EQ(fresh.EventCount(), 1);
    EXPECT_EQ(fresh.Event(1), TEventControls());
}

// --- A definition set up in the window, captured by a script ---

class SetupHost : public TFakeScriptHost {
public:
    explicit SetupHost(const TCoincidenceSetupModel& Model) : FModel(Model) {}
    // The model is asked at each call, so a later change of a choice shows in the next script run
    // without a new host. The model has to outlive the host.
    TCoincidenceCriteria CurrentCoincidence() override { return FModel.GetCurrent(); }

private:
    const TCoincidenceSetupModel& FModel;
};

// Random electron, ion and channel-3 hits all over both detectors.
std::string RandomEvents() {
    // The seed is fixed, so the tests that call this sort the same events on each run.
    std::mt19937 random(14);
    std::uniform_int_distribution<int> gap(0, 120000); // up to 3 us
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<uint32_t> pixel(0, 400 * 400 - 1);
    // Code 31 stands twice, so about half of the events are ions and a quarter each are electrons
    // and channel-3 hits. With a mean gap of 1.5 us, the 8 us ion window spans several events,
    // which gives true coincidences as well as chance ones.
    const uint32_t codes[] = {30, 31, 31, 2};
    TEventFileWriter file;
    file.Version(20160919);
    int64_t time = 1000000;
    for (int i = 0; i < 4000; ++i) {
        time += gap(random);
        const uint32_t code = codes[kind(random)];
        file.Event(time, code, code == 2 ? 0 : pixel(random));
    }
    // The closing event comes 40000000 ticks, one second, after the last random one and has a code
    // that no criterion here uses, so it takes part in no coincidence.
    file.Event(time + 40000000, 5).EndMarker();
    return file.Text();
}

TEST_F(CoincidenceSetupTest, ScriptCapturingTheSetupSortsLikeTheSameEventsWrittenOut) {
    InstallWindowRegions();
    SetUpThreeEvents(Model);
    Dir.Write("run.vqd", RandomEvents());
    SetupHost host(Model);
    // Runs one definition through the same load, save and print steps and returns the printed line
    // followed by the contents of the three saved files. Only the definition and the file names
    // differ between calls, so equal results mean equal sorting.
    auto outputOf = [&](const std::string& Definition, const std::string& Name) {
        const std::string f = Dir / (Name + ".vqd");
        TScript script;
        host.OutputLines.clear();
        EXPECT_EQ(RunText(script, Definition + "LOAD[" + Dir.Path() + "/, run.vqd, 0, 10, 0.05]\n" +
                                      "SAVETOF[1, 0, 10, " + f + ", tof, 1]\n" +
                                      "SAVEIM[IM1RES[1], ROIALL, 0, " + f + ", im1, 0]\n" +
                                      "SAVEIM[IM2RES[1], ROIALL, 0, " + f + ", im2, 0]\n" +
                                      "PRINTLN[TOFINT[1, 0, 10, 0], IMAGEINT[IM1RES[1], ROIALL], " +
                                      "IMAGEINT[IM1RES[1], ROICIRCLE[(0.1;0), 0.3, 1]]]"),
                  "Normal termination.");
        std::vector<std::string> output = host.OutputLines;
        // The saved names replace the .vqd ending of the given path by the series name and the
        // file type: "setup.vqd" with "tof" becomes setup.tof.tof.
        for (const char* suffix : {".tof.tof", ".im1.img", ".im2.img"})
            output.push_back(ReadWholeFile(Dir / (Name + suffix)));
        return output;
    };
    const auto captured = outputOf("ADDCOINCCRIT[CURRCOINCCRIT]\n", "setup");
    const auto written =
        outputOf("E1:=ADDEVENT[IM1, 0, 0, ROICIRCLE[(0.1;0), 0.3, 1], TOFSTART, IM1]\n"
                 "E2:=ADDEVENT[IM2, 0, 8, ROIRING[(0;0), 0.05, 0.4, 1], TOFSTOP, IM2]\n"
                 "E3:=ADDEVENT[CH3, 0, 5, NIL, 2, 0]\n"
                 "ADDCOINCCRIT[E1, E2, E3]\n",
                 "script");
    EXPECT_EQ(captured, written);
    // Without a region of its own, event 2 takes the one CURRCOINCSWAPROI names.
    Model.SetROI(1, 0);
    // The same host is used again and returns the changed definition. The first argument counts
    // events from 1, so 2 is the event whose region was just taken away.
    EXPECT_EQ(
        outputOf("ADDCOINCCRIT[CURRCOINCSWAPROI[2, ROIRING[(0;0), 0.05, 0.4, 1]]]\n", "swapped"),
        written);
    // Something was counted, and only electrons inside window 1's circle.
    ASSERT_EQ(captured.size(), 4u);
    // Two empty results would also be equal, so the sums are checked as well. They are the TOF
    // integral, all of image 1, and image 1 inside the circle; the last two agree only if no
    // electron outside the circle was counted.
    std::vector<std::string> sums;
    std::stringstream line(captured[0]);
    for (std::string value; std::getline(line, value, '\t');) sums.push_back(value);
    ASSERT_EQ(sums.size(), 3u) << captured[0];
    EXPECT_GT(StrToFloat(sums[0]), 10) << captured[0];
    EXPECT_GT(StrToFloat(sums[1]), 10) << captured[0];
    EXPECT_EQ(sums[1], sums[2]) << captured[0];
}

// "Sort current file" writes the load script a user would write for the definition shown: the
// TOF distribution only when an event starts and one stops it, each image an event goes into.
TEST_F(CoincidenceSetupTest, TheSortScriptLoadsTheRangeAndPlotsWhatTheDefinitionMakes) {
    InstallWindowRegions();
    const std::string head[] = {
        "! The definition of the coincidence setup window, the input file of the main window.",
        "ADDCOINCCRIT[CURRCOINCCRIT]"};
    // Puts the lines together in script order: the definition before the load that uses it, the
    // plots after the load that makes their data, and the loaded parameters last.
    const auto expected = [&](const std::string& Load, std::vector<std::string> Plots) {
        std::vector<std::string> lines(std::begin(head), std::end(head));
        lines.push_back(Load);
        lines.insert(lines.end(), Plots.begin(), Plots.end());
        lines.emplace_back("FILLLOADEDPARAMS");
        return lines;
    };
    // At first: one channel event, no TOF role, no image; the range of the example load script.
    EXPECT_EQ(Model.SortScript(), expected("LOAD[CURRINFOLDER, CURRINFILE, 0, 20, 0.01]", {}));
    SetUpThreeEvents(Model);
    // The range is typed in unusual forms to show that the script gets the numbers and not the
    // texts: " 1" becomes 1, "1e1" becomes 10 and "0.050" becomes 0.05.
    Model.SetSortTOFMin(" 1");
    Model.SetSortTOFMax("1e1");
    Model.SetSortBinWidth("0.050");
    EXPECT_EQ(Model.SortScript(), expected("LOAD[CURRINFOLDER, CURRINFILE, 1, 10, 0.05]",
                                           {"PLOTTOF[TOFRES[1]]", "PLOTIMAGE[IM1RES[1], IM1]",
                                            "PLOTIMAGE[IM2RES[1], IM2]"}));
    Model.SetTOFType(1, 0); // nothing stops the TOF
    // Both detector events now go into image 2, which is still plotted just once, and image 1 no
    // longer appears because nothing goes into it.
    Model.SetImageIndex(0, 2);
    EXPECT_EQ(Model.SortScript(), expected("LOAD[CURRINFOLDER, CURRINFILE, 1, 10, 0.05]",
                                           {"PLOTIMAGE[IM2RES[1], IM2]"}));
    Model.SetSortBinWidth("fine");
    EXPECT_THROW(Model.SortScript(), EVesquinError);
}

TEST_F(CoincidenceSetupTest, SortRunsTheShownDefinitionOnTheInputFileAsItsOwnNamedScript) {
    InstallWindowRegions();
    SetUpThreeEvents(Model);
    Model.SetSortTOFMax("10");
    Model.SetSortBinWidth("0.05");
    Dir.Write("run.vqd", RandomEvents());
    SetupHost host(Model);
    // No input file: said, nothing run.
    EXPECT_FALSE(Model.Sort());
    EXPECT_EQ(host.Dialogs, std::vector<std::string>{CoincidenceCaptions::NoInputFile});
    EXPECT_TRUE(host.Finished.empty());

    host.Folder = Dir.Path() + "/";
    host.File = "run.vqd";
    ASSERT_TRUE(Model.Sort());
    ASSERT_EQ(host.Finished.size(), 1u);
    EXPECT_EQ(host.Finished[0].first, &Model.SortRun());
    EXPECT_EQ(host.Finished[0].second, "Normal termination.");
    EXPECT_EQ(Model.SortRun().Name(), "Coincidence sort");
    // The range 0 to 10 us in bins of 0.05 us makes 200 points, so this call is the TOF
    // distribution of the sort.
    const auto plotted = std::count(host.Calls.begin(), host.Calls.end(), "PlotISeries 200");
    EXPECT_EQ(plotted, 1);
    EXPECT_EQ(std::count(host.Calls.begin(), host.Calls.end(), "FillParams"), 1);
    // A copy, because the host's images are cleared and filled again by the second script.
    const std::map<int, TImageData> sorted = host.Images;

    // The same events written out as a script give the same images.
    host.Images.clear();
    TScript written;
    EXPECT_EQ(
        RunText(written, "E1:=ADDEVENT[IM1, 0, 0, ROICIRCLE[(0.1;0), 0.3, 1], TOFSTART, IM1]\n"
                         "E2:=ADDEVENT[IM2, 0, 8, ROIRING[(0;0), 0.05, 0.4, 1], TOFSTOP, IM2]\n"
                         "E3:=ADDEVENT[CH3, 0, 5, NIL, 2, 0]\n"
                         "ADDCOINCCRIT[E1, E2, E3]\n"
                         "LOAD[" +
                             Dir.Path() +
                             "/, run.vqd, 0, 10, 0.05]\n"
                             "PLOTIMAGE[IM1RES[1], IM1]\nPLOTIMAGE[IM2RES[1], IM2]"),
        "Normal termination.");
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_EQ(sorted, host.Images);
    // Keeps the comparison above from passing on two blank images.
    EXPECT_GT(std::accumulate(sorted.at(1).begin(), sorted.at(1).end(), 0.0), 10);
}

TEST_F(CoincidenceSetupTest, TheSortRangeIsKeptWithTheWindowsChoices) {
    Model.SetSortTOFMin("2");
    Model.SetSortTOFMax("12.5");
    Model.SetSortBinWidth("0.02");
    TMemIniFile ini(Dir / "Vesquin.ini");
    Model.WriteSettings(ini);
    // The range is stored as the text typed, in the same section as the other choices.
    EXPECT_EQ(ini.ReadString("WCoincidence", "SortTOFMax", ""), "12.5");
    TCoincidenceSetupModel restored(Settings);
    restored.ReadSettings(ini);
    EXPECT_EQ(restored.SortTOFMin(), "2");
    EXPECT_EQ(restored.SortTOFMax(), "12.5");
    EXPECT_EQ(restored.SortBinWidth(), "0.02");
}

TEST_F(CoincidenceSetupTest, Current1FollowsTheRegionDrawnInImageView1) {
    TImageViewModel view(400);
    view.SelectROIKind(TROIKind::Ring);
    // The kind is chosen first and the centre typed afterwards, because the new kind brings its
    // own region object and the typed value has to land in that one.
    view.TypeROIParameter(TROIParameter::CenterX, "0.05");
    // The window's region as it stands once drawn (another kind is another object).
    Regions.ROIs = {{1, &view.ImageROI()}};
    TFakeScriptHost host;
    TScript script;
    EXPECT_EQ(RunText(script, "PRINTLN[ROITOTEXT[CURRROI[1]], ROIAREA[CURRROI[1]]]"),
              "Normal termination.");
    // PRINTLN joins its values with a tab, so one line compares both the region's text and its
    // area with what the view shows.
    EXPECT_EQ(host.OutputLines,
              std::vector<std::string>{view.ROIText() + "\t" + view.ROIAreaText()});
    // Ties the view's text to fixed numbers, so that the script and the view cannot agree on a
    // region without the typed centre 0.05.
    EXPECT_EQ(view.ROIText(), "RING, 0.05, 0, 0.1, 0.2, 1");
}

} // namespace

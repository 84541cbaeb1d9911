// The beamline parameters and alarm windows' logic.

#include "backend/UIniFile.h"
#include "core/tests/TestSupport.h"
#include "ui/monitor/UBeamlineParams.h"

#include <gtest/gtest.h>

namespace {

// The tag ties the large text to the label that was clicked. Text set by SetBigText belongs to no
// label, so the tag becomes -1; otherwise the display would still count as showing channel 5.
TEST(BeamlineParams, TheLargeDisplayTakesScriptTextsAndClickedValues) {
    TBeamlineParams params;
    params.ValueLabelClicked(5, NoChannelValue);
    EXPECT_EQ(params.BigText().Tag, 5);
    EXPECT_EQ(params.BigText().Text, "n/a");
    params.SetBigText("3.142");
    EXPECT_EQ(params.BigText().Tag, -1);
    EXPECT_EQ(params.BigText().Text, "3.142");
    params.ValueLabelClicked(8, "n/a");
    // A click on the large display clears the text and the tag together.
    params.BigTextClicked();
    EXPECT_EQ(params.BigText().Tag, -1);
    EXPECT_EQ(params.BigText().Text, "");
}

TEST(BeamlineParams, RowsChangeOnlyForAnotherChannelAndAreSaved) {
    TBeamlineParams params;
    // Row 1 starts out on channel 116, so choosing 116 again is no change and returns false. The
    // untouched rows are saved below as 115 and 117.
    EXPECT_FALSE(params.SelectChannel(1, 116));
    EXPECT_TRUE(params.SelectChannel(1, 3));
    EXPECT_EQ(params.RowChannel(1), 3);
    // The value label's tag is the channel number itself. The name, lower and upper fields add
    // 1000, 2000 and 3000, so channel 3 gives 1003, 2003 and 3003.
    const TChannelRowTags tags = ChannelRowTags(3);
    EXPECT_EQ((std::array<int, 4>{tags.Name, tags.Value, tags.Lower, tags.Upper}),
              (std::array<int, 4>{1003, 3, 2003, 3003}));

    TTempDir folder;
    TMemIniFile ini(folder / "Vesquin.ini");
    // Edits and check boxes are saved under their tags. A control with the tag -1 is skipped,
    // since it has no key of its own.
    params.Save(ini, {{2001, "1e-6"}, {-1, "untagged"}}, {{4013, true}, {3001, false}}, true,
                false);
    EXPECT_EQ(ini.ReadInteger(BLParAlarmSection, "EPICSOptions_0", 0), 115);
    EXPECT_EQ(ini.ReadInteger(BLParAlarmSection, "EPICSOptions_1", 0), 3);
    EXPECT_EQ(ini.ReadInteger(BLParAlarmSection, "EPICSOptions_2", 0), 117);
    EXPECT_EQ(ini.ReadString(BLParAlarmSection, "Edit_2001", ""), "1e-6");
    EXPECT_FALSE(ini.ValueExists(BLParAlarmSection, "Edit_-1"));
    EXPECT_TRUE(ini.ReadBool(BLParAlarmSection, "Check_4013", false));
    // The default is the opposite of the expected value, so a missing key cannot pass for a saved
    // false.
    EXPECT_FALSE(ini.ReadBool(BLParAlarmSection, "Check_3001", true));
    EXPECT_TRUE(ini.ReadBool(BLParAlarmSection, "CountsDisp", false));
    EXPECT_FALSE(ini.ReadBool(BLParAlarmSection, "AlarmsDisp", true));
}

TEST(BeamlineParams, NoTileIsRegisteredSoSwitchingAndGreyingFindNothing) {
    TBeamlineParams params;
    params.SwitchCountLabels(0, 30);
    EXPECT_FALSE(params.TileRegistered(30));
    EXPECT_TRUE(params.StaleTiles(1.0).empty());
    // Captions count from 1 while indices count from 0. From index 30 on the numbering starts
    // afresh with "Im", so 30 gives "Im1 ".
    EXPECT_EQ(CountCaption(0), "1 ");
    EXPECT_EQ(CountCaption(29), "30 ");
    EXPECT_EQ(CountCaption(30), "Im1 ");
    EXPECT_EQ(CountCaption(31), "Im2 ");
}

// Each source's text ends with a space, which separates it from the next; the last one is removed
// before the closing bracket. Without a source in alarm the result is empty, not a pair of
// brackets.
TEST(BeamlineParams, TheAlarmWindowListsTheSourcesInAlarm) {
    EXPECT_EQ(AlarmWindowText({"", ""}), "");
    EXPECT_EQ(AlarmWindowText({"", "Voltages "}), "(Voltages)");
    EXPECT_EQ(AlarmWindowText({"Beamline_params ", "Voltages "}), "(Beamline_params Voltages)");
    EXPECT_EQ(AlarmWindowText({}), "");
    EXPECT_EQ(TBeamlineParams().AlarmQuery(), "");
}

} // namespace

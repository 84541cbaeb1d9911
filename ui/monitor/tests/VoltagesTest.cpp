// The voltages window's logic: the slot table, showing and storing sets, scaling, pasting and
// the delayed alarm report.

#include "backend/USettings.h"
#include "core/tests/TestSupport.h"
#include "ui/monitor/UVoltages.h"

#include <gtest/gtest.h>

namespace {

TEST(Voltages, SlotsCarryTheirNamesAndSetPointChannels) {
    // The table samples the ends of each run of slots. The A and B slots follow 68 + 2 * slot, so
    // slot 15 gives 98; slots 16 to 23 follow 111 + slot, and slots 24 to 43 follow 183 + slot.
    // Slots 4, 5, 12 and 13 lie inside the A and B rows but belong to the +4kV group, continuing
    // its channels with 227 to 230 after 226.
    const std::vector<std::tuple<int, std::string, int>> cases = {
        {0, "1A", 68},      {3, "4A", 74},      {6, "7A", 80},      {7, "8A", 82},
        {8, "1B", 84},      {15, "8B", 98},     {4, "+4kVI", 227},  {5, "+4kVJ", 228},
        {12, "+4kVK", 229}, {13, "+4kVL", 230}, {16, "+6kVA", 127}, {20, "-6kVA", 131},
        {23, "-6kVD", 134}, {24, "-4kVA", 207}, {35, "-4kVL", 218}, {36, "+4kVA", 219},
        {43, "+4kVH", 226},
    };
    for (const auto& [slot, name, id] : cases) {
        EXPECT_EQ(VoltageSlotName(slot), name) << slot;
        EXPECT_EQ(VoltageSetID(slot), id) << slot;
    }
}

// The limit applies to the signed value, not to its size: 3 and -200 both give an empty edit, and
// 4 is the first voltage shown.
TEST(Voltages, VoltagesBelowFourShowAsEmptyEdits) {
    TVoltageSet set;
    set.Voltages[16] = 3;
    set.Voltages[17] = 4;
    set.Voltages[18] = -200;
    const TShownVoltageSet shown = ShowVoltageSet(set);
    EXPECT_EQ(shown.Edits[16], "");
    EXPECT_FALSE(shown.HintsEnabled[16]);
    EXPECT_EQ(shown.Edits[17], "4");
    EXPECT_TRUE(shown.HintsEnabled[17]);
    EXPECT_EQ(shown.Edits[18], "");
}

TEST(Voltages, StoringTakesTheActualCurrentsAndReplacesASetOfTheSameNameInAnyCase) {
    TTempDir folder;
    TSettings store(folder / "Vesquin.ini");
    TVoltageSet actual;
    actual.Currents[2] = 17;
    // A voltage in the actual set must not leak into the stored one: edits[2] is empty, so slot 2
    // becomes 0 and not 999, while its current of 17 is taken over.
    actual.Voltages[2] = 999;
    TVoltageEdits edits;
    edits[0] = "1200";
    edits[1] = "12.5"; // not an integer: 0
    edits[2] = "";
    // A missing name or a tolerance that is no integer stops the whole set with an error, unlike a
    // bad set point, which turns into 0.
    EXPECT_EQ(ErrorOf([&] { ComposeVoltageSet(actual, "", 1, "3", "", edits); }),
              "Missing voltage set name.");
    EXPECT_EQ(ErrorOf([&] { ComposeVoltageSet(actual, "Run", 1, "3.5", "", edits); }),
              "'3.5' is not a valid integer value");

    TVoltageSet set = ComposeVoltageSet(actual, "Ion run", 0, "3", "comment", edits);
    EXPECT_EQ(set.Voltages[0], 1200);
    EXPECT_EQ(set.Voltages[1], 0);
    EXPECT_EQ(set.Voltages[2], 0);
    EXPECT_EQ(set.Currents[2], 17);
    EXPECT_EQ(set.Tolerance, 3);
    // The result is the set's position in the store: 0 for the first, 1 for the next name, and 0
    // again below when "ION RUN" matches "Ion run".
    EXPECT_EQ(StoreVoltageSet(store, set), 0);
    set.Name = "other";
    EXPECT_EQ(StoreVoltageSet(store, set), 1);

    edits[0] = "1500";
    TVoltageSet changed = ComposeVoltageSet(actual, "ION RUN", 1, "5", "", edits);
    EXPECT_EQ(StoreVoltageSet(store, changed), 0);
    // A second store on the same file shows that the change has reached the disk while the first
    // is still open. The replaced set keeps its position but takes the new spelling of the name.
    TSettings reread(folder / "Vesquin.ini");
    EXPECT_EQ(reread.GetVoltageSetNames(), (std::vector<std::string>{"ION RUN", "other"}));
    EXPECT_EQ(reread.GetVoltageSet(0).Voltages[0], 1500);
}

TEST(Voltages, ScalingRoundsHalvesToEvenAndLeavesOtherEditsAlone) {
    TVoltageEdits edits;
    edits[0] = "1000";
    edits[1] = "1001";
    edits[2] = "1003";
    edits[3] = "abc";
    edits[4] = "-5";
    // A factor with a decimal comma is refused before any edit is touched, so the next scaling
    // starts from 1000 again.
    EXPECT_FALSE(ScaleVoltageEdits(edits, "1,5"));
    EXPECT_EQ(edits[0], "1000");
    EXPECT_TRUE(ScaleVoltageEdits(edits, "1.5"));
    EXPECT_EQ(edits[0], "1500");
    EXPECT_EQ(edits[1], "1502"); // 1501.5
    EXPECT_EQ(edits[2], "1504"); // 1504.5
    EXPECT_EQ(edits[3], "abc");
    EXPECT_EQ(edits[4], "-8"); // -7.5
    EXPECT_EQ(edits[5], "");
}

// Ends each line with CRLF, the last one too.
std::string Block(const std::vector<std::string>& Lines) {
    std::string text;
    for (const std::string& line : Lines) text += line + "\r\n";
    return text;
}

// Builds the 15 lines a paste needs: two labelled rows of six values, a heading, four lines of
// five fields and eight lines with two values.
std::vector<std::string> FullLayout() {
    std::vector<std::string> lines = {"A\t1\t2\t3\t4\t7\t8", "B\t11\t12\t13\t14\t17\t18",
                                      "headings\tof\tthe\tgroups"};
    // In line k the four values go to slots 20 + k, 16 + k, 24 + k and 36 + k; for k = 3 that is
    // 603 in slot 23 and 633 in slot 39.
    for (int k = 0; k < 4; ++k)
        lines.push_back(std::to_string(600 + k) + "\t" + std::to_string(610 + k) + "\t" +
                        std::to_string(620 + k) + "\t" + std::to_string(630 + k) + "\tx");
    // The first value of line k goes to slot 28 + k. The second goes to slot 40 + k for k below 4,
    // then to slots 4, 5, 12 and 13, so 714 lands in slot 4.
    for (int k = 0; k < 8; ++k)
        lines.push_back(std::to_string(700 + k) + "\t\t" + std::to_string(710 + k) + "\tnote");
    return lines;
}

TEST(Voltages, PastingFillsTheSlotsOfTheWindowLayout) {
    TVoltageEdits edits;
    edits[9] = "keep?";
    std::vector<std::string> lines = FullLayout();
    lines[1] = "B\t11\tx12\t13\t14\t17\t18"; // not an integer: the edit is emptied
    ASSERT_TRUE(PasteVoltageEdits(edits, Block(lines)));
    const std::vector<std::pair<int, std::string>> expected = {
        {0, "1"},    {1, "2"},    {3, "4"},    {6, "7"},    {7, "8"},    {8, "11"},
        {9, ""},     {15, "18"},  {20, "600"}, {16, "610"}, {24, "620"}, {36, "630"},
        {23, "603"}, {19, "613"}, {27, "623"}, {39, "633"}, {28, "700"}, {40, "710"},
        {35, "707"}, {43, "713"}, {4, "714"},  {5, "715"},  {12, "716"}, {13, "717"},
    };
    for (const auto& [slot, text] : expected) EXPECT_EQ(edits[slot], text) << slot;
}

TEST(Voltages, PastingStopsAtTheFirstWrongLineAndNeedsFifteenLines) {
    TVoltageEdits edits;
    std::vector<std::string> lines = FullLayout();
    // With 14 lines the paste fails as a whole, and even the two good rows at the top leave no
    // trace.
    lines.pop_back();
    EXPECT_FALSE(PasteVoltageEdits(edits, Block(lines)));
    EXPECT_EQ(edits, TVoltageEdits{});

    lines = FullLayout();
    // A malformed line does not undo what came before it: the paste still succeeds with rows A and
    // B filled, but the good lines after it are not read either.
    lines[3] = "600\t610\t620\t630"; // 4 fields
    EXPECT_TRUE(PasteVoltageEdits(edits, Block(lines)));
    EXPECT_EQ(edits[0], "1");
    EXPECT_EQ(edits[15], "18");
    EXPECT_EQ(edits[20], "");
    EXPECT_EQ(edits[28], "");
}

TEST(Voltages, AnAlarmStateIsReportedAfterTheDelayOrAtOnce) {
    std::vector<std::pair<int, int>> reports;
    TVoltageAlarm alarm([&](int Source, int State) { reports.emplace_back(Source, State); });
    EXPECT_EQ(alarm.PrevCAlarm(), -1);
    alarm.SetCAlarm(2);
    EXPECT_TRUE(alarm.TimerRunning());
    EXPECT_TRUE(reports.empty());
    // The query answers from the current state, so it names the source before the delay is over
    // and the report is made.
    EXPECT_EQ(alarm.AlarmQuery(), "Voltages ");
    alarm.TimerFired();
    EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{1, 2}}));
    EXPECT_FALSE(alarm.TimerRunning());
    alarm.SetCAlarm(2); // no change: nothing new
    EXPECT_FALSE(alarm.TimerRunning());

    alarm.SetCAlarm(0);
    alarm.DelayedClicked(false); // unticking reports what the timer would have
    EXPECT_EQ(reports.back(), std::make_pair(1, 0));
    alarm.SetCAlarm(1);
    EXPECT_EQ(reports.back(), std::make_pair(1, 1));
    // Switching the alarm off reports state 0 but leaves the state itself at 1, so the query still
    // names the source until SetCAlarm(0).
    alarm.AlarmClicked(false);
    EXPECT_EQ(reports.back(), std::make_pair(1, 0));
    EXPECT_EQ(alarm.AlarmQuery(), "Voltages ");
    alarm.SetCAlarm(0);
    EXPECT_EQ(alarm.AlarmQuery(), "");
    EXPECT_EQ(alarm.ShortStatusString(), "");
}

} // namespace

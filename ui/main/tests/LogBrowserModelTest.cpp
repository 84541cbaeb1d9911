/*
 * Checks the log browser's model functions, from time texts and channel histories to searches,
 * step plots and names for saved attachments. Tests that need entries write a logbook through
 * TTimedLogbook, whose fake clock sets the time of each entry, close it, and read the file back
 * through TLogbookBrowser with the fixture's channel list. The browser keeps a current entry, so
 * what a search or jump returns depends on the jumps made before it. The other tests call the
 * functions directly, mostly with tables of inputs and expected results.
 */
#include "backend/UEPICS.h"
#include "backend/ULogbook.h"
#include "backend/ULogbookBrowser.h"
#include "core/UDateTime.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"
#include "ui/main/ULogBrowserModel.h"
#include "ui/main/tests/ChannelRecords.h"

#include <gtest/gtest.h>

namespace {

const TDateTime T0 = EncodeDateTime({2024, 3, 15, 10, 0, 0, 0});
constexpr double Second = 1.0 / 86400;
// One bit for each entry type, counted from 0; the mask of a single type is 1 << type.
constexpr int32_t AllTypes = (1 << LogEntryTypeCount) - 1;
constexpr int PhotonEnergy = 0; // written with 4 decimals
constexpr int Pressure = 1;     // written in scientific form

// A logbook written at times the test chooses.
class TTimedLogbook {
public:
    explicit TTimedLogbook(const std::string& File) : FClock(T0), FLog(File) {}
    // Seconds count from T0, not from the previous call, and hold for what is written until the
    // next At.
    TTimedLogbook& At(double Seconds) {
        FClock.SetNow(T0 + Seconds * Second);
        return *this;
    }
    TTimedLogbook& Values(std::initializer_list<TCAToLog> List, uint8_t Type = ltEPICSChannelLog) {
        LogChannelValues(FLog, List, Type);
        return *this;
    }
    TTimedLogbook& Text(const std::string& Text, uint8_t Type) {
        FLog.LogText(Text, Type);
        return *this;
    }

private:
    // Declared before FLog so that the fake clock is in place before the logbook is opened and
    // stays until it is closed.
    TScopedClock FClock;
    TLogbook FLog;
};

class LogBrowserModelTest : public testing::Test {
protected:
    TTempDir Dir;
    // Members are initialised in the order of declaration, so this has to stay between Dir and
    // Channels: the list is installed before Channels is given its path.
    const bool Installed = InstallChannelList(Dir.Path());
    const TEPICS Channels{21, 24, Dir / "channels.dat"};
    const std::string File = Dir / "Vesquin.2024-03-15.log";
};

} // namespace

TEST(LogBrowserModel, TimeTextInEachFormat) {
    const TDateTime t = EncodeDateTime({2024, 3, 15, 10, 20, 30, 456});
    // At exactly midnight DateAndTime writes the date alone, and one millisecond later the time is
    // back; TimeOnly writes its zeros even then.
    const TDateTime midnight = EncodeDateTime({2024, 3, 15, 0, 0, 0, 0});
    const struct {
        TDateTime Time;
        THistoryTimeFormat Format;
        const char* Text;
    } cases[] = {
        {t, THistoryTimeFormat::FractionalDay, "45366.430908"},
        {t, THistoryTimeFormat::DateAndTime, "2024-03-15 10:20:30:456"},
        {t, THistoryTimeFormat::TimeOnly, "10:20:30:456"},
        {midnight, THistoryTimeFormat::FractionalDay, "45366.000000"},
        {midnight, THistoryTimeFormat::DateAndTime, "2024-03-15"},
        {midnight, THistoryTimeFormat::TimeOnly, "00:00:00:000"},
        {midnight + 1.0 / 86400000, THistoryTimeFormat::DateAndTime, "2024-03-15 00:00:00:001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HistoryTimeText(c.Time, c.Format), c.Text) << static_cast<int>(c.Format);
}

TEST_F(LogBrowserModelTest, HistoryAtEachResolutionKeepsTheLastSampleOfEveryInterval) {
    {
        // The inner block ends the logbook's life before the browser opens the same file.
        TTimedLogbook log(File);
        // Another channel in the same records and a status entry count as well; text entries
        // between them do not disturb.
        log.At(0).Values({{PhotonEnergy, 64.0}, {Pressure, 2e-7}});
        log.At(0.4).Values({{PhotonEnergy, 64.25}}, ltBeamlineStatus);
        log.At(0.8).Text("note", ltLabbookEntry);
        // Pressure comes first here, unlike in the first record, so a value has to be found by its
        // ID and not by its place.
        log.At(1.2).Values({{Pressure, 3e-7}, {PhotonEnergy, 65.0}});
        log.At(1.3).Values({{PhotonEnergy, 65.5}});
        log.At(61).Values({{PhotonEnergy, 70.0}});
        log.At(62.5).Values({{PhotonEnergy, 71.125}});
    }
    const TLogbookBrowser browser(File, AllTypes, 0, 1e99, &Channels);
    const struct {
        THistoryResolution Resolution;
        std::vector<std::string> Lines;
    } cases[] = {
        {THistoryResolution::All,
         {"10:00:00:000 64.0000", "10:00:00:400 64.2500", "10:00:01:200 65.0000",
          "10:00:01:300 65.5000", "10:01:01:000 70.0000", "10:01:02:500 71.1250"}},
        {THistoryResolution::PerSecond,
         {"10:00:00:400 64.2500", "10:00:01:300 65.5000", "10:01:01:000 70.0000",
          "10:01:02:500 71.1250"}},
        {THistoryResolution::PerMinute, {"10:00:01:300 65.5000", "10:01:02:500 71.1250"}},
    };
    // Per second, the samples at 0 and 0.4 s share 10:00:00 and the later stays, as 1.3 does over
    // 1.2; those at 61 and 62.5 s lie in different seconds and both stay. Per minute, 1.3 s is the
    // last of 10:00 and 62.5 s the last of 10:01.
    for (const auto& c : cases) {
        const TChannelHistory history = ChannelHistory(browser, &Channels, PhotonEnergy, 0, 1e99,
                                                       c.Resolution, THistoryTimeFormat::TimeOnly);
        EXPECT_EQ(history.Lines, c.Lines) << static_cast<int>(c.Resolution);
        EXPECT_EQ(history.Points.size(), c.Lines.size());
    }

    // The window and the channel's own rendering.
    const TChannelHistory pressure =
        ChannelHistory(browser, &Channels, Pressure, T0 + 0.5 * Second, T0 + 2 * Second,
                       THistoryResolution::All, THistoryTimeFormat::DateAndTime);
    // The window from 0.5 to 2 s shuts out the pressure sample at 0 s and leaves the one at 1.2 s.
    EXPECT_EQ(pressure.Lines, std::vector<std::string>{"2024-03-15 10:00:01:200 3.000E-7"});
    ASSERT_EQ(pressure.Points.size(), 1u);
    EXPECT_EQ(pressure.Points[0].Value, 3e-7);
}

TEST(LogBrowserModel, TypedTimesOnAPickedDay) {
    const TDateTime day = EncodeDateTime({2024, 3, 15, 0, 0, 0, 0});
    // The picked day's own time, here 0.7 of a day, is dropped. The flag decides only what a blank
    // text means: the start of the day, or 0.999999 of it, about 0.09 s before midnight. A typed
    // 10:00 stays 10:00 with the flag set.
    EXPECT_EQ(DateAndTypedTime(day + 0.7, "", false), day);
    EXPECT_EQ(DateAndTypedTime(day, "  ", true), day + 0.999999);
    EXPECT_DOUBLE_EQ(DateAndTypedTime(day, "10:00", true), day + 10.0 / 24);
    EXPECT_DOUBLE_EQ(DateAndTypedTime(day, "10:00:30.250", false),
                     EncodeDateTime({2024, 3, 15, 10, 0, 30, 250}));
    for (const char* bad : {"10,5", "25:00", "ten", "10:00:00,5"})
        EXPECT_EQ(ErrorOf([&] { DateAndTypedTime(day, bad, false); }),
                  std::string("'") + bad + "' is not a valid time");
}

TEST(LogBrowserModel, TimeFieldsPresetToARangeKeepItsEnds) {
    const TDateTime day = EncodeDateTime({2024, 3, 15, 0, 0, 0, 0});
    for (double seconds : {0.0, 0.0004, 36000.0, 36000.0007, 45296.789, 86399.9994}) {
        const TDateTime t = day + seconds / 86400;
        // The text ends at milliseconds, so the start is rounded down and the end up; a range
        // passed through the fields may grow but must not lose samples at its ends. For 0.0004 s
        // they become 0 and 1 ms.
        const TTimeField from = TimeFieldOf(t, false), to = TimeFieldOf(t, true);
        const TDateTime start = DateAndTypedTime(from.Day, from.Text, false);
        const TDateTime end = DateAndTypedTime(to.Day, to.Text, false);
        EXPECT_LE(start, t) << from.Text;
        EXPECT_GE(end, t) << to.Text;
        // The range may widen by two milliseconds in all, but not by three.
        EXPECT_LT(end - start, 2.5 / 86400000);
    }
    EXPECT_EQ(TimeFieldOf(day + 45296.789 / 86400, false).Text, "12:34:56.789");
    // The last instant of a day rounds up to the start of the next.
    const TTimeField next = TimeFieldOf(day + 86399.9994 / 86400, true);
    // The day has to move along with the text: 00:00:00.000 on the old day would put the end
    // almost 24 hours too early.
    EXPECT_EQ(next.Day, day + 1);
    EXPECT_EQ(next.Text, "00:00:00.000");
}

TEST_F(LogBrowserModelTest, SearchJumpsAmongSelectedEntriesAndWrapsAround) {
    {
        TTimedLogbook log(File);
        log.At(0).Text("apple", ltLabbookEntry);          // 0
        log.At(1).Text("pear", ltMessageToOperator);      // 1
        log.At(2).Text("Apple pie", ltMessageToOperator); // 2
        log.At(3).Text("plum", ltLabbookEntry);           // 3
        log.At(4).Text("apple juice", ltLabbookEntry);    // 4
    }
    TLogbookBrowser browser(File, AllTypes, 0, 1e99, &Channels);
    const auto containing = [&](const std::string& Word) {
        // Word is captured by value because the returned function outlives the parameter; the
        // comparison is case-sensitive.
        return [&browser, Word](int Index) {
            return browser.GetString(Index).find(Word) != std::string::npos;
        };
    };
    const int32_t labBook = 1 << ltLabbookEntry;
    const int32_t both = labBook | 1 << ltMessageToOperator;
    int index = -1;
    std::string text;

    // From entry 0: entry 4 is the next lab-book entry with "apple" (the pie is not selected).
    EXPECT_EQ(SearchJumpSize(browser, labBook, containing("apple")), 2);
    EXPECT_EQ(SearchJumpSize(browser, both, containing("pie")), 2);
    browser.JumpEntries(labBook, 2, index, text);
    ASSERT_EQ(index, 4);
    // From entry 4 the search wraps around to entry 0, backwards over the selected ones.
    EXPECT_EQ(SearchJumpSize(browser, labBook, containing("apple")), -2);
    // With both types selected all five entries count, so the way from 4 back to 0 is four steps,
    // not the two of the lab-book mask.
    browser.JumpEntries(both, -4, index, text);
    ASSERT_EQ(index, 0);
    // Only the current entry matches: it is shown again; nothing matches: none.
    EXPECT_EQ(SearchJumpSize(browser, both, containing("apple juice")), 4);
    EXPECT_EQ(SearchJumpSize(browser, labBook, containing("plum")), 1);
    EXPECT_EQ(SearchJumpSize(browser, both, containing("apple\r\n")), std::nullopt);
    EXPECT_EQ(SearchJumpSize(browser, 1 << ltAlarmMessage, containing("apple")), std::nullopt);
    browser.JumpEntries(both, 3, index, text);
    ASSERT_EQ(index, 3);
    // The current entry is tried too, after the others: 0 means that it is the match, while
    // nullopt means that there is none.
    EXPECT_EQ(SearchJumpSize(browser, labBook, containing("plum")), 0);
}

// "Go to first" and "Go to last" reach the end entry wherever the browser stands, also when it
// stands on that entry already (as it does on the first entry right after loading).
TEST_F(LogBrowserModelTest, FirstAndLastReachTheEndEntryFromAnyPosition) {
    {
        TTimedLogbook log(File);
        log.At(0).Text("a", ltLabbookEntry);      // 0
        log.At(1).Text("b", ltMessageToOperator); // 1
        log.At(2).Text("c", ltLabbookEntry);      // 2
        log.At(3).Text("d", ltMessageToOperator); // 3
    }
    const int32_t labBook = 1 << ltLabbookEntry, message = 1 << ltMessageToOperator;
    // Direction names the end wanted, not the way to it: from entry 0 the first message lies ahead
    // at 1, and from entry 3 the last lab-book entry lies behind at 2.
    const struct {
        int From;
        int32_t Mask;
        int Direction;
        int Found;
    } cases[] = {
        {0, AllTypes, -1, 0},
        {0, labBook, -1, 0},
        {0, message, -1, 1},
        {2, message, -1, 1},
        {3, AllTypes, +1, 3},
        {3, message, +1, 3},
        {3, labBook, +1, 2},
        {1, labBook, +1, 2},
        {0, AllTypes, +1, 3},
        {1, 1 << ltAlarmMessage, -1, -1},
        {2, 1 << ltAlarmMessage, +1, -1},
    };
    for (const auto& c : cases) {
        TLogbookBrowser browser(File, AllTypes, 0, 1e99, &Channels);
        int index = -1;
        std::string text;
        // A new browser stands on entry 0 and all types are selected, so a jump of From steps
        // lands on the entry with that index.
        browser.JumpEntries(AllTypes, c.From, index, text);
        ASSERT_EQ(browser.BrowseIndex(), c.From);
        // The jump above has filled index and text, so for a mask without entries JumpToEnd itself
        // must reset them to -1 and an empty string, while the browser stays where it was.
        JumpToEnd(browser, c.Mask, c.Direction, index, text);
        const std::string which = std::to_string(c.From) + " " + std::to_string(c.Direction);
        EXPECT_EQ(index, c.Found) << which;
        EXPECT_EQ(browser.BrowseIndex(), c.Found < 0 ? c.From : c.Found) << which;
        EXPECT_EQ(text, c.Found < 0 ? std::string() : browser.GetString(c.Found)) << which;
    }
}

TEST_F(LogBrowserModelTest, AHistoryWithoutSamplesIsSaidInWords) {
    {
        TTimedLogbook log(File);
        log.At(0).Values({{Pressure, 2e-7}});
    }
    const TLogbookBrowser browser(File, AllTypes, 0, 1e99, &Channels);
    const TDateTime day = EncodeDateTime({2024, 3, 15, 0, 0, 0, 0});
    const TDateTime end = DateAndTypedTime(day, "", true);
    const TChannelHistory history =
        ChannelHistory(browser, &Channels, PhotonEnergy, day, end, THistoryResolution::All,
                       THistoryTimeFormat::TimeOnly);
    EXPECT_TRUE(history.Points.empty());
    EXPECT_TRUE(history.Lines.empty());
    // The end is 0.999999 of the day, 23:59:59.91; its seconds are cut off, since rounding would
    // name midnight of the next day.
    EXPECT_EQ(NoSamplesText("Photon energy (eV)", day + 10.0 / 24, end),
              "No samples of Photon energy (eV) from 2024-03-15 10:00:00 to 2024-03-15 23:59:59.");
}

TEST(LogBrowserModel, AHistoryIsDrawnAsStepsThatHoldEachValueUntilTheNextSample) {
    using T = TEPICSTimes;
    // Each change of value adds a corner at the new time with the old value before the sample
    // itself: 5 at 1, then 7 at 2, gives (1, 5), (2, 5), (2, 7). Three samples with two changes
    // make five points.
    const struct {
        T Samples;
        T Steps;
    } cases[] = {
        {{}, {}},
        {{{1, 5}}, {{1, 5}}},
        {{{1, 5}, {2, 7}, {4, 6}}, {{1, 5}, {2, 5}, {2, 7}, {4, 7}, {4, 6}}},
        // An unchanged value needs no corner; the line runs on.
        {{{1, 5}, {2, 5}, {3, 8}}, {{1, 5}, {2, 5}, {3, 5}, {3, 8}}},
    };
    for (const auto& c : cases) EXPECT_EQ(HistorySteps(c.Samples), c.Steps);
}

TEST(LogBrowserModel, TheValueAxisIsTitledWithTheChannelsUnit) {
    // The unit is what stands in brackets at the very end, trailing blanks aside; brackets further
    // in, empty ones or none give the plain title.
    const std::pair<const char*, const char*> cases[] = {
        {"Photon energy (eV)", "eV"}, {"Ring current (mA) ", "mA"}, {"Gap (mm) upstream", "Value"},
        {"Pressure", "Value"},        {"Odd ()", "Value"},          {"", "Value"},
    };
    for (const auto& [channel, title] : cases)
        EXPECT_EQ(HistoryValueTitle(channel), title) << channel;
}

TEST(LogBrowserModel, AnAttachmentIsProposedUnderItsOwnNameOnly) {
    const std::string a300(300, 'a'), u200 = [] {
        std::string text;
        for (int i = 0; i < 200; ++i) text += "\xc3\xbc"; // ü
        return text;
    }();
    // Both kinds of slash end a folder. Each control or direction character becomes one
    // underscore, however many bytes it has, and the names "." and ".." become underscores too.
    // The limit is 255 bytes with the extension kept: 251 + 4 for the long name, but 250 + 4 for
    // the two-byte characters, as 251 would split one. An extension of 20 letters is not kept but
    // cut with the rest.
    const struct {
        std::string Attached;
        std::string Proposed;
    } cases[] = {
        {"/home/ann/run notes.bin", "run notes.bin"},
        {"C:\\data\\2027\\run.txt", "run.txt"},
        {"noslash", "noslash"},
        {"mixed/a\\b.dat", "b.dat"},
        {"a\r\nb\x1b[31m.txt", "a__b_[31m.txt"},
        {"/x/tab\there\x7f", "tab_here_"},
        {"nel\xc2\x85.txt", "nel_.txt"},      // U+0085, a C1 control
        {"\xe2\x80\xaegpj.exe", "_gpj.exe"},  // right-to-left override
        {"line\xe2\x80\xa8two", "line_two"},  // line separator
        {"\xe2\x81\xa6x\xe2\x81\xa9", "_x_"}, // isolates
        {"na\xc3\xafve \xc3\x9c"
         "berblick.txt",
         "na\xc3\xafve \xc3\x9c"
         "berblick.txt"},
        {"bad\xff.txt", "bad\xef\xbf\xbd.txt"}, // not UTF-8: a replacement mark
        {"..", "__"},
        {"dir/.", "_"},
        {"...", "..."},
        {"folder/", ""},
        {"", ""},
        {a300 + ".txt", std::string(251, 'a') + ".txt"},
        {a300, std::string(255, 'a')},
        {u200 + ".txt", u200.substr(0, 250) + ".txt"},              // never inside a character
        {a300 + "." + std::string(20, 'e'), std::string(255, 'a')}, // no extension that long
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Attached);
        EXPECT_EQ(AttachmentSaveName(c.Attached), c.Proposed);
    }
}

// The listing of the loaded parameters window.

#include "backend/UEPICS.h"
#include "core/UDateTime.h"
#include "core/tests/TestSupport.h"
#include "ui/analysis/UParamsListing.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace {

// 200 channels of doubles described "Ch0", "Ch1", ...; channel 5 as "Druck µ".
class ParamsListingTest : public ::testing::Test {
protected:
    // The table is written to a file because TEPICS loads it from a path. Dir is declared before
    // Channels, so the directory exists before the table is read and is removed after it.
    ParamsListingTest() {
        std::string list;
        for (int id = 0; id < 200; ++id)
            list += std::to_string(id) + "\tX:CH" + std::to_string(id) + "\tM\tDBF_DOUBLE\t" +
                    (id == 5 ? std::string("Druck \u00B5") : "Ch" + std::to_string(id)) +
                    "\tc\t1\n";
        Channels = std::make_unique<TEPICS>(0, 0, Dir.Write("channels.dat", list));
    }

    // A status of N elements, element k being channel k with the value k + 0.25 (+ 1 at the end).
    static TCAToLogArray Status(size_t N, double Offset = 0.25) {
        TCAToLogArray status;
        // The element's position and its channel number are the same here, so an expected line can
        // be built from the index alone. Status(3, 1.25) holds 0: 1.25, 1: 2.25 and 2: 3.25.
        for (size_t k = 0; k < N; ++k) status.push_back({int32_t(k), double(k) + Offset});
        return status;
    }
    // V and End let the channel table format the expected value, so the tests fix which channel
    // stands where and not how a number is written. Their 0.25 and 1.25 must match the offsets
    // given to Status.
    std::string V(size_t K) const { return Channels->EPICSToString(int(K), double(K) + 0.25); }
    std::string End(size_t K) const { return Channels->EPICSToString(int(K), double(K) + 1.25); }

    std::vector<std::string> Listing(const TResultsList& Results) const {
        // The fixed text replaces the locale's date format, so the expected start line is the same
        // on every machine.
        return LoadedParamsListing(Results, *Channels, [](TDateTime) { return "the start"; });
    }
    // Compares whole lines, so a wrong padding counts as a missing line.
    static bool Has(const std::vector<std::string>& Lines, const std::string& Line) {
        return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
    }

    TTempDir Dir;
    std::unique_ptr<TEPICS> Channels;
};

TEST_F(ParamsListingTest, AnEmptyRecordStillHasRestartsAndCalibration) {
    EXPECT_EQ(Listing(TResultsList()),
              (std::vector<std::string>{"Clock restarts:       0", "Calibration: 0, 0, 0"}));
}

TEST_F(ParamsListingTest, MeasurementLinesAndChannelRates) {
    TResultsList results;
    results.MeasStart = EncodeDateTime({2024, 3, 5, 14, 7, 9});
    // With one second the rate in kc/s is the count divided by 1000: 1500 counts give 1.500.
    results.MeasTime = 10000000; // one second
    results.Identifier = 123456789012;
    results.Restarts = 2;
    results.ChannelCounts[0] = 7;
    results.ChannelCounts[29] = 1500;
    // Indices 0 to 29 are listed as Channel 1 to 30, and index 30 begins the images as Image 1.
    // Indices left at zero get no line.
    results.ChannelCounts[30] = 2;
    // The listing prints these in reverse, the last element first.
    results.Calibration = {0.1797, 65.651, 1666.667};
    EXPECT_EQ(Listing(results), (std::vector<std::string>{
                                    "Measurement started:  the start",
                                    "Measurement time:     1.0",
                                    "Unique identifier:    123456789012",
                                    "Clock restarts:       2",
                                    "Channel 1:            7 (0.007 kc/s)",
                                    "Channel 30:           1500 (1.500 kc/s)",
                                    "Image 1:              2 (0.002 kc/s)",
                                    "Calibration: 1666.667, 65.651, 0.1797",
                                }));
    // Without a locale's format the start is written as a plain date and time.
    EXPECT_EQ(LoadedParamsListing(results, *Channels)[0],
              "Measurement started:  2024-03-05 14:07:09");

    // No duration: neither the time nor any channel count.
    results.MeasTime = 0;
    // A start of zero drops the start line. The channel counts are still set, so their absence
    // below comes from the missing duration alone.
    results.MeasStart = 0;
    EXPECT_EQ(Listing(results), (std::vector<std::string>{
                                    "Unique identifier:    123456789012", "Clock restarts:       2",
                                    "Calibration: 1666.667, 65.651, 0.1797"}));
}

TEST_F(ParamsListingTest, StatusLinesDependOnTheLengthOfTheRecordedStatus) {
    struct TCase {
        size_t Elements;
        size_t Lines; // listing lines of an otherwise empty record
        bool Supply6;
    };
    // The lengths lie around the points where lines appear. 16 elements give one status line
    // besides restarts and calibration; 17 give the channels 0 to 16, so 17 + 2 = 19 lines; 65 add
    // eight supply lines. From 163 on, channels 163 to 166 add a line each once recorded: 54, 57
    // with three of them, 58 with all four.
    for (const TCase& c : {TCase{16, 3, false}, TCase{17, 19, false}, TCase{64, 19, false},
                           TCase{65, 27, true}, TCase{104, 32, true}, TCase{163, 54, false},
                           TCase{166, 57, false}, TCase{167, 58, false}}) {
        TResultsList results;
        results.BLStatus[0] = Status(c.Elements);
        const std::vector<std::string> lines = Listing(results);
        EXPECT_EQ(lines.size(), c.Lines) << c.Elements;
        // Compared with the flag instead of just expected, so the test also fails if supply 6
        // shows up where it must be left out, as in the longest statuses.
        EXPECT_EQ(Has(lines, "HV power supply 6:    " + V(32) + "(" + V(33) + ") " + V(56) + "(" +
                                 V(57) + ")"),
                  c.Supply6)
            << c.Elements;
        // Channel 166 is the 167th element, hence the comparison with 167.
        EXPECT_EQ(Has(lines, "Ch166:                " + V(166)), c.Elements >= 167);
    }
}

TEST_F(ParamsListingTest, StatusLinesAtStartAndEnd) {
    TResultsList results;
    results.BLStatus[0] = Status(167);
    // The end status has three elements, so lines for channels 0 to 2 compare two values and those
    // from channel 3 on show the start value alone.
    results.BLStatus[1] = Status(3, 1.25);
    const std::vector<std::string> lines = Listing(results);
    // Stops the test here on a wrong count, because the fixed indices below would otherwise read
    // past the end.
    ASSERT_EQ(lines.size(), 58u);
    // The first channel has its own form: no colon after the label and four decimals instead of
    // the table's formatting.
    EXPECT_EQ(lines[1], "Ch0                   0.2500 vs. 1.2500");
    EXPECT_EQ(lines[2], "Ch1:                  " + V(1) + " vs. " + End(1));
    EXPECT_EQ(lines[3], "Ch2:                  " + V(2) + " vs. " + End(2));
    EXPECT_EQ(lines[4], "Ch3:                  " + V(3));
    // Labels are padded by characters, not bytes.
    EXPECT_EQ(lines[6], "Druck \u00B5:              " + V(5));
    EXPECT_EQ(lines[17], "Ch16:                 " + V(16));
    // The channels 100 to 124, except 102.
    EXPECT_EQ(lines[18], "Ch100:                " + V(100));
    // Leaving out 102 moves the later channels up by one line: 103 is at 20 and 124 at 41.
    EXPECT_EQ(lines[20], "Ch103:                " + V(103));
    EXPECT_EQ(lines[41], "Ch124:                " + V(124));
    EXPECT_EQ(lines[42],
              "HV power supply 1:    " + V(17) + "(" + V(18) + ") " + V(41) + "(" + V(42) + ")");
    // Supply n reads from channels 17 + 3(n - 1) and 41 + 3(n - 1), with the next channel in
    // parentheses. For n = 8 that is 38 and 62.
    EXPECT_EQ(lines[47],
              "HV power supply 8:    " + V(38) + "(" + V(39) + ") " + V(62) + "(" + V(63) + ")");
    EXPECT_EQ(lines[48], "HV power supply +6kV: " + V(88) + "(" + V(89) + ") " + V(90) + "(" +
                             V(91) + ") " + V(92) + "(" + V(93) + ") " + V(94) + "(" + V(95) + ")");
    // The label column is 22 characters wide, so the first value starts at position 22.
    EXPECT_EQ(lines[49].substr(0, 22 + V(96).size()), "HV power supply -6kV: " + V(96));
    std::string plus4;
    // Twelve pairs, 115(116) to 137(138), with a space between pairs but none after the last.
    for (size_t k = 115; k <= 137; k += 2)
        plus4 += V(k) + "(" + V(k + 1) + ")" + (k < 137 ? " " : "");
    EXPECT_EQ(lines[50], "HV power supply +4kV: " + plus4);
    EXPECT_EQ(lines[51].substr(0, 22 + V(139).size()), "HV power supply -4kV: " + V(139));
    // The last pair ends with channel 162; the extra 1 in the offset is the closing parenthesis.
    EXPECT_EQ(lines[51].substr(lines[51].size() - V(162).size() - 1), V(162) + ")");
    std::string flows;
    // Unlike the supply lines, this one keeps a space after its last value.
    for (size_t k = 107; k <= 114; ++k) flows += V(k) + " ";
    EXPECT_EQ(lines[52], "MFC flows:            " + flows);
    EXPECT_EQ(lines[53], "Ch163:                " + V(163));
    EXPECT_EQ(lines[56], "Ch166:                " + V(166));
    EXPECT_EQ(lines[57], "Calibration: 0, 0, 0");
}

TEST(ParamsWindowTest, ResizeButtonsChangeHeightOrWidthByTheirTag) {
    EXPECT_EQ(SizeChangeOfTag(-12), (TSizeChange{0, -12}));
    EXPECT_EQ(SizeChangeOfTag(12), (TSizeChange{0, 12}));
    EXPECT_EQ(SizeChangeOfTag(50), (TSizeChange{0, 50}));
    // Tags near 100 carry the change as their distance from 100, in the first member: 88 - 100 =
    // -12 and 112 - 100 = 12. Tags up to 50 here are taken as they are, in the second.
    EXPECT_EQ(SizeChangeOfTag(88), (TSizeChange{-12, 0}));
    EXPECT_EQ(SizeChangeOfTag(112), (TSizeChange{12, 0}));
}

} // namespace

// Without a channel table (the program could not read it) the status cannot be described.
TEST_F(ParamsListingTest, WithoutAChannelTableTheStatusIsLeftOut) {
    TResultsList results;
    results.BLStatus[0] = Status(167);
    results.BLStatus[1] = Status(3, 1.25);
    results.Restarts = 1;
    // The cast selects the overload that takes a pointer. Both statuses are filled, yet a null
    // table leaves just the lines that need no channel description.
    EXPECT_EQ(LoadedParamsListing(results, static_cast<const TEPICS*>(nullptr)),
              (std::vector<std::string>{"Clock restarts:       1", "Calibration: 0, 0, 0"}));
    // The same record with the table gives the full listing, so the null pointer alone explains
    // the short one.
    EXPECT_EQ(LoadedParamsListing(results, Channels.get()).size(), 58u);
}

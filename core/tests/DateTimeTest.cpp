// Reading dates and times of day typed by a user.

#include "core/UDateTime.h"
#include "core/UError.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Checks the conversion between text and day numbers in both directions: parsing of typed dates
// and times, then decoding and formatting of numbers. The parsers report bad text by returning
// false, and so does TryDecodeDateTime for a number outside the calendar, whereas DecodeDateTime
// throws. Day 0 is 1899-12-30, and the time of day is the fraction.
TEST(TryStrToDateTime, ReadsDateWithOptionalTime) {
    struct TCase {
        const char* Text;
        TDateTimeParts Parts;
    } cases[] = {
        {"2024-03-14", {2024, 3, 14, 0, 0, 0, 0}},
        {"2024-03-14 09:30", {2024, 3, 14, 9, 30, 0, 0}},
        {"2024-3-4 9:05:07", {2024, 3, 4, 9, 5, 7, 0}},
        {"2024-03-14T23:59:59.5", {2024, 3, 14, 23, 59, 59, 500}},
        {"  2024-02-29   00:00:00.125 ", {2024, 2, 29, 0, 0, 0, 125}},
        {"1899-12-30", {1899, 12, 30, 0, 0, 0, 0}},
    };
    for (const TCase& c : cases) {
        // Not 0, because 1899-12-30 encodes to 0 and a parser that never wrote its result would
        // pass unnoticed.
        TDateTime value = -1;
        ASSERT_TRUE(TryStrToDateTime(c.Text, value)) << c.Text;
        EXPECT_DOUBLE_EQ(value, EncodeDateTime(c.Parts)) << c.Text;
    }
}

// Hours may have one digit but minutes may not, so "12:0" is refused; 24:00 and second 60 are out
// of range, and 2023 has no 29 February.
TEST(TryStrToDateTime, RefusesTextsThatAreNoMoment) {
    for (const char* text :
         {"", "abc", "2024-03-1409:30", "2023-02-29", "2024-13-01", "2024-00-10", "2024-04-31",
          "2024-03-14 24:00", "2024-03-14 12:60", "2024-03-14 12:00:60", "2024-03-14 12:0",
          "2024-03-14 12:00:00.", "2024-03-14 12:00 x", "24-03-14", "14.03.2024", "2024/03/14"}) {
        TDateTime value = 0;
        EXPECT_FALSE(TryStrToDateTime(text, value)) << text;
    }
}

TEST(TryStrToTime, ReadsATimeOfDayAsAFractionOfADay) {
    TDateTime value = 0;
    ASSERT_TRUE(TryStrToTime("18:00", value));
    EXPECT_DOUBLE_EQ(value, 0.75);
    ASSERT_TRUE(TryStrToTime("0:00:36", value));
    EXPECT_DOUBLE_EQ(value, 36.0 / 86400);
    for (const char* text : {"", "18", "18:00:00:00", "2024-03-14 18:00", "25:00"})
        EXPECT_FALSE(TryStrToTime(text, value)) << text;
}

// Below day 0 the fraction still counts forward from midnight: -1.25 is day -1, 1899-12-29, plus
// 0.25 of a day, 06:00. The valid range includes MinDateTime and excludes MaxDateTime, the
// midnight after 9999-12-31.
TEST(DecodeDateTime, ConvertsOnlyDayNumbersThatAreDates) {
    struct TCase {
        double Value;
        const char* Text; // nullptr: no date
    } cases[] = {
        {0, "1899-12-30 00:00:00"},
        {-1.25, "1899-12-29 06:00:00"},
        {MinDateTime, "0001-01-01 00:00:00"},
        {MaxDateTime - 1.0 / 86400, "9999-12-31 23:59:59"},
        {MinDateTime - 0.5, nullptr},
        {MaxDateTime, nullptr},
        {1e67, nullptr},
        {-1e67, nullptr},
        {9.3e18, nullptr}, // just beyond the 64-bit integers
        {HUGE_VAL, nullptr},
        {-HUGE_VAL, nullptr},
        {std::nan(""), nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Value);
        // Recognisable values, to show that a failed decode writes nothing.
        TDateTimeParts parts{1, 2, 3, 4, 5, 6, 7};
        EXPECT_EQ(IsValidDateTime(c.Value), c.Text != nullptr);
        EXPECT_EQ(TryDecodeDateTime(c.Value, parts), c.Text != nullptr);
        if (c.Text) {
            EXPECT_EQ(FormatDateAndTime(c.Value), c.Text);
        } else {
            EXPECT_EQ(parts.Year, 1); // untouched
            // Formatting never throws for these values but returns a placeholder text.
            EXPECT_EQ(FormatDateAndTime(c.Value), "(no date and time)");
            EXPECT_EQ(FormatIsoDate(c.Value) + " " + FormatTimeOfDay(c.Value),
                      "(no date) (no time)");
            EXPECT_THROW(DecodeDateTime(c.Value), EVesquinError);
        }
    }
}

} // namespace

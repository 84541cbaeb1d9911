/*
 * Pins down the exact texts that numbers are turned into, the texts accepted as numbers, and the
 * conversion of microseconds to ticks. Tables of values cover the limits where a form changes or
 * rounding carries over. Reading takes a text as a whole or not at all, and a decimal comma in the
 * process locale must not affect either direction.
 */
#include "core/UError.h"
#include "core/UNumberText.h"
#include "core/tests/TestSupport.h"

#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

struct TGeneralCase {
    double Value;
    const char* Text;
};

TEST(NumberText, GeneralForm) {
    // The general form keeps up to 15 significant digits, which turns 0.30000000000000004 into
    // 0.3. It changes to an exponent from 1E15 upwards and below 0.0001: 999999999999999 and
    // 0.0001 are still written out, 1E15 and 9E-5 are not.
    const TGeneralCase cases[] = {
        {0, "0"},
        {5, "5"},
        {-5, "-5"},
        {0.5, "0.5"},
        {-0.05, "-0.05"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {123456.8, "123456.8"},
        {1e20, "1E20"},
        {2.5e16, "2.5E16"},
        {9e-5, "9E-5"},
        {0.0001, "0.0001"},
        {-1e-5, "-1E-5"},
        {1e-5, "1E-5"},
        {123456789012345.0, "123456789012345"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1E15"},
        {1234567890123456.0, "1.23456789012346E15"},
        {0.00012345, "0.00012345"},
        {1.5e-300, "1.5E-300"},
        {2000000, "2000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(FloatToStrGeneral(c.Value), c.Text) << c.Value;
}

struct TFixedCase {
    double Value;
    int Precision, Decimals;
    const char* Text;
};

TEST(NumberText, FixedForm) {
    // Precision limits the significant digits, Decimals sets the places after the point:
    // 123.456789 with 5 and 3 becomes 123.46, then 123.460. A number whose integer part needs more
    // digits than Precision takes an exponent instead; 99999.7 with 5 rounds up to six digits and
    // gives 1E5. A negative value rounded to zero loses its sign.
    const TFixedCase cases[] = {
        {123456.789, 7, 3, "123456.800"},
        {123456789, 7, 1, "1.234568E8"},
        {2.5, 5, 3, "2.500"},
        {123.456789, 5, 3, "123.460"},
        {1234.4, 5, 0, "1234"},
        {1234.5, 5, 0, "1234"}, // the binary value is exactly a tie; halves go to even
        {0, 5, 3, "0.000"},
        {0, 8, 4, "0.0000"},
        {12.345678, 8, 4, "12.3457"},
        {-2.5, 5, 3, "-2.500"},
        {-0.0001, 5, 3, "0.000"},
        {0.000123456, 5, 3, "0.000"},
        {99999.7, 5, 0, "1E5"},
        {123456, 5, 0, "1.2346E5"},
        {1e20, 7, 2, "1E20"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStrFixed(c.Value, c.Precision, c.Decimals), c.Text)
            << c.Value << " (" << c.Precision << ", " << c.Decimals << ")";
}

TEST(NumberText, ScientificForm) {
    EXPECT_EQ(FloatToStrScientific(1.2345e-7, 4, 1), "1.235E-7");
    EXPECT_EQ(FloatToStrScientific(2000, 4, 1), "2.000E+3");
    EXPECT_EQ(FloatToStrScientific(-0.00345, 4, 1), "-3.450E-3");
    EXPECT_EQ(FloatToStrScientific(0, 4, 1), "0.000E+0");
    // Rounding to four digits carries over to 10.00, so the exponent has to rise from 0 to 1.
    EXPECT_EQ(FloatToStrScientific(9.9999, 4, 1), "1.000E+1");
    EXPECT_EQ(FloatToStrScientific(5e-10, 4, 2), "5.000E-10");
}

TEST(NumberText, ReadsNumbersOnlyWhenTheWholeTextIsOne) {
    struct TReadCase {
        const char* Text;
        bool IsNumber;
        double Value;
    };
    // Blanks around a number are accepted, blanks inside are not. INF, nan and 0x10 are refused
    // although strtod would take them, and 1E999 is refused because it exceeds the range of a
    // double.
    const TReadCase cases[] = {
        {"1", true, 1},    {"-2.5", true, -2.5}, {"+3", true, 3},      {".5", true, 0.5},
        {"5.", true, 5},   {"1E20", true, 1e20}, {"9e-5", true, 9e-5}, {" 7 ", true, 7},
        {"1,5", false, 0}, {"", false, 0},       {"abc", false, 0},    {"1.2.3", false, 0},
        {"INF", false, 0}, {"nan", false, 0},    {"0x10", false, 0},   {"1E", false, 0},
        {"-", false, 0},   {".", false, 0},      {"1E999", false, 0},  {"12abc", false, 0},
        {"1 2", false, 0},
    };
    for (const auto& c : cases) {
        double value = 0;
        EXPECT_EQ(TryStrToFloat(c.Text, value), c.IsNumber) << '"' << c.Text << '"';
        if (c.IsNumber) {
            EXPECT_EQ(value, c.Value) << c.Text;
        }
    }
}

TEST(NumberText, FailuresCarryTheConversionMessages) {
    EXPECT_EQ(ErrorOf([&] { StrToFloat("abc"); }), "'abc' is not a valid floating point value");
    EXPECT_EQ(ErrorOf([&] { StrToInt("1.5"); }), "'1.5' is not a valid integer value");
    EXPECT_THROW(StrToInt("2147483648"), EVesquinError);
    EXPECT_EQ(StrToInt("-2147483648"), INT32_MIN);
    EXPECT_EQ(StrToInt64(" +42"), 42);
    EXPECT_THROW(StrToInt64("9223372036854775808"), EVesquinError);
}

TEST(NumberText, IgnoresTheProcessLocale) {
    // A locale with a decimal comma must not change any text; skip silently where none exists.
    const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"};
    bool switched = false;
    for (const char* name : locales)
        if (std::setlocale(LC_ALL, name)) {
            switched = true;
            break;
        }
    EXPECT_EQ(FloatToStrGeneral(2.5), "2.5");
    EXPECT_EQ(FloatToStrFixed(2.5, 5, 3), "2.500");
    EXPECT_EQ(StrToFloat("2.5"), 2.5);
    // The locale belongs to the whole process, so later tests would inherit it.
    if (switched) std::setlocale(LC_ALL, "C");
}

TEST(NumberText, MicrosecondsToTicksRoundsHalvesToEven) {
    // 50 us giving 2000000 ticks makes 40000 ticks per microsecond, or 25 ps a tick.
    EXPECT_EQ(MicrosecondsToTicks(50), 2000000);
    EXPECT_EQ(MicrosecondsToTicks(0.001), 40);
    EXPECT_EQ(MicrosecondsToTicks(20), 800000);
    EXPECT_EQ(MicrosecondsToTicks(0.0000125), 0);     // 0.5 tick
    EXPECT_EQ(MicrosecondsToTicks(0.0000125 * 5), 2); // 2.5 ticks
    EXPECT_EQ(MicrosecondsToTicks(-0.0000125), 0);
    // Tick counts must fit an Int64 (about ±2.3e14 us).
    EXPECT_EQ(MicrosecondsToTicks(-2e14), -8000000000000000000);
    // 2e14 us are 8e18 ticks, below the Int64 limit of about 9.22e18; 2.4e14 us would be 9.6e18
    // and must be refused.
    EXPECT_EQ(MicrosecondsToTicks(2e14), 8000000000000000000);
    for (double bad : {2.4e14, -2.4e14, 1e300, std::nan(""), HUGE_VAL})
        EXPECT_EQ(ErrorOf([&] { MicrosecondsToTicks(bad); }).substr(0, 12), "The time of ") << bad;
}

} // namespace

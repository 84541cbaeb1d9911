/*
 * Converts between calendar parts, text and TDateTime, a number whose whole part counts days from
 * 1899-12-30 and whose fraction is the time of day. Encoding and decoding go through a day count
 * from 1970-01-01, shifted by DayNumberOfUnixEpoch. The formatters build on TryDecodeDateTime and
 * return a placeholder for a value outside the valid range, where DecodeDateTime throws. The
 * parsers trim the text, read it with one cursor, check the ranges and only then encode, so on
 * failure the caller's Value stays untouched.
 */
#include "core/UDateTime.h"

#include "core/UError.h"
#include "core/UNumberText.h"
#include "core/UServices.h"
#include "core/UText.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian), and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years run from March here, so a leap day is the last day of its year and shifts no later
    // month.
    y -= m <= 2;
    // Rounds down for negative years too: year -1 gives era -1 and yoe 399, where plain division
    // would give era 0 and a wrapped yoe.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // (153 * mp + 2) / 5 is the number of days before month mp, with March as 0: April gives 31,
    // May 61.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. Day 1460, the first leap day of an era,
    // gives 1459 / 365 = 3; undivided by this correction it would land in year 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, so they get the year back that
    // DaysFromCivil took off.
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

const int64_t DayNumberOfUnixEpoch = 25569; // 1970-01-01 as a day number

} // namespace

TDateTime Now() {
    return Clock().Now();
}

TDateTime SystemNow() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // Taken from the same reading as the seconds, so both describe one instant; a second clock
    // call could fall into the next second.
    auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    TDateTimeParts parts{local.tm_year + 1900,    local.tm_mon + 1, local.tm_mday,
                         local.tm_hour,           local.tm_min,     local.tm_sec,
                         static_cast<int>(millis)};
    return EncodeDateTime(parts);
}

// Does not check the date: April 31 would silently become May 1, so text goes through IsValidDate
// first.
TDateTime EncodeDateTime(const TDateTimeParts& Parts) {
    const int64_t days = DaysFromCivil(Parts.Year, Parts.Month, Parts.Day) + DayNumberOfUnixEpoch;
    const double fraction =
        (((Parts.Hour * 60.0 + Parts.Minute) * 60.0 + Parts.Second) * 1000.0 + Parts.Millisecond) /
        86400000.0;
    // Before 1899-12-30 the day number is negative while the fraction still counts forward.
    return days >= 0 ? days + fraction : days - fraction;
}

bool IsValidDateTime(TDateTime Value) {
    // NaN fails both comparisons.
    return Value >= MinDateTime && Value < MaxDateTime;
}

bool TryDecodeDateTime(TDateTime Value, TDateTimeParts& Parts) {
    if (!IsValidDateTime(Value)) return false;
    // Undoes the sign rule of EncodeDateTime: -1.25 is day -1 with fraction 0.25, thus 1899-12-29
    // 06:00. Rounding down would give day -2.
    const double whole = std::trunc(Value);
    // Rounds because most times have no exact binary fraction; cutting off could lose a
    // millisecond.
    int64_t millis = std::llround(std::fabs(Value - whole) * 86400000.0);
    int64_t days = static_cast<int64_t>(whole);
    if (millis >= 86400000) {
        millis -= 86400000;
        days += Value >= 0 ? 1 : -1;
    }
    CivilFromDays(days - DayNumberOfUnixEpoch, Parts.Year, Parts.Month, Parts.Day);
    Parts.Hour = static_cast<int>(millis / 3600000);
    Parts.Minute = static_cast<int>(millis / 60000 % 60);
    Parts.Second = static_cast<int>(millis / 1000 % 60);
    Parts.Millisecond = static_cast<int>(millis % 1000);
    return true;
}

TDateTimeParts DecodeDateTime(TDateTime Value) {
    TDateTimeParts parts;
    if (!TryDecodeDateTime(Value, parts))
        throw EVesquinError(FloatToStrGeneral(Value) + " is not a valid date and time");
    return parts;
}

std::string FormatIsoDate(TDateTime Value) {
    TDateTimeParts p;
    if (!TryDecodeDateTime(Value, p)) return "(no date)";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", p.Year, p.Month, p.Day);
    return buffer;
}

std::string FormatTimeOfDay(TDateTime Value) {
    TDateTimeParts p;
    if (!TryDecodeDateTime(Value, p)) return "(no time)";
    char buffer[32];
    // Milliseconds are dropped, not rounded: 12:34:56.999 shows as 12:34:56.
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", p.Hour, p.Minute, p.Second);
    return buffer;
}

std::string FormatDateAndTime(TDateTime Value) {
    // Checked up front so that an invalid value gives one placeholder, not two joined.
    if (!IsValidDateTime(Value)) return "(no date and time)";
    return FormatIsoDate(Value) + " " + FormatTimeOfDay(Value);
}

namespace {

// A cursor over the text of a date or time; every reader consumes only on success.
struct TDateTimeReader {
    const std::string& Text;
    size_t Pos = 0;

    bool AtEnd() const { return Pos == Text.size(); }
    bool Char(char C) {
        if (Pos < Text.size() && Text[Pos] == C) return ++Pos, true;
        return false;
    }
    // MinDigits to MaxDigits decimal digits.
    bool Number(int MinDigits, int MaxDigits, int& Value) {
        // Stops after MaxDigits and leaves further digits unread: in 12345-01-01 the year takes
        // 1234 and the expected dash then meets the 5.
        size_t end = Pos;
        Value = 0;
        while (end < Text.size() && end - Pos < static_cast<size_t>(MaxDigits) &&
               Text[end] >= '0' && Text[end] <= '9')
            Value = Value * 10 + (Text[end++] - '0');
        if (end - Pos < static_cast<size_t>(MinDigits)) return false;
        Pos = end;
        return true;
    }
    // hh:mm[:ss[.fff]]
    bool Time(TDateTimeParts& Parts) {
        if (!Number(1, 2, Parts.Hour) || !Char(':') || !Number(2, 2, Parts.Minute)) return false;
        if (Char(':')) {
            if (!Number(2, 2, Parts.Second)) return false;
            if (Char('.')) {
                const size_t start = Pos;
                int fraction = 0;
                if (!Number(1, 3, fraction)) return false;
                // Scales by the digits read, leading zeros included: .5 is 500 ms, .05 is 50 ms.
                for (size_t digits = Pos - start; digits < 3; ++digits) fraction *= 10;
                Parts.Millisecond = fraction;
            }
        }
        return Parts.Hour < 24 && Parts.Minute < 60 && Parts.Second < 60;
    }
};

bool IsValidDate(int Year, int Month, int Day) {
    static const int daysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be checked before it indexes the table, as two digits can read as 0 or 99.
    if (Year < 1 || Month < 1 || Month > 12 || Day < 1) return false;
    const bool leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
    return Day <= daysInMonth[Month - 1] + (Month == 2 && leap ? 1 : 0);
}

} // namespace

bool TryStrToDateTime(const std::string& Text, TDateTime& Value) {
    const std::string text = Trim(Text);
    TDateTimeReader reader{text};
    TDateTimeParts parts;
    if (!reader.Number(4, 4, parts.Year) || !reader.Char('-') ||
        !reader.Number(1, 2, parts.Month) || !reader.Char('-') || !reader.Number(1, 2, parts.Day))
        return false;
    if (!IsValidDate(parts.Year, parts.Month, parts.Day)) return false;
    if (!reader.AtEnd()) {
        if (!reader.Char('T')) {
            if (!reader.Char(' ')) return false;
            while (reader.Char(' ')) {
            }
        }
        if (!reader.Time(parts)) return false;
    }
    // Refuses leftovers such as a fourth decimal of the seconds.
    if (!reader.AtEnd()) return false;
    Value = EncodeDateTime(parts);
    return true;
}

bool TryStrToTime(const std::string& Text, TDateTime& Value) {
    const std::string text = Trim(Text);
    TDateTimeReader reader{text};
    TDateTimeParts parts;
    if (!reader.Time(parts) || !reader.AtEnd()) return false;
    Value = EncodeDateTime(parts); // on day 0, the fraction alone
    return true;
}

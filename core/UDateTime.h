#pragma once
// Date-times as day numbers: whole days since 30 December 1899, the fraction the local time of day.

#include "core/UTypes.h"

struct TDateTimeParts {
    int Year = 1899, Month = 12, Day = 30;
    int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// Local wall-clock time: the installed clock's (tests set it), else the system's.
TDateTime Now();
TDateTime SystemNow();
TDateTime EncodeDateTime(const TDateTimeParts& Parts);

// The day numbers that are dates: 0001-01-01 00:00 up to, not including, 10000-01-01. A
// date-time read from a file may be anything (NaN, 1e67); this is the one check every
// conversion to a date makes, so that no reader has to remember its own.
constexpr TDateTime MinDateTime = -693593;
constexpr TDateTime MaxDateTime = 2958466;
bool IsValidDateTime(TDateTime Value);

// Rounded to the millisecond. TryDecodeDateTime gives false, Parts untouched, for a value that
// IsValidDateTime refuses; DecodeDateTime fails with an EVesquinError for it.
bool TryDecodeDateTime(TDateTime Value, TDateTimeParts& Parts);
TDateTimeParts DecodeDateTime(TDateTime Value);

// A value that is no date is shown as "(no date)", "(no time)" or "(no date and time)", so that
// a damaged time stands out in a listing without hiding the rest of the line.
std::string FormatIsoDate(TDateTime Value);     // "YYYY-MM-DD"
std::string FormatTimeOfDay(TDateTime Value);   // "hh:mm:ss"
std::string FormatDateAndTime(TDateTime Value); // "YYYY-MM-DD hh:mm:ss"

// Reads "YYYY-MM-DD", optionally followed by a blank (or "T") and a time of day "hh:mm",
// "hh:mm:ss" or "hh:mm:ss.zzz" (hour 0 to 23, one or two digits). False for any other text
// and for dates and times that do not exist (2023-02-29, 24:00).
bool TryStrToDateTime(const std::string& Text, TDateTime& Value);
// Reads a time of day alone, as above, into the fraction of a day.
bool TryStrToTime(const std::string& Text, TDateTime& Value);

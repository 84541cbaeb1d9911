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
TDateTimeParts DecodeDateTime(TDateTime Value); // rounded to the millisecond

std::string FormatIsoDate(TDateTime Value);     // "YYYY-MM-DD"
std::string FormatTimeOfDay(TDateTime Value);   // "hh:mm:ss"
std::string FormatDateAndTime(TDateTime Value); // "YYYY-MM-DD hh:mm:ss"

// Reads "YYYY-MM-DD", optionally followed by a blank (or "T") and a time of day "hh:mm",
// "hh:mm:ss" or "hh:mm:ss.zzz" (hour 0 to 23, one or two digits). False for any other text
// and for dates and times that do not exist (2023-02-29, 24:00).
bool TryStrToDateTime(const std::string& Text, TDateTime& Value);
// Reads a time of day alone, as above, into the fraction of a day.
bool TryStrToTime(const std::string& Text, TDateTime& Value);

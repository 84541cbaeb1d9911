#pragma once
// Date-times as day numbers: whole days since 30 December 1899, the fraction the local time of day.

#include "core/UTypes.h"

struct TDateTimeParts {
    int Year = 1899, Month = 12, Day = 30;
    int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

TDateTime Now();                                // local wall-clock time
TDateTime EncodeDateTime(const TDateTimeParts& Parts);
TDateTimeParts DecodeDateTime(TDateTime Value); // rounded to the millisecond

std::string FormatIsoDate(TDateTime Value);     // "YYYY-MM-DD"
std::string FormatTimeOfDay(TDateTime Value);   // "hh:mm:ss"
std::string FormatDateAndTime(TDateTime Value); // "YYYY-MM-DD hh:mm:ss"

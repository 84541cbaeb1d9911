#pragma once
// Every number text of the program: the general form (script values, settings file, ROI
// signatures), the fixed form (p, d), the scientific form of the channel table, and the readers.
// Always "." as decimal separator, whatever the process locale says.

#include <cstdint>
#include <string>

// General form: 15 significant digits, no trailing zeros, positional for 1E-4 <= |v| < 1E15,
// otherwise "d.dddE[-]x" (1E20, 2.5E16, 9E-5).
std::string FloatToStrGeneral(double Value);

// Fixed form (p, d): rounded to p significant digits or d decimals, whichever keeps fewer, then
// written with exactly d decimals (123456.789 -> "123456.800" for (7, 3)). More than p integer
// digits switch to the general exponent form with p digits ("1.234568E8" for (7, 1)).
std::string FloatToStrFixed(double Value, int Precision, int Decimals);

// Scientific form: one digit, ".", Precision - 1 digits, "E", the exponent's sign and at least
// MinExponentDigits digits (1.2345e-7 -> "1.235E-7", 2000 -> "2.000E+3" for (4, 1)).
std::string FloatToStrScientific(double Value, int Precision, int MinExponentDigits);

// Whole numbers in plain decimal.
std::string IntToStr(int64_t Value);

// A text is a number when it parses completely: optional blanks, sign, digits with an optional
// ".", an optional exponent, optional blanks. No hexadecimal, no INF or NAN.
bool TryStrToFloat(const std::string& Text, double& Value);
bool IsNumber(const std::string& Text);
// Fails with "'" + Text + "' is not a valid floating point value".
double StrToFloat(const std::string& Text);

// Plain decimal with an optional sign and surrounding blanks, inside the type's range.
bool TryStrToInt(const std::string& Text, int32_t& Value);
bool TryStrToInt64(const std::string& Text, int64_t& Value);
// Fail with "'" + Text + "' is not a valid integer value".
int32_t StrToInt(const std::string& Text);
int64_t StrToInt64(const std::string& Text);

// Microseconds to ticks of 25 ps, rounded to the nearest integer, ties to even. A time whose
// tick count does not fit an Int64 (or NaN) fails with "The time of X us is out of range.";
// the Try form returns false instead.
int64_t MicrosecondsToTicks(double Microseconds);
bool TryMicrosecondsToTicks(double Microseconds, int64_t& Ticks);
constexpr double TickMicroseconds = 2.5e-5;

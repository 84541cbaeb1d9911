/*
 * Turns numbers into text and text into numbers without depending on the process locale. The
 * floating point writers take rounded digits and a decimal exponent from one helper and lay them
 * out themselves; the fixed form uses that exponent to decide how many decimals are meaningful.
 * The readers trim blanks, convert with from_chars and accept a text only when it is used up
 * completely. Each throwing reader wraps a Try form that leaves its output untouched on failure.
 * The tick conversion at the end follows the same pairing.
 */
#include "core/UNumberText.h"

#include "core/UError.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Decimal digits of |Value| rounded to Significant digits, and the decimal exponent of the
// first digit: Value ~ 0.d1d2d3... * 10^(Exponent + 1).
struct TDecimalDigits {
    std::string Digits;
    int Exponent = 0;
};

TDecimalDigits RoundToSignificant(double Value, int Significant) {
    // Not printf: the process locale (which Qt sets from the user's) would put a comma in.
    char buffer[64];
    // The precision counts digits after the point, hence one less than Significant. 123.456 at 5
    // digits gives "1.2346e+02", so Digits is "12346" and Exponent 2. One byte stays free for the
    // terminator, which to_chars does not write.
    const std::to_chars_result end =
        std::to_chars(buffer, buffer + sizeof buffer - 1, std::fabs(Value),
                      std::chars_format::scientific, Significant - 1);
    *(end.ec == std::errc() ? end.ptr : buffer) = '\0';
    TDecimalDigits result;
    const char* p = buffer;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') result.Digits += *p;
    // The exponent already includes a carry from rounding: 9.9996 at 4 digits is "1.000e+01", so
    // it reads 1, not 0.
    if (*p == 'e') result.Exponent = std::atoi(p + 1);
    return result;
}

// The readers below reject these texts, so a non-finite value does not survive a round trip.
std::string NonFinite(double Value) {
    if (std::isnan(Value)) return "NAN";
    return Value < 0 ? "-INF" : "INF";
}

// The last digit stays even when it is zero, because ExponentText needs one to put before the
// point.
std::string StripTrailingZeros(std::string Digits) {
    while (Digits.size() > 1 && Digits.back() == '0') Digits.pop_back();
    return Digits;
}

// "d.dddE[-]x" from already rounded digits; the exponent is padded to MinExponentDigits.
std::string ExponentText(bool Negative, const std::string& Digits, int Exponent, bool PlusSign,
                         int MinExponentDigits) {
    std::string text = Negative ? "-" : "";
    text += Digits[0];
    if (Digits.size() > 1) {
        text += '.';
        text.append(Digits, 1, std::string::npos);
    }
    text += 'E';
    if (Exponent < 0)
        text += '-';
    else if (PlusSign)
        text += '+';
    // Padding works on the absolute value, as the sign is already written: -7 with two digits
    // gives "E-07".
    std::string exponentDigits = std::to_string(std::abs(Exponent));
    if (static_cast<int>(exponentDigits.size()) < MinExponentDigits)
        exponentDigits.insert(0, MinExponentDigits - exponentDigits.size(), '0');
    return text + exponentDigits;
}

// Skips signs and points, so "-0.00" counts as zero.
bool IsAllZeroDigits(const std::string& Text) {
    for (char c : Text)
        if (c >= '1' && c <= '9') return false;
    return true;
}

std::string TrimBlanks(const std::string& Text) {
    size_t begin = Text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return "";
    size_t end = Text.find_last_not_of(" \t\r\n");
    return Text.substr(begin, end - begin + 1);
}

// Checks the number grammar; from_chars alone would also take "inf", "nan" and hex floats.
bool IsDecimalFloatSyntax(const std::string& Text) {
    size_t i = 0, n = Text.size();
    if (i < n && (Text[i] == '+' || Text[i] == '-')) ++i;
    // Counts digits on both sides of the point together, so ".5" and "5." pass while "." and "+"
    // fail.
    size_t digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(Text[i]))) ++i, ++digits;
    if (i < n && Text[i] == '.') {
        ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(Text[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (Text[i] == 'e' || Text[i] == 'E')) {
        ++i;
        if (i < n && (Text[i] == '+' || Text[i] == '-')) ++i;
        size_t exponentDigits = 0;
        while (i < n && std::isdigit(static_cast<unsigned char>(Text[i]))) ++i, ++exponentDigits;
        // An exponent mark needs digits after it: "1E" and "1E+" are refused.
        if (exponentDigits == 0) return false;
    }
    return i == n;
}

template <typename T> bool TryParseInteger(const std::string& Text, T& Value) {
    std::string body = TrimBlanks(Text);
    if (body.empty()) return false;
    const char* first = body.data();
    const char* last = body.data() + body.size();
    // from_chars knows a minus but no plus, so the plus is skipped by hand. The next check keeps
    // "+-5" from passing as -5.
    if (*first == '+') {
        ++first;
        if (first == last || *first == '-') return false;
    }
    T parsed{};
    auto [end, error] = std::from_chars(first, last, parsed, 10);
    // Parsing stops at the first foreign character, so "12a" ends early; a value outside T's
    // range, such as 2147483648 for 32 bits, reports an error.
    if (error != std::errc() || end != last) return false;
    Value = parsed;
    return true;
}

// Being noreturn, it tells the compiler that the callers never return an unset value.
[[noreturn]] void FailInteger(const std::string& Text) {
    throw EVesquinError("'" + Text + "' is not a valid integer value");
}

} // namespace

std::string FloatToStrGeneral(double Value) {
    if (!std::isfinite(Value)) return NonFinite(Value);
    if (Value == 0) return "0";
    TDecimalDigits rounded = RoundToSignificant(Value, 15);
    std::string digits = StripTrailingZeros(rounded.Digits);
    const bool negative = Value < 0;
    const int e = rounded.Exponent;
    // Tested on the rounded exponent: 999999999999999.9 rounds up at 15 digits to exponent 15 and
    // is written "1E15".
    if (e < -4 || e >= 15) return ExponentText(negative, digits, e, false, 0);

    std::string text = negative ? "-" : "";
    if (e < 0) {
        text += "0.";
        // The first digit stands at decimal place -e: 0.00012 has e = -4 and gets three zeros
        // before "12".
        text.append(-e - 1, '0');
        text += digits;
        return text;
    }
    const int integerDigits = e + 1;
    // Stripped zeros before the point must come back: 1200 arrives as "12" with four integer
    // digits, so two zeros are added.
    if (static_cast<int>(digits.size()) <= integerDigits) {
        text += digits;
        text.append(integerDigits - digits.size(), '0');
    } else {
        text.append(digits, 0, integerDigits);
        text += '.';
        text.append(digits, integerDigits, std::string::npos);
    }
    return text;
}

std::string FloatToStrFixed(double Value, int Precision, int Decimals) {
    if (!std::isfinite(Value)) return NonFinite(Value);
    if (Precision < 1) Precision = 1;
    if (Decimals < 0) Decimals = 0;
    // The exponent of the first digit of the exact value (17 digits identify a double).
    const int firstDigitExponent = Value == 0 ? 0 : RoundToSignificant(Value, 17).Exponent;
    // Decimals that Precision still covers: 123456.789 at 7 digits has exponent 5, leaving 7 - 1 -
    // 5 = 1. A negative result means the integer part alone has too many digits.
    const int decimalsBySignificance = Precision - 1 - firstDigitExponent;
    auto exponentForm = [&] {
        // Decimals up to 4 also sets the minimum exponent width: 123456789 gives "1.234568E8" for
        // (7, 1) but "1.234568E008" for (7, 3).
        TDecimalDigits rounded = RoundToSignificant(Value, Precision);
        return ExponentText(Value < 0, StripTrailingZeros(rounded.Digits), rounded.Exponent, false,
                            Decimals <= 4 ? Decimals : 0);
    };
    if (decimalsBySignificance < 0) return exponentForm();

    const int decimals = std::min(Decimals, decimalsBySignificance);
    char buffer[400];
    const std::to_chars_result end =
        std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed, decimals);
    if (end.ec != std::errc()) return exponentForm(); // more digits than any field shows
    std::string text(buffer, end.ptr);
    const size_t sign = text[0] == '-' ? 1 : 0;
    const size_t point = text.find('.');
    // Counted on the finished text, since rounding can add a digit: 99999.7 at 5 digits passes the
    // earlier test with 0 decimals, yet comes out as "100000".
    const size_t integerDigits = (point == std::string::npos ? text.size() : point) - sign;
    if (static_cast<int>(integerDigits) > Precision) return exponentForm(); // 99999.7 at p = 5
    // The fill zeros keep the width of the field constant; they are not digits of the value.
    if (decimals < Decimals) {
        if (point == std::string::npos) text += '.';
        text.append(Decimals - decimals, '0');
    }
    // A small negative value can round to nothing: -0.001 with two decimals would read "-0.00".
    if (sign && IsAllZeroDigits(text)) text.erase(0, 1);
    return text;
}

// Trailing zeros stay here, unlike in the general form, so the number of digits shows the chosen
// precision.
std::string FloatToStrScientific(double Value, int Precision, int MinExponentDigits) {
    if (!std::isfinite(Value)) return NonFinite(Value);
    if (Precision < 1) Precision = 1;
    TDecimalDigits rounded = RoundToSignificant(Value, Precision);
    if (Value == 0) rounded.Exponent = 0;
    return ExponentText(Value < 0, rounded.Digits, rounded.Exponent, true, MinExponentDigits);
}

std::string IntToStr(int64_t Value) {
    return std::to_string(Value);
}

bool TryStrToFloat(const std::string& Text, double& Value) {
    std::string body = TrimBlanks(Text);
    if (!IsDecimalFloatSyntax(body)) return false;
    const char* first = body.data();
    // from_chars refuses a leading plus. The grammar check has already made sure that no second
    // sign follows.
    if (*first == '+') ++first;
    double parsed = 0;
    auto [end, error] = std::from_chars(first, body.data() + body.size(), parsed);
    // Out of the double's range (1E400, 1E-400) is not a usable number either.
    if (error != std::errc() || end != body.data() + body.size()) return false;
    Value = parsed;
    return true;
}

bool IsNumber(const std::string& Text) {
    double ignored;
    return TryStrToFloat(Text, ignored);
}

double StrToFloat(const std::string& Text) {
    double value;
    if (!TryStrToFloat(Text, value))
        throw EVesquinError("'" + Text + "' is not a valid floating point value");
    return value;
}

bool TryStrToInt(const std::string& Text, int32_t& Value) {
    return TryParseInteger(Text, Value);
}
bool TryStrToInt64(const std::string& Text, int64_t& Value) {
    return TryParseInteger(Text, Value);
}

// The 32-bit range counts as part of validity: "3000000000" fails here but passes StrToInt64.
int32_t StrToInt(const std::string& Text) {
    int32_t value;
    if (!TryStrToInt(Text, value)) FailInteger(Text);
    return value;
}

int64_t StrToInt64(const std::string& Text) {
    int64_t value;
    if (!TryStrToInt64(Text, value)) FailInteger(Text);
    return value;
}

bool TryMicrosecondsToTicks(double Microseconds, int64_t& Ticks) {
    // One microsecond is 40000 ticks. The range is checked on the double, because casting a value
    // that does not fit is undefined behaviour.
    const double ticks = std::nearbyint(Microseconds / TickMicroseconds);
    // 2^63 itself is the first value that does not fit; NaN fails every comparison.
    if (!(ticks >= -9223372036854775808.0 && ticks < 9223372036854775808.0)) return false;
    Ticks = static_cast<int64_t>(ticks);
    return true;
}

int64_t MicrosecondsToTicks(double Microseconds) {
    int64_t ticks = 0;
    // The general form can also print NaN, so the message names that case as "NAN".
    if (!TryMicrosecondsToTicks(Microseconds, ticks))
        throw EVesquinError("The time of " + FloatToStrGeneral(Microseconds) +
                            " us is out of range.");
    return ticks;
}

/*
 * Prepares what a logbook browser's windows show and turns what the user typed or chose back into
 * values. Times are counted in days, with the time of day as the fraction; the time fields are
 * written and read back by a matching pair of functions, so that a range survives the trip through
 * text. Channel samples become text lines and the corners of a step curve. Jumps and searches work
 * on the browser's entries, where a bit mask selects the entry types that count.
 */
#include "ui/main/ULogBrowserModel.h"

#include "backend/UEPICS.h"
#include "backend/ULogbookBrowser.h"
#include "core/UDateTime.h"
#include "core/UError.h"
#include "core/UNumberText.h"
#include "core/UText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double MillisecondsPerDay = 86400000.0;

std::string ClockText(const TDateTimeParts& P) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d:%03d", P.Hour, P.Minute, P.Second,
                  P.Millisecond);
    return buffer;
}

// The dot before the milliseconds sets this apart from ClockText, as DateAndTypedTime has to read
// this text back: 3723004 becomes "01:02:03.004".
std::string TypedTimeText(int64_t Milliseconds) {
    char buffer[32];
    std::snprintf(
        buffer, sizeof buffer, "%02d:%02d:%02d.%03d", static_cast<int>(Milliseconds / 3600000),
        static_cast<int>(Milliseconds / 60000 % 60), static_cast<int>(Milliseconds / 1000 % 60),
        static_cast<int>(Milliseconds % 1000));
    return buffer;
}

constexpr size_t MaxNameBytes = 255;     // what Linux file systems take for one name
constexpr size_t MaxExtensionBytes = 16; // longer "extensions" are part of the name

// Besides control characters, the marks that show a name in another order than it has
// ("txt.exe" read as "exe.txt") and the line breaks of Unicode.
bool UnsafeInName(char16_t C) {
    const bool control = C < 0x20 || (C >= 0x7f && C <= 0x9f);
    const bool invisible =
        C == 0x200e || C == 0x200f || (C >= 0x2028 && C <= 0x202e) || (C >= 0x2066 && C <= 0x2069);
    return control || invisible;
}

// Cuts Text to at most Bytes bytes, never inside a UTF-8 sequence.
std::string Utf8Prefix(const std::string& Text, size_t Bytes) {
    // Beyond this line Text[Bytes] exists. It is the first byte cut off; while it is a
    // continuation byte (top bits 10), the cut moves back. "aé" has three bytes: cut to 2, it
    // would split the "é", so "a" remains.
    if (Text.size() <= Bytes) return Text;
    while (Bytes > 0 && (static_cast<unsigned char>(Text[Bytes]) & 0xC0) == 0x80) --Bytes;
    return Text.substr(0, Bytes);
}

} // namespace

// Keeps what follows the last slash or backslash, so paths of either style work; a path that ends
// in a separator gives "". The length is checked last, on the UTF-8 bytes that the file system
// counts.
std::string AttachmentSaveName(const std::string& AttachedPath) {
    const size_t separator = AttachedPath.find_last_of("/\\");
    std::u16string name = Utf8ToUtf16(
        separator == std::string::npos ? AttachedPath : AttachedPath.substr(separator + 1));
    std::replace_if(name.begin(), name.end(), UnsafeInName, u'_');
    // These two names mean directories, so their dots become underscores too.
    if (name == u"." || name == u"..") name.assign(name.size(), u'_');
    std::string result = Utf16ToUtf8(name);
    if (result.size() <= MaxNameBytes) return result;
    // Shortening takes bytes from the stem and keeps the extension: 300 bytes ending in ".txt"
    // become at most 251 bytes plus ".txt". A dot at the very start does not begin an extension,
    // and the limit of 16 includes the dot.
    const size_t dot = result.rfind('.');
    const std::string extension =
        dot != std::string::npos && dot > 0 && result.size() - dot <= MaxExtensionBytes
            ? result.substr(dot)
            : "";
    return Utf8Prefix(result.substr(0, result.size() - extension.size()),
                      MaxNameBytes - extension.size()) +
           extension;
}

TDateTime HistoryResolutionDays(THistoryResolution Resolution) {
    switch (Resolution) {
    case THistoryResolution::PerSecond:
        return 1.0 / 86400;
    case THistoryResolution::PerMinute:
        return 1.0 / 1440;
    case THistoryResolution::All:
        break;
    }
    // All has no spacing and is marked by a negative number.
    return -1;
}

std::string HistoryTimeText(TDateTime Time, THistoryTimeFormat Format) {
    switch (Format) {
    case THistoryTimeFormat::FractionalDay:
        return FloatToStrFixed(Time, 12, 6);
    case THistoryTimeFormat::DateAndTime:
        // A whole number is midnight, shown as the date alone; 45000.5 gets the date and
        // "12:00:00:000".
        if (Time == std::floor(Time)) return FormatIsoDate(Time);
        return FormatIsoDate(Time) + " " + ClockText(DecodeDateTime(Time));
    case THistoryTimeFormat::TimeOnly:
        break;
    }
    return ClockText(DecodeDateTime(Time));
}

// Points and Lines run in parallel: line i describes point i. Without Channels the values appear
// as plain numbers.
TChannelHistory ChannelHistory(const TLogbookBrowser& Browser, const TEPICS* Channels, int ID,
                               TDateTime Start, TDateTime End, THistoryResolution Resolution,
                               THistoryTimeFormat Format) {
    TChannelHistory history;
    Browser.EPICSData(ID, Start, End, HistoryResolutionDays(Resolution), history.Points);
    history.Lines.reserve(history.Points.size());
    for (const TEPICSTime& point : history.Points)
        history.Lines.push_back(
            HistoryTimeText(point.Time, Format) + " " +
            (Channels ? Channels->EPICSToString(ID, point.Value) : FloatToStrGeneral(point.Value)));
    return history;
}

// Turns samples, expected in time order, into the corners of a staircase: a value holds until the
// next sample, then jumps. (1, 5), (2, 5), (3, 7) become (1, 5), (2, 5), (3, 5), (3, 7).
TEPICSTimes HistorySteps(const TEPICSTimes& Samples) {
    TEPICSTimes steps;
    // Without the test for empty, 0 - 1 would wrap to a huge unsigned size.
    steps.reserve(Samples.empty() ? 0 : 2 * Samples.size() - 1);
    for (size_t i = 0; i < Samples.size(); ++i) {
        // Two samples at one time: the later one is what held from then on.
        if (i > 0 && Samples[i].Value != Samples[i - 1].Value)
            steps.push_back({Samples[i].Time, Samples[i - 1].Value});
        steps.push_back(Samples[i]);
    }
    return steps;
}

// Takes the text in the brackets that end the name: "Beam current (mA)" gives "mA". Trailing
// spaces are ignored; empty brackets, or text after them, give "Value".
std::string HistoryValueTitle(const std::string& Channel) {
    const size_t close = Channel.find_last_not_of(' ');
    if (close == std::string::npos || Channel[close] != ')') return "Value";
    const size_t open = Channel.rfind('(', close);
    if (open == std::string::npos || close - open < 2) return "Value";
    return Channel.substr(open + 1, close - open - 1);
}

std::string NoSamplesText(const std::string& Channel, TDateTime Start, TDateTime End) {
    return "No samples of " + Channel + " from " + FormatDateAndTime(Start) + " to " +
           FormatDateAndTime(End) + ".";
}

TDateTime DateAndTypedTime(TDateTime Day, const std::string& TimeText, bool EndOfDayWhenEmpty) {
    // Day may carry a time of its own, which is dropped. An empty end time becomes 0.999999 of a
    // day, about 23:59:59.914, which is still the same day.
    const TDateTime day = std::floor(Day);
    if (TimeText.find_first_not_of(' ') == std::string::npos)
        return EndOfDayWhenEmpty ? day + 0.999999 : day;
    TDateTime time = 0;
    if (!TryStrToTime(TimeText, time))
        throw EVesquinError("'" + TimeText + "' is not a valid time");
    return day + time;
}

// The reverse of DateAndTypedTime: with RoundUp the text never reads back earlier than Value,
// otherwise never later, as the end and the start of a range need. 10.4 ms after midnight gives 11
// ms rounded up and 10 ms otherwise.
TTimeField TimeFieldOf(TDateTime Value, bool RoundUp) {
    TDateTime day = std::floor(Value);
    int64_t ms = std::llround((Value - day) * MillisecondsPerDay);
    // The text is read back through a sum of day and fraction, which may land a rounding step
    // beside Value; one millisecond more (less) keeps Value inside.
    const auto readBack = [&](int64_t Ms) {
        // A full day cannot be written as a time of day, so it is compared as the next midnight.
        return Ms >= 86400000 ? day + 1 : DateAndTypedTime(day, TypedTimeText(Ms), false);
    };
    if (RoundUp && readBack(ms) < Value) ++ms;
    if (!RoundUp && ms > 0 && readBack(ms) > Value) --ms;
    // Rounding can reach 24:00:00.000, which is written as 00:00:00.000 of the next day.
    if (ms >= 86400000) {
        day += 1;
        ms = 0;
    }
    return {day, TypedTimeText(ms)};
}

void JumpToEnd(TLogbookBrowser& Browser, int32_t TypeMask, int Direction, int& EntryIndex,
               std::string& Value) {
    // A Direction of 0 counts as forwards, to the last entry.
    const int towards = Direction < 0 ? -1 : 1;
    Browser.JumpEntries(TypeMask, towards * FirstOrLastJump, EntryIndex, Value);
    // The browser's jump looks only beyond the current entry. None selected there: the end entry
    // is the current one if it is selected, else the nearest selected one on the other side.
    if (EntryIndex < 0) Browser.JumpEntries(TypeMask, 0, EntryIndex, Value);
    // If EntryIndex is still negative after this, none of the jumps found an entry.
    if (EntryIndex < 0) Browser.JumpEntries(TypeMask, -towards, EntryIndex, Value);
}

// Looks from the entry after the current one to the end, then from the start up to the current one
// itself. The result counts selected entries, not index steps, and is negative for going back.
// With five selected entries, current 3 and a match at 1, it is -2. No match gives nullopt, while
// 0 means that the current entry is the match.
std::optional<int> SearchJumpSize(const TLogbookBrowser& Browser, int32_t TypeMask,
                                  const std::function<bool(int Index)>& Matches) {
    const int count = Browser.Count();
    if (count == 0) return std::nullopt;
    // An index beyond the last entry is taken as the last.
    const int current = std::min(Browser.BrowseIndex(), count - 1);
    const auto selected = [&](int Index) {
        // The unsigned cast makes bit 31 an ordinary bit; entry types must lie from 0 to 31 for
        // the shift to be defined.
        return ((static_cast<uint32_t>(TypeMask) >> Browser.GetEntryType(Index)) & 1) != 0;
    };
    const auto selectedIn = [&](int From, int To) { // From <= index < To
        int n = 0;
        for (int q = From; q < To; ++q) n += selected(q);
        return n;
    };
    for (int step = 1; step <= count; ++step) {
        const int p = (current + step) % count;
        // The mask is tested first, so Matches is not called for entries of types left out.
        if (!selected(p) || !Matches(p)) continue;
        if (p > current) return selectedIn(current + 1, p + 1);
        if (p == current) return 0;
        return -selectedIn(p, current); // behind the current entry: backwards
    }
    return std::nullopt;
}

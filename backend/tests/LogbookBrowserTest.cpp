/*
 * Checks how TLogbookBrowser reads a binary logbook: which entries it loads, how it displays and
 * browses them, and what it reports about damaged files. Test files come either from TLogbook, the
 * real writer, or from the byte builders below, which can also produce entries that are damaged or
 * carry odd times. A browser loads the entries when it is constructed and answers from them
 * afterwards. A plain read needs the writer to be gone, so tests end the TLogbook first; the last
 * tests read while it is still open.
 */
#include "backend/ULogbook.h"
#include "backend/ULogbookBrowser.h"
#include "core/UDateTime.h"
#include "core/UError.h"
#include "core/UText.h"
#include "core/tests/TestSupport.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

using testing::HasSubstr;

namespace {

const TDateTime T0 = EncodeDateTime({2024, 3, 15, 10, 0, 0, 0});
// Times count in days, so a second is this fraction of one.
const double Second = 1.0 / 86400;
// One bit per entry type, bit n for type n; with the 14 types this is 0x3FFF.
const int32_t AllTypes = (1 << LogEntryTypeCount) - 1;

template <typename T> std::string Bytes(T Value) {
    std::string out(sizeof(T), '\0');
    // Numbers are stored low byte first whatever the machine, so 0xFFFF0001 becomes 01 00 FF FF.
    StoreLE<T>(out.data(), Value);
    return out;
}

std::string Utf16(const std::string& Utf8) {
    std::string out;
    // Bare units with neither byte order mark nor terminator: the entry's length alone says where
    // a text ends.
    for (char16_t unit : Utf8ToUtf16(Utf8)) out += Bytes<uint16_t>(unit);
    return out;
}

std::string Records(std::initializer_list<TCAToLog> List) {
    std::string out;
    // A record takes 16 bytes: ID 4, filler 4, value 8. The filler is deliberately not zero, so a
    // reader that took it for part of the ID or value would give wrong results.
    for (const TCAToLog& r : List) out += Bytes<int32_t>(r.ID) + "pad!" + Bytes<double>(r.Value);
    return out;
}

// One entry as a logbook holds it.
std::string Entry(TDateTime Time, int Type, const std::string& Payload, bool LongForm = false) {
    // The length covers the time (8 bytes), the type (1) and the payload, but not the length field
    // itself. "ok" as UTF-16 has 4 bytes, giving length 13 and 15 bytes in all. The short form
    // holds only lengths below 0xFFFF, as that value announces the 32-bit length.
    const uint32_t length = 9 + static_cast<uint32_t>(Payload.size());
    std::string out = LongForm ? Bytes<uint16_t>(0xFFFF) + Bytes<uint32_t>(length)
                               : Bytes<uint16_t>(static_cast<uint16_t>(length));
    return out + Bytes<double>(Time) + static_cast<char>(Type) + Payload;
}

} // namespace

TEST(LogbookBrowserTest, EveryEntryTypeComesBackWithPayloadTimeAndDisplayText) {
    TTempDir dir;
    InstallChannelList(dir.Path());
    const TEPICS channels(21, 24, dir / "channels.dat");
    const std::string attached = dir.Write("notes/sample.txt", "12345");
    const std::string file = dir / "Vesquin.2024-03-15.log";
    const TDateTime before = Now();
    {
        // The block ends the writer before the file is browsed. Entries are written in the order
        // of their type numbers, so that in the checks below entry i has type i.
        TLogbook log(file);
        log.Log(nullptr, ltProgramStart, 0);
        const std::string start = Bytes<int64_t>(1234567890123), end = Bytes<int64_t>(-5);
        log.Log(start.data(), ltMeasurementStart, 8);
        log.Log(end.data(), ltMeasurementEnd, 8);
        // Channel 9999 is not in the list; it must appear under its number with the general number
        // format.
        const std::string status = Records({{1, 2.5e-7}, {13, 1}, {9999, 0.5}});
        log.Log(status.data(), ltBeamlineStatus, static_cast<int32_t>(status.size()));
        log.LogText("lab book µ text", ltLabbookEntry);
        const std::string channelLog = Records({{0, 64.5}});
        log.Log(channelLog.data(), ltEPICSChannelLog, 16);
        log.LogText("alarm", ltAlarmMessage);
        log.LogText("message", ltMessageToOperator);
        log.Log(nullptr, ltProtection, 0);
        log.LogText("name\r\nPRINTLN[1]\r\n", ltScriptStart);
        log.LogFile(attached); // types 10 and 11
        const std::string word = Bytes<uint32_t>(0xC1000001);
        log.Log(word.data(), ltTDCError, 4);
        log.LogText("a@b.org\r\n", ltAddressBook);
        // Log writes this entry although no such type exists, which gives the browser something to
        // report.
        log.Log("xyz", 20, 3); // undefined type: skipped with a note
    }
    const TDateTime after = Now();

    // A mask of -1 has every bit set, and the window from 0 to 1e6 days takes in the current date.
    TLogbookBrowser browser(file, -1, 0, 1e6, &channels);
    ASSERT_EQ(browser.Count(), LogEntryTypeCount);
    const std::string tails[LogEntryTypeCount] = {
        "",
        "\r\nIdentifier: 1234567890123",
        "\r\nIdentifier: -5",
        "\r\nPressure main chamber (mbar) 2.500E-7\r\nPhoton shutter Closed\r\nChannel 9999 0.500",
        "\r\nlab book µ text",
        "\r\nPhoton energy (eV) 64.5000",
        "\r\nalarm",
        "\r\nmessage",
        "",
        "\r\nname\r\nPRINTLN[1]\r\n",
        "\r\n" + attached,
        "\r\nFile data, 5 bytes.",
        "\r\n", // + the TDC error text
        "\r\na@b.org\r\n"};
    for (int i = 0; i < browser.Count(); ++i) {
        const TLogEntry& e = browser.Entries()[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(e.EntryType, i);
        // Numbering within a type starts at 1, not 0.
        EXPECT_EQ(e.TypeIndex, 1);
        EXPECT_EQ(browser.GetEntryCounts(i), 1);
        // The stored time may differ from the readings taken around the writing by up to a second.
        EXPECT_GE(e.Time, before - Second);
        EXPECT_LE(e.Time, after + Second);
        std::string expected = FormatDateAndTime(e.Time) + " " + LogEntryTypeNames[i] + tails[i];
        // The error text brings its own date and time, so both appear twice in this entry.
        if (i == ltTDCError)
            expected += FormatDateAndTime(e.Time) +
                        "\tTDC Error\tC1000001\tChannel:\t1\tError:\t0\tCount:\t1";
        EXPECT_EQ(browser.GetString(i), expected);
    }
    // The identifier keeps the raw word, which is negative here because its top bit is set.
    EXPECT_EQ(browser.Entries()[ltTDCError].Identifier, static_cast<int32_t>(0xC1000001));
    EXPECT_EQ(std::string(browser.Entries()[ltFileAttachment].FileData.begin(),
                          browser.Entries()[ltFileAttachment].FileData.end()),
              "12345");
    ASSERT_EQ(browser.Damages().size(), 1u);
    // The undefined entry is the last one and takes 14 bytes: 2 for the length, 9 for time and
    // type, 3 for "xyz".
    EXPECT_EQ(browser.Damages()[0].Offset, static_cast<int64_t>(ReadWholeFile(file).size() - 14));
    EXPECT_THAT(browser.DamageText(), HasSubstr("undefined entry type 20"));
    EXPECT_EQ(browser.GetString(-1), "");
    EXPECT_EQ(browser.GetString(14), "");
    EXPECT_EQ(browser.GetEntryType(14), -1);
    EXPECT_EQ(browser.GetEntryTypeIndex(-1), -1);
}

TEST(LogbookBrowserTest, TypeMaskAndTimeWindowDecideWhatIsLoadedAndCounted) {
    TTempDir dir;
    const std::string file =
        dir.Write("day.log", Entry(T0, ltLabbookEntry, Utf16("early")) +
                                 Entry(T0 + 60 * Second, ltMessageToOperator, Utf16("m1")) +
                                 Entry(T0 + 120 * Second, ltLabbookEntry, Utf16("kept"), true) +
                                 Entry(T0 + 150 * Second, ltMeasurementStart, "7 bytes") +
                                 Entry(NAN, ltLabbookEntry, Utf16("no time")) +
                                 Entry(T0 + 180 * Second, ltMessageToOperator, Utf16("m2")) +
                                 Entry(T0 + 240 * Second, ltLabbookEntry, Utf16("late")) +
                                 Entry(0, ltLabbookEntry, Utf16("undated")));

    const int32_t mask = 1 << ltLabbookEntry | 1 << ltMeasurementStart | 1 << ltMessageToOperator;
    // Both ends of the window are included: m1 at 60 s and m2 at 180 s are kept. The limits use
    // the same expressions as the entry times, so they match to the last bit.
    TLogbookBrowser window(file, mask, T0 + 60 * Second, T0 + 180 * Second, nullptr);
    ASSERT_EQ(window.Count(), 4);
    EXPECT_EQ(window.GetEntryCounts(ltMessageToOperator), 2);
    EXPECT_EQ(window.GetEntryCounts(ltLabbookEntry), 1);
    EXPECT_EQ(window.Entries()[1].StringData, "kept"); // long length form read like a short one
    EXPECT_EQ(window.GetEntryTypeIndex(3), 2);
    // A payload of the wrong size for an identifier gives 0 and is not reported as damage.
    EXPECT_EQ(window.Entries()[2].Identifier, 0); // payload not 8 bytes
    EXPECT_EQ(window.MinTime(), T0 + 60 * Second);
    EXPECT_EQ(window.MaxTime(), T0 + 180 * Second);
    EXPECT_TRUE(window.Damages().empty());

    TLogbookBrowser onlyLabbook(file, 1 << ltLabbookEntry, -1e300, 1e300, nullptr);
    // The labbook entries are early, kept, late and undated.
    ASSERT_EQ(onlyLabbook.Count(), 4); // the entry without a time number is never kept
    EXPECT_EQ(onlyLabbook.GetEntryTypeIndex(3), 4);
    EXPECT_EQ(onlyLabbook.GetString(3), "\r\nundated"); // no date outside 0 < t < 100000
    // The undated entry is last in the file but has the smallest time, so MinTime is a true
    // minimum and not the first entry's time.
    EXPECT_EQ(onlyLabbook.MinTime(), 0);

    for (const std::string& name : {file, dir.Write("empty.log", "")}) {
        // The full file is read with an empty mask, the empty file with all types. Both leave
        // nothing loaded, and then MinTime lies above MaxTime, which is how a caller can recognise
        // an empty range.
        TLogbookBrowser none(name, name == file ? 0 : AllTypes, 0, 1e6, nullptr);
        EXPECT_EQ(none.Count(), 0);
        EXPECT_EQ(none.MinTime(), 1000000);
        EXPECT_EQ(none.MaxTime(), 0);
        EXPECT_TRUE(none.Damages().empty());
    }
}

TEST(LogbookBrowserTest, TDCErrorWordsShowChannelErrorAndCount) {
    // Read the word from the left: 05 is the channel, 03 the error, and the final 10 hex is count
    // 16. In the second word C1 shows channel 1, so the two top bits do not belong to the channel
    // number.
    EXPECT_EQ(TTDC::FormatTDCError(0x05030010, T0),
              "2024-03-15 10:00:00\tTDC Error\t05030010\tChannel:\t5\tError:\t3\tCount:\t16");
    EXPECT_EQ(TTDC::FormatTDCError(0xC1000001, T0),
              "2024-03-15 10:00:00\tTDC Error\tC1000001\tChannel:\t1\tError:\t0\tCount:\t1");
}

// A TDC error entry with an absurd time once reached the date conversion unchecked.
TEST(LogbookBrowserTest, EntryTimesThatAreNoDateAreShownAsSuch) {
    const std::string word = Bytes<int32_t>(0x05030010);
    // The values cover far too large, far too small, infinite and not a number; 3e6 looks harmless
    // but is no date either.
    for (const double time : {1e67, -1e67, 3e6, std::nan(""), HUGE_VAL}) {
        SCOPED_TRACE(time);
        TTempDir dir;
        const std::string file = dir.Write("day.log", Entry(time, ltTDCError, word));
        // The window is infinite on both sides, so no ordering test drops the extreme times and
        // they really reach the formatting. An infinite time equals the upper limit and is kept.
        TLogbookBrowser browser(file, AllTypes, -HUGE_VAL, HUGE_VAL, nullptr);
        if (std::isnan(time)) {
            EXPECT_EQ(browser.Count(), 0); // NaN lies in no time window
            continue;
        }
        ASSERT_EQ(browser.Count(), 1);
        EXPECT_EQ(
            browser.GetString(0),
            "\r\n(no date and time)\tTDC Error\t05030010\tChannel:\t5\tError:\t3\tCount:\t16");
    }
}

TEST(LogbookBrowserTest, JumpingStopsAtTheEndsAndFollowsTheMask) {
    TTempDir dir;
    const int types[] = {ltLabbookEntry, ltMessageToOperator, ltLabbookEntry,
                         ltScriptStart,  ltMessageToOperator, ltLabbookEntry};
    std::string content;
    for (int i = 0; i < 6; ++i)
        content += Entry(T0 + i * Second, types[i], Utf16(std::to_string(i)));
    TLogbookBrowser browser(dir.Write("day.log", content), AllTypes, 0, 1e6, nullptr);
    // Wrong starting values on purpose: each jump must set both, also when it finds nothing.
    int index = 99;
    std::string value = "stale";
    // Size counts only entries selected by Mask, forwards when positive and backwards when
    // negative. The browser remembers its position, so each jump starts where the last successful
    // one ended and the order of these checks matters.
    auto jump = [&](int32_t Mask, int Size) {
        browser.JumpEntries(Mask, Size, index, value);
        return index;
    };
    const int32_t messages = 1 << ltMessageToOperator;

    EXPECT_EQ(jump(AllTypes, 0), 0);
    EXPECT_EQ(value, browser.GetString(0));
    EXPECT_EQ(jump(messages, 0), -1); // the current entry is not selected
    EXPECT_EQ(value, "");
    EXPECT_EQ(jump(AllTypes, 3), 3);
    EXPECT_EQ(jump(AllTypes, -10), 0); // runs off the start: the first entry
    EXPECT_EQ(value, browser.GetString(0));
    EXPECT_EQ(jump(AllTypes, 20000000), 5);
    EXPECT_EQ(jump(AllTypes, 1), -1); // nothing beyond the last entry
    EXPECT_EQ(value, "");
    // A jump that finds nothing returns -1 but leaves the position alone, so the next one still
    // starts from entry 5.
    EXPECT_EQ(browser.BrowseIndex(), 5);
    EXPECT_EQ(jump(messages, -1), 4);
    EXPECT_EQ(jump(messages, -1), 1);
    EXPECT_EQ(jump(messages, -1), -1);
    EXPECT_EQ(browser.BrowseIndex(), 1);
    // From entry 1 two script starts are asked for and one exists; the jump stops at the last
    // match instead of failing.
    EXPECT_EQ(jump(1 << ltScriptStart, 2), 3); // only one script start ahead
    EXPECT_EQ(value, browser.GetString(3));
    // INT_MIN has no positive counterpart in an int, so a step count obtained by negating it would
    // overflow.
    EXPECT_EQ(jump(AllTypes, INT_MIN), 0);
}

TEST(LogbookBrowserTest, AttachedFileIsSavedFromItsNameEntry) {
    TTempDir dir;
    std::string content(1 << 20, '\0');
    // A pattern without short repeats, so a block that is lost, doubled or moved shows up. At 1
    // MiB the data also needs the long length form.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13 + i / 7);
    const std::string attached = dir.Write("run.bin", content);
    const std::string file = dir / "day.log";
    {
        TLogbook log(file);
        log.LogText("before", ltLabbookEntry);
        log.LogFile(attached);
        log.LogText(attached, ltFileName); // a name without its data
    }
    TLogbookBrowser browser(file, AllTypes, 0, 1e6, nullptr);
    ASSERT_EQ(browser.Count(), 4);
    // Cuts off the first line with its varying date and time.
    EXPECT_EQ(browser.GetString(2).substr(browser.GetString(2).find("\r\n")),
              "\r\nFile data, 1048576 bytes.");
    browser.SaveEntryFile(1, dir / "copy.bin");
    // Compared as a bool so that a failure does not print a megabyte of binary data.
    EXPECT_TRUE(ReadWholeFile(dir / "copy.bin") == content);
    // In turn: a labbook entry, the file data itself, a name with no data after it, one past the
    // end, and a negative index. Only a name entry directly followed by its data can be saved.
    for (int index : {0, 2, 3, 4, -1}) {
        EXPECT_THAT([&] { browser.SaveEntryFile(index, dir / "x.bin"); },
                    testing::ThrowsMessage<EVesquinError>("File not found in log."))
            << index;
    }
    TLogbookBrowser namesOnly(file, 1 << ltFileName, 0, 1e6, nullptr);
    // The data is in the file but the mask kept it from being loaded, and saving works from loaded
    // entries only.
    EXPECT_THROW(namesOnly.SaveEntryFile(0, dir / "x.bin"), EVesquinError);
}

TEST(LogbookBrowserTest, ChannelHistoryKeepsTheLastSampleOfEachInterval) {
    TTempDir dir;
    std::string content;
    const double offsets[] = {0.0, 0.4, 1.2, 1.3};
    // Entry i holds i + 1 for channel 8, so a value tells which sample was taken. Channel 5 comes
    // first in each entry and must be passed over. Entry 2 is a beamline status: both entry types
    // feed the history.
    for (int i = 0; i < 4; ++i)
        content += Entry(T0 + offsets[i] * Second, i == 2 ? ltBeamlineStatus : ltEPICSChannelLog,
                         Records({{5, -1.0}, {8, i + 1.0}}));
    content += Entry(T0 + 5 * Second, ltLabbookEntry, Utf16("not a channel entry"));
    TLogbookBrowser browser(dir.Write("day.log", content), AllTypes, 0, 1e6, nullptr);

    TEPICSTimes values{{1, 1}};
    // The old content must be gone after the call, not appended to.
    browser.EPICSData(8, 0, 1e6, Second, values);
    // The samples at 0.0 and 0.4 s share the first second and those at 1.2 and 1.3 s the next; the
    // later of each pair remains, with its own time.
    EXPECT_EQ(values, (TEPICSTimes{{T0 + 0.4 * Second, 2}, {T0 + 1.3 * Second, 4}}));
    // A negative interval switches the thinning off and returns every sample.
    browser.EPICSData(8, 0, 1e6, -1, values);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[2], (TEPICSTime{T0 + 1.2 * Second, 3}));
    browser.EPICSData(8, T0 + 0.3 * Second, T0 + 1.25 * Second, Second, values);
    // The samples at 0.4 and 1.2 s lie inside the window and 0.8 s apart. They share one interval,
    // so intervals are not tied to whole seconds of the clock.
    EXPECT_EQ(values, (TEPICSTimes{{T0 + 1.2 * Second, 3}}));
    browser.EPICSData(77, 0, 1e6, -1, values);
    EXPECT_TRUE(values.empty());
}

TEST(LogbookBrowserTest, DamageKeepsTheEntriesBeforeItAndIsReportedWithItsOffset) {
    const std::string good =
        Entry(T0, ltLabbookEntry, Utf16("ok")) + Entry(T0, ltMessageToOperator, Utf16("fine"));
    const std::string after = Entry(T0, ltLabbookEntry, Utf16("after"));
    // The two sound entries take 15 and 19 bytes, so each damage begins at byte 34.
    const int64_t at = static_cast<int64_t>(good.size());
    struct TCase {
        const char* Name;
        std::string Tail;
        int Count; // entries loaded
        const char* Problem;
    };
    // Count shows how far reading gets. A broken length hides where the next entry starts, so
    // reading ends with 2. An undefined type has a usable length and only that entry is skipped,
    // giving 3. A payload of odd size is reported but its entry is kept, giving 4. Type 200 also
    // shows that the type byte is read as unsigned.
    const TCase cases[] = {
        {"cut short", after.substr(0, after.size() - 3), 2, "cut short"},
        {"length below 9", Bytes<uint16_t>(5) + std::string(20, 'x'), 2, "below 9"},
        {"ends in length", "\x0B", 2, "inside a length field"},
        {"ends in long length", "\xFF\xFF\x01", 2, "inside a length field"},
        {"long length beyond file", Bytes<uint16_t>(0xFFFF) + Bytes<int32_t>(INT_MAX) + "abc", 2,
         "cut short"},
        {"negative long length", Bytes<uint16_t>(0xFFFF) + Bytes<int32_t>(INT_MIN) + after, 2,
         "below 9"},
        {"undefined type", Entry(T0, 200, "?") + after, 3, "undefined entry type 200"},
        {"odd text", Entry(T0, ltAlarmMessage, "abc") + after, 4, "odd size 3"},
        {"partial channel record", Entry(T0, ltBeamlineStatus, Records({{1, 2}}) + "x") + after, 4,
         "not a multiple of 16"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        TLogbookBrowser browser(dir.Write("day.log", good + c.Tail), AllTypes, 0, 1e6, nullptr);
        ASSERT_EQ(browser.Count(), c.Count);
        EXPECT_EQ(browser.Entries()[1].StringData, "fine");
        if (c.Count > 2) {
            EXPECT_EQ(browser.Entries().back().StringData, "after");
        }
        // One fault gives exactly one report, even where several bytes behind it make no sense.
        ASSERT_EQ(browser.Damages().size(), 1u);
        EXPECT_EQ(browser.Damages()[0].Offset, at);
        EXPECT_THAT(browser.Damages()[0].Problem, HasSubstr(c.Problem));
        EXPECT_THAT(browser.DamageText(), HasSubstr("damaged at byte " + std::to_string(at)));
    }
}

TEST(LogbookBrowserTest, FileHeldByAWriterIsRefusedUntilItIsReleased) {
    TTempDir dir;
    const std::string file = dir / "day.log";
    // Held by pointer so that reset() can close the file in the middle of the test.
    auto writer = std::make_unique<TLogbook>(file);
    writer->LogText("today", ltLabbookEntry);
    EXPECT_THAT([&] { TLogbookBrowser(file, AllTypes, 0, 1e6, nullptr); },
                testing::ThrowsMessage<EVesquinError>(HasSubstr("writing to it")));
    writer.reset();
    EXPECT_EQ(TLogbookBrowser(file, AllTypes, 0, 1e6, nullptr).Count(), 1);
    EXPECT_THROW(TLogbookBrowser(dir / "missing.log", AllTypes, 0, 1e6, nullptr), EVesquinError);
}

TEST(LogbookBrowserTest, FileHeldByAWriterIsReadLiveUpToItsLastCompleteEntry) {
    TTempDir dir;
    const std::string file = dir / "day.log";
    TLogbook writer(file);
    writer.LogText("first", ltLabbookEntry);
    writer.LogText("second", ltMessageToOperator);
    // Half an entry behind them, as when the writer is between two of its writes.
    const std::string complete = ReadWholeFile(file);
    // The 15 bytes are length, time, type and two of the 14 characters, while the length field
    // promises 37 bytes after it.
    const std::string half = Entry(T0, ltLabbookEntry, Utf16("never finished")).substr(0, 15);
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the browser opens it.
    std::ofstream(file, std::ios::binary | std::ios::app) << half;

    // While a writer holds the file, an incomplete last entry counts as not yet written, so it is
    // left out and not reported.
    const TLogbookBrowser live(file, AllTypes, 0, 1e6, nullptr, TLogbookSharing::ReadWhileWritten);
    EXPECT_TRUE(live.Live());
    EXPECT_EQ(live.Count(), 2);
    EXPECT_EQ(live.Entries()[1].StringData, "second");
    EXPECT_EQ(live.DamageText(), "");
    // The same bytes in a file nobody writes: the cut entry is damage there.
    const std::string copy = dir.Write("copy.log", complete + half);
    // The sharing mode is the same as above; only the absence of a writer makes the cut entry
    // damage.
    const TLogbookBrowser closed(copy, AllTypes, 0, 1e6, nullptr,
                                 TLogbookSharing::ReadWhileWritten);
    EXPECT_FALSE(closed.Live());
    EXPECT_EQ(closed.Count(), 2);
    EXPECT_THAT(closed.DamageText(), HasSubstr("cut short"));
}

TEST(LogbookBrowserTest, WriterAppendingWhileTheLogIsReadGoesOnUndisturbed) {
    TTempDir dir;
    const std::string file = dir / "day.log";
    constexpr int Entries = 600;
    const auto textOf = [](int I) {
        // Some entries take the long length form, so that reads also land inside long fields.
        return "entry " + std::to_string(I) + std::string(I % 50 == 7 ? 20000 : I % 13, '.');
    };
    // Atomic because both threads use it. writerError needs no lock, as it is read only after
    // join().
    std::atomic<bool> done = false;
    std::string writerError;
    auto writer = std::make_unique<TLogbook>(file);
    std::thread writing([&] {
        // An exception leaving the thread function would end the whole test program, so its text
        // is carried over to the main thread.
        try {
            for (int i = 0; i < Entries; ++i) writer->LogText(textOf(i), ltLabbookEntry);
        } catch (const std::exception& e) {
            writerError = e.what();
        }
        done = true;
    });
    int reads = 0, lastCount = 0;
    // Results are gathered in a flag and checked after join(). An ASSERT inside the loop would
    // return from the test with the thread still joinable, and destroying it then ends the
    // program.
    bool sound = true;
    // The second condition guarantees one read even when the writer finishes before the loop
    // starts.
    while (!done || reads == 0) {
        const TLogbookBrowser browser(file, AllTypes, 0, 1e6, nullptr,
                                      TLogbookSharing::ReadWhileWritten);
        ++reads;
        // Entries are only appended, so a later read may never show fewer than an earlier one.
        // Live() stays true even after the thread is done, because the TLogbook itself exists
        // until reset().
        sound =
            sound && browser.Live() && browser.DamageText().empty() && browser.Count() >= lastCount;
        for (int i = 0; i < browser.Count(); ++i)
            sound = sound && browser.Entries()[i].StringData == textOf(i);
        lastCount = browser.Count();
    }
    writing.join();
    EXPECT_TRUE(sound) << "after " << reads << " reads";
    EXPECT_EQ(writerError, "");
    // Everything written is there on the next read, complete, and the file is sound once closed.
    EXPECT_EQ(
        TLogbookBrowser(file, AllTypes, 0, 1e6, nullptr, TLogbookSharing::ReadWhileWritten).Count(),
        Entries);
    // Closing the writer is required before the next read, which uses the default mode and would
    // be refused otherwise.
    writer.reset();
    const TLogbookBrowser after(file, AllTypes, 0, 1e6, nullptr);
    EXPECT_EQ(after.Count(), Entries);
    EXPECT_EQ(after.DamageText(), "");
}

/*
 * Writes journal entries through TLogbook into a temporary folder and checks the raw bytes that
 * reach the file. An entry is a little-endian length field, an 8-byte time stamp, a type byte and
 * the payload; the length counts what follows the field. Further tests reopen a file to check
 * appending, locking and the moving aside of an incomplete tail. The last one swaps the
 * process-wide folder sync hook and the umask, and puts both back for the tests after it.
 */
#include "backend/ULogbook.h"
#include "core/UByteCodec.h"
#include "core/UDateTime.h"
#include "core/UError.h"
#include "core/UFileUtils.h"
#include "core/tests/TestSupport.h"

#include <bit>
#include <cstring>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A Size of 2 reads two bytes and any other value reads four; At plus that many bytes must lie
// within Bytes.
uint32_t LittleEndian(const std::string& Bytes, size_t At, int Size) {
    return Size == 2 ? LoadLE<uint16_t>(Bytes.data() + At) : LoadLE<uint32_t>(Bytes.data() + At);
}

double TimeAt(const std::string& Bytes, size_t At) {
    return LoadLE<double>(Bytes.data() + At);
}

// TDateTime counts in days, so one second is 1/86400; it is the slack allowed on either side of a
// time stamp.
const double OneSecond = 1.0 / 86400;

} // namespace

// Two bytes of length, eight of time and one of type make 11, of which the field counts 9. The
// second entry thus starts at 11 and has its type at 11 + 10 = 21.
TEST(LogbookTest, EmptyPayloadEntryIsElevenBytesWithTimeAndType) {
    TTempDir dir;
    const std::string file = dir / "Vesquin.2024-03-15.log";
    const TDateTime before = Now();
    {
        TLogbook logbook(file);
        logbook.Log(nullptr, ltProgramStart, 0);
        // A negative size writes no payload even though the pointer is valid.
        logbook.Log("ignored", ltProtection, -5);
    }
    const TDateTime after = Now();
    const std::string bytes = ReadWholeFile(file);
    ASSERT_EQ(bytes.size(), 22u);
    EXPECT_EQ(LittleEndian(bytes, 0, 2), 9u);
    EXPECT_GE(TimeAt(bytes, 2), before - OneSecond);
    EXPECT_LE(TimeAt(bytes, 2), after + OneSecond);
    EXPECT_EQ(bytes[10], ltProgramStart);
    EXPECT_EQ(LittleEndian(bytes, 11, 2), 9u);
    EXPECT_EQ(bytes[21], ltProtection);
}

// The length is 9 plus two bytes per character: 14995 characters give 29999, which fits the 2-byte
// field, while 14996 give 30001, written as the mark 0xFFFF and then four bytes of length. This
// length is odd for every text, so 30000 itself cannot occur here.
TEST(LogbookTest, LengthFieldSwitchesToLongFormAtThirtyThousand) {
    struct TCase {
        size_t Characters;
        size_t FieldSize;
        uint32_t Length;
    };
    for (TCase c : {TCase{14995, 2, 29999}, TCase{14996, 6, 30001}}) {
        TTempDir dir;
        const std::string file = dir / "day.log";
        const std::string text(c.Characters, 'x');
        TLogbook(file).LogText(text, ltLabbookEntry);
        const std::string bytes = ReadWholeFile(file);
        SCOPED_TRACE(c.Characters);
        ASSERT_EQ(bytes.size(), c.FieldSize + c.Length);
        if (c.FieldSize == 2) {
            EXPECT_EQ(LittleEndian(bytes, 0, 2), c.Length);
        } else {
            EXPECT_EQ(LittleEndian(bytes, 0, 2), 0xFFFFu);
            EXPECT_EQ(LittleEndian(bytes, 2, 4), c.Length);
        }
        // The type follows the field and the 8-byte time, at offset 10 in the short form and 14 in
        // the long one.
        EXPECT_EQ(bytes[c.FieldSize + 8], ltLabbookEntry);
        // UTF-16LE: 'x' then a zero byte.
        EXPECT_EQ(bytes.substr(c.FieldSize + 9, 4), std::string("x\0x\0", 4));
    }
}

TEST(LogbookTest, TextIsWrittenAsUtf16LittleEndian) {
    TTempDir dir;
    const std::string file = dir / "day.log";
    TLogbook(file).LogText("µ\xF0\x9F\x98\x80", ltMessageToOperator); // µ and an emoji
    const std::string bytes = ReadWholeFile(file);
    EXPECT_EQ(LittleEndian(bytes, 0, 2), 9u + 6u); // three code units
    // U+00B5 is one unit, B5 00; U+1F600 lies beyond 16 bits and becomes the surrogates D83D DE00,
    // low byte first.
    EXPECT_EQ(bytes.substr(11), std::string("\xB5\x00\x3D\xD8\x00\xDE", 6));
}

TEST(LogbookTest, AttachingOneMebibyteWritesNameEntryAndLongAttachmentEntry) {
    TTempDir dir;
    std::string content(1 << 20, '\0');
    // Since 7 is odd, the pattern runs through all 256 byte values before it repeats, so a lost or
    // shifted byte shows.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 3);
    const std::string attached = dir.Write("data/run.bin", content);
    const std::string file = dir / "day.log";
    TLogbook(file).LogFile(attached);

    const std::string bytes = ReadWholeFile(file);
    const uint32_t nameLength = LittleEndian(bytes, 0, 2);
    ASSERT_EQ(nameLength, 9 + 2 * attached.size());
    EXPECT_EQ(bytes[10], ltFileName);
    // The second entry starts after the name entry's field and body. Its long field takes 6 bytes,
    // which puts the type at 6 + 8 = 14 and the content at 15; the length is 1048576 + 9 =
    // 1048585.
    const size_t second = 2 + nameLength;
    EXPECT_EQ(LittleEndian(bytes, second, 2), 0xFFFFu);
    EXPECT_EQ(LittleEndian(bytes, second + 2, 4), 1048585u);
    EXPECT_EQ(bytes[second + 14], ltFileAttachment);
    EXPECT_TRUE(bytes.substr(second + 15) == content);
}

TEST(LogbookTest, AttachingAMissingFileFailsAndLogsNothing) {
    TTempDir dir;
    const std::string file = dir / "day.log";
    TLogbook logbook(file);
    EXPECT_THROW(logbook.LogFile(dir / "nowhere.txt"), EVesquinError);
    // The name entry must be absent as well, or the journal would announce a file whose content
    // never follows.
    EXPECT_EQ(ReadWholeFile(file), "");
}

TEST(LogbookTest, ReopeningTheSameDayAppendsAfterTheEarlierRun) {
    TTempDir dir;
    const std::string file = LogbookFileName(dir / "deep/folder", "2024-03-15");
    EXPECT_EQ(file, dir.Path() + "/deep/folder/Vesquin.2024-03-15.log");
    {
        TLogbook first(file); // creates the missing folders
        EXPECT_EQ(first.StartPosition(), 0);
        first.Log(nullptr, ltProgramStart, 0);
        first.LogText("first run", ltLabbookEntry);
    }
    const std::string earlier = ReadWholeFile(file);
    {
        TLogbook second(file);
        // The start position is the file's size at opening, and an empty tail name says that
        // nothing had to be cut off.
        EXPECT_EQ(second.StartPosition(), static_cast<int64_t>(earlier.size()));
        EXPECT_EQ(second.SalvagedTail(), "");
        second.Log(nullptr, ltProgramStart, 0);
    }
    const std::string now = ReadWholeFile(file);
    ASSERT_EQ(now.size(), earlier.size() + 11);
    EXPECT_EQ(now.substr(0, earlier.size()), earlier);
    EXPECT_EQ(now[earlier.size() + 10], ltProgramStart);
}

TEST(LogbookTest, SecondWriterIsRefusedWhileTheFirstHoldsTheFile) {
    TTempDir dir;
    const std::string file = dir / "day.log";
    auto first = std::make_unique<TLogbook>(file);
    first->Log(nullptr, ltProgramStart, 0);
    const std::string message = ErrorOf([&] { TLogbook second(file); });
    EXPECT_THAT(message, testing::HasSubstr(file));
    EXPECT_THAT(message, testing::HasSubstr("in use by another program"));
    first->Log(nullptr, ltProtection, 0); // the refused writer changed nothing
    // Destroying the first logbook gives up its hold, so the same path opens again below.
    first.reset();
    EXPECT_EQ(ReadWholeFile(file).size(), 22u);
    EXPECT_NO_THROW(TLogbook again(file));
}

TEST(LogbookTest, IncompleteTailOfACrashIsMovedAsideBeforeAppending) {
    TTempDir dir;
    const std::string file = dir / "day.log";
    const size_t kept = 5000; // 19 bytes each: more than one read of length fields
    {
        TLogbook logbook(file);
        for (size_t i = 0; i < kept; ++i) logbook.LogText("kept", ltLabbookEntry);
        logbook.LogText("cut short by a crash", ltLabbookEntry);
    }
    std::string bytes = ReadWholeFile(file);
    const size_t complete = kept * (2 + 9 + 8);
    const std::string tail = bytes.substr(complete, 20);
    // The last entry takes 2 + 9 + 40 = 51 bytes; keeping 20 of them leaves a length field that
    // promises more than the file holds.
    dir.Write("day.log", bytes.substr(0, complete + 20));

    TLogbook logbook(file);
    // The journal is cut back to the last complete entry, at 5000 * 19 = 95000, and that offset
    // becomes part of the salvaged file's name.
    EXPECT_EQ(logbook.StartPosition(), static_cast<int64_t>(complete));
    EXPECT_EQ(logbook.SalvagedTail(), file + "." + std::to_string(complete) + ".damaged");
    EXPECT_EQ(ReadWholeFile(logbook.SalvagedTail()), tail);
    logbook.Log(nullptr, ltProgramStart, 0);
    bytes = ReadWholeFile(file);
    ASSERT_EQ(bytes.size(), complete + 11);
    EXPECT_EQ(LittleEndian(bytes, complete, 2), 9u);
}

TEST(LogbookTest, MeasurementFileListGetsOneLinePerFile) {
    TTempDir dir;
    TLogbook logbook(dir / "Vesquin.2024-03-15.log");
    logbook.NewMeasFile("/data/run1.vqd", "user1");
    logbook.NewMeasFile("/data/run2.vqd", "user1");
    // The list lies in the logbook's folder, and its lines are readable while the logbook is still
    // open.
    EXPECT_EQ(ReadWholeFile(dir / "vqd_list.txt"),
              "user1\t/data/run1.vqd\nuser1\t/data/run2.vqd\n");
}

TEST(LogbookTest, UniqueIdentifierCarriesARandomNumberAndTheTimeAsFloat) {
    const float now = static_cast<float>(Now());
    const int64_t identifier = TLogbook::GetUniqueIdentifier();
    // The shift is done unsigned, so a set top bit cannot spread into the random part.
    const uint64_t bits = static_cast<uint64_t>(identifier);
    EXPECT_LE(bits >> 32, 999999u);
    const float stamped = std::bit_cast<float>(static_cast<uint32_t>(bits));
    // A float resolves a present-day day number to about six minutes (2^-8 day).
    EXPECT_NEAR(stamped, now, 0.01);
}

namespace {

// The folders synced while it is alive, and whether the watched file was in its folder then.
struct TFolderSyncCount {
    // The hook is a plain function without an object, so its results are static; only one counter
    // may be alive at a time.
    static inline std::vector<std::string> Folders;
    static inline std::string Watched;
    static inline int SawWatched = 0;

    static int Sync(int Handle) {
        Folders.push_back(
            std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(Handle)).string());
        // Counts only syncs made once the file exists: a folder synced before that would not make
        // the new entry durable.
        if (std::filesystem::exists(Watched)) ++SawWatched;
        return fsync(Handle);
    }
    explicit TFolderSyncCount(std::string File) : FPrevious(SetFolderSync(Sync)) {
        Folders.clear();
        Watched = std::move(File);
        SawWatched = 0;
    }
    ~TFolderSyncCount() { SetFolderSync(FPrevious); }

private:
    TFolderSync FPrevious;
};

mode_t ModeOf(const std::string& File) {
    struct stat info {};
    stat(File.c_str(), &info);
    return info.st_mode & 07777;
}

} // namespace

// The journal holds the address book and every message: a new day's file is for its owner only
// and its folder entry survives a power loss; a file its owner opened to others stays so.
TEST(LogbookTest, ANewLogbookIsPrivateAndDurableAnOldOneKeepsItsMode) {
    TTempDir dir;
    // Under this mask an ordinary 0666 creation would give 0644, so 0600 below shows that the
    // logbook narrows the mode itself.
    const mode_t savedMask = umask(022);
    const std::string file = dir / "Vesquin.2024-03-15.log";
    {
        TFolderSyncCount syncs(file);
        TLogbook(file).Log(nullptr, ltProgramStart, 0);
        // The link in /proc gives the resolved path, hence the canonical form for comparison.
        EXPECT_EQ(TFolderSyncCount::Folders,
                  std::vector<std::string>{std::filesystem::canonical(dir.Path()).string()});
        EXPECT_EQ(TFolderSyncCount::SawWatched, 1);
    }
    EXPECT_EQ(ModeOf(file), 0600u);

    chmod(file.c_str(), 0640);
    TLogbook(file).Log(nullptr, ltProgramStart, 0);
    EXPECT_EQ(ModeOf(file), 0640u);

    // The cut-off tail of a crashed run is as private as the journal it came from.
    const std::string damaged = dir.Write("Vesquin.2024-03-16.log", std::string("\x20\x00\x01", 3));
    chmod(damaged.c_str(), 0600);
    const TLogbook salvaged(damaged);
    ASSERT_NE(salvaged.SalvagedTail(), "");
    EXPECT_EQ(ModeOf(salvaged.SalvagedTail()), 0600u);
    umask(savedMask);
}

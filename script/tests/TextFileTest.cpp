// Reading text files whose byte-order mark chooses the encoding, and refusing binary files.

#include "core/UError.h"
#include "core/tests/TestSupport.h"
#include "script/UTextFile.h"

#include <gtest/gtest.h>

namespace {

using TLines = std::vector<std::string>;

// Each case is written to a file in a temporary folder and read back as lines. UTF-16 text still
// comes out as UTF-8: the big-endian pair D83D DE00 becomes the four bytes F0 9F 98 80.
TEST(ReadTextFileLines, TheByteOrderMarkChoosesTheEncoding) {
    TTempDir dir;
    // The UTF-16 cases give std::string a length (12 and 10 bytes, mark included), or the text
    // would end at its first zero byte. Literals are split where a hex escape would swallow the
    // next letter.
    struct TCase {
        const char* Name;
        std::string Bytes;
        TLines Lines;
    } cases[] = {
        {"plain", "1.5\r\nabc\r\n\xC2\xB5s\r\n", {"1.5", "abc", "\xC2\xB5s"}},
        {"utf8-mark",
         "\xEF\xBB\xBF"
         "a\nb",
         {"a", "b"}},
        {"utf16le",
         std::string("\xFF\xFE"
                     "a\0\r\0\n\0\xB5\0"
                     "b\0",
                     12),
         {"a", "\xC2\xB5"
               "b"}},
        {"utf16be", std::string("\xFE\xFF\0a\0\n\xD8\x3D\xDE\x00", 10), {"a", "\xF0\x9F\x98\x80"}},
        // Not UTF-8: one character per byte (0xB5 is the micro sign).
        {"latin1", "5 \xB5s\r\n", {"5 \xC2\xB5s"}},
        {"empty", "", {}},
        {"blank-lines", "\r\n\r\nx", {"", "", "x"}},
        {"mixed-ends", "a\rb\nc\r\n", {"a", "b", "c"}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ReadTextFileLines(dir.Write(c.Name, c.Bytes)), c.Lines) << c.Name;
}

// Offsets count the file's bytes from 0, line ends and mark included. In the UTF-16 case the mark
// takes bytes 0 and 1 and the letter 2 and 3, so the zero character starts at 4.
TEST(ReadTextFileLines, BinaryContentIsRefusedWithItsOffset) {
    TTempDir dir;
    struct TCase {
        const char* Name;
        std::string Bytes;
        const char* Offset;
    } cases[] = {
        {"nul",
         std::string("12\r\n3\0"
                     "4",
                     7),
         "byte offset 5"},
        {"control", "ab\x01", "byte offset 2"},
        {"utf16-nul",
         std::string("\xFF\xFE"
                     "a\0\0\0",
                     6),
         "byte offset 4"},
    };
    for (const TCase& c : cases) {
        const std::string file = dir.Write(c.Name, c.Bytes);
        const std::string message = ErrorOf([&] { ReadTextFileLines(file); });
        EXPECT_EQ(message, "File " + file + " is not a text file: binary data at " + c.Offset);
    }
}

// Only the path is looked for, so the rest of the message may change.
TEST(ReadTextFileLines, AMissingFileFailsNamingIt) {
    TTempDir dir;
    const std::string missing = ErrorOf([&] { ReadTextFileLines(dir / "none.txt"); });
    EXPECT_NE(missing.find(dir / "none.txt"), std::string::npos) << missing;
}

} // namespace

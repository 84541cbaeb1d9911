// Stream strings: what they look like, and that damaged ones fail without harm.

#include "core/UError.h"
#include "core/UStreamString.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

std::string Bytes(std::initializer_list<int> Values) {
    std::string s;
    for (int v : Values) s += static_cast<char>(v);
    return s;
}

TEST(StreamString, WritesCountAndUtf16Units) {
    std::ostringstream out;
    WriteStreamString(out, "");
    EXPECT_EQ(out.str(), Bytes({0, 0, 0, 0}));

    out.str("");
    WriteStreamString(out, "Ab\xC3\xA9");
    EXPECT_EQ(out.str(), Bytes({3, 0, 0, 0, 'A', 0, 'b', 0, 0xE9, 0}));

    // A character outside the basic plane counts as two code units.
    out.str("");
    WriteStreamString(out, "\xF0\x9F\x98\x80");
    EXPECT_EQ(out.str(), Bytes({2, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE}));
}

TEST(StreamString, RoundTripsSeveralStringsInSequence) {
    std::stringstream stream;
    const std::string texts[] = {"", "Load", "line 1\r\nline 2",
                                 "\xF0\x9F\x98\x80 \xC3\xA9t\xC3\xA9"};
    for (const auto& t : texts) WriteStreamString(stream, t);
    for (const auto& t : texts) EXPECT_EQ(ReadStreamString(stream), t);
}

TEST(StreamString, NegativeCountReadsEmpty) {
    std::istringstream in(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 'x', 0}));
    EXPECT_EQ(ReadStreamString(in), "");
}

TEST(StreamString, MalformedInputFailsWithoutHugeAllocation) {
    std::istringstream tooShortForCount(Bytes({1, 0}));
    EXPECT_THROW(ReadStreamString(tooShortForCount), EVesquinError);

    // A hostile count of about 2^31 units with two bytes behind it.
    std::istringstream hostile(Bytes({0xFF, 0xFF, 0xFF, 0x7F, 'a', 0}));
    const std::string message = ErrorOf([&] { ReadStreamString(hostile); });
    EXPECT_NE(message.find("2147483647"), std::string::npos) << message;

    std::istringstream cutShort(Bytes({3, 0, 0, 0, 'a', 0, 'b'}));
    EXPECT_THROW(ReadStreamString(cutShort), EVesquinError);
}

} // namespace

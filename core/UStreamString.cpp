/*
 * Converts between UTF-8 strings and counted UTF-16LE on standard streams. The count is in code
 * units, so the writer must convert the text before it can write the count. The reader checks the
 * count against the bytes left, collects the units in pieces and converts them to UTF-8 at the
 * end.
 */
#include "core/UStreamString.h"

#include "core/UByteCodec.h"
#include "core/UError.h"
#include "core/UNumberText.h"
#include "core/UText.h"

#include <algorithm>
#include <cstdint>

namespace {

// Bytes left between the read position and the end, or -1 when the stream cannot tell.
int64_t RemainingBytes(std::istream& Stream) {
    std::streampos here = Stream.tellg();
    if (here < 0) return -1;
    Stream.seekg(0, std::ios::end);
    std::streampos end = Stream.tellg();
    // Goes back before end is tested, so the read position is restored on either outcome.
    Stream.seekg(here);
    if (end < 0) return -1;
    return static_cast<int64_t>(end - here);
}

} // namespace

void WriteStreamString(std::ostream& Stream, const std::string& S) {
    const std::u16string units = Utf8ToUtf16(S);
    WriteLE(Stream, static_cast<int32_t>(units.size()));
    const std::string bytes = Utf16LEBytes(units);
    Stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!Stream) throw EVesquinError("Stream write error");
}

std::string ReadStreamString(std::istream& Stream) {
    int32_t count = 0;
    if (!ReadLE(Stream, count)) throw EVesquinError("Stream read error");
    if (count <= 0) return "";
    // Widened before doubling: a count above 1073741823 would overflow 32 bits.
    const int64_t needed = static_cast<int64_t>(count) * 2;
    const int64_t remaining = RemainingBytes(Stream);
    if (remaining >= 0 && needed > remaining)
        throw EVesquinError("Stream read error: a string of " + IntToStr(count) +
                            " characters is longer than the " + IntToStr(remaining) +
                            " bytes that remain");
    // When the remaining length is unknown, this grows only as data arrives. The even chunk size
    // never splits a code unit, but a surrogate pair can straddle two chunks, hence the single
    // conversion after the loop.
    std::u16string units;
    char chunk[8192];
    int64_t left = needed;
    while (left > 0) {
        std::streamsize want = static_cast<std::streamsize>(std::min<int64_t>(left, sizeof chunk));
        Stream.read(chunk, want);
        if (Stream.gcount() != want)
            throw EVesquinError("Stream read error: the string is cut short");
        units += LoadUtf16(chunk, static_cast<size_t>(want) / 2);
        left -= want;
    }
    return Utf16ToUtf8(units);
}
